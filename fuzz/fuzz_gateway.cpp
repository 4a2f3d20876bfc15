// The bytes a trade gateway (or anything posing as one) can send the terminal: the stream is cut
// into pieces whose sizes come from the input and fed to the framer; every body goes through the
// envelope and the reply handler over a real trade store with one account and one order.
#include <cstddef>
#include <cstdint>

#include "trading/gateway_envelope.h"
#include "trading/gateway_frame.h"
#include "trading/gateway_messages.h"
#include "trading/gateway_replies.h"
#include "trading/order_request.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1) return 0;
    lq::TradeManager store;
    lq::AccountIdentity id;
    id.accountNumber = 1;
    lq::setField(id.accountId, "8800123");
    lq::GatewayReplyHandler handler(store, id, {}, [] { return std::int64_t{1'710'000'000}; },
                                    [](std::string_view) { return std::optional<lq::PositionInstrument>{}; });
    handler.handle(lq::encodeGatewayLoginOk(1, 1, "x", 20240315));
    lq::OrderRequest r;
    r.accountNumber = 1;
    r.market = '0';
    r.instrumentId = "cu2405";
    r.volume = 2;
    store.addOrder(lq::makeOrderFromRequest(r, 7, 0), lq::Transport::Gateway);

    const lq::GatewayEnvelope envelope(lq::kDefaultGatewayKey);
    lq::GatewayFramer framer(1 << 16);
    lq::GatewayFramer::Handlers h;
    h.onBody = [&](lq::Bytes body) {
        if (lq::isGatewayEnvelope(body)) {
            if (auto opened = envelope.open(body)) handler.handle(*opened);
            return;
        }
        handler.handle(body);
    };
    const std::size_t piece = 1 + data[0] % 64;
    const lq::ByteView in(data + 1, size - 1);
    for (std::size_t at = 0; at < in.size(); at += piece) framer.feed(in.subspan(at, std::min(piece, in.size() - at)), h);
    // The same bytes as one message, as a decoded envelope would hand them on.
    handler.handle(in);
    (void)lq::decodeGatewayHello(in);
    (void)lq::decodeGatewayLogin(in);
    (void)lq::decodeGatewayOrderRequest(in);
    return 0;
}
