/*
 * Table test of terminalFuturesCode, which turns an exchange instrument ID on a market into a
 * six-character terminal code, or yields nothing when it refuses the ID.
 */
#include "core/terminal_code.h"

#include <gtest/gtest.h>

namespace lq {

TEST(TerminalCode, ProductPartsAndMonths) {
    struct Case {
        char market;
        const char* id;
        const char* code;  // nullptr = not converted
    };
    // Each code is a three-character product part followed by the ID's last three digits, e.g.
    // rb1910 gives rb0 + 910 and SR909 gives SR0 + 909; some products on their own exchange get a
    // fixed part instead, such as 117 for cu on '0'.
    const Case cases[] = {
        {'0', "cu1912", "117912"}, {'0', "rb1910", "rb0910"}, {'2', "SR909", "SR0909"},
        {'1', "m1909", "282909"},  {'1', "a2405", "322405"},  {'2', "CF405", "771405"},
        {'0', "zn2405", "ZN0405"}, {'0', "fu2409", "517409"}, {'5', "T2406", "T00406"},
        // The fixed parts belong to their exchange only.
        {'1', "cu1912", "cu0912"},
        {'0', "1912", nullptr},    {'0', "SCEC912", nullptr}, {'0', "cu1", nullptr}, {'0', "", nullptr},
    };
    for (const auto& c : cases) {
        // The market character is passed as its unsigned byte value.
        const auto got = terminalFuturesCode(static_cast<std::uint8_t>(c.market), c.id);
        if (c.code) {
            ASSERT_TRUE(got) << c.id;
            EXPECT_EQ(*got, c.code) << c.id;
        } else {
            EXPECT_FALSE(got) << c.id;
        }
    }
}

}  // namespace lq
