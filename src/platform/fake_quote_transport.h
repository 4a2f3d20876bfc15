#pragma once
// A quote transport for tests of the session: records what the session asks for and lets the
// test play the server's side by injecting events. Events are delivered synchronously by the
// inject functions (the test runs on the user-interface thread).

#include <vector>

#include "platform/quote_transport.h"

namespace lq {

class FakeQuoteTransport : public QuoteTransport {
public:
    bool init(const std::filesystem::path& profilePath) override;
    void setEventHandler(EventHandler handler) override { m_handler = std::move(handler); }
    std::uint32_t connect(const QuoteConnectRequest& request) override;
    bool send(std::uint32_t handle, ByteView message) override;
    void sendAliveSign() override { ++aliveSigns; }
    bool disconnect(std::uint32_t handle) override;
    void closeAll() override { closedAll = true; }
    int setCommOptions(std::string_view) override { return commOptionsResult; }

    // Plays the link's side. Each returns the event it delivered.
    QuoteEvent loggedIn(std::uint32_t latestVersion = 421, std::uint32_t lowestVersion = 421);
    QuoteEvent connectFailed(std::string text = {});
    QuoteEvent dropped();                          // kind 2, as when the server goes away
    QuoteEvent status(std::string text);
    QuoteEvent message(Bytes bytes);               // kind 16, complete
    QuoteEvent progress(Bytes head, std::uint32_t total, std::uint32_t received);
    void deliver(const QuoteEvent& ev);            // any event, as given (stale handles too)

    // What the session did.
    bool initialised = false;
    bool closedAll = false;
    bool failNextConnect = false;  // connect() returns 0 once
    bool answerDisconnect = true;  // disconnect() delivers kind 2 at once
    int commOptionsResult = 0;
    int aliveSigns = 0;
    std::vector<QuoteConnectRequest> connects;  // passwords as given, for the test to check
    std::vector<std::pair<std::uint32_t, Bytes>> sent;
    std::vector<std::uint32_t> disconnects;
    std::uint32_t current = 0;                  // handle of the latest connection, 0 after it ended

private:
    QuoteEvent make(std::uint32_t kind) const;
    EventHandler m_handler;
    std::uint32_t m_lastHandle = 0;
    bool m_loggedIn = false;
};

}  // namespace lq
