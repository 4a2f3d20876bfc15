#pragma once
// Frames of the quote link: the envelope our transport puts around every quote-link message and
// the small control records of the login exchange. docs/quote-link-protocol.md is the reference
// a second peer is written from; keep the two in step.
//
// Frame header (12 bytes, little-endian):
//   0  u32 magic "LQLK" (bytes 4C 51 4C 4B)
//   4  u8  protocol version (2)
//   5  u8  frame type (QuoteFrameType)
//   6  u16 flags, always 0
//   8  u32 payload length

#include <array>
#include <cstdint>
#include <optional>
#include <string>

#include "platform/bytes.h"

namespace lq {

inline constexpr std::uint32_t kQuoteFrameMagic = 0x4B4C514C;  // "LQLK" as stored
// Version 2: the server has a long-term identity the terminal pins, and after the login every frame
// is encrypted and authenticated. Version 1 peers are refused at the first header.
inline constexpr std::uint8_t kQuoteFrameVersion = 2;
inline constexpr std::size_t kQuoteFrameHeaderSize = 12;
// Control frames are small; only data frames may carry long messages.
inline constexpr std::uint32_t kQuoteControlMaxBytes = 4096;
// Largest quote-link message either side accepts unless told a smaller limit.
inline constexpr std::uint32_t kQuoteMessageMaxBytes = 64u << 20;
inline constexpr std::size_t kQuoteUserNameMaxBytes = 64;
inline constexpr std::size_t kQuoteChallengeBytes = 32;
inline constexpr std::size_t kQuoteSaltBytes = 16;
inline constexpr std::size_t kQuotePublicKeyBytes = 32;
inline constexpr std::size_t kQuoteProofBytes = 64;
inline constexpr std::size_t kQuoteRefusalTextMaxBytes = 256;
// Ed25519 signature and public key of the server's identity, X25519 key-exchange public keys.
inline constexpr std::size_t kQuoteSignatureBytes = 64;
inline constexpr std::size_t kQuoteKxPublicKeyBytes = 32;
// Header that opens each direction's encrypted stream (XChaCha20-Poly1305 secretstream).
inline constexpr std::size_t kQuoteStreamHeaderBytes = 24;
// Added to every encrypted segment; segments carry at most kQuoteSegmentBytes of plain text.
inline constexpr std::size_t kQuoteSealOverheadBytes = 17;
inline constexpr std::size_t kQuoteSegmentBytes = 64u << 10;

using QuoteKey32 = std::array<std::uint8_t, 32>;

enum class QuoteFrameType : std::uint8_t {
    Hello = 0x01,      // client -> server: who is logging in
    Challenge = 0x02,  // server -> client: versions, challenge, key-derivation parameters
    Proof = 0x03,      // client -> server: signature over the exchange, client stream header
    Welcome = 0x04,    // server -> client: logged in, server stream header
    Refused = 0x05,    // server -> client: login refused, reason code and text
    Data = 0x10,       // either way: one whole quote-link message
    KeepAlive = 0x20,  // either way: empty
};

struct QuoteFrameHeader {
    QuoteFrameType type = QuoteFrameType::KeepAlive;
    std::uint32_t length = 0;
};

// Why a header was refused; the channel drops the link with the matching status.
enum class QuoteFrameError { None, BadMagic, BadVersion, BadFlags, UnknownType, TooLong, Empty };

// Decodes and checks a 12-byte header against the length limit of data frames. On a sealed link
// (after the login) only Data and KeepAlive frames may come, and lengths count the encryption.
QuoteFrameError decodeQuoteFrameHeader(ByteView raw, std::uint32_t maxMessageBytes, QuoteFrameHeader& out,
                                       bool sealed = false);
// Length on the wire of a plain payload once sealed (segments of kQuoteSegmentBytes, each with
// its overhead; an empty payload is one empty segment).
std::uint64_t quoteSealedLength(std::uint64_t plainBytes);
// Plain length of a sealed payload; nullopt when no split into segments gives that length.
std::optional<std::uint64_t> quotePlainLength(std::uint64_t sealedBytes);
void encodeQuoteFrameHeader(ByteWriter& w, QuoteFrameType type, std::uint32_t length);
// A whole frame: header and payload.
Bytes encodeQuoteFrame(QuoteFrameType type, ByteView payload);

// Timings and limits of one link; the defaults are the production values, tests shorten them.
struct QuoteLinkOptions {
    std::int64_t keepAliveMs = 60'000;   // send a keep-alive after this long without sending
    std::int64_t silenceMs = 180'000;    // drop a peer silent for this long
    std::int64_t connectMs = 15'000;     // name resolution and TCP connect
    std::int64_t loginMs = 30'000;       // from TCP connect to the end of the login exchange
    std::uint32_t maxMessageBytes = kQuoteMessageMaxBytes;
    std::uint32_t progressStepBytes = 64u << 10;  // progress of a long message every this many bytes
    std::size_t maxQueuedBytes = 256u << 20;      // unsent bytes before the link is given up
    // Terminal: received messages not yet taken by the session before the link is given up.
    std::size_t maxPostedBytes = 256u << 20;
};

// Key derivation parameters the server keeps per user (Argon2id, libsodium's variant 1.3).
inline constexpr std::uint8_t kQuoteKdfArgon2id13 = 2;
struct QuoteKdfParams {
    std::uint8_t algorithm = kQuoteKdfArgon2id13;
    std::uint32_t opsLimit = 2;
    std::uint32_t memLimit = 64u << 20;  // bytes
};

struct QuoteHello {
    std::uint16_t protocol = kQuoteFrameVersion;
    std::uint32_t clientVersion = 0;
    std::string user;  // GBK, 1..64 bytes
    QuoteKey32 clientKx{};  // the terminal's key-exchange public key for this connection
};

struct QuoteChallenge {
    std::uint32_t latestVersion = 0;
    std::uint32_t lowestVersion = 0;
    std::array<std::uint8_t, kQuoteChallengeBytes> challenge{};
    std::array<std::uint8_t, kQuoteSaltBytes> salt{};
    QuoteKdfParams kdf;
    QuoteKey32 serverKx{};        // the server's key-exchange public key for this connection
    QuoteKey32 serverIdentity{};  // the server's long-term public key (Ed25519)
    // The server's signature over the Hello and everything above (see quoteServerTranscript).
    std::array<std::uint8_t, kQuoteSignatureBytes> serverSignature{};
};

struct QuoteProof {
    std::array<std::uint8_t, kQuoteProofBytes> signature{};
    std::array<std::uint8_t, kQuoteStreamHeaderBytes> streamHeader{};  // opens the terminal's stream
};

struct QuoteWelcome {
    std::array<std::uint8_t, kQuoteStreamHeaderBytes> streamHeader{};  // opens the server's stream
    // The first message of the server's stream: empty, it proves the server holds the session key.
    std::array<std::uint8_t, kQuoteSealOverheadBytes> confirmation{};
};

enum class QuoteRefusal : std::uint16_t {
    BadUserOrPassword = 1,
    ServerFull = 2,
    ProtocolError = 3,
};
struct QuoteRefused {
    std::uint16_t reason = 0;
    std::string text;  // GBK, may be empty, at most 256 bytes
};

Bytes encodeQuoteHello(const QuoteHello& h);
Bytes encodeQuoteChallenge(const QuoteChallenge& c);
Bytes encodeQuoteProof(const QuoteProof& p);
Bytes encodeQuoteRefused(const QuoteRefused& r);
Bytes encodeQuoteWelcome(const QuoteWelcome& w);
// The Challenge without its signature: what the server signs (after the Hello).
Bytes encodeQuoteChallengeUnsigned(const QuoteChallenge& c);

// Decoders take exactly one payload; trailing bytes or a length that does not fit refuse it.
std::optional<QuoteHello> decodeQuoteHello(ByteView payload);
std::optional<QuoteChallenge> decodeQuoteChallenge(ByteView payload);
std::optional<QuoteProof> decodeQuoteProof(ByteView payload);
std::optional<QuoteRefused> decodeQuoteRefused(ByteView payload);
std::optional<QuoteWelcome> decodeQuoteWelcome(ByteView payload);

// A user name may travel and be stored when it is 1..64 bytes without control characters.
bool isValidQuoteUserName(std::string_view name);

}  // namespace lq
