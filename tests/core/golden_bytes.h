#pragma once
// Tests dereference lookups they have just asserted on.
#pragma GCC diagnostic ignored "-Wnull-dereference"
// Messages written byte by byte at their documented offsets, independent of any encoder in the
// code, so a fault shared by an encoder and its decoder cannot pass.

#include <cstdint>
#include <cstring>
#include <string_view>

#include "platform/bytes.h"

namespace lq::golden {

struct Buf {
    Bytes b;
    explicit Buf(std::size_t n) : b(n, 0) {}
    void u8(std::size_t o, std::uint8_t v) { b.at(o) = v; }
    void i16(std::size_t o, std::int16_t v) {
        const auto u = static_cast<std::uint16_t>(v);
        b.at(o) = static_cast<std::uint8_t>(u & 0xFF);
        b.at(o + 1) = static_cast<std::uint8_t>(u >> 8);
    }
    void i32(std::size_t o, std::int32_t v) {
        const auto u = static_cast<std::uint32_t>(v);
        for (int k = 0; k < 4; ++k) b.at(o + static_cast<std::size_t>(k)) = static_cast<std::uint8_t>(u >> (8 * k));
    }
    void text(std::size_t o, std::string_view s) {
        for (std::size_t k = 0; k < s.size(); ++k) b.at(o + k) = static_cast<std::uint8_t>(s[k]);
    }
};

// Futures initial data: cu2405 (SHFE contract, code 117405), an option on it and a combination
// carrying a second-leg text; one market, one product group, one futures and one option variety.
inline Bytes futuresInitData(std::uint16_t page = 0) {
    const std::size_t n = 3, rec = 22, mkt = rec + 49 * n, grp = mkt + 18, vh = grp + 10, var = vh + 8;
    Buf m(var + 46 * 2);
    m.i16(0, static_cast<std::int16_t>(0x8101));
    m.i16(2, static_cast<std::int16_t>(page));
    m.i32(10, 1710487800);  // 2024-03-15 15:30:00 China time
    m.i16(14, 3);
    m.i16(16, 1);
    m.i16(18, 1);
    // 0: futures contract
    std::size_t r = rec;
    m.text(r + 0, "0117405");
    m.u8(r + 7, 0);
    m.text(r + 8, "cu2405");
    m.i16(r + 22, 0);
    m.text(r + 24, "CU2405");
    m.u8(r + 32, 0x02);
    m.i16(r + 33, 0);
    m.u8(r + 35, 0x01);
    m.u8(r + 36, 0);
    m.i32(r + 37, 70000);
    m.i32(r + 41, 12345);
    m.text(r + 45, "ab");
    // 1: option
    r += 49;
    m.text(r + 0, "0O00001");
    m.text(r + 8, "cu2405C70000");
    m.i16(r + 33, 1);
    m.u8(r + 35, 0x42);
    m.i32(r + 37, 1500);
    m.i32(r + 41, 77);
    m.i16(r + 47, 0);
    // 2: combination with second leg "cu2406" at 41 (terminated at 47)
    r += 49;
    m.text(r + 0, "0C00001");
    m.text(r + 8, "SP cu2405&cu2406");
    m.u8(r + 31, 1);
    m.i16(r + 33, 2);
    m.u8(r + 35, 0x44);
    m.text(r + 41, "cu2406");
    // market
    m.text(mkt, "0SHFE");
    m.i32(mkt + 9, 3600);
    // product group "0117"
    m.text(grp, "0117");
    // varieties: T=2, F=1, X=1, E=2
    m.i16(vh, 2);
    m.i16(vh + 2, 1);
    m.i16(vh + 4, 1);
    m.i16(vh + 6, 2);
    m.i32(var + 0, 10);
    m.i32(var + 8, 5);
    m.i32(var + 26, 1);
    m.u8(var + 30, 1);
    m.i32(var + 46 + 0, 1);
    m.i32(var + 46 + 4, 77);
    m.i32(var + 46 + 8, 5);
    m.i32(var + 46 + 26, 10);
    return m.b;
}

// Stock initial data: 600000 (Shanghai category 1) and 000001 (Shenzhen category 1).
inline Bytes stockInitData(std::uint16_t page = 0) {
    Buf m(274 + 31 * 2 + 12 + 33);
    m.i16(0, 0x0102);
    m.i16(2, static_cast<std::int16_t>(page));
    m.i32(10, 1710487800);
    for (std::size_t table : {std::size_t{14}, std::size_t{138}}) {
        m.i32(table, 20240315);
        for (std::size_t c = 0; c < 6; ++c) {
            const std::size_t e = table + 4 + 20 * c;
            m.i16(e + 2, c == 1 ? 1 : 0);           // count
            m.i16(e + 4, c <= 1 ? 0 : 1);           // start
            m.i16(e + 6, c == 3 ? 1000 : 100);      // divisor
            m.i16(e + 8, 240);
            m.i16(e + 12, 570);
        }
    }
    m.i16(262, 1);  // Shanghai map size
    m.i16(264, 0);
    std::size_t r = 274;
    m.u8(r, 0x11);
    m.text(r + 1, "600000");
    m.text(r + 7, "PFYH");
    m.i16(r + 15, 3);
    m.i32(r + 17, 710);
    m.i16(r + 21, 0);
    m.text(r + 23, "pf");
    m.i32(r + 27, 9);
    r += 31;
    m.u8(r, 0x21);
    m.text(r + 1, "000001");
    m.text(r + 7, "PAYH");
    m.i32(r + 17, 1058);
    m.i16(r + 21, -1);
    m.u8(336, 0xAB);            // first byte of the 12-byte record
    m.u8(348, 0xCD);            // first byte of the Shanghai 33-byte record
    return m.b;
}

// Stock initial data whose two tables differ, so that reading one for the other shows. Shenzhen
// (offset 14): category 1 holds 000001, category 2 holds 200002 (divisor 1000). Shanghai (offset
// 138): category 1 holds 600000 and 600036; its empty category 0 says it starts at 1, so the
// Shanghai part (2 stocks) is not "start of the last category + its count − first start" (1).
inline Bytes stockInitDataDistinctTables() {
    Buf m(274 + 31 * 4);
    m.i16(0, 0x0102);
    m.i32(10, 1710487800);
    const auto entry = [&](std::size_t table, std::size_t c, std::int16_t count, std::int16_t start, std::int16_t divisor) {
        const std::size_t e = table + 4 + 20 * c;
        m.i16(e + 2, count);
        m.i16(e + 4, start);
        m.i16(e + 6, divisor);
        m.i16(e + 8, 240);
    };
    m.i32(14, 20240314);
    entry(14, 0, 0, 0, 100);
    entry(14, 1, 1, 0, 100);
    entry(14, 2, 1, 1, 1000);
    for (std::size_t c = 3; c < 6; ++c) entry(14, c, 0, 2, 100);
    m.i32(138, 20240315);
    entry(138, 0, 0, 1, 100);
    entry(138, 1, 2, 0, 100);
    for (std::size_t c = 2; c < 6; ++c) entry(138, c, 0, 2, 100);
    const std::pair<std::uint8_t, const char*> stocks[] = {{0x11, "600000"}, {0x11, "600036"}, {0x21, "000001"}, {0x22, "200002"}};
    std::size_t r = 274;
    for (const auto& [market, code] : stocks) {
        m.u8(r, market);
        m.text(r + 1, code);
        m.i16(r + 21, -1);
        r += 31;
    }
    return m.b;
}

}  // namespace lq::golden
