#pragma once
// The quote transport: carries whole quote-link messages between the terminal and one quote
// server, and reports everything that happens on the link as QuoteEvent records delivered on the
// user-interface thread (posted to its EventLoop).
//
// Every connection gets a handle of its own (never 0, never reused while the program runs), and
// every event names the connection it belongs to, so the session can tell an event of an old
// connection from one of the current connection.
//
// A connection ends with exactly one of: kind 1 (it never reached the logged-in state) or kind 2
// (it was logged in, or disconnect() was called). Nothing of that connection follows.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

#include "platform/bytes.h"

namespace lq {

struct QuoteEvent {
    enum Kind : std::uint32_t {
        ConnectFailed = 1,  // text: why, when the server refused the login; empty otherwise
        Disconnected = 2,
        Connecting = 4,
        LoggedIn = 8,  // latestVersion, lowestVersion
        Data = 16,     // state, totalLength, received, message
        Close = 64,    // the terminal should close (not produced by our transport)
        Status = 128,  // text
        Idle = 256,    // not produced by our transport
    };
    static constexpr std::uint32_t kComplete = 4;  // `state` of a whole message

    std::uint32_t kind = 0;
    std::uint32_t handle = 0;
    std::string text;  // GBK
    std::uint32_t latestVersion = 0;  // the newest client version the server offers
    std::uint32_t lowestVersion = 0;  // the oldest client version the server accepts
    std::uint32_t state = 0;          // kComplete for a whole message, 0 while it is arriving
    std::uint32_t totalLength = 0;
    std::uint32_t received = 0;
    // A whole message when complete; while arriving, its first bytes (up to 16), enough to read
    // the code and page of its header.
    Bytes message;

    bool complete() const { return kind == Data && state == kComplete; }
};

struct QuoteConnectRequest {
    std::string section;  // profile section holding the server list, GBK ("行情主站")
    std::string user;     // GBK
    std::string password; // GBK; used for the proof and wiped, never sent
    std::uint32_t clientVersion = 421;
};

class QuoteTransport {
public:
    using EventHandler = std::function<void(const QuoteEvent&)>;

    virtual ~QuoteTransport() = default;

    // Once, before anything else: the program's profile file, where the server list lives.
    // False when the transport cannot run (then the terminal cannot start).
    virtual bool init(const std::filesystem::path& profilePath) = 0;
    // Receives every event, on the user-interface thread.
    virtual void setEventHandler(EventHandler handler) = 0;
    // Starts connecting to the current server of the section ("当前站", "Address%d", "Port%d").
    // Returns the new connection's handle, or 0 when the attempt could not start (no current
    // server, no address or a bad port, not initialised); then no event follows.
    virtual std::uint32_t connect(const QuoteConnectRequest& request) = 0;
    // Queues one whole message on a logged-in connection; false (and nothing sent) otherwise.
    virtual bool send(std::uint32_t handle, ByteView message) = 0;
    // Sends a keep-alive on every logged-in connection.
    virtual void sendAliveSign() = 0;
    // Closes a connection; a kind 2 event answers. False when the handle names no live connection.
    virtual bool disconnect(std::uint32_t handle) = 0;
    // Closes everything at exit; no event is delivered afterwards.
    virtual void closeAll() = 0;
    // The transport's own communication settings dialog; ours has none. Non-zero would mean the
    // user changed them and the server list must be reloaded.
    virtual int setCommOptions(std::string_view section) = 0;
};

}  // namespace lq
