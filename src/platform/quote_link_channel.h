#pragma once
// One framed quote link over a TCP socket, shared by the terminal's transport and the simulated
// server. It runs on an Asio I/O thread: reads frames (checking every header before a byte of
// payload is accepted), reports the progress of long data frames, queues outgoing frames, sends
// keep-alives when it has been quiet, drops a peer that stays silent or stops taking what is sent,
// and once the login has set the keys, seals and opens every frame.
//
// All members are called on the I/O thread. Handlers run there too; they may call send() and
// close(). After close() or after onClosed no handler is called again.

#include "platform/asio_include.h"

#include <array>
#include <chrono>
#include <deque>
#include <functional>
#include <memory>

#include "platform/quote_link_stream.h"

namespace lq {

class QuoteFrameChannel : public std::enable_shared_from_this<QuoteFrameChannel> {
public:
    struct Handlers {
        // A complete frame other than a keep-alive.
        std::function<void(QuoteFrameType, Bytes)> onFrame;
        // A data frame longer than one progress step: called each time another step has arrived.
        // `head` is the first bytes of the message (up to 16).
        std::function<void(std::uint32_t total, std::uint32_t received, ByteView head)> onProgress;
        std::function<void(QuoteLinkCloseCause)> onClosed;
    };

    QuoteFrameChannel(asio::ip::tcp::socket socket, const QuoteLinkOptions& options);
    QuoteFrameChannel(const QuoteFrameChannel&) = delete;
    QuoteFrameChannel& operator=(const QuoteFrameChannel&) = delete;

    // `pending`: bytes of the peer's stream already read (after a proxy's reply), taken first.
    void start(Handlers handlers, Bytes pending = {});
    // Sealed once setSealer() was called.
    void send(QuoteFrameType type, ByteView payload);
    // From now on every frame sent is sealed / every frame received must be sealed. setOpener may
    // be called from onFrame, for the frames after the one being handled.
    void setSealer(std::unique_ptr<QuoteStreamSealer> sealer) { m_sealer = std::move(sealer); }
    void setOpener(std::unique_ptr<QuoteStreamOpener> opener) { m_assembler.setOpener(std::move(opener)); }
    // Bytes put on the wire as they are (fault injection in the simulated server).
    void sendRaw(Bytes bytes);
    // Closes without calling onClosed.
    void close();
    // Closes (without calling onClosed) once everything queued is on the wire.
    void closeWhenSent();
    // A stalled link neither reads, writes nor keeps alive, as a hung peer would.
    void setStalled(bool stalled);
    // Drops the link with LoginTimeout unless disarmed within ms.
    void armDeadline(std::int64_t ms);
    void disarmDeadline() { m_deadline.reset(); }
    // Handles a protocol violation found by the owner: drops the link and reports it.
    void fail(QuoteLinkCloseCause cause);
    bool isOpen() const { return m_open; }

private:
    using Clock = std::chrono::steady_clock;

    void read();
    void onRead(std::size_t n);
    void enqueue(Bytes frame);
    void writeNext();
    void scheduleTick();
    void tick();
    void resumeReading();

    asio::ip::tcp::socket m_socket;
    asio::steady_timer m_timer;
    QuoteLinkOptions m_options;
    Handlers m_handlers;
    bool m_open = true;
    bool m_stalled = false;
    bool m_readParked = false;  // a read is due but the link is stalled
    bool m_closeWhenSent = false;

    QuoteFrameAssembler m_assembler;
    QuoteFrameAssembler::Sink m_sink;
    std::unique_ptr<QuoteStreamSealer> m_sealer;
    Bytes m_readBuffer;
    Bytes m_pending;

    std::deque<Bytes> m_queue;
    std::size_t m_queuedBytes = 0;
    bool m_writing = false;

    Clock::time_point m_lastReceived;
    Clock::time_point m_lastSent;
    Clock::time_point m_writeStarted;  // of the write in flight
    std::optional<Clock::time_point> m_deadline;
};

}  // namespace lq
