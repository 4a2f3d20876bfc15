/*
 * Builds the cursor panel's labelled rows for a K-line, intraday or tick chart. cursorPanelBar
 * picks the index, and one builder per chart kind adds rows through Rows, which scales stored
 * prices and blanks values and trends when there is no bar, so an empty series still yields every
 * label.
 */
#include "analysis/cursor_panel.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "platform/chinatime.h"

namespace lq::analysis {

namespace {

constexpr std::uint8_t kClassFutures = 0x02;
constexpr std::uint8_t kClassBidAsk = 0x04;  // tick records carry bid and ask

std::string fixed(double v, int decimals) {
    if (!std::isfinite(v)) return {};
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.*f", std::clamp(decimals, 0, 9), v);
    return buf;
}

std::string whole(std::int64_t v) { return std::to_string(v); }

std::string signedWhole(std::int64_t v) { return (v > 0 ? "+" : "") + std::to_string(v); }

int trendOf(double v, double against) { return v > against ? 1 : v < against ? -1 : 0; }

class Rows {
public:
    // A price unit of 0 or below counts as 1, so price never divides by zero.
    explicit Rows(const CursorPanelInput& in) : m_in(in), m_unit(in.priceUnit > 0 ? in.priceUnit : 1) {}

    void add(const char* label, std::string value = {}, int trend = 0) {
        // Rows added while no bar is shown keep their label but get an empty value and trend 0,
        // whatever the caller passed.
        m_rows.push_back({label, m_have ? std::move(value) : std::string(), m_have ? trend : 0});
    }
    // Shows a stored integer over the unit: 12345 with unit 100 and 2 decimals reads 123.45.
    std::string price(double raw) const { return fixed(raw / m_unit, m_in.decimals); }
    void setHave(bool have) { m_have = have; }
    std::vector<CursorPanelRow> take() { return std::move(m_rows); }

private:
    const CursorPanelInput& m_in;
    double m_unit;
    bool m_have = true;
    std::vector<CursorPanelRow> m_rows;
};

void klineRows(const CursorPanelInput& in, int i, Rows& rows) {
    const bool have = i >= 0;
    rows.setHave(have);
    // With no bar a zeroed record stands in, so the row calls below still run and Rows blanks
    // their values.
    const KLineRec b = have ? in.bars[static_cast<std::size_t>(i)] : KLineRec{};
    // The first bar has no previous close; its own open stands in.
    const std::int32_t prevClose = !have ? 0 : i > 0 ? in.bars[static_cast<std::size_t>(i - 1)].close : b.open;
    // Futures is a bit test, while stock needs the whole class byte to be 0, so a futures contract
    // never gets the stock-only rows.
    const bool futures = in.classByte & kClassFutures;
    const bool stock = in.classByte == 0;
    rows.add("时　　间", have ? barTimeText(b.time, in.minuteBars) : std::string());
    rows.add("开　　盘", rows.price(b.open), trendOf(b.open, prevClose));
    rows.add("最　　高", rows.price(b.high), trendOf(b.high, prevClose));
    rows.add("最　　低", rows.price(b.low), trendOf(b.low, prevClose));
    rows.add("收　　盘", rows.price(b.close), trendOf(b.close, prevClose));
    rows.add("成 交 量", whole(b.volume));
    if (futures) {
        std::string oi = whole(b.extra);
        int trend = 0;
        if (have && i > 0) {
            const std::int64_t change = static_cast<std::int64_t>(b.extra) - in.bars[static_cast<std::size_t>(i - 1)].extra;
            oi += "(" + signedWhole(change) + ")";
            trend = change > 0 ? 1 : change < 0 ? -1 : 0;
        }
        rows.add("持 仓 量", oi, trend);
    }
    if (stock) {
        rows.add("成交金额", whole(static_cast<std::int64_t>(b.extra) * 10000));  // stored in units of 10 000
        // Turnover is volume over circulating shares in percent: 5000 over 1 000 000 gives 0.50;
        // unknown shares leave it empty.
        rows.add("换 手 ％", in.circulatingShares > 0 ? fixed(b.volume * 100.0 / in.circulatingShares, 2) : std::string());
    }
    // Against a previous close of 0 (a bar that never traded) there is no percentage to show.
    const bool base = prevClose != 0;
    // A close of 1050 against a previous close of 1000 gives 5.00.
    rows.add("涨 幅 ％", base ? fixed((static_cast<double>(b.close) - prevClose) * 100 / prevClose, 2) : std::string(),
             trendOf(b.close, prevClose));
    // Amplitude is the bar's range over the previous close: a high of 1100 and a low of 1000
    // against 1000 give 10.00.
    rows.add("震 幅 ％", base ? fixed((static_cast<double>(b.high) - b.low) * 100 / prevClose, 2) : std::string());
}

void intradayRows(const CursorPanelInput& in, int i, Rows& rows) {
    const bool have = i >= 0;
    rows.setHave(have);
    const KLineRec b = have ? in.bars[static_cast<std::size_t>(i)] : KLineRec{};
    const std::int32_t ref = in.referencePrice;
    const int trend = ref != 0 ? trendOf(b.close, ref) : 0;
    rows.add("时　　间", have ? formatTime(b.time).substr(0, 5) : std::string());
    rows.add("最 新 价", rows.price(b.close), trend);
    // Without a reference price (no quote yet) the change would be the whole price.
    rows.add("涨　　跌", ref != 0 ? rows.price(static_cast<double>(b.close) - ref) : std::string(), trend);
    std::string average;
    // The average line may be shorter than the bars; bars past it, no-value markers and non-finite
    // entries leave the cell empty. Averages are already prices, so they skip the unit.
    if (have && static_cast<std::size_t>(i) < in.averages.size()) {
        const float a = in.averages[static_cast<std::size_t>(i)];
        if (a != kNoValue && std::isfinite(a)) average = fixed(a, in.decimals);
    }
    rows.add("均　　价", average);
    rows.add("成 交 量", whole(b.volume));
    if (in.classByte & kClassFutures) rows.add("持 仓 量", whole(b.extra));
}

// On a futures tick the field a stock tick uses for its bid holds the day's change of open
// interest instead.
void tickRows(const CursorPanelInput& in, int i, Rows& rows) {
    const bool have = i >= 0;
    rows.setHave(have);
    const TickPoint t = have ? in.ticks[static_cast<std::size_t>(i)] : TickPoint{};
    const bool futures = in.classByte & kClassFutures;
    // Bid and ask rows need the class bit and both sides positive; otherwise the last price shows,
    // trended against the previous tick, and the first tick against itself, so it is level.
    if ((in.classByte & kClassBidAsk) && t.buy > 0 && t.sell > 0) {
        rows.add("叫 卖 价", rows.price(t.sell));
        rows.add("中 间 价", rows.price((static_cast<double>(t.buy) + t.sell) / 2));
        rows.add("叫 买 价", rows.price(t.buy));
    } else {
        const std::int32_t prev = have && i > 0 ? in.ticks[static_cast<std::size_t>(i - 1)].price : t.price;
        rows.add("最 新 价", rows.price(t.price), trendOf(t.price, prev));
        if (futures) {
            rows.add("增    仓", signedWhole(t.buy));
            // The per-tick change is this tick's open interest minus the previous one's, taken in
            // 64 bits; the first tick has none.
            rows.add("单笔增仓", have && i > 0 ? signedWhole(static_cast<std::int64_t>(t.openInterest) - in.ticks[static_cast<std::size_t>(i - 1)].openInterest)
                                            : std::string());
        }
    }
    rows.add("总 成 交", whole(t.total));
    rows.add("成 交 量", whole(t.volume));
    if (futures) rows.add("持 仓 量", whole(t.openInterest));
}

}  // namespace

std::string barTimeText(std::int32_t time, bool minuteBars) {
    const std::string when = formatDateTime(time);
    return minuteBars ? when.substr(5, 11) : when.substr(0, 10);
}

int cursorPanelBar(const CursorPanelInput& in) {
    // Tick charts count ticks, the others bars; a cursor index out of range falls back to the
    // newest, so with 50 bars, bar 70 or -1 gives 49.
    const int n = static_cast<int>(in.kind == CursorChartKind::Tick ? in.ticks.size() : in.bars.size());
    if (n == 0) return -1;
    return in.bar >= 0 && in.bar < n ? in.bar : n - 1;
}

std::vector<CursorPanelRow> cursorPanelRows(const CursorPanelInput& in) {
    Rows rows(in);
    const int i = cursorPanelBar(in);
    switch (in.kind) {
        case CursorChartKind::KLine: klineRows(in, i, rows); break;
        case CursorChartKind::Intraday: intradayRows(in, i, rows); break;
        case CursorChartKind::Tick: tickRows(in, i, rows); break;
    }
    return rows.take();
}

}  // namespace lq::analysis
