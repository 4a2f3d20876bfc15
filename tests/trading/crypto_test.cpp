// DES and the table CRC against their published and agreed values, and the authentication-code
// scrambling built on the CRC.
#include <gtest/gtest.h>

#include "trading/auth_code.h"
#include "trading/des.h"
#include "trading/table_crc.h"

namespace lq {
namespace {

TEST(TableCrcTest, AgreedValues) {
    EXPECT_EQ(tableCrc(asBytes("abc")), 0xD7D89276U);
    EXPECT_EQ(tableCrc(asBytes("")), 0U);  // initial 0, no final inversion
    // Not the common CRC-32 (whose "abc" is 0x352441C2): the polynomial differs in one bit.
    EXPECT_NE(tableCrc(asBytes("abc")), 0x352441C2U);
    // Feeding in two pieces continues the same checksum.
    EXPECT_EQ(tableCrc(asBytes("c"), tableCrc(asBytes("ab"))), 0xD7D89276U);
}

TEST(DesTest, StandardVectorAndEcbPadding) {
    const Des des({0x13, 0x34, 0x57, 0x79, 0x9B, 0xBC, 0xDF, 0xF1});
    EXPECT_EQ(des.encryptBlock(0x0123456789ABCDEFULL), 0x85E813540F0AB405ULL);
    EXPECT_EQ(des.decryptBlock(0x85E813540F0AB405ULL), 0x0123456789ABCDEFULL);

    const Bytes plain = {0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF};
    EXPECT_EQ(des.encrypt(plain), (Bytes{0x85, 0xE8, 0x13, 0x54, 0x0F, 0x0A, 0xB4, 0x05}));

    // An 11-byte message becomes two blocks, the second zero-padded; decryption gives the padded text.
    const Bytes msg = {'h', 'e', 'l', 'l', 'o', ' ', 'w', 'o', 'r', 'l', 'd'};
    const Bytes enc = des.encrypt(msg);
    ASSERT_EQ(enc.size(), 16U);
    Bytes padded = msg;
    padded.resize(16, 0);
    EXPECT_EQ(des.decrypt(enc), padded);
}

TEST(DesTest, ParityBitsOfTheKeyAreIgnored) {
    const Des a({'1', '2', '3', '4', '5', '6', '7', '8'});
    const Des b({'0', '3', '2', '5', '4', '7', '6', '9'});  // each byte differs in its lowest bit only
    EXPECT_EQ(a.encryptBlock(42), b.encryptBlock(42));
}

TEST(AuthCodeTest, ScrambledCodeRoundTripsAndAChangedDigitIsRefused) {
    const std::string code = "abcdefgh12345678";
    const std::string scrambled = scrambleAuthCode(code);
    ASSERT_GT(scrambled.size(), 16U);
    EXPECT_EQ(unscrambleAuthCode(scrambled), code);
    EXPECT_EQ(scrambled.find("abcd"), std::string::npos);  // not the plain code

    std::string damaged = scrambled;
    damaged[1] = damaged[1] == 'A' ? 'B' : 'A';  // a checksum digit
    EXPECT_FALSE(unscrambleAuthCode(damaged));
    damaged = scrambled;
    damaged[20] = static_cast<char>(damaged[20] + 1);  // a code character past the interleaved part
    EXPECT_FALSE(unscrambleAuthCode(damaged));
    EXPECT_FALSE(unscrambleAuthCode("short"));
}

}  // namespace
}  // namespace lq
