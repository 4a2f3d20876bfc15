/*
 * Tests the quote link's wire format and login as pure functions and in-memory objects, with no
 * sockets. Frame headers are decoded against a 4096-byte limit in plain and sealed mode, and the
 * login records (Hello, Challenge, Proof, Welcome, Refused) are round-tripped and checked byte for
 * byte. A Handshake helper runs a whole client–server login in memory. Once both sides agree, the
 * sealers and openers they hand over are fitted into QuoteFrameAssembler instances so that each
 * direction is checked end to end. The last tests feed sealed frames to an assembler whole, in
 * pieces, altered, reordered or replayed, and check the close cause and how many payloads were
 * delivered before it.
 */
#include "platform/quote_link_frame.h"

#include <gtest/gtest.h>

#include "platform/gbk.h"
#include "platform/quote_link_handshake.h"

namespace lq {
namespace {

// Builds the 12-byte frame header field by field (4 + 1 + 1 + 2 + 4 bytes), so each case below can
// put one field out of range while the others stay valid.
Bytes header(std::uint32_t magic, std::uint8_t version, std::uint8_t type, std::uint16_t flags, std::uint32_t length) {
    Bytes out;
    ByteWriter(out).u32(magic).u8(version).u8(type).u16(flags).u32(length);
    return out;
}

TEST(QuoteLinkFrame, HeaderChecks) {
    struct Case {
        const char* what;
        Bytes raw;
        bool sealed;
        QuoteFrameError expected;
    };
    const std::uint32_t m = kQuoteFrameMagic;
    // The largest sealed length for a 4096-byte plain limit: 4096 bytes fit in one segment, so
    // this is 4096 + 17 = 4113.
    const std::uint32_t sealedMax = static_cast<std::uint32_t>(quoteSealedLength(4096));
    // Each case names the first check it should fail; the three-byte header is expected to report
    // BadMagic, so a header too short to hold the magic is reported like a wrong one.
    const Case cases[] = {
        {"data frame", header(m, 2, 0x10, 0, 1000), false, QuoteFrameError::None},
        {"data at the limit", header(m, 2, 0x10, 0, 4096), false, QuoteFrameError::None},
        {"keep-alive", header(m, 2, 0x20, 0, 0), false, QuoteFrameError::None},
        {"control at its limit", header(m, 2, 0x02, 0, kQuoteControlMaxBytes), false, QuoteFrameError::None},
        {"wrong magic", header(0x50545448, 2, 0x10, 0, 10), false, QuoteFrameError::BadMagic},
        {"short header", Bytes{0x4C, 0x51, 0x4C}, false, QuoteFrameError::BadMagic},
        {"version 1 peer", header(m, 1, 0x10, 0, 10), false, QuoteFrameError::BadVersion},
        {"flags set", header(m, 2, 0x10, 1, 10), false, QuoteFrameError::BadFlags},
        {"unknown type", header(m, 2, 0x7F, 0, 10), false, QuoteFrameError::UnknownType},
        {"data over the limit", header(m, 2, 0x10, 0, 4097), false, QuoteFrameError::TooLong},
        {"huge control frame", header(m, 2, 0x01, 0, kQuoteControlMaxBytes + 1), false, QuoteFrameError::TooLong},
        {"empty message", header(m, 2, 0x10, 0, 0), false, QuoteFrameError::Empty},
        // Sealed: lengths count the 17 bytes of every 64 KiB segment.
        {"sealed data at the limit", header(m, 2, 0x10, 0, sealedMax), true, QuoteFrameError::None},
        {"sealed data over the limit", header(m, 2, 0x10, 0, sealedMax + 1), true, QuoteFrameError::TooLong},
        {"sealed keep-alive", header(m, 2, 0x20, 0, 17), true, QuoteFrameError::None},
        {"sealed keep-alive with content", header(m, 2, 0x20, 0, 18), true, QuoteFrameError::TooLong},
        {"sealed empty message", header(m, 2, 0x10, 0, 17), true, QuoteFrameError::Empty},
        {"shorter than one seal", header(m, 2, 0x10, 0, 16), true, QuoteFrameError::Empty},
        {"login frame once sealed", header(m, 2, 0x02, 0, 100), true, QuoteFrameError::UnknownType},
    };
    for (const auto& c : cases) {
        QuoteFrameHeader h;
        // Every case uses the same 4096-byte data limit; the two control-type cases show that
        // control frames are held to kQuoteControlMaxBytes instead.
        EXPECT_EQ(decodeQuoteFrameHeader(c.raw, 4096, h, c.sealed), c.expected) << c.what;
    }
    // The first four bytes of any encoded frame are the magic, compared here as text.
    EXPECT_EQ(asChars(ByteView(encodeQuoteFrame(QuoteFrameType::Data, asBytes("x"))).first(4)), "LQLK");
    // Segments: 65536 plain bytes + 17; a last partial segment + 17; never an empty trailing one.
    EXPECT_EQ(quoteSealedLength(0), 17u);
    // One full segment: 65536 plain bytes plus the 17 bytes each segment adds.
    EXPECT_EQ(quoteSealedLength(65536), 65553u);
    // One byte past a full segment opens a second segment: 65553 + (1 + 17) = 65571.
    EXPECT_EQ(quoteSealedLength(65537), 65571u);
    // The inverse maps each sealed length produced above back to its plain size.
    EXPECT_EQ(quotePlainLength(65571), 65537u);
    EXPECT_EQ(quotePlainLength(65553), 65536u);
    // Worked: 65570 would split into a full segment (65553) plus 17 bytes, a second segment
    // holding no plain bytes, which quotePlainLength rejects.
    EXPECT_FALSE(quotePlainLength(65553 + 17)) << "an empty segment after a full one";
    // 65558 leaves 5 bytes after the full segment, fewer than the 17 bytes any segment needs.
    EXPECT_FALSE(quotePlainLength(65553 + 5));
}

TEST(QuoteLinkFrame, ControlRecordsRoundTripAndRejectBadLengths) {
    // Fields in order: record version 2, client version 421, the user name in GBK, and the client
    // exchange key left zeroed.
    QuoteHello hello{2, 421, gbk("张三"), {}};
    const Bytes h = encodeQuoteHello(hello);
    ASSERT_TRUE(decodeQuoteHello(h));
    EXPECT_EQ(decodeQuoteHello(h)->user, gbk("张三"));
    EXPECT_EQ(decodeQuoteHello(h)->clientVersion, 421u);
    Bytes longer = h;
    longer.push_back(0);
    // Decoding requires the exact length: one trailing byte or one missing byte both make it fail.
    EXPECT_FALSE(decodeQuoteHello(longer)) << "trailing byte";
    EXPECT_FALSE(decodeQuoteHello(ByteView(h).first(h.size() - 1))) << "name cut short";
    EXPECT_FALSE(decodeQuoteHello(encodeQuoteHello({2, 421, "", {}}))) << "empty name";
    // Names are also checked by content at decode: an empty name or one holding a control
    // character such as a tab is rejected even though encode produces it.
    EXPECT_FALSE(decodeQuoteHello(encodeQuoteHello({2, 421, "a\tb", {}}))) << "control character";

    QuoteChallenge c;
    c.latestVersion = 422;
    c.lowestVersion = 400;
    c.challenge.fill(7);
    c.salt.fill(9);
    c.kdf = {kQuoteKdfArgon2id13, 3, 1 << 20};
    const Bytes cb = encodeQuoteChallenge(c);
    // 193 = versions 4 + 4, challenge 32, salt 16, KDF settings 9, server exchange key 32, server
    // identity 32, signature 64; the layout test below spells these fields out.
    ASSERT_EQ(cb.size(), 193u);
    const auto back = decodeQuoteChallenge(cb);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->latestVersion, 422u);
    EXPECT_EQ(back->lowestVersion, 400u);
    EXPECT_EQ(back->salt, c.salt);
    EXPECT_EQ(back->kdf.memLimit, 1u << 20);
    // A Challenge one byte short of 193 does not decode.
    EXPECT_FALSE(decodeQuoteChallenge(ByteView(cb).first(192)));

    // Proof and Welcome are checked only by size here: 88 and 41 bytes decode, one byte fewer does
    // not.
    EXPECT_FALSE(decodeQuoteProof(Bytes(87, 1)));
    EXPECT_TRUE(decodeQuoteProof(Bytes(88, 1)));
    EXPECT_FALSE(decodeQuoteWelcome(Bytes(40, 1)));
    EXPECT_TRUE(decodeQuoteWelcome(Bytes(41, 1)));

    const auto refused = decodeQuoteRefused(encodeQuoteRefused({1, gbk("用户名或密码错误")}));
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->text, gbk("用户名或密码错误"));
    Bytes lying;
    // A Refused record is a u16 code, a u16 text length, then the text; this one claims 300 bytes
    // and carries all of them, so it fails on the text limit, not on running out of data.
    ByteWriter(lying).u16(1).u16(300).zeros(300);
    EXPECT_FALSE(decodeQuoteRefused(lying)) << "text longer than allowed";
    Bytes shortText;
    // Here the length field says 10 but only 4 bytes follow.
    ByteWriter(shortText).u16(1).u16(10).zeros(4);
    EXPECT_FALSE(decodeQuoteRefused(shortText)) << "length past the end";
}

TEST(QuoteLinkFrame, HelloAndChallengeLayoutsAreFixed) {
    // The expected bytes show the Hello layout: a one-byte version, 421 as a four-byte
    // little-endian value (0xA5, 0x01, 0, 0), two bytes before the name, the name bytes, then the
    // 32-byte client exchange key.
    QuoteHello hello{2, 421, "ab", {}};
    hello.clientKx.fill(0xC1);
    Bytes expected = {0x02, 0x00, 0xA5, 0x01, 0x00, 0x00, 0x02, 'a', 'b'};
    expected.insert(expected.end(), 32, 0xC1);
    EXPECT_EQ(encodeQuoteHello(hello), expected);

    QuoteChallenge c;
    c.latestVersion = 0x01020304;
    c.lowestVersion = 421;
    c.challenge.fill(0x11);
    c.salt.fill(0x22);
    c.kdf = {2, 3, 0x04000000};
    c.serverKx.fill(0x33);
    c.serverIdentity.fill(0x44);
    c.serverSignature.fill(0x55);
    // 0x01020304 going out as 04 03 02 01 shows the versions are little-endian; the nine KDF bytes
    // are algorithm 2 in one byte, then ops 3 and memory 0x04000000, each as a little-endian u32.
    Bytes want = {0x04, 0x03, 0x02, 0x01, 0xA5, 0x01, 0x00, 0x00};
    want.insert(want.end(), 32, 0x11);
    want.insert(want.end(), 16, 0x22);
    want.insert(want.end(), {0x02, 0x03, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x04});
    want.insert(want.end(), 32, 0x33);
    want.insert(want.end(), 32, 0x44);
    want.insert(want.end(), 64, 0x55);
    EXPECT_EQ(encodeQuoteChallenge(c), want);
}

// A whole login between the two halves, in memory, with a tamper hook on the Challenge.
struct Handshake {
    // The server's long-term identity, made from a fixed seed so every Handshake has the same
    // public key; tests compare against identity.publicKey and pin it.
    QuoteServerIdentity identity = [] {
        QuoteKey32 seed;
        seed.fill(7);
        return QuoteServerIdentity::fromSeed(seed);
    }();
    // Declared after identity, so identity is initialised before the server handshake is
    // constructed from it.
    QuoteServerHandshake server{identity};
    QuoteServerHandshake::Entry entry;
    // Empty until a test emplaces it with user, client version and an optional pinned server key,
    // so each test chooses whether the client pins.
    std::optional<QuoteClientHandshake> client;

    // The default settings, two passes over 19 MiB (19u << 20), are the floor that the settings
    // test below accepts.
    explicit Handshake(const std::string& password, QuoteKdfParams kdf = {kQuoteKdfArgon2id13, 2, 19u << 20}) {
        entry.salt.fill(5);
        entry.kdf = kdf;
        // The public key is derived only for acceptable settings; for weak ones it stays default,
        // which the settings test can afford because the client refuses before any proof exists.
        if (quoteKdfAcceptable(kdf)) entry.publicKey = *deriveQuotePublicKey(password, entry.salt, kdf);
    }
    // The Challenge the server sends for this client's Hello.
    Bytes challenge() {
        // The server must see the Hello before it can issue a Challenge; this Challenge advertises
        // latest version 422 and lowest 421.
        EXPECT_TRUE(server.onHello(client->hello()));
        return server.challenge(422, 421, entry);
    }
};

TEST(QuoteLinkLogin, BothSidesAgreeOnTheStreamsAndTheServerIdentityIsPinned) {
    Handshake hs("secret");
    hs.client.emplace("alice", 421, std::nullopt);
    std::string password = "secret";
    Bytes proof;
    ASSERT_EQ(hs.client->onChallenge(hs.challenge(), password, proof), QuoteClientHandshake::Step::Continue);
    EXPECT_TRUE(password.empty()) << "the password is wiped once used";
    // After a Challenge is accepted the client keeps it decoded, and its server identity is the
    // key this Handshake's server was built with.
    EXPECT_EQ(hs.client->challenge().serverIdentity, hs.identity.publicKey);
    Bytes welcome;
    ASSERT_EQ(hs.server.onProof(proof, welcome), QuoteServerHandshake::Proof::Accepted);
    ASSERT_EQ(hs.client->onWelcome(welcome), QuoteClientHandshake::Step::Continue);

    // Both directions: what one seals the other opens, in order.
    auto clientSealer = hs.client->takeSealer();
    auto clientOpener = hs.client->takeOpener();
    auto serverSealer = hs.server.takeSealer();
    auto serverOpener = hs.server.takeOpener();
    // Default options for both assemblers; each gets the opener of its own side, so the client's
    // sealer pairs with the server's opener and the server's sealer with the client's.
    QuoteFrameAssembler atServer({}), atClient({});
    atServer.setOpener(std::move(serverOpener));
    atClient.setOpener(std::move(clientOpener));
    std::vector<Bytes> gotServer, gotClient;
    QuoteFrameAssembler::Sink toServer{[&](QuoteFrameType, Bytes b) { gotServer.push_back(std::move(b)); return true; }, {}};
    QuoteFrameAssembler::Sink toClient{[&](QuoteFrameType, Bytes b) { gotClient.push_back(std::move(b)); return true; }, {}};
    // feed returns an empty optional when nothing closed the link, so EXPECT_FALSE means every
    // frame was accepted.
    EXPECT_FALSE(atServer.feed(clientSealer->frame(QuoteFrameType::Data, asBytes("request")), toServer));
    EXPECT_FALSE(atClient.feed(serverSealer->frame(QuoteFrameType::Data, asBytes("push 1")), toClient));
    // The keep-alive is consumed by the assembler and not handed to the sink, which is why three
    // frames fed give two client payloads.
    EXPECT_FALSE(atClient.feed(serverSealer->frame(QuoteFrameType::KeepAlive, {}), toClient));
    EXPECT_FALSE(atClient.feed(serverSealer->frame(QuoteFrameType::Data, asBytes("push 2")), toClient));
    ASSERT_EQ(gotServer.size(), 1u);
    EXPECT_EQ(asChars(gotServer[0]), "request");
    ASSERT_EQ(gotClient.size(), 2u);
    EXPECT_EQ(asChars(gotClient[1]), "push 2");

    // The pinned identity: the same server passes, another is refused before any password work.
    Handshake other("secret");
    QuoteKey32 seed;
    seed.fill(8);
    QuoteServerIdentity stranger = QuoteServerIdentity::fromSeed(seed);
    QuoteServerHandshake rogue(stranger);
    // Pinned to hs's identity key, so a Challenge signed by any other identity comes back as
    // KeyChanged.
    QuoteClientHandshake pinned("alice", 421, hs.identity.publicKey);
    ASSERT_TRUE(rogue.onHello(pinned.hello()));
    password = "secret";
    EXPECT_EQ(pinned.onChallenge(rogue.challenge(422, 421, other.entry), password, proof),
              QuoteClientHandshake::Step::KeyChanged);
    // The password is wiped even when the Challenge is refused.
    EXPECT_TRUE(password.empty());
}

TEST(QuoteLinkLogin, ChallengeIsBoundToSaltSettingsAndServer) {
    // A man in the middle who changes anything the server signed is caught by the signature; one
    // who signs with a key of his own is caught by the pin (test above).
    const struct {
        const char* what;
        std::size_t offset;  // into the Challenge payload
    } cases[] = {
        {"latest version", 0},  {"challenge", 8},           {"salt", 40},
        {"settings: passes", 57}, {"settings: memory", 62}, {"server exchange key", 65},
        {"server identity", 97},  {"signature", 129},
    };
    // Offsets follow the 193-byte layout: 57 is the lowest byte of the ops count (the algorithm
    // byte sits at 56), 62 is the second byte of the memory limit; flipping the low bit of any one
    // of them alone must give BadSignature.
    for (const auto& c : cases) {
        Handshake hs("secret");
        hs.client.emplace("alice", 421, std::nullopt);
        Bytes challenge = hs.challenge();
        challenge[c.offset] ^= 0x01;
        std::string password = "secret";
        Bytes proof;
        EXPECT_EQ(hs.client->onChallenge(challenge, password, proof), QuoteClientHandshake::Step::BadSignature)
            << c.what;
        // A refused Challenge leaves the proof buffer empty, so nothing is sent back.
        EXPECT_TRUE(proof.empty()) << c.what;
    }

    // The proof covers the Hello and the whole Challenge: a server given a Hello with another
    // exchange key (or user, or version) refuses it.
    Handshake hs("secret");
    hs.client.emplace("alice", 421, std::nullopt);
    const Bytes challenge = hs.challenge();
    std::string password = "secret";
    Bytes proof;
    ASSERT_EQ(hs.client->onChallenge(challenge, password, proof), QuoteClientHandshake::Step::Continue);
    Bytes hello = hs.client->hello();
    // The last Hello byte is the last byte of the client exchange key, so the relay server sees
    // the right user and version but a different key.
    hello.back() ^= 1;
    QuoteServerHandshake relay(hs.identity);
    ASSERT_TRUE(relay.onHello(hello));
    relay.challenge(422, 421, hs.entry);
    Bytes welcome;
    // The proof binds the Hello the client sent, so a server that saw the altered one refuses it
    // even though the password is right.
    EXPECT_EQ(relay.onProof(proof, welcome), QuoteServerHandshake::Proof::Refused);
}

TEST(QuoteLinkLogin, SettingsOutsideTheFloorAndCeilingAreRefusedBeforeDeriving) {
    const struct {
        QuoteKdfParams kdf;
        bool accepted;
    } cases[] = {
        {{kQuoteKdfArgon2id13, 2, 19u << 20}, true},
        {{kQuoteKdfArgon2id13, 2, 64u << 20}, true},
        {{kQuoteKdfArgon2id13, 1, 8192}, false},      // the old minimum: cheap guesses
        {{kQuoteKdfArgon2id13, 1, 64u << 20}, false},
        {{kQuoteKdfArgon2id13, 2, (19u << 20) - 1}, false},
        {{kQuoteKdfArgon2id13, 9, 64u << 20}, false},  // a server that would stall the terminal
        {{kQuoteKdfArgon2id13, 2, (256u << 20) + 1}, false},
        {{1, 2, 64u << 20}, false},
    };
    for (const auto& c : cases) {
        // quoteKdfAcceptable is checked alone first; for the refused settings the same verdict
        // must also come out of a full signed exchange.
        EXPECT_EQ(quoteKdfAcceptable(c.kdf), c.accepted) << c.kdf.opsLimit << " " << c.kdf.memLimit;
        if (c.accepted) continue;
        // A properly signed Challenge with such settings is refused all the same.
        Handshake hs("secret", c.kdf);
        hs.client.emplace("alice", 421, std::nullopt);
        std::string password = "secret";
        Bytes proof;
        // The signature is valid here, so the WeakSettings result can only come from the settings
        // check.
        EXPECT_EQ(hs.client->onChallenge(hs.challenge(), password, proof), QuoteClientHandshake::Step::WeakSettings);
    }
}

TEST(QuoteLinkLogin, WrongPasswordAndUnknownUserAreRefusedTheSameWay) {
    Handshake hs("secret");
    hs.client.emplace("alice", 421, std::nullopt);
    // Differs from the stored password only by case; the client cannot tell and produces a proof,
    // which the server then refuses.
    std::string password = "Secret";
    Bytes proof, welcome;
    ASSERT_EQ(hs.client->onChallenge(hs.challenge(), password, proof), QuoteClientHandshake::Step::Continue);
    EXPECT_EQ(hs.server.onProof(proof, welcome), QuoteServerHandshake::Proof::Refused);

    // The decoy of an unknown name: stable per name and secret, differs between names, and a
    // proof made for it is checked and refused like a wrong password.
    const Bytes secret(32, 9);
    // Same secret and name give the same decoy key; a different name gives a different one.
    EXPECT_EQ(quoteDecoyPublicKey(secret, "mallory"), quoteDecoyPublicKey(secret, "mallory"));
    EXPECT_NE(quoteDecoyPublicKey(secret, "mallory"), quoteDecoyPublicKey(secret, "trudy"));
    Handshake decoy("secret");
    // Replacing the entry's key with the decoy makes the server act as it would for an unknown
    // name while still signing a normal Challenge.
    decoy.entry.publicKey = quoteDecoyPublicKey(secret, "mallory");
    decoy.client.emplace("mallory", 421, std::nullopt);
    password = "secret";
    ASSERT_EQ(decoy.client->onChallenge(decoy.challenge(), password, proof), QuoteClientHandshake::Step::Continue);
    EXPECT_EQ(decoy.server.onProof(proof, welcome), QuoteServerHandshake::Proof::Refused);
}

TEST(QuoteLinkStream, ChangedCutReorderedOrReplayedFramesDoNotOpen) {
    QuoteKey32 key;
    key.fill(3);
    std::array<std::uint8_t, kQuoteStreamHeaderBytes> header{};
    // Sealer and openers are built from the same key and stream header, so any opener created in
    // run starts in step with this sealer's first frame.
    QuoteStreamSealer sealer(key, header);
    const Bytes big(200'000, 0x5A);  // four segments
    const Bytes f1 = sealer.frame(QuoteFrameType::Data, asBytes("first"));
    const Bytes f2 = sealer.frame(QuoteFrameType::Data, big);
    const Bytes f3 = sealer.frame(QuoteFrameType::Data, asBytes("third"));
    // 12 header bytes plus the sealed payload, which adds 17 bytes per segment: 200000 + 4 × 17 =
    // 200068, so 200080 in total.
    ASSERT_EQ(f2.size(), 12 + quoteSealedLength(big.size()));

    // run builds a new assembler and opener each call, so every case starts at the stream's first
    // frame; it stops at the first close cause and returns it, or an empty optional if none.
    const auto run = [&](const std::vector<Bytes>& chunks, std::vector<Bytes>& got) {
        QuoteLinkOptions o;
        // Progress is reported every 64 KiB of the big frame; the callback checks the announced
        // total, that received stays below it, and that the head is the first 16 plain bytes.
        o.progressStepBytes = 64u << 10;
        QuoteFrameAssembler a(o);
        a.setOpener(std::make_unique<QuoteStreamOpener>(key, header));
        QuoteFrameAssembler::Sink sink{[&](QuoteFrameType, Bytes b) { got.push_back(std::move(b)); return true; },
                                       [&](std::uint32_t total, std::uint32_t received, ByteView head) {
                                           EXPECT_EQ(total, big.size());
                                           EXPECT_LT(received, total);
                                           EXPECT_EQ(Bytes(head.begin(), head.end()), Bytes(16, 0x5A));
                                           return true;
                                       }};
        for (const auto& c : chunks)
            if (auto err = a.feed(c, sink)) return err;
        return std::optional<QuoteLinkCloseCause>{};
    };
    // In order, in pieces of every size: all three whole.
    for (std::size_t piece : {1u, 7u, 4096u, 70'000u}) {
        Bytes all = f1;
        all.insert(all.end(), f2.begin(), f2.end());
        all.insert(all.end(), f3.begin(), f3.end());
        std::vector<Bytes> chunks;
        for (std::size_t at = 0; at < all.size(); at += piece)
            chunks.emplace_back(all.begin() + static_cast<std::ptrdiff_t>(at),
                                all.begin() + static_cast<std::ptrdiff_t>(std::min(all.size(), at + piece)));
        std::vector<Bytes> got;
        EXPECT_FALSE(run(chunks, got)) << piece;
        ASSERT_EQ(got.size(), 3u) << piece;
        EXPECT_EQ(got[1], big);
    }
    // Takes its argument by value, so f1 and f2 stay intact for the later cases.
    const auto flipped = [](Bytes b, std::size_t at) {
        b[at] ^= 0x80;
        return b;
    };
    // f1 byte 14 lies in the sealed payload past the 12-byte header; the 4-byte "fake" payload is
    // below one 17-byte seal, so the header check refuses it as Empty (Malformed), while the
    // 40-byte one passes the header check and only fails when opened (Tampered).
    const struct {
        const char* what;
        std::vector<Bytes> wire;
        std::size_t delivered;
        std::optional<QuoteLinkCloseCause> cause;
    } cases[] = {
        {"one payload byte changed", {flipped(f1, 14)}, 0, QuoteLinkCloseCause::Tampered},
        {"a length changed in the header", {f1, flipped(f2, 9)}, 1, QuoteLinkCloseCause::Tampered},
        {"a byte of the last segment changed", {f1, flipped(f2, f2.size() - 1)}, 1, QuoteLinkCloseCause::Tampered},
        {"frames swapped", {f2, f1}, 0, QuoteLinkCloseCause::Tampered},
        {"a frame replayed", {f1, f1}, 1, QuoteLinkCloseCause::Tampered},
        {"a frame left out", {f1, f3}, 1, QuoteLinkCloseCause::Tampered},
        {"a plain data frame injected", {f1, encodeQuoteFrame(QuoteFrameType::Data, asBytes("fake"))}, 1,
         QuoteLinkCloseCause::Malformed},
        {"a plain data frame of a sealed length",
         {f1, encodeQuoteFrame(QuoteFrameType::Data, Bytes(40, 1))}, 1, QuoteLinkCloseCause::Tampered},
        {"a login frame injected", {encodeQuoteFrame(QuoteFrameType::Welcome, Bytes(41, 0))}, 0,
         QuoteLinkCloseCause::Malformed},
    };
    for (const auto& c : cases) {
        std::vector<Bytes> got;
        EXPECT_EQ(run(c.wire, got), c.cause) << c.what;
        EXPECT_EQ(got.size(), c.delivered) << c.what;
    }
}

TEST(QuoteLinkStream, PlainDataBeforeLoginIsRefusedAtItsHeader) {
    QuoteFrameAssembler a({});
    Bytes head;
    ByteWriter(head).u32(kQuoteFrameMagic).u8(kQuoteFrameVersion).u8(0x10).u16(0).u32(64u << 20);
    int frames = 0;
    QuoteFrameAssembler::Sink sink{[&](QuoteFrameType, Bytes) { return ++frames, true; }, {}};
    // With no opener set, this 64 MiB Data header is refused from its 12 bytes alone, before any
    // payload arrives.
    EXPECT_EQ(a.feed(head, sink), QuoteLinkCloseCause::Malformed);
    EXPECT_EQ(a.pendingBytes(), kQuoteFrameHeaderSize) << "not one byte of its payload is waited for";
    EXPECT_EQ(frames, 0);
}

}  // namespace
}  // namespace lq
