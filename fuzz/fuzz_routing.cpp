// Routing and the view-reply decoders on outside bytes.
#include <cstddef>
#include <cstdint>

#include "core/market_data.h"
#include "quotelink/replies.h"
#include "quotelink/router.h"

namespace {
// A view that passes each quote message it is given to the chart-reply and server-list decoders
// when the header code says so, so that decoding also runs on whatever the router hands a view.
struct DecodingView : lq::QuoteView {
    void onQuoteMessage(const lq::MessageHeader& h, lq::ByteView m) override {
        if (lq::isChartReply(h.code)) lq::decodeChartReply(m);
        if (lq::isServerListReply(h.code)) lq::decodeServerList(m);
    }
};
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace lq;
    static MarketData md;
    static ViewRegistry views;
    static DecodingView a, b;
    // The market data, registry, both views and the router are statics, so they are built once and
    // live on from one input to the next.
    static const ViewHandle ha = views.add(a, 1);
    static const ViewHandle hb = views.add(b, 2);
    // The router is built in a lambda so that the news window is already set to hb before the
    // first input is routed.
    static MessageRouter router = [] {
        MessageRouter r(views, &md, nullptr);
        r.setNewsWindow(hb);
        return r;
    }();
    (void)ha;
    // The same bytes also go straight to every decoder, whatever their header says, besides taking
    // the routed path.
    const ByteView msg(data, size);
    router.route(msg);
    decodeServerMessage(msg);
    decodeFeedback(msg);
    decodeChartReply(msg);
    decodeServerList(msg);
    return 0;
}
