#include "platform/quote_link_channel.h"

#include <algorithm>

namespace lq {
namespace {

constexpr std::size_t kReadChunk = 256u << 10;
constexpr std::size_t kProgressHeadBytes = 16;

std::chrono::milliseconds tickPeriod(const QuoteLinkOptions& o) {
    const std::int64_t shortest = std::min({o.keepAliveMs, o.silenceMs, o.loginMs});
    return std::chrono::milliseconds(std::clamp<std::int64_t>(shortest / 4, 5, 1000));
}

QuoteLinkCloseCause causeOf(const asio::error_code& ec) {
    if (ec == asio::error::eof || ec == asio::error::connection_reset || ec == asio::error::broken_pipe)
        return QuoteLinkCloseCause::PeerClosed;
    return QuoteLinkCloseCause::IoError;
}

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
    }
    return "closed";
}

QuoteFrameChannel::QuoteFrameChannel(asio::ip::tcp::socket socket, const QuoteLinkOptions& options)
    : m_socket(std::move(socket)), m_timer(m_socket.get_executor()), m_options(options) {
    m_lastReceived = m_lastSent = Clock::now();
}

void QuoteFrameChannel::start(Handlers handlers, Bytes pending) {
    m_handlers = std::move(handlers);
    m_pending = std::move(pending);
    asio::error_code ignored;
    m_socket.set_option(asio::ip::tcp::no_delay(true), ignored);
    m_lastReceived = m_lastSent = Clock::now();
    readHeader();
    scheduleTick();
}

void QuoteFrameChannel::send(QuoteFrameType type, ByteView payload) {
    if (!m_open) return;
    enqueue(encodeQuoteFrame(type, payload));
}

void QuoteFrameChannel::sendRaw(Bytes bytes) {
    if (!m_open) return;
    enqueue(std::move(bytes));
}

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
    if (m_queue.empty() && !m_writing) close();
}

void QuoteFrameChannel::fail(QuoteLinkCloseCause cause) {
    if (!m_open) return;
    close();
    if (m_handlers.onClosed) m_handlers.onClosed(cause);
}

void QuoteFrameChannel::setStalled(bool stalled) {
    if (!m_open || m_stalled == stalled) return;
    m_stalled = stalled;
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
    if (m_inBody)
        readBody();
    else
        readHeader();
}

void QuoteFrameChannel::readHeader() {
    if (!m_open) return;
    if (m_stalled) {
        m_inBody = false;
        m_readParked = true;
        return;
    }
    readInto(m_head.data(), m_head.size(), true,
                     [self = shared_from_this()](const asio::error_code& ec, std::size_t) {
                         if (!self->m_open) return;
                         if (ec) return self->fail(causeOf(ec));
                         self->m_lastReceived = Clock::now();
                         const QuoteFrameError err =
                             decodeQuoteFrameHeader(self->m_head, self->m_options.maxMessageBytes, self->m_frame);
                         if (err == QuoteFrameError::TooLong) return self->fail(QuoteLinkCloseCause::TooLong);
                         if (err != QuoteFrameError::None) return self->fail(QuoteLinkCloseCause::Malformed);
                         self->m_body.clear();
                         if (self->m_frame.length == 0) {
                             self->deliver(self->m_frame.type, {});
                             return self->readHeader();
                         }
                         self->readBody();
                     });
}

void QuoteFrameChannel::readBody() {
    if (!m_open) return;
    if (m_stalled) {
        m_inBody = true;
        m_readParked = true;
        return;
    }
    const std::size_t got = m_body.size();
    const std::size_t chunk = std::min<std::size_t>(m_frame.length - got, kReadChunk);
    m_body.resize(got + chunk);
    readInto(m_body.data() + got, chunk, false,
                             [self = shared_from_this(), got](const asio::error_code& ec, std::size_t n) {
                                 if (!self->m_open) return;
                                 self->m_body.resize(got + n);
                                 if (ec) return self->fail(causeOf(ec));
                                 self->onBodyChunk(n);
                             });
}

void QuoteFrameChannel::readInto(std::uint8_t* data, std::size_t size, bool whole, ReadHandler handler) {
    if (m_pending.empty()) {
        if (whole) asio::async_read(m_socket, asio::buffer(data, size), std::move(handler));
        else m_socket.async_read_some(asio::buffer(data, size), std::move(handler));
        return;
    }
    const std::size_t n = std::min(size, m_pending.size());
    std::copy_n(m_pending.begin(), n, data);
    m_pending.erase(m_pending.begin(), m_pending.begin() + static_cast<std::ptrdiff_t>(n));
    if (n == size || !whole) {
        asio::post(m_socket.get_executor(), [handler = std::move(handler), n] { handler(asio::error_code{}, n); });
        return;
    }
    asio::async_read(m_socket, asio::buffer(data + n, size - n),
                     [handler = std::move(handler), n](const asio::error_code& ec, std::size_t got) { handler(ec, n + got); });
}

void QuoteFrameChannel::onBodyChunk(std::size_t n) {
    m_lastReceived = Clock::now();
    const std::size_t got = m_body.size();
    const std::size_t total = m_frame.length;
    const std::size_t step = std::max<std::uint32_t>(m_options.progressStepBytes, 1);
    if (m_frame.type == QuoteFrameType::Data && total > step && got < total && got / step > (got - n) / step &&
        m_handlers.onProgress) {
        const ByteView head(m_body.data(), std::min(got, kProgressHeadBytes));
        m_handlers.onProgress(static_cast<std::uint32_t>(total), static_cast<std::uint32_t>(got), head);
        if (!m_open) return;
    }
    if (got < total) return readBody();
    deliver(m_frame.type, std::move(m_body));
    m_body = {};
    readHeader();
}

void QuoteFrameChannel::deliver(QuoteFrameType type, Bytes payload) {
    if (type == QuoteFrameType::KeepAlive) return;
    if (m_handlers.onFrame) m_handlers.onFrame(type, std::move(payload));
}

void QuoteFrameChannel::enqueue(Bytes frame) {
    m_queuedBytes += frame.size();
    if (m_queuedBytes > m_options.maxQueuedBytes) return fail(QuoteLinkCloseCause::QueueOverflow);
    m_queue.push_back(std::move(frame));
    m_lastSent = Clock::now();
    writeNext();
}

void QuoteFrameChannel::writeNext() {
    if (!m_open || m_writing || m_stalled) return;
    if (m_queue.empty()) {
        if (m_closeWhenSent) close();
        return;
    }
    m_writing = true;
    asio::async_write(m_socket, asio::buffer(m_queue.front()),
                      [self = shared_from_this()](const asio::error_code& ec, std::size_t) {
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
    if (m_deadline && now >= *m_deadline) return fail(QuoteLinkCloseCause::LoginTimeout);
    if (m_stalled) return;
    if (now - m_lastReceived >= std::chrono::milliseconds(m_options.silenceMs))
        return fail(QuoteLinkCloseCause::Silence);
    if (now - m_lastSent >= std::chrono::milliseconds(m_options.keepAliveMs)) send(QuoteFrameType::KeepAlive, {});
}

}  // namespace lq
