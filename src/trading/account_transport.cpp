#include "trading/account_transport.h"

#include <algorithm>

#include "platform/profile.h"
#include "platform/proxy_settings.h"
#include "trading/gateway_transport.h"

namespace lq {

std::unique_ptr<AccountTransport> makeAccountTransport(const TradeLogin& login, TradeManager& store, EventLoop& ui,
                                                       AccountTransportEvents events, std::string* error) {
    switch (login.transport) {
    case Transport::Gateway: {
        GatewayTransportOptions options;
        options.proxy = processProxy();
        // "GatewayReconnectSecs" of LqTrade.ini's "System" section: the least time between two
        // connection attempts (1-600 s, default 60).
        const Profile ini(login.home / "LqTrade.ini");
        const long long secs = ini.getInt("System", "GatewayReconnectSecs", 60);
        options.reconnectMs = std::clamp<long long>(secs, 1, 600) * 1000;
        return std::make_unique<GatewayTransport>(login, store, ui, std::move(events), std::move(options));
    }
    case Transport::Ctp:
        if (error) *error = "CTP transport not built";
        return nullptr;
    }
    if (error) *error = "unknown transport";
    return nullptr;
}

}  // namespace lq
