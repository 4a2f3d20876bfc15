/*
 * Checks how quote-link traffic is classified, routed and sent. classifyMessage maps a reply code
 * to a Route. MessageRouter decodes a raw reply's header, resolves its tag through a ViewRegistry
 * and delivers the reply to that view, to the MarketData core or to the frame sink, returning a
 * Delivery that names the outcome. QuoteSender stamps a view's page and handle into each request
 * and passes it to a QuoteLink only while connected, not transferring and with the view still
 * registered.
 */
#include <gtest/gtest.h>

#include "core/market_data.h"
#include "quotelink/requests.h"
#include "quotelink/router.h"
#include "quotelink/sender.h"
#include "sim/market_fixture.h"

namespace lq {
namespace {

struct RecordingView : QuoteView {
    std::vector<MessageHeader> got;
    void onQuoteMessage(const MessageHeader& h, ByteView) override { got.push_back(h); }
};

struct RecordingFrame : FrameMessageSink {
    std::vector<std::string> got;
    void companyInfo(ByteView) override { got.push_back("company"); }
    void serverMessage(ByteView) override { got.push_back("server"); }
    void news(ByteView) override { got.push_back("news"); }
    void push(ByteView) override { got.push_back("push"); }
    void afterHours(ByteView) override { got.push_back("afterHours"); }
};

// Builds a reply that is only an encoded header with the given code, tag and sequence, so routing
// can depend on nothing but the header.
Bytes reply(std::uint16_t code, ViewHandle tag, std::uint16_t seq = 0) {
    Bytes m;
    ByteWriter w(m);
    MessageHeader{code, 1, tag, seq, 0}.encode(w);
    return m;
}

// Boundary codes of each band: both ends of 0x0B10–0x0B1F and 0x0B40–0x0B5F, and 0x0B20 just past
// the first band. 0x9000 still reaches the core while 0x9001 and 0xFFFF are ignored; 0xDFFF,
// though above 0x9001, goes to AfterHours.
TEST(Routing, CatalogueTable) {
    const struct {
        std::uint16_t code;
        Route route;
    } cases[] = {
        {0x0B10, Route::CompanyInfo}, {0x0B1F, Route::CompanyInfo},   {0x0B40, Route::InfoMineText},
        {0x0B5F, Route::InfoMineText}, {0x0B20, Route::CoreAndView},  {0x0C00, Route::ServerMessage},
        {0x0A01, Route::News},         {0x0A02, Route::News},         {0x0A04, Route::News},
        {0x6A08, Route::News},         {0x6A02, Route::CoreAndView},  {0x0500, Route::Push},
        {0x0CE0, Route::Ignored},      {0xDFFF, Route::AfterHours},   {0x0102, Route::CoreAndView},
        {0x8101, Route::CoreAndView},  {0x8993, Route::CoreAndView},  {0x9000, Route::CoreAndView},
        {0x9001, Route::Ignored},      {0xFFFF, Route::Ignored},
    };
    for (const auto& c : cases) EXPECT_EQ(classifyMessage(c.code), c.route) << std::hex << c.code;
}

TEST(Routing, ReplyToAClosedViewTouchesNoOtherView) {
    ViewRegistry views;
    RecordingView a, b;
    const auto ha = views.add(a, 1);
    views.remove(ha);
    const auto hb = views.add(b, 1);  // may well live where `a` lived; its handle differs
    ASSERT_NE(ha, hb);
    MessageRouter router(views, nullptr, nullptr);
    // A stale handle must not resolve to whatever view now holds its slot, so neither a nor b
    // receives anything.
    EXPECT_EQ(router.route(reply(0x0990, ha)), Delivery::DroppedClosedView);
    EXPECT_TRUE(a.got.empty());
    EXPECT_TRUE(b.got.empty());
    // The header reaches the view unchanged, so the sequence 44 given to reply() is what b
    // records.
    EXPECT_EQ(router.route(reply(0x0990, hb, 44)), Delivery::View);
    ASSERT_EQ(b.got.size(), 1u);
    EXPECT_EQ(b.got[0].sequence, 44);
    // Above 0x9000 nothing is delivered, even to an open view.
    EXPECT_EQ(router.route(reply(0x9001, hb)), Delivery::Ignored);
    EXPECT_EQ(b.got.size(), 1u);
    // Tag 0 is the frame's own request.
    EXPECT_EQ(router.route(reply(0x0700, 0)), Delivery::Frame);
}

TEST(Routing, FrameCodesCoreAndNewsWindow) {
    ViewRegistry views;
    RecordingView news, other;
    const auto hn = views.add(news, 2);
    const auto ho = views.add(other, 3);
    RecordingFrame frame;
    MarketData md;
    MessageRouter router(views, &md, &frame);
    // Each code is tagged with the open view ho, yet each must go to the frame and none to other;
    // the list order is the order expected in frame.got.
    for (std::uint16_t code : {0x0B11, 0x0C00, 0x0A01, 0x0500, 0xDFFF}) router.route(reply(code, ho));
    EXPECT_EQ(frame.got, (std::vector<std::string>{"company", "server", "news", "push", "afterHours"}));
    EXPECT_TRUE(other.got.empty());

    // Information-mine text goes to the news window only, and only when the tag names it.
    EXPECT_EQ(router.route(reply(0x0B41, hn)), Delivery::DroppedClosedView);
    router.setNewsWindow(hn);
    EXPECT_EQ(router.route(reply(0x0B41, ho)), Delivery::DroppedClosedView);
    EXPECT_EQ(router.route(reply(0x0B41, hn)), Delivery::View);
    EXPECT_EQ(news.got.size(), 1u);

    // Initial data reaches the core.
    sim::MarketDescription d;
    d.products.push_back({'0', "cu", "cu", "", 0, 10, 1, 5, 1, {2405}, 70000});
    EXPECT_EQ(router.route(sim::encodeFuturesInitData(sim::buildFuturesFixture(d))), Delivery::Frame);
    EXPECT_EQ(md.futures().count(), 1);

    // Short or damaged messages never reach a view.
    const auto full = reply(0x0990, ho);
    // Every proper prefix of a valid reply, from zero bytes up to one byte short, must be refused
    // before any view sees it.
    for (std::size_t len = 0; len < full.size(); ++len) EXPECT_NE(router.route(ByteView(full).first(len)), Delivery::View);
}

struct RecordingLink : QuoteLink {
    std::vector<Bytes> sent;
    void sendMessage(ByteView m) override { sent.emplace_back(m.begin(), m.end()); }
};

TEST(Sender, StampsPageAndTagAndHoldsBackWhileOffline) {
    ViewRegistry views;
    RecordingView v;
    const auto h = views.add(v, 0x0102);
    RecordingLink link;
    std::int64_t now = 1000;
    // The clock is the lambda reading now, so the test can advance time and then check lastSend.
    QuoteSender sender(link, views, [&] { return now; });
    const auto req = encodeStandardRequest(0x0201, 1, InstrumentItem::futures('0', 3));
    EXPECT_FALSE(sender.send(req, h));  // not connected
    sender.setConnected(true);
    now = 1070;
    EXPECT_TRUE(sender.send(req, h));
    ASSERT_EQ(link.sent.size(), 1u);
    const auto hdr = MessageHeader::of(link.sent[0]);
    EXPECT_EQ(hdr->page, 0x0102);
    EXPECT_EQ(hdr->tag, h);
    EXPECT_EQ(sender.lastSend(), 1070);
    // With no view the tag is 0, which the router treats as the frame's own request.
    EXPECT_TRUE(sender.send(req));
    EXPECT_EQ(MessageHeader::of(link.sent[1])->tag, 0u);
    sender.setTransferring(true);
    EXPECT_FALSE(sender.send(req));
    sender.setTransferring(false);
    views.remove(h);
    // A removed view's handle is refused too, leaving only the two earlier messages on the link.
    EXPECT_FALSE(sender.send(req, h));
    EXPECT_EQ(link.sent.size(), 2u);
}

}  // namespace
}  // namespace lq
