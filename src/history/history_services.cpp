/*
 * Holds what charts share across an installation: the data roots and trading sessions loaded at
 * construction, and the flexible settings kept in wyClient.cfg. start loads those settings, and
 * shutdown saves them only when they changed, returning what saveIfChanged reports. The destructor
 * calls shutdown only if start ran and shutdown has not.
 */
#include "history/history_services.h"

#include "core/market_data.h"
#include "history/period.h"
#include "platform/profile.h"

namespace lq {

HistoryServices::HistoryServices(const Installation& home, const Profile& profile)
    : m_wyClient(home.file("wyClient.cfg")), m_roots(DataRoots::fromProfile(home, profile)) {
    m_sessions.load(home.file(std::string(TradingSessions::kJyTimeFile)),
                    home.file(std::string(TradingSessions::kNightTradeFile)));
}

HistoryServices::~HistoryServices() {
    if (m_started) shutdown();
}

void HistoryServices::start() {
    m_flex.load(Profile(m_wyClient));
    m_started = true;
}

std::string HistoryServices::shutdown() {
    if (!m_started) return {};
    m_started = false;
    Profile wyClient(m_wyClient);
    return m_flex.saveIfChanged(wyClient);
}

std::optional<ChartSetup> HistoryServices::chartSetup(const MarketData& market, const InstrumentKey& key,
                                                      int periodCode) const {
    const auto instrument = barInstrumentOf(market, m_sessions, key);
    if (!instrument) return std::nullopt;
    ChartSetup setup;
    setup.instrument = *instrument;
    setup.periodCode = periodCode;
    // Custom-minute charts take their N from the current flexible settings.
    if (periodCode == period::kCustomMinutes) setup.customMinutes = m_flex.value().minutes;
    return setup;
}

}  // namespace lq
