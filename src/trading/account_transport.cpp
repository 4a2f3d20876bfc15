/*
 * Builds an account's transport from a login and answers the order panels' margin-rate lookups.
 * makeAccountTransport picks the gateway or CTP transport by login.transport. It gives each one
 * the process proxy and instrument lookups wrapped around the login's tables, and gives the
 * gateway its reconnect pace from LqTrade.ini. lookupMarginRate reads the store first and asks the
 * transport only on a miss; the answer lands later in the account's margin-rate list.
 */
#include "trading/account_transport.h"

#include <algorithm>

#include "platform/profile.h"
#include "platform/proxy_settings.h"
#include "trading/ctp_transport.h"
#include "trading/gateway_transport.h"
#include "trading/order_request.h"

namespace lq {

std::optional<double> lookupMarginRate(const TradeManager& store, AccountTransport& transport, std::int32_t accountIndex,
                                       const MarginRateQuestion& question) {
    const auto account = store.account(accountIndex);
    // An account the store does not hold yet gets no rate and sends no query.
    if (!account) return std::nullopt;
    if (const auto rate = account->marginRateOf(question.instrument.key)) return rate;
    // Every miss sends the query again and does not wait for it, so this call still returns
    // nothing; a later lookup finds the rate.
    transport.queryMarginRate(question);
    return std::nullopt;
}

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
        // Clamped before scaling: a stored 0 gives 1000 ms, 900 gives 600000 ms.
        options.reconnectMs = std::clamp<long long>(secs, 1, 600) * 1000;
        if (login.instruments)
            options.lookup = [table = login.instruments](std::string_view id) -> std::optional<PositionInstrument> {
                const auto t = table(id);
                if (!t) return std::nullopt;
                return PositionInstrument{t->ref, t->market, t->multiplier, 0.0};
            };
        if (login.instrumentAt)
            options.instrumentAt = [table = login.instrumentAt](std::int16_t index) -> std::optional<PositionInstrument> {
                const auto t = table(index);
                if (!t) return std::nullopt;
                return PositionInstrument{t->ref, t->market, t->multiplier, 0.0};
            };
        return std::make_unique<GatewayTransport>(login, store, ui, std::move(events), std::move(options));
    }
    case Transport::Ctp: {
        CtpTransportOptions options;
        options.proxy = processProxy();
        // From the instrument tables when there are any. An instrument they do not know (or no
        // tables at all) is known by its ID alone: its market from the exchange or the product
        // letters, a multiplier of 1, so its rows still show.
        options.instruments = [table = login.instruments](std::uint8_t market,
                                                          std::string_view id) -> std::optional<CtpInstrument> {
            if (table) {
                // A table row counts only when the asked market is 0 (any) or equals the row's
                // own; otherwise the ID-only path below runs with the asked market. A multiplier
                // of 0 or less becomes 1.
                if (const auto t = table(id); t && (market == 0 || market == t->market))
                    return CtpInstrument{t->ref, t->decimals, t->multiplier > 0 ? t->multiplier : 1, 0.0};
            }
            CtpInstrument i;
            const std::uint8_t m = market ? market : marketOfInstrumentId(id);
            // Refuses an empty ID, one longer than 6 characters, and one whose market cannot be
            // told.
            if (m == 0 || id.empty() || id.size() > 6) return std::nullopt;
            i.ref.key = InstrumentKey::make(m, id);
            i.multiplier = 1;
            return i;
        };
        return makeCtpTransport(login, store, ui, std::move(events), std::move(options), error);
    }
    }
    // Reached only for a Transport value neither case handles; `error` is written only when a
    // pointer is given.
    if (error) *error = "unknown transport";
    return nullptr;
}

}  // namespace lq
