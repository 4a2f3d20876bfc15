/*
 * Frames the received side of a quote link and seals or opens payloads. QuoteStreamSealer and
 * QuoteStreamOpener each wrap one libsodium secretstream state and cut a payload into segments,
 * authenticating every segment together with the frame header and requiring the message tag on the
 * last one. QuoteFrameAssembler takes bytes in chunks of any size and collects a frame header. It
 * decides whether the payload is sealed by checking whether an opener is set, then gathers either
 * whole sealed segments, opened one by one, or plain bytes, and hands each finished frame to the
 * sink. Its first error is remembered and returned by every later feed.
 */
#include "platform/quote_link_stream.h"

#include <algorithm>

namespace lq {
namespace {

using Stream = crypto_secretstream_xchacha20poly1305_state;
constexpr std::size_t kProgressHeadBytes = 16;
// Wire size of a full segment: its plain bytes plus the overhead the stream adds to each segment.
constexpr std::size_t kSealedSegmentBytes = kQuoteSegmentBytes + kQuoteSealOverheadBytes;
// These checks tie the link's own constants to libsodium's, so a mismatch fails at compile time
// instead of producing frames the peer cannot open.
static_assert(kQuoteStreamHeaderBytes == crypto_secretstream_xchacha20poly1305_HEADERBYTES);
static_assert(kQuoteSealOverheadBytes == crypto_secretstream_xchacha20poly1305_ABYTES);
static_assert(sizeof(QuoteKey32) == crypto_secretstream_xchacha20poly1305_KEYBYTES);

}  // namespace

const char* quoteLinkCloseName(QuoteLinkCloseCause cause) {
    switch (cause) {
    case QuoteLinkCloseCause::PeerClosed: return "peer closed the link";
    case QuoteLinkCloseCause::IoError: return "network error";
    case QuoteLinkCloseCause::Malformed: return "malformed frame";
    case QuoteLinkCloseCause::TooLong: return "frame too long";
    case QuoteLinkCloseCause::Silence: return "peer silent too long";
    case QuoteLinkCloseCause::LoginTimeout: return "login timed out";
    case QuoteLinkCloseCause::QueueOverflow: return "peer does not take what is sent";
    case QuoteLinkCloseCause::Tampered: return "frame failed authentication";
    }
    // Reached only for a value outside the enumerators, such as one cast from an integer.
    return "closed";
}

QuoteStreamSealer::QuoteStreamSealer(const QuoteKey32& key, std::array<std::uint8_t, kQuoteStreamHeaderBytes>& header) {
    // Fills header with the stream header that the peer needs to start its matching pull state.
    crypto_secretstream_xchacha20poly1305_init_push(&m_state, header.data(), key.data());
}

QuoteStreamSealer::~QuoteStreamSealer() { sodium_memzero(&m_state, sizeof m_state); }

void QuoteStreamSealer::seal(ByteView ad, ByteView plain, Bytes& out) {
    std::size_t at = 0;
    // This is a do-while so that an empty payload still yields one segment, carrying only the
    // overhead and the message tag. With a segment size of 100, a 250-byte payload becomes
    // segments of 100, 100 and 50 plain bytes, and only the third is tagged.
    do {
        const std::size_t n = std::min(plain.size() - at, kQuoteSegmentBytes);
        const bool last = at + n == plain.size();
        const std::size_t base = out.size();
        out.resize(base + n + kQuoteSealOverheadBytes);
        crypto_secretstream_xchacha20poly1305_push(
            &m_state, out.data() + base, nullptr, plain.data() + at, n, ad.data(), ad.size(),
            last ? crypto_secretstream_xchacha20poly1305_TAG_MESSAGE : 0);
        at += n;
    } while (at < plain.size());
}

Bytes QuoteStreamSealer::frame(QuoteFrameType type, ByteView plain) {
    Bytes out;
    const std::uint64_t length = quoteSealedLength(plain.size());
    out.reserve(kQuoteFrameHeaderSize + length);
    ByteWriter w(out);
    encodeQuoteFrameHeader(w, type, static_cast<std::uint32_t>(length));
    // The header is copied into its own buffer because seal resizes out, which may move its
    // storage, while it is still reading ad.
    const Bytes head(out.begin(), out.end());
    seal(head, plain, out);
    return out;
}

QuoteStreamOpener::QuoteStreamOpener(const QuoteKey32& key,
                                     const std::array<std::uint8_t, kQuoteStreamHeaderBytes>& header) {
    // If the header is refused, the opener starts out invalid and every open fails.
    m_valid = crypto_secretstream_xchacha20poly1305_init_pull(&m_state, header.data(), key.data()) == 0;
}

QuoteStreamOpener::~QuoteStreamOpener() { sodium_memzero(&m_state, sizeof m_state); }

bool QuoteStreamOpener::open(ByteView ad, ByteView segment, bool last, Bytes& plain) {
    // Once invalid, the opener stays invalid, because the pull state cannot be resynchronised
    // after a failure. A segment shorter than the overhead cannot hold a tag.
    if (!m_valid || segment.size() < kQuoteSealOverheadBytes) return m_valid = false;
    const std::size_t base = plain.size();
    plain.resize(base + segment.size() - kQuoteSealOverheadBytes);
    unsigned char tag = 0;
    unsigned long long n = 0;
    // The tag must match last exactly: a message tag on a middle segment, or none on the final
    // one, means frames were cut or joined. On failure the appended room is removed, so plain
    // holds only authenticated bytes.
    if (crypto_secretstream_xchacha20poly1305_pull(&m_state, plain.data() + base, &n, &tag, segment.data(),
                                                   segment.size(), ad.data(), ad.size()) != 0 ||
        tag != (last ? crypto_secretstream_xchacha20poly1305_TAG_MESSAGE : 0)) {
        plain.resize(base);
        return m_valid = false;
    }
    return true;
}

std::optional<QuoteLinkCloseCause> QuoteFrameAssembler::feed(ByteView in, const Sink& sink) {
    // The first error sticks, so a caller that keeps feeding keeps getting the same cause.
    if (m_failed) return m_failed;
    bool stop = false;
    std::size_t at = 0;
    while (at < in.size() && !stop) {
        if (!m_inBody) {
            // A header may arrive split over several calls, and m_headGot carries the partial
            // count between them.
            const std::size_t n = std::min(kQuoteFrameHeaderSize - m_headGot, in.size() - at);
            std::copy_n(in.data() + at, n, m_head.data() + m_headGot);
            m_headGot += n;
            at += n;
            if (m_headGot < kQuoteFrameHeaderSize) break;
            if (auto err = headerDone(sink, stop)) return m_failed = err;
            continue;
        }
        const std::uint64_t left = m_frame.length - m_wireGot;
        if (m_frameSealed) {
            // Whole segments only: each is opened as soon as its last byte is in.
            const std::size_t segSize = static_cast<std::size_t>(std::min<std::uint64_t>(kSealedSegmentBytes, left + m_segment.size()));
            const std::size_t n = std::min(segSize - m_segment.size(), in.size() - at);
            m_segment.insert(m_segment.end(), in.begin() + static_cast<std::ptrdiff_t>(at),
                             in.begin() + static_cast<std::ptrdiff_t>(at + n));
            at += n;
            m_wireGot += n;
            if (m_segment.size() < segSize) break;
            if (auto err = segmentDone(sink, stop)) return m_failed = err;
        } else {
            const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(left, in.size() - at));
            const std::size_t before = m_body.size();
            m_body.insert(m_body.end(), in.begin() + static_cast<std::ptrdiff_t>(at),
                          in.begin() + static_cast<std::ptrdiff_t>(at + n));
            at += n;
            m_wireGot += n;
            // The step is at least 1, so the division below never divides by zero when
            // progressStepBytes is 0.
            const std::size_t step = std::max<std::uint32_t>(m_options.progressStepBytes, 1);
            const std::size_t got = m_body.size();
            if (m_frame.type == QuoteFrameType::Data && m_plainTotal > step && got < m_plainTotal &&
                got / step > before / step && sink.onProgress &&
                !sink.onProgress(static_cast<std::uint32_t>(m_plainTotal), static_cast<std::uint32_t>(got),
                                 ByteView(m_body.data(), std::min(got, kProgressHeadBytes))))
                return std::nullopt;
            // When the handler asks to stop, the loop ends and any bytes left in `in` after this
            // frame are not kept.
            if (m_wireGot == m_frame.length) stop = !finishFrame(sink);
        }
    }
    return std::nullopt;
}

std::optional<QuoteLinkCloseCause> QuoteFrameAssembler::headerDone(const Sink& sink, bool& stop) {
    // Whether a frame is sealed is fixed when its header completes, so an opener set by a handler
    // applies from the next header on.
    m_frameSealed = m_opener != nullptr;
    const QuoteFrameError err = decodeQuoteFrameHeader(m_head, m_options.maxMessageBytes, m_frame, m_frameSealed);
    if (err == QuoteFrameError::TooLong) return QuoteLinkCloseCause::TooLong;
    if (err != QuoteFrameError::None) return QuoteLinkCloseCause::Malformed;
    // Quote-link messages travel only after the login, sealed: a plain one is refused at its
    // header, before its payload costs anything.
    if (!m_frameSealed && m_frame.type == QuoteFrameType::Data) return QuoteLinkCloseCause::Malformed;
    // Progress and the sink count plain bytes, so for a sealed frame the wire length is converted
    // back to its plain length.
    m_plainTotal = m_frameSealed ? *quotePlainLength(m_frame.length) : m_frame.length;
    m_inBody = true;
    m_wireGot = 0;
    m_body.clear();
    m_segment.clear();
    // A frame with no payload would never enter the body branch, so it is finished here.
    if (m_frame.length == 0) stop = !finishFrame(sink);
    return std::nullopt;
}

std::optional<QuoteLinkCloseCause> QuoteFrameAssembler::segmentDone(const Sink& sink, bool& stop) {
    // A segment is the last one when it brings the received wire bytes up to the frame length.
    const bool last = m_wireGot == m_frame.length;
    const std::size_t before = m_body.size();
    // The buffered header is the additional data, as it is when sealing, so a header changed on
    // the way makes this open fail.
    if (!m_opener->open(m_head, m_segment, last, m_body)) return QuoteLinkCloseCause::Tampered;
    m_segment.clear();
    const std::size_t got = m_body.size();
    const std::size_t step = std::max<std::uint32_t>(m_options.progressStepBytes, 1);
    if (!last && m_frame.type == QuoteFrameType::Data && m_plainTotal > step && got / step > before / step &&
        sink.onProgress &&
        !sink.onProgress(static_cast<std::uint32_t>(m_plainTotal), static_cast<std::uint32_t>(got),
                         ByteView(m_body.data(), std::min(got, kProgressHeadBytes)))) {
        // A stop from the progress handler leaves the frame half received, and the assembler stays
        // in its body.
        stop = true;
        return std::nullopt;
    }
    if (last) stop = !finishFrame(sink);
    return std::nullopt;
}

bool QuoteFrameAssembler::finishFrame(const Sink& sink) {
    // The assembler is put back into header state before the handler runs, so a handler that calls
    // setOpener affects the very next header.
    m_inBody = false;
    m_headGot = 0;
    const QuoteFrameType type = m_frame.type;
    Bytes payload = std::move(m_body);
    // A moved-from vector has no guaranteed contents, so it is reset to empty for the next frame.
    m_body = {};
    // Keep-alives end here: they never reach the sink and never stop the feed.
    if (type == QuoteFrameType::KeepAlive) return true;
    // Without an onFrame handler, frames are dropped and feeding continues.
    return !sink.onFrame || sink.onFrame(type, std::move(payload));
}

}  // namespace lq
