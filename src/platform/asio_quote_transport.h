#pragma once
// The quote transport over TCP: socket I/O on a thread of its own (Asio), events posted to the
// user-interface loop. The wire format is in docs/quote-link-protocol.md.

#include <cstdint>
#include <memory>

#include "platform/eventloop.h"
#include "platform/quote_link_frame.h"
#include "platform/quote_transport.h"

namespace lq {

class AsioQuoteTransport : public QuoteTransport {
public:
    explicit AsioQuoteTransport(EventLoop& loop, QuoteLinkOptions options = {});
    ~AsioQuoteTransport() override;

    bool init(const std::filesystem::path& profilePath) override;
    void setEventHandler(EventHandler handler) override;
    std::uint32_t connect(const QuoteConnectRequest& request) override;
    bool send(std::uint32_t handle, ByteView message) override;
    void sendAliveSign() override;
    bool disconnect(std::uint32_t handle) override;
    void closeAll() override;
    int setCommOptions(std::string_view) override { return 0; }

    // Runs `done` on the loop once the I/O thread has finished what was asked of it before this
    // call (and the work that queued in turn), after every event that produced: the barrier that
    // lets a test show that something did not happen, rather than waiting a while for it.
    void afterPendingWork(std::function<void()> done);

    struct Impl;

private:
    std::shared_ptr<Impl> m_impl;
};

}  // namespace lq
