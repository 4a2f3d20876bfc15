// Bytes a proxy passed on behind its reply are the start of the link's stream: the framer reads
// them before the socket's, whether they end inside a header, inside a body or past a frame.
#include <gtest/gtest.h>

#include "platform/asio_include.h"
#include "platform/quote_link_channel.h"

namespace lq {
namespace {

// Login frames, since quote messages travel only sealed.
TEST(QuoteFrameChannel, ReadsBytesAlreadyReceivedBeforeTheSocket) {
    const Bytes first = encodeQuoteFrame(QuoteFrameType::Challenge, asBytes("first message"));
    const Bytes second = encodeQuoteFrame(QuoteFrameType::Refused, asBytes("second"));
    Bytes stream = first;
    stream.insert(stream.end(), second.begin(), second.end());
    for (const std::size_t split : {std::size_t{0}, std::size_t{3}, first.size() - 2, first.size(), first.size() + 4, stream.size()}) {
        SCOPED_TRACE(split);
        asio::io_context io;
        asio::ip::tcp::acceptor acceptor(io, {asio::ip::make_address("127.0.0.1"), 0});
        asio::ip::tcp::socket peer(io);
        peer.connect(acceptor.local_endpoint());
        asio::ip::tcp::socket ours = acceptor.accept();

        std::vector<std::string> frames;
        auto channel = std::make_shared<QuoteFrameChannel>(std::move(ours), QuoteLinkOptions{});
        QuoteFrameChannel::Handlers h;
        h.onFrame = [&](QuoteFrameType, Bytes payload) {
            frames.emplace_back(payload.begin(), payload.end());
            if (frames.size() == 2) io.stop();
        };
        h.onClosed = [&](QuoteLinkCloseCause) { io.stop(); };
        channel->start(std::move(h), Bytes(stream.begin(), stream.begin() + static_cast<std::ptrdiff_t>(split)));
        asio::write(peer, asio::buffer(stream.data() + split, stream.size() - split));
        io.run_for(std::chrono::seconds(5));
        channel->close();
        EXPECT_EQ(frames, (std::vector<std::string>{"first message", "second"}));
    }
}

}  // namespace
}  // namespace lq
