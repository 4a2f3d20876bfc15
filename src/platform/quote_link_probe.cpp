/*
 * Resolves the host, connects over TCP, sends a plain Hello frame from a fresh client handshake
 * and reads until the first frame other than a keep-alive. All of this runs on a private
 * io_context for at most timeoutMs. The frame counts only if it decodes as a Challenge that
 * verifies against that same Hello, and then its server identity is returned. In every other case
 * the latest failure text goes to error.
 */
#include "platform/quote_link_probe.h"

#include "platform/asio_include.h"
#include "platform/quote_link_handshake.h"

namespace lq {

std::optional<QuoteKey32> probeQuoteServerIdentity(const std::string& host, std::uint16_t port,
                                                   std::int64_t timeoutMs, std::string* error) {
    using asio::ip::tcp;
    const auto say = [&](std::string text) {
        if (error) *error = std::move(text);
        return std::nullopt;
    };
    asio::io_context io;
    tcp::resolver resolver(io);
    tcp::socket socket(io);
    QuoteClientHandshake login("luqiao-probe", 0, std::nullopt);
    QuoteFrameAssembler assembler(QuoteLinkOptions{});
    std::optional<QuoteKey32> identity;
    // This text stays the result if nothing replaces it before the time runs out, and readMore
    // tests its prefix to learn that no frame has been judged yet.
    std::string failure = "no answer from " + host + ":" + std::to_string(port);
    std::array<std::uint8_t, 4096> buf{};
    const Bytes hello = encodeQuoteFrame(QuoteFrameType::Hello, login.hello());

    QuoteFrameAssembler::Sink sink;
    sink.onFrame = [&](QuoteFrameType type, Bytes payload) {
        const auto c = type == QuoteFrameType::Challenge ? decodeQuoteChallenge(payload) : std::nullopt;
        if (c && verifyQuoteChallenge(*c, login.hello())) identity = c->serverIdentity;
        else failure = host + ":" + std::to_string(port) + " does not answer as a quote server";
        // Returning false stops the assembler after this one frame, whatever it held, so only the
        // first real frame is ever judged.
        return false;
    };
    std::function<void()> readMore = [&] {
        socket.async_read_some(asio::buffer(buf), [&](const asio::error_code& ec, std::size_t n) {
            if (ec) return;
            const std::size_t framesBefore = identity ? 1 : 0;
            if (assembler.feed(ByteView(buf.data(), n), sink)) {
                failure = host + ":" + std::to_string(port) + " does not answer as a quote server";
                return;
            }
            // Reads again only while no frame has been judged: the failure text still starting
            // with "no answer" means neither onFrame nor a feed error has replaced it.
            if (!identity && framesBefore == 0 && failure.rfind("no answer", 0) == 0) readMore();
        });
    };
    resolver.async_resolve(host, std::to_string(port), [&](const asio::error_code& ec, tcp::resolver::results_type r) {
        if (ec) {
            failure = "cannot resolve " + host;
            return;
        }
        asio::async_connect(socket, r, [&](const asio::error_code& e, const tcp::endpoint&) {
            if (e) {
                failure = "cannot connect to " + host + ":" + std::to_string(port) + ": " + e.message();
                return;
            }
            // The write's completion is ignored, so a failed write shows up only as a read error
            // or as silence, and either leaves the no-answer text in place.
            asio::async_write(socket, asio::buffer(hello), [](const asio::error_code&, std::size_t) {});
            readMore();
        });
    });
    // Resolving, connecting and the Challenge must all finish within this time; handlers still
    // pending when it ends never run, because the io_context is not run again.
    io.run_for(std::chrono::milliseconds(timeoutMs));
    asio::error_code ignored;
    socket.close(ignored);
    if (!identity) return say(failure);
    return identity;
}

}  // namespace lq
