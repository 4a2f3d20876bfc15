#pragma once
// The byte stream of one quote link, apart from sockets: cutting received bytes into frames
// (every header checked before a byte of its payload is kept), and after the login the
// encryption of both directions. Headless so that it can be tested and fuzzed on its own.
//
// After the login each direction is one libsodium secretstream (XChaCha20-Poly1305) keyed by the
// connection's key exchange. A frame's payload is sealed in segments of at most
// kQuoteSegmentBytes plain bytes; each segment is authenticated together with the frame's
// 12-byte header, and the last segment of a frame carries the "message" tag, the others none.
// A frame can therefore be neither changed, cut, reordered, replayed nor glued to another, and a
// long message can still be shown in progress as its segments arrive.

#include <sodium.h>

#include <functional>
#include <memory>
#include <optional>

#include "platform/quote_link_frame.h"

namespace lq {

enum class QuoteLinkCloseCause {
    PeerClosed,     // orderly end of stream or reset by the peer
    IoError,        // any other socket error
    Malformed,      // a header that is not ours, or a control record that does not decode
    TooLong,        // a frame longer than the limit
    Silence,        // nothing received for the silence time
    LoginTimeout,   // the login exchange did not finish in time
    QueueOverflow,  // the peer does not take what we send
    Tampered,       // an encrypted frame did not authenticate: changed, cut or injected on the way
};

// A short English name of a cause, for server logs.
const char* quoteLinkCloseName(QuoteLinkCloseCause cause);

// The sending half of a sealed direction.
class QuoteStreamSealer {
public:
    // Starts a stream; the header goes to the peer once.
    QuoteStreamSealer(const QuoteKey32& key, std::array<std::uint8_t, kQuoteStreamHeaderBytes>& header);
    ~QuoteStreamSealer();
    QuoteStreamSealer(const QuoteStreamSealer&) = delete;
    QuoteStreamSealer& operator=(const QuoteStreamSealer&) = delete;
    // Appends `plain` sealed in segments, each bound to `ad`.
    void seal(ByteView ad, ByteView plain, Bytes& out);
    // A whole frame: header (with the sealed length) and sealed payload.
    Bytes frame(QuoteFrameType type, ByteView plain);

private:
    crypto_secretstream_xchacha20poly1305_state m_state{};
};

// The receiving half of a sealed direction.
class QuoteStreamOpener {
public:
    // nullopt-like: valid() is false when the header is refused.
    QuoteStreamOpener(const QuoteKey32& key, const std::array<std::uint8_t, kQuoteStreamHeaderBytes>& header);
    ~QuoteStreamOpener();
    QuoteStreamOpener(const QuoteStreamOpener&) = delete;
    QuoteStreamOpener& operator=(const QuoteStreamOpener&) = delete;
    bool valid() const { return m_valid; }
    // Opens one segment bound to `ad` and appends its plain bytes; `last` says whether it must end
    // its message. False when it does not authenticate: the stream is then unusable.
    bool open(ByteView ad, ByteView segment, bool last, Bytes& plain);

private:
    crypto_secretstream_xchacha20poly1305_state m_state{};
    bool m_valid = false;
};

// Cuts a received byte stream into frames.
class QuoteFrameAssembler {
public:
    struct Sink {
        // A complete frame other than a keep-alive; return false to stop (the link was closed).
        std::function<bool(QuoteFrameType, Bytes)> onFrame;
        // Progress of a long data frame, in plain bytes; `head` is the first bytes (up to 16).
        std::function<bool(std::uint32_t total, std::uint32_t received, ByteView head)> onProgress;
    };

    explicit QuoteFrameAssembler(const QuoteLinkOptions& options) : m_options(options) {}

    // From the next frame on, payloads are sealed. A sink handler may call this for the frames
    // that follow the one it is handling.
    void setOpener(std::unique_ptr<QuoteStreamOpener> opener) { m_opener = std::move(opener); }
    bool sealed() const { return m_opener != nullptr; }

    // Takes the next received bytes. Returns the reason to drop the link, or nullopt (all taken,
    // or a handler asked to stop). After an error nothing more is accepted.
    std::optional<QuoteLinkCloseCause> feed(ByteView in, const Sink& sink);

    // Bytes held for a frame not yet complete.
    std::size_t pendingBytes() const { return m_body.size() + m_segment.size() + m_headGot; }

private:
    std::optional<QuoteLinkCloseCause> headerDone(const Sink& sink, bool& stop);
    std::optional<QuoteLinkCloseCause> segmentDone(const Sink& sink, bool& stop);
    bool finishFrame(const Sink& sink);

    QuoteLinkOptions m_options;
    std::unique_ptr<QuoteStreamOpener> m_opener;
    std::optional<QuoteLinkCloseCause> m_failed;

    std::array<std::uint8_t, kQuoteFrameHeaderSize> m_head{};
    std::size_t m_headGot = 0;
    bool m_inBody = false;
    bool m_frameSealed = false;
    QuoteFrameHeader m_frame;
    std::uint64_t m_wireGot = 0;     // payload bytes received of the current frame
    std::uint64_t m_plainTotal = 0;  // its plain length
    Bytes m_body;                    // plain bytes so far
    Bytes m_segment;                 // sealed bytes of the segment being received
};

}  // namespace lq
