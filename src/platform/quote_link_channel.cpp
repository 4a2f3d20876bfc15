/*
 * Runs the read, write and timer loops of one QuoteFrameChannel on its socket's executor. Reads
 * land in m_readBuffer and pass through the assembler, whose sink forwards frames to the owner's
 * handlers. Writes drain m_queue one buffer at a time. A periodic tick enforces the login
 * deadline, the write and receive silence limits and the keep-alives. Every async callback holds
 * shared_from_this and checks m_open first, so a closed channel ignores late completions and
 * fail() reports onClosed at most once.
 */
#include "platform/quote_link_channel.h"

#include <algorithm>

namespace lq {
namespace {

constexpr std::size_t kReadChunk = 64u << 10;

// Ticks at a quarter of the shortest of the three timeouts, kept between 5 ms and 1 s. With
// keep-alive 30000, silence 90000 and login 10000 ms, the 2500 that results is clamped to 1000; a
// shortest of 12 ms gives 3, which is raised to 5.
std::chrono::milliseconds tickPeriod(const QuoteLinkOptions& o) {
    const std::int64_t shortest = std::min({o.keepAliveMs, o.silenceMs, o.loginMs});
    return std::chrono::milliseconds(std::clamp<std::int64_t>(shortest / 4, 5, 1000));
}

// An orderly end, a reset or a broken pipe counts as the peer closing; every other error is
// reported as IoError.
QuoteLinkCloseCause causeOf(const asio::error_code& ec) {
    if (ec == asio::error::eof || ec == asio::error::connection_reset || ec == asio::error::broken_pipe)
        return QuoteLinkCloseCause::PeerClosed;
    return QuoteLinkCloseCause::IoError;
}

}  // namespace

QuoteFrameChannel::QuoteFrameChannel(asio::ip::tcp::socket socket, const QuoteLinkOptions& options)
    : m_socket(std::move(socket)), m_timer(m_socket.get_executor()), m_options(options), m_assembler(options) {
    m_lastReceived = m_lastSent = Clock::now();
}

void QuoteFrameChannel::start(Handlers handlers, Bytes pending) {
    m_handlers = std::move(handlers);
    m_pending = std::move(pending);
    // The sink's handlers stop the assembler once the link is closed (a handler may close it).
    m_sink.onFrame = [this](QuoteFrameType type, Bytes payload) {
        if (m_handlers.onFrame) m_handlers.onFrame(type, std::move(payload));
        return m_open;
    };
    m_sink.onProgress = [this](std::uint32_t total, std::uint32_t received, ByteView head) {
        if (m_handlers.onProgress) m_handlers.onProgress(total, received, head);
        return m_open;
    };
    // An error setting no-delay is ignored and start() goes on.
    asio::error_code ignored;
    m_socket.set_option(asio::ip::tcp::no_delay(true), ignored);
    // The clocks restart here so the time between construction and start() counts toward neither
    // silence nor keep-alive.
    m_lastReceived = m_lastSent = Clock::now();
    read();
    scheduleTick();
}

void QuoteFrameChannel::send(QuoteFrameType type, ByteView payload) {
    // A frame sent after close is dropped without a report.
    if (!m_open) return;
    enqueue(m_sealer ? m_sealer->frame(type, payload) : encodeQuoteFrame(type, payload));
}

void QuoteFrameChannel::sendRaw(Bytes bytes) {
    if (!m_open) return;
    enqueue(std::move(bytes));
}

// m_open makes a second call a no-op. Cancelling the timer makes the pending wait complete with an
// error, which ends the tick loop.
void QuoteFrameChannel::close() {
    if (!m_open) return;
    m_open = false;
    asio::error_code ignored;
    m_socket.shutdown(asio::ip::tcp::socket::shutdown_both, ignored);
    m_socket.close(ignored);
    m_timer.cancel();
    m_queue.clear();
}

void QuoteFrameChannel::closeWhenSent() {
    m_closeWhenSent = true;
    // With nothing queued and no write in flight it closes now; otherwise writeNext closes once
    // the queue has drained.
    if (m_queue.empty() && !m_writing) close();
}

void QuoteFrameChannel::fail(QuoteLinkCloseCause cause) {
    if (!m_open) return;
    // Closing first means anything onClosed calls already sees a closed channel.
    close();
    if (m_handlers.onClosed) m_handlers.onClosed(cause);
}

void QuoteFrameChannel::setStalled(bool stalled) {
    if (!m_open || m_stalled == stalled) return;
    m_stalled = stalled;
    // Stalling only sets the flag: read, writeNext and tick check it and park or skip their work.
    if (stalled) return;
    // Coming back: the silence and keep-alive clocks restart rather than firing at once.
    m_lastReceived = m_lastSent = Clock::now();
    resumeReading();
    writeNext();
}

void QuoteFrameChannel::armDeadline(std::int64_t ms) {
    m_deadline = Clock::now() + std::chrono::milliseconds(ms);
}

void QuoteFrameChannel::resumeReading() {
    if (!m_readParked) return;
    m_readParked = false;
    read();
}

void QuoteFrameChannel::read() {
    if (!m_open) return;
    // The read is remembered in m_readParked so that resumeReading can restart it once the stall
    // ends.
    if (m_stalled) {
        m_readParked = true;
        return;
    }
    if (!m_pending.empty()) {
        // Handed on from the proxy exchange: delivered from the loop, as a socket read would be,
        // so the owner has finished start() and sent its hello first.
        m_readBuffer = std::move(m_pending);
        // Reset explicitly so the moved-from buffer reads as empty on the next read().
        m_pending = {};
        // n is captured when the lambda is built, after the move, so it is the count of pending
        // bytes.
        asio::post(m_socket.get_executor(), [self = shared_from_this(), n = m_readBuffer.size()] {
            if (self->m_open) self->onRead(n);
        });
        return;
    }
    m_readBuffer.resize(kReadChunk);
    m_socket.async_read_some(asio::buffer(m_readBuffer), [self = shared_from_this()](const asio::error_code& ec,
                                                                                   std::size_t n) {
        if (!self->m_open) return;
        if (ec) return self->fail(causeOf(ec));
        self->onRead(n);
    });
}

void QuoteFrameChannel::onRead(std::size_t n) {
    m_lastReceived = Clock::now();
    // Handlers run inside feed(); the buffer is not touched again before the next read.
    if (const auto err = m_assembler.feed(ByteView(m_readBuffer.data(), n), m_sink)) return fail(*err);
    read();
}

void QuoteFrameChannel::enqueue(Bytes frame) {
    // The limit counts the new frame before it is queued. With a 1000-byte limit and 900 bytes
    // queued, a 200-byte frame makes 1100 and fails the link instead of being queued.
    m_queuedBytes += frame.size();
    if (m_queuedBytes > m_options.maxQueuedBytes) return fail(QuoteLinkCloseCause::QueueOverflow);
    m_queue.push_back(std::move(frame));
    // Keep-alive timing counts from queuing, not from the end of the write.
    m_lastSent = Clock::now();
    writeNext();
}

void QuoteFrameChannel::writeNext() {
    if (!m_open || m_writing || m_stalled) return;
    if (m_queue.empty()) {
        if (m_closeWhenSent) close();
        return;
    }
    // Only one write is in flight at a time. The front buffer stays in m_queue until its
    // completion, so the memory asio writes from stays valid.
    m_writing = true;
    m_writeStarted = Clock::now();
    asio::async_write(m_socket, asio::buffer(m_queue.front()),
                      [self = shared_from_this()](const asio::error_code& ec, std::size_t) {
                          // Cleared before the open check, so the flag is never left set after a
                          // close.
                          self->m_writing = false;
                          if (!self->m_open) return;
                          if (ec) return self->fail(causeOf(ec));
                          self->m_queuedBytes -= self->m_queue.front().size();
                          self->m_queue.pop_front();
                          self->writeNext();
                      });
}

void QuoteFrameChannel::scheduleTick() {
    m_timer.expires_after(tickPeriod(m_options));
    m_timer.async_wait([self = shared_from_this()](const asio::error_code& ec) {
        if (ec || !self->m_open) return;
        self->tick();
        if (self->m_open) self->scheduleTick();
    });
}

void QuoteFrameChannel::tick() {
    const auto now = Clock::now();
    // The login deadline is checked even while the link is stalled; the other checks are skipped
    // then.
    if (m_deadline && now >= *m_deadline) return fail(QuoteLinkCloseCause::LoginTimeout);
    if (m_stalled) return;
    // A peer that takes nothing for the silence time holds our queue and socket for nothing.
    if (m_writing && now - m_writeStarted >= std::chrono::milliseconds(m_options.silenceMs))
        return fail(QuoteLinkCloseCause::QueueOverflow);
    if (now - m_lastReceived >= std::chrono::milliseconds(m_options.silenceMs))
        return fail(QuoteLinkCloseCause::Silence);
    // send queues an empty keep-alive, which resets m_lastSent through enqueue, so the next one
    // waits a further keepAliveMs.
    if (now - m_lastSent >= std::chrono::milliseconds(m_options.keepAliveMs)) send(QuoteFrameType::KeepAlive, {});
}

}  // namespace lq
