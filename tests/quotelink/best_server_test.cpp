/*
 * chooseBestServer takes speed-test results and returns the index of the chosen server, or -1 when
 * none can be chosen. Servers that gave no replies and servers at or over their capacity are left
 * out. Among the rest the lowest delay wins, unless a server less than 5 % slower carries fewer
 * users, and equal delays keep the earliest.
 */
#include "quotelink/best_server.h"

#include <gtest/gtest.h>

namespace lq {
namespace {

// Fields go in the order replies, capacity, load, delay; a capacity of 0 means no limit and 0
// replies means the server did not answer.
SpeedTestResult r(double delay, int load, int capacity = 0, int replies = 10) {
    return {static_cast<std::int16_t>(replies), capacity, load, delay};
}

TEST(BestServer, QuickestWithRoomUnlessAHardlySlowerOneCarriesFewerUsers) {
    struct Case {
        const char* name;
        std::vector<SpeedTestResult> results;
        int expected;
    };
    // Worked example of the first two rows: 10.4 is 4 % above 10.0, so the server with 20 users
    // wins; 10.5 is exactly 5 % above, so the quicker one stays.
    const std::vector<Case> cases = {
        {"within 5 %, fewer users", {r(10.0, 50), r(10.4, 20)}, 1},
        {"5 % or more slower", {r(10.0, 50), r(10.5, 20)}, 0},
        {"the hardly slower one listed first", {r(10.4, 20), r(10.0, 50)}, 0},
        {"full server never chosen", {r(1.0, 100, 100), r(50.0, 10)}, 1},
        {"full server not the load yardstick", {r(10.0, 100, 100), r(10.2, 60), r(10.3, 40)}, 2},
        {"over-full server never chosen", {r(1.0, 120, 100)}, -1},
        {"silent servers are no candidates", {r(0.5, 0, 0, 0), r(9.0, 80)}, 1},
        {"equal delays: the earliest", {r(10.0, 5), r(10.0, 5)}, 0},
        {"second pass keeps lowering the load", {r(10.0, 50), r(10.1, 30), r(10.2, 10), r(10.3, 20)}, 2},
        {"unlimited capacity", {r(3.0, 1000000, 0)}, 0},
        {"nobody answered", {r(0, 0, 0, 0), r(0, 0, 0, 0)}, -1},
        {"empty list", {}, -1},
        {"loopback delay of zero", {r(0.0, 9), r(0.0, 1)}, 1},
    };
    for (const auto& c : cases) EXPECT_EQ(chooseBestServer(c.results), c.expected) << c.name;
}

}  // namespace
}  // namespace lq
