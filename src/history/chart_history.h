#pragma once
// The bars of one chart: the request it sends, the replies merged into its series (through the
// local day history for day-based charts), and the live quotes that move its last bar. The chart
// view and the command line drive it; the quote session only carries its messages.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "history/bar_instrument.h"
#include "history/history_path.h"
#include "history/long_history.h"
#include "history/live_update.h"
#include "platform/bytes.h"

namespace lq {

class RequestCounter;
class SystemMessages;

struct ChartSetup {
    BarInstrument instrument;
    int periodCode = 12;
    int customMinutes = 0;      // period 4: the N of "N分钟", kept for the chart's life
    int continuous = 0;         // continuous-contract number of the local file name
    std::uint8_t dayParameter = 0;
    int count = 0;              // bars to ask for without local history; 0: the server's default
};

enum class ReplyOutcome { NotChart, Stale, Rejected, Partial, Complete };

class ChartHistory {
public:
    // Bars of one reply held until its last part: more than any request asks for (a long-history
    // request asks for some thousands) and far less than a runaway server could send.
    static constexpr std::size_t kMaxPendingBars = 1u << 20;
    using Clock = std::function<std::int64_t()>;

    ChartHistory(ChartSetup setup, const DataRoots* roots, SystemMessages* messages, Clock clock);

    // The chart's first request (flag 3). A day-based chart with a local day file asks only for
    // the days since its last record, as a day request with count −N.
    Bytes firstRequest(RequestCounter& counter);
    // A later request (flag 1 refresh, 0 otherwise) for the chart's period.
    Bytes nextRequest(RequestCounter& counter, bool refresh);
    std::uint16_t sequence() const { return m_sequence; }

    // A reply routed to this chart. Parts collect until the last one, then merge.
    ReplyOutcome onReply(ByteView message);
    LiveOutcome onQuote(const LiveQuote& q);

    const std::vector<KLineRec>& bars() const;
    bool usesLocalHistory() const { return m_long.active(); }
    const LongHistory& localHistory() const { return m_long; }
    const ChartSetup& setup() const { return m_setup; }

    // Writes the local day file back (instrument switch, chart closed). Empty on success.
    std::string close();

private:
    Bytes request(RequestCounter& counter, std::uint16_t flag, std::int16_t count);
    void rebuildFromDays();

    ChartSetup m_setup;
    const DataRoots* m_roots;
    Clock m_clock;
    LongHistory m_long;
    bool m_longTried = false;
    LiveBarUpdater m_updater;
    std::vector<KLineRec> m_series;
    std::vector<KLineRec> m_pending;
    std::uint16_t m_sequence = 0;
};

}  // namespace lq
