#pragma once
// The server end of the quote link, for the simulated quote server and for tests: accepts
// terminals, runs the login against a users file, then carries whole quote-link messages both
// ways. Socket I/O runs on a thread of its own; every callback is posted to the given loop.
//
// Fault hooks (drop, stall, sendRaw) let tests and the simulator play a misbehaving server.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <set>
#include <string>

#include "platform/bytes.h"
#include "platform/eventloop.h"
#include "platform/quote_link_frame.h"

namespace lq {

struct QuoteLinkServerOptions {
    std::string bindAddress = "127.0.0.1";
    std::uint16_t port = 0;  // 0: any free port, see QuoteLinkServer::port()
    std::filesystem::path usersFile;
    // The server's long-term identity (created 0600 when missing); empty: usersFile + ".key".
    std::filesystem::path keyFile;
    std::uint32_t latestVersion = 421;  // newest client version offered
    std::uint32_t lowestVersion = 421;  // oldest client version accepted (the terminal decides)
    std::size_t maxUsers = 64;          // logged-in connections at once
    std::size_t maxPendingLogins = 32;  // connections still logging in; more are closed at once
    // Terminals send short requests; what the server queues for one terminal is bounded so that
    // one that does not read is dropped rather than holding the server's memory.
    QuoteLinkOptions link = [] {
        QuoteLinkOptions o;
        o.maxMessageBytes = 1u << 20;
        o.maxQueuedBytes = 64u << 20;
        return o;
    }();
};

class QuoteLinkServer {
public:
    using ConnectionId = std::uint32_t;

    struct Login {
        ConnectionId id = 0;
        std::string user;  // GBK
        std::uint32_t clientVersion = 0;
    };
    struct Callbacks {
        std::function<void(const Login&)> onLogin;
        std::function<void(ConnectionId, Bytes)> onMessage;
        // A logged-in connection ended; reason in plain English for the log.
        std::function<void(ConnectionId, std::string)> onClosed;
        // A login was refused (wrong name or password); GBK user name as given.
        std::function<void(std::string)> onLoginRefused;
    };

    QuoteLinkServer(EventLoop& loop, QuoteLinkServerOptions options, Callbacks callbacks);
    ~QuoteLinkServer();
    QuoteLinkServer(const QuoteLinkServer&) = delete;
    QuoteLinkServer& operator=(const QuoteLinkServer&) = delete;

    // Loads the users file and starts listening. Error text (English), empty on success.
    std::string start();
    // The port listened on (the chosen one when the options said 0).
    std::uint16_t port() const { return m_port; }
    // The server's long-term public key (after start()).
    const QuoteKey32& identity() const;
    // Re-reads the users file; the old list stays when the new one does not parse.
    std::string reloadUsers();
    // The client versions offered from the next login on (connections already logged in keep theirs).
    void setVersions(std::uint32_t latest, std::uint32_t lowest);
    void stop();

    // Queues one whole message to a logged-in connection; false when it is not (known to be) one.
    bool send(ConnectionId id, ByteView message);
    // Logged-in connections, as far as the loop's thread has been told.
    const std::set<ConnectionId>& connections() const;

    // What the accept loop has done so far, read from any thread as one consistent snapshot: for
    // the log and for tests that must see the server back off when it runs out of descriptors.
    struct AcceptStats {
        std::uint64_t attempts = 0;  // accepts started
        std::uint64_t failures = 0;  // accepts that failed (out of descriptors or memory)
        std::uint64_t accepted = 0;  // connections taken, the ones closed at once for the cap included
        std::int64_t backoffMs = 0;  // pause before the next try after a failure; 0 after a success
        std::size_t pending = 0;     // connections that have not logged in (yet)
    };
    AcceptStats acceptStats() const;

    // Faults: close the link at once (onClosed follows with "dropped"); stop reading, writing and
    // keeping alive, or resume; put raw bytes on the wire (a malformed frame, say).
    void drop(ConnectionId id);
    void stall(ConnectionId id, bool stalled);
    void sendRaw(ConnectionId id, Bytes bytes);

    struct Impl;

private:
    std::shared_ptr<Impl> m_impl;
    std::uint16_t m_port = 0;
};

}  // namespace lq
