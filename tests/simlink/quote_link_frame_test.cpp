#include "platform/quote_link_frame.h"

#include <gtest/gtest.h>

#include "platform/gbk.h"
#include "platform/quote_link_login.h"

namespace lq {
namespace {

Bytes header(std::uint32_t magic, std::uint8_t version, std::uint8_t type, std::uint16_t flags, std::uint32_t length) {
    Bytes out;
    ByteWriter(out).u32(magic).u8(version).u8(type).u16(flags).u32(length);
    return out;
}

TEST(QuoteLinkFrame, HeaderChecks) {
    struct Case {
        const char* what;
        Bytes raw;
        QuoteFrameError expected;
    };
    const std::uint32_t m = kQuoteFrameMagic;
    const Case cases[] = {
        {"data frame", header(m, 1, 0x10, 0, 1000), QuoteFrameError::None},
        {"data at the limit", header(m, 1, 0x10, 0, 4096), QuoteFrameError::None},
        {"keep-alive", header(m, 1, 0x20, 0, 0), QuoteFrameError::None},
        {"control at its limit", header(m, 1, 0x02, 0, kQuoteControlMaxBytes), QuoteFrameError::None},
        {"wrong magic", header(0x50545448, 1, 0x10, 0, 10), QuoteFrameError::BadMagic},
        {"short header", Bytes{0x4C, 0x51, 0x4C}, QuoteFrameError::BadMagic},
        {"other version", header(m, 2, 0x10, 0, 10), QuoteFrameError::BadVersion},
        {"flags set", header(m, 1, 0x10, 1, 10), QuoteFrameError::BadFlags},
        {"unknown type", header(m, 1, 0x7F, 0, 10), QuoteFrameError::UnknownType},
        {"data over the limit", header(m, 1, 0x10, 0, 4097), QuoteFrameError::TooLong},
        {"huge control frame", header(m, 1, 0x01, 0, kQuoteControlMaxBytes + 1), QuoteFrameError::TooLong},
        {"empty message", header(m, 1, 0x10, 0, 0), QuoteFrameError::Empty},
    };
    for (const auto& c : cases) {
        QuoteFrameHeader h;
        EXPECT_EQ(decodeQuoteFrameHeader(c.raw, 4096, h), c.expected) << c.what;
    }
    EXPECT_EQ(asChars(ByteView(encodeQuoteFrame(QuoteFrameType::Data, asBytes("x"))).first(4)), "LQLK");
}

TEST(QuoteLinkFrame, ControlRecordsRoundTripAndRejectBadLengths) {
    QuoteHello hello{1, 421, gbk("张三")};
    const Bytes h = encodeQuoteHello(hello);
    ASSERT_TRUE(decodeQuoteHello(h));
    EXPECT_EQ(decodeQuoteHello(h)->user, gbk("张三"));
    EXPECT_EQ(decodeQuoteHello(h)->clientVersion, 421u);
    Bytes longer = h;
    longer.push_back(0);
    EXPECT_FALSE(decodeQuoteHello(longer)) << "trailing byte";
    EXPECT_FALSE(decodeQuoteHello(ByteView(h).first(h.size() - 1))) << "name cut short";
    EXPECT_FALSE(decodeQuoteHello(encodeQuoteHello({1, 421, ""}))) << "empty name";
    EXPECT_FALSE(decodeQuoteHello(encodeQuoteHello({1, 421, "a\tb"}))) << "control character";

    QuoteChallenge c;
    c.latestVersion = 422;
    c.lowestVersion = 400;
    c.challenge.fill(7);
    c.salt.fill(9);
    c.kdf = {kQuoteKdfArgon2id13, 3, 1 << 20};
    const Bytes cb = encodeQuoteChallenge(c);
    ASSERT_EQ(cb.size(), 65u);
    const auto back = decodeQuoteChallenge(cb);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->latestVersion, 422u);
    EXPECT_EQ(back->lowestVersion, 400u);
    EXPECT_EQ(back->salt, c.salt);
    EXPECT_EQ(back->kdf.memLimit, 1u << 20);
    EXPECT_FALSE(decodeQuoteChallenge(ByteView(cb).first(64)));

    EXPECT_FALSE(decodeQuoteProof(Bytes(63, 1)));
    EXPECT_TRUE(decodeQuoteProof(Bytes(64, 1)));

    const auto refused = decodeQuoteRefused(encodeQuoteRefused({1, gbk("用户名或密码错误")}));
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->text, gbk("用户名或密码错误"));
    Bytes lying;
    ByteWriter(lying).u16(1).u16(300).zeros(300);
    EXPECT_FALSE(decodeQuoteRefused(lying)) << "text longer than allowed";
    Bytes shortText;
    ByteWriter(shortText).u16(1).u16(10).zeros(4);
    EXPECT_FALSE(decodeQuoteRefused(shortText)) << "length past the end";
}

TEST(QuoteLinkLogin, ProofBindsPasswordChallengeUserAndVersion) {
    QuoteChallenge c;
    c.challenge.fill(1);
    c.salt.fill(2);
    c.kdf = {kQuoteKdfArgon2id13, 1, 8192};
    const auto key = deriveQuotePublicKey("secret", c.salt, c.kdf);
    ASSERT_TRUE(key);
    const auto proof = makeQuoteProof("secret", c, "alice", 421);
    ASSERT_TRUE(proof);
    EXPECT_TRUE(verifyQuoteProof(*proof, *key, quoteLoginTranscript(c.challenge, "alice", 421)));
    EXPECT_FALSE(verifyQuoteProof(*proof, *key, quoteLoginTranscript(c.challenge, "bob", 421)));
    EXPECT_FALSE(verifyQuoteProof(*proof, *key, quoteLoginTranscript(c.challenge, "alice", 422)));
    QuoteChallenge other = c;
    other.challenge.fill(3);
    EXPECT_FALSE(verifyQuoteProof(*proof, *key, quoteLoginTranscript(other.challenge, "alice", 421)))
        << "a recorded proof does not answer a new challenge";
    const auto wrong = makeQuoteProof("Secret", c, "alice", 421);
    ASSERT_TRUE(wrong);
    EXPECT_FALSE(verifyQuoteProof(*wrong, *key, quoteLoginTranscript(c.challenge, "alice", 421)));
}

TEST(QuoteLinkLogin, ClientRefusesExcessiveDerivationLimits) {
    EXPECT_TRUE(quoteKdfAcceptable({kQuoteKdfArgon2id13, 2, 64u << 20}));
    EXPECT_FALSE(quoteKdfAcceptable({kQuoteKdfArgon2id13, 0, 64u << 20}));
    EXPECT_FALSE(quoteKdfAcceptable({kQuoteKdfArgon2id13, 1000, 64u << 20}));
    EXPECT_FALSE(quoteKdfAcceptable({kQuoteKdfArgon2id13, 2, 0xFFFFFFFFu}));
    EXPECT_FALSE(quoteKdfAcceptable({1, 2, 64u << 20}));
}

}  // namespace
}  // namespace lq
