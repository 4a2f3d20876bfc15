/*
 * Encodes and decodes the quote link's frame header and the payloads of its login frames: hello,
 * challenge, proof, welcome and refused. decodeQuoteFrameHeader checks a header before any payload
 * is read. For sealed frames it turns the sealed length into the plain one through
 * quotePlainLength, the inverse of quoteSealedLength. Each payload decoder reads its fields in the
 * order the matching encoder writes them. It returns nullopt unless the reader stayed ok and
 * consumed the payload exactly.
 */
#include "platform/quote_link_frame.h"

namespace lq {
namespace {

// Protocol, client version and name length come ahead of the client key. The static_asserts pin
// these wire sizes, so a changed constant fails to compile.
constexpr std::size_t kHelloFixedSize = 2 + 4 + 1 + kQuoteKxPublicKeyBytes;  // + the name
// The field sizes follow the order in which encodeQuoteChallengeUnsigned writes the fields.
constexpr std::size_t kChallengeUnsignedSize =
    4 + 4 + kQuoteChallengeBytes + kQuoteSaltBytes + 1 + 4 + 4 + kQuoteKxPublicKeyBytes + 32;
constexpr std::size_t kChallengeSize = kChallengeUnsignedSize + kQuoteSignatureBytes;
static_assert(kHelloFixedSize == 39);
static_assert(kChallengeSize == 193);
static_assert(kQuoteProofBytes == 64);
// One full sealed segment on the wire: a plain segment plus its overhead.
constexpr std::uint64_t kSealedSegment = kQuoteSegmentBytes + kQuoteSealOverheadBytes;

// Values outside the listed enumerators fall through the switch and are rejected.
bool knownType(std::uint8_t t) {
    switch (static_cast<QuoteFrameType>(t)) {
    case QuoteFrameType::Hello:
    case QuoteFrameType::Challenge:
    case QuoteFrameType::Proof:
    case QuoteFrameType::Welcome:
    case QuoteFrameType::Refused:
    case QuoteFrameType::Data:
    case QuoteFrameType::KeepAlive:
        return true;
    }
    return false;
}

}  // namespace

// Every started segment carries the overhead, and an empty message still takes one segment. If
// segments were 1000 bytes with 16 bytes of overhead, 2500 plain bytes would make 3 segments and
// 2548 sealed bytes, and 0 plain bytes would make 16.
std::uint64_t quoteSealedLength(std::uint64_t plainBytes) {
    const std::uint64_t segments = plainBytes == 0 ? 1 : (plainBytes + kQuoteSegmentBytes - 1) / kQuoteSegmentBytes;
    return plainBytes + segments * kQuoteSealOverheadBytes;
}

// Inverse of quoteSealedLength for the lengths it can produce. With the same 1000 and 16, 2548
// gives 2 full segments and a rest of 516, so 2000 + 500 = 2500 plain bytes; 16 alone gives 0, and
// 0 gives nullopt.
std::optional<std::uint64_t> quotePlainLength(std::uint64_t sealedBytes) {
    const std::uint64_t full = sealedBytes / kSealedSegment;
    const std::uint64_t rest = sealedBytes % kSealedSegment;
    if (rest == 0) return full == 0 ? std::nullopt : std::optional(full * kQuoteSegmentBytes);
    // A last segment shorter than its overhead, or an empty one after full ones, is not ours.
    if (rest < kQuoteSealOverheadBytes || (rest == kQuoteSealOverheadBytes && full > 0)) return std::nullopt;
    return full * kQuoteSegmentBytes + rest - kQuoteSealOverheadBytes;
}

QuoteFrameError decodeQuoteFrameHeader(ByteView raw, std::uint32_t maxMessageBytes, QuoteFrameHeader& out,
                                       bool sealed) {
    ByteReader r(raw);
    const std::uint32_t magic = r.u32();
    const std::uint8_t version = r.u8();
    const std::uint8_t type = r.u8();
    const std::uint16_t flags = r.u16();
    const std::uint32_t length = r.u32();
    // A raw view shorter than the header fails the reader and is reported as BadMagic.
    if (!r.ok() || magic != kQuoteFrameMagic) return QuoteFrameError::BadMagic;
    if (version != kQuoteFrameVersion) return QuoteFrameError::BadVersion;
    if (flags != 0) return QuoteFrameError::BadFlags;
    if (!knownType(type)) return QuoteFrameError::UnknownType;
    const auto t = static_cast<QuoteFrameType>(type);
    // Only Data and KeepAlive may be sealed, and the limits apply to the plain length that the
    // sealed length converts to.
    if (sealed) {
        if (t != QuoteFrameType::Data && t != QuoteFrameType::KeepAlive) return QuoteFrameError::UnknownType;
        const auto plain = quotePlainLength(length);
        if (!plain) return QuoteFrameError::Empty;
        if (t == QuoteFrameType::Data && *plain == 0) return QuoteFrameError::Empty;
        if (t == QuoteFrameType::KeepAlive && *plain != 0) return QuoteFrameError::TooLong;
        if (*plain > maxMessageBytes) return QuoteFrameError::TooLong;
    } else if (t == QuoteFrameType::Data) {
        if (length == 0) return QuoteFrameError::Empty;
        if (length > maxMessageBytes) return QuoteFrameError::TooLong;
    } else if (length > kQuoteControlMaxBytes) {
        return QuoteFrameError::TooLong;
    }
    // out is written only when the header is accepted.
    out.type = t;
    out.length = length;
    return QuoteFrameError::None;
}

// Flags are written as zero, the only value decodeQuoteFrameHeader accepts.
void encodeQuoteFrameHeader(ByteWriter& w, QuoteFrameType type, std::uint32_t length) {
    w.u32(kQuoteFrameMagic).u8(kQuoteFrameVersion).u8(static_cast<std::uint8_t>(type)).u16(0).u32(length);
}

Bytes encodeQuoteFrame(QuoteFrameType type, ByteView payload) {
    Bytes out;
    out.reserve(kQuoteFrameHeaderSize + payload.size());
    ByteWriter w(out);
    encodeQuoteFrameHeader(w, type, static_cast<std::uint32_t>(payload.size()));
    w.bytes(payload);
    return out;
}

// Bytes below 0x20 and the byte 0x7F are rejected; bytes from 0x80 up pass, so multi-byte text is
// allowed.
bool isValidQuoteUserName(std::string_view name) {
    if (name.empty() || name.size() > kQuoteUserNameMaxBytes) return false;
    for (char c : name) {
        const auto u = static_cast<unsigned char>(c);
        if (u < 0x20 || u == 0x7F) return false;
    }
    return true;
}

Bytes encodeQuoteHello(const QuoteHello& h) {
    Bytes out;
    ByteWriter w(out);
    // Layout: protocol, client version, one byte of name length, the name, then the client key.
    w.u16(h.protocol).u32(h.clientVersion).u8(static_cast<std::uint8_t>(h.user.size())).bytes(asBytes(h.user));
    w.bytes(h.clientKx);
    return out;
}

std::optional<QuoteHello> decodeQuoteHello(ByteView payload) {
    ByteReader r(payload);
    QuoteHello h;
    h.protocol = r.u16();
    h.clientVersion = r.u32();
    const std::uint8_t n = r.u8();
    h.user = std::string(asChars(r.view(n)));
    r.bytes(h.clientKx);
    // The name is checked after reading, so an empty name or one with a control byte rejects the
    // whole hello.
    if (!r.ok() || !r.atEnd() || !isValidQuoteUserName(h.user)) return std::nullopt;
    return h;
}

// The challenge without its trailing signature; encodeQuoteChallenge appends serverSignature to
// exactly these bytes.
Bytes encodeQuoteChallengeUnsigned(const QuoteChallenge& c) {
    Bytes out;
    ByteWriter w(out);
    w.u32(c.latestVersion).u32(c.lowestVersion).bytes(c.challenge).bytes(c.salt);
    w.u8(c.kdf.algorithm).u32(c.kdf.opsLimit).u32(c.kdf.memLimit);
    w.bytes(c.serverKx).bytes(c.serverIdentity);
    return out;
}

Bytes encodeQuoteChallenge(const QuoteChallenge& c) {
    Bytes out = encodeQuoteChallengeUnsigned(c);
    out.insert(out.end(), c.serverSignature.begin(), c.serverSignature.end());
    return out;
}

std::optional<QuoteChallenge> decodeQuoteChallenge(ByteView payload) {
    // The size is checked first, so only a payload of exactly kChallengeSize bytes is read.
    if (payload.size() != kChallengeSize) return std::nullopt;
    ByteReader r(payload);
    QuoteChallenge c;
    c.latestVersion = r.u32();
    c.lowestVersion = r.u32();
    r.bytes(c.challenge);
    r.bytes(c.salt);
    c.kdf.algorithm = r.u8();
    c.kdf.opsLimit = r.u32();
    c.kdf.memLimit = r.u32();
    r.bytes(c.serverKx);
    r.bytes(c.serverIdentity);
    r.bytes(c.serverSignature);
    if (!r.ok() || !r.atEnd()) return std::nullopt;
    return c;
}

Bytes encodeQuoteProof(const QuoteProof& p) {
    Bytes out;
    ByteWriter(out).bytes(p.signature).bytes(p.streamHeader);
    return out;
}

std::optional<QuoteProof> decodeQuoteProof(ByteView payload) {
    ByteReader r(payload);
    QuoteProof p;
    r.bytes(p.signature);
    r.bytes(p.streamHeader);
    if (!r.ok() || !r.atEnd()) return std::nullopt;
    return p;
}

Bytes encodeQuoteWelcome(const QuoteWelcome& welcome) {
    Bytes out;
    ByteWriter(out).bytes(welcome.streamHeader).bytes(welcome.confirmation);
    return out;
}

std::optional<QuoteWelcome> decodeQuoteWelcome(ByteView payload) {
    ByteReader r(payload);
    QuoteWelcome welcome;
    r.bytes(welcome.streamHeader);
    r.bytes(welcome.confirmation);
    if (!r.ok() || !r.atEnd()) return std::nullopt;
    return welcome;
}

Bytes encodeQuoteRefused(const QuoteRefused& refused) {
    // The text is cut to the length gbkPrefixLength returns for kQuoteRefusalTextMaxBytes, and the
    // length field carries that cut length.
    const std::size_t n = gbkPrefixLength(refused.text, kQuoteRefusalTextMaxBytes);
    Bytes out;
    ByteWriter w(out);
    w.u16(refused.reason).u16(static_cast<std::uint16_t>(n)).bytes(asBytes(std::string_view(refused.text).substr(0, n)));
    return out;
}

std::optional<QuoteRefused> decodeQuoteRefused(ByteView payload) {
    ByteReader r(payload);
    QuoteRefused refused;
    refused.reason = r.u16();
    const std::uint16_t n = r.u16();
    // A declared length over the maximum is rejected before any text is read.
    if (n > kQuoteRefusalTextMaxBytes) return std::nullopt;
    refused.text = std::string(asChars(r.view(n)));
    if (!r.ok() || !r.atEnd()) return std::nullopt;
    return refused;
}

}  // namespace lq
