#pragma once
// What every chart of the terminal shares, without windows: the trading-session classes of the
// installation (JyTime.cfg and NightTrade.cfg, read once when the frame is built), the local data
// roots, and the user's custom periods ("PeriodFlex" in wyClient.cfg, read at start and written
// back at shutdown only when the user changed them). The desktop owns one next to its market
// frame; luqiao-cli owns one per command.

#include <optional>
#include <string>

#include "core/trading_sessions.h"
#include "history/bar_instrument.h"
#include "history/chart_history.h"
#include "history/history_path.h"
#include "history/period_flex.h"
#include "platform/paths.h"

namespace lq {

class MarketData;
class Profile;

class HistoryServices {
public:
    // Reads the session files of the installation and the data roots of its profile.
    HistoryServices(const Installation& home, const Profile& profile);
    // Writes the custom periods back when they changed and shutdown() was not called.
    ~HistoryServices();
    HistoryServices(const HistoryServices&) = delete;
    HistoryServices& operator=(const HistoryServices&) = delete;

    // Reads "PeriodFlex" (start-up).
    void start();
    // Writes "PeriodFlex" back when it changed (shutdown). Empty on success or when unchanged.
    std::string shutdown();

    const TradingSessions& sessions() const { return m_sessions; }
    const DataRoots& dataRoots() const { return m_roots; }
    PeriodFlexSetting& periodFlex() { return m_flex; }

    // The set-up of a chart of an instrument and period as the tables describe it now; a
    // custom-minute chart takes the current custom minutes. Nothing for an unknown instrument.
    std::optional<ChartSetup> chartSetup(const MarketData& market, const InstrumentKey& key, int periodCode) const;

private:
    std::filesystem::path m_wyClient;
    TradingSessions m_sessions;
    DataRoots m_roots;
    PeriodFlexSetting m_flex;
    bool m_started = false;
};

}  // namespace lq
