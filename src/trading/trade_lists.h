#pragma once
// The lists of the trade window as headless models: the eight tabs, every column with its title,
// width, alignment and cell format, row order, the order filter, column hiding and the refresh
// pacing; and the positions summary by group. A thin Qt view shows them.
//
// A fill copies what it shows from the trade store (the snapshot functions take the store's lock
// and copy), then sorts out the rows; it never keeps a pointer into the store. Cell texts are made
// only when a view asks for them, so a fill of 10,000 orders is a copy and a pass over indexes.
//
// Cell texts are GBK. A classed cell begins with one colour-class byte (1-7) followed by the
// text; cellClass()/cellText() take it apart.

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "trading/trade_manager.h"

namespace lq {

struct ListColumn {
    std::string title;  // GBK
    int width = 60;     // pixels, 0 = hidden
    char align = 'R';   // 'R', 'L' or 'C'
};

// A classed cell's colour class (0 for a plain cell) and its text.
std::uint8_t cellClass(std::string_view cell);
std::string_view cellText(std::string_view cell);

// Where the lists look up what the store does not keep.
struct TradeListEnv {
    std::vector<std::string> brokerNames;  // display names by broker key, GBK
    // False for an instrument reference the instrument tables do not know (its rows are not
    // shown). Unset: any reference with a market byte from '0' to '?' counts as valid, and so does
    // an empty one (a transport without the instrument tables).
    std::function<bool(const InstrumentRef&)> validInstrument;
    // The live last price of an instrument (0 or none: the record's own last price is shown).
    std::function<std::optional<double>(const InstrumentRef&)> lastPrice;
    // Price decimals of an instrument; unset or none: 2.
    std::function<std::optional<int>(const InstrumentRef&)> decimals;
    // An option's figures for the intrinsic-value cells: strike and the underlying's quote values
    // (slot 15 and the last price), already scaled to the option's decimals; none for an
    // instrument that is no option or whose underlying is unknown.
    struct OptionFigures {
        std::int64_t strike = 0, underlyingAverage = 0, underlyingLast = 0;
        bool put = false;
        int decimals = 0;
    };
    std::function<std::optional<OptionFigures>(const InstrumentRef&)> option;
    // The expiry date of an instrument's variety ("到期日"); none without a variety.
    std::function<std::optional<std::int32_t>(const InstrumentRef&)> expiry;
    // The weight of an account in its group ("权数"), 0 = none.
    std::function<double(const AccountRecord&)> weight;
};

// Texts and formats shared by the lists (exposed for the tests and the summary window).
namespace ListFormat {
std::string price(double value, int decimals);
std::string money(double value);                    // "%.2f", classed
std::string weight(double value);                   // 1.50 -> "1.5", 2.00 -> "2", 0 -> ""
std::string time(std::int32_t epochSeconds);        // "%H:%M:%S" China time, 0 -> ""
std::string direction(bool sell);                   // classed "买" / "　卖"
std::string offset(std::uint8_t flags);             // "　平", "平今", "开"
std::string orderHedge(std::uint8_t flags);         // "  保", "投"
std::string positionHedge(std::uint8_t hedgeCode);  // "投  ", "  保", "套利", "做市"
std::string orderType(std::uint8_t type);           // "FAK", "FOK", ""
// An intrinsic-value cell: blank with class 3 when the underlying's value is 0, else the value
// (x − strike for a call, strike − x for a put) with the option's decimals, classed by its sign.
std::string intrinsic(std::int64_t x, std::int64_t strike, bool put, int decimals);
std::string orderState(std::uint8_t state, std::uint8_t openWaitMarker);  // classed
// Stop-loss (which 0), take-profit (1) or trailing (2) cell of an order.
std::string stopCell(const OrderRecord& o, int which, int decimals);
}  // namespace ListFormat

class TradeList {
public:
    virtual ~TradeList() = default;
    const std::vector<ListColumn>& columns() const { return m_columns; }
    std::vector<ListColumn>& columns() { return m_columns; }
    virtual std::size_t rowCount() const = 0;
    virtual std::string cell(std::size_t row, std::size_t column) const = 0;
    // What the row shows: the record index (positions: index × 2 + side; funds: account index).
    virtual std::int32_t rowSource(std::size_t row) const = 0;
    virtual void fill(const TradeManager& store, const TradeListEnv& env) = 0;

protected:
    std::vector<ListColumn> m_columns;
};

// The accounts of a fill, by account number.
struct ListAccount {
    std::string id, name, broker;
    std::int16_t group = 0;
    std::uint8_t transportFlags = 0;
};
using ListAccounts = std::unordered_map<std::int16_t, ListAccount>;

class FundsList : public TradeList {
public:
    FundsList();
    std::size_t rowCount() const override { return m_accounts.size(); }
    std::string cell(std::size_t row, std::size_t column) const override;
    std::int32_t rowSource(std::size_t row) const override { return static_cast<std::int32_t>(row); }
    void fill(const TradeManager& store, const TradeListEnv& env) override;

private:
    std::vector<AccountRecord> m_accounts;
    std::vector<double> m_weights;
    std::vector<std::string> m_brokers;
};

class PositionsList : public TradeList {
public:
    PositionsList();
    std::size_t rowCount() const override { return m_rows.size(); }
    std::string cell(std::size_t row, std::size_t column) const override;
    std::int32_t rowSource(std::size_t row) const override { return m_rows[row]; }
    void fill(const TradeManager& store, const TradeListEnv& env) override;
    const PositionRecord& record(std::size_t row) const { return m_positions[static_cast<std::size_t>(m_rows[row] / 2)]; }

private:
    std::vector<PositionRecord> m_positions;
    std::vector<std::int32_t> m_rows;  // index × 2 + side
    std::vector<double> m_last;        // live last price per record, 0 = none
    std::vector<int> m_decimals;       // per record
    std::vector<std::optional<TradeListEnv::OptionFigures>> m_options;  // per record
    std::vector<std::optional<std::int32_t>> m_expiry;                 // per record
    ListAccounts m_accounts;
    bool m_closableFlags = false;      // the first account's transport flags byte is 34
};

enum class OrderFilter : std::uint8_t { All = 0, Cancellable = 1, NotCancellable = 2 };

class OrdersList : public TradeList {
public:
    OrdersList();
    void setFilter(OrderFilter f) { m_filter = f; }
    OrderFilter filter() const { return m_filter; }
    std::size_t rowCount() const override { return m_rows.size(); }
    std::string cell(std::size_t row, std::size_t column) const override;
    std::int32_t rowSource(std::size_t row) const override { return m_rows[row]; }
    void fill(const TradeManager& store, const TradeListEnv& env) override;
    const OrderRecord& record(std::size_t row) const { return m_orders[static_cast<std::size_t>(m_rows[row])]; }

private:
    std::vector<OrderRecord> m_orders;
    std::vector<std::int32_t> m_rows;
    ListAccounts m_accounts;
    OrderFilter m_filter = OrderFilter::All;
};

class TradesList : public TradeList {
public:
    TradesList();
    std::size_t rowCount() const override { return m_rows.size(); }
    std::string cell(std::size_t row, std::size_t column) const override;
    std::int32_t rowSource(std::size_t row) const override { return m_rows[row]; }
    void fill(const TradeManager& store, const TradeListEnv& env) override;

private:
    std::vector<TradeRecord> m_trades;
    std::vector<std::int32_t> m_rows;
    std::vector<int> m_decimals;
    ListAccounts m_accounts;
};

class PreSetList : public TradeList {
public:
    PreSetList();
    std::size_t rowCount() const override { return m_rows.size(); }
    std::string cell(std::size_t row, std::size_t column) const override;
    std::int32_t rowSource(std::size_t row) const override { return m_rows[row]; }
    void fill(const TradeManager& store, const TradeListEnv& env) override;

private:
    std::vector<OrderRecord> m_orders;
    std::vector<std::int32_t> m_rows;
    ListAccounts m_accounts;
};

// The lists whose records other parts own (triggers, arbitrage): no rows until those parts come.
class EmptyList : public TradeList {
public:
    std::size_t rowCount() const override { return 0; }
    std::string cell(std::size_t, std::size_t) const override { return {}; }
    std::int32_t rowSource(std::size_t) const override { return -1; }
    void fill(const TradeManager&, const TradeListEnv&) override {}
};

// The trade window's tabs and what they show.
class TradeWindowLists {
public:
    static constexpr int kTabCount = 8;
    static constexpr std::int64_t kPerformanceGapMs = 200;

    TradeWindowLists();
    // Tab titles, GBK, in order ("帐户资金", "查持仓", …).
    static const std::array<std::string, kTabCount>& tabTitles();

    void setEnv(TradeListEnv env) { m_env = std::move(env); }
    const TradeListEnv& env() const { return m_env; }
    void setPerformanceMode(bool on) { m_performance = on; }

    ListKind tab() const { return m_tab; }
    // Changes the tab shown (and tells the store, which notifies only what is seen).
    void setTab(ListKind tab, TradeManager& store);
    // The list(s) of a tab: the two-list tab shows positions (first) and orders (second).
    TradeList& list(ListKind tab);
    PositionsList& positions() { return m_positions; }
    OrdersList& orders() { return m_orders; }

    // Rebuilds the shown tab's rows. Not forced and in performance mode, a fill within 200 ms of
    // the previous one is skipped (returns false).
    bool fill(const TradeManager& store, bool forced, std::int64_t nowMs);
    // A store notification: refills when it concerns the tab shown.
    bool notice(const TradeManager& store, const TradeNotice& n, std::int64_t nowMs);
    // "全部", "可撤", "不可撤".
    void setOrderFilter(OrderFilter f, const TradeManager& store, std::int64_t nowMs);

    // "隐藏本字段" / "显示全部字段" (hidden columns get the width 80 back).
    void hideColumn(ListKind tab, std::size_t column);
    void showAllColumns(ListKind tab);

private:
    TradeListEnv m_env;
    FundsList m_funds;
    PositionsList m_positions;
    OrdersList m_orders;
    TradesList m_trades;
    EmptyList m_triggers;
    PreSetList m_preSet;
    EmptyList m_arbitrage;
    ListKind m_tab = ListKind::Funds;
    bool m_performance = false;
    std::int64_t m_lastFillMs = -1'000'000;
};

// "按组汇总": positions added up per group and instrument. nullopt with fewer than two accounts.
struct GroupSummaryRow {
    std::int16_t group = 0;
    std::string instrumentId;
    bool sell = false;
    std::int32_t volume = 0, todayVolume = 0;
    double markToMarket = 0, floating = 0, positionAverage = 0, openAverage = 0, lastPrice = 0;
    int decimals = 2;
    std::vector<std::string> cells() const;  // in the columns' order
};
struct GroupSummary {
    std::string title;  // "持仓按组汇总            查询时间 %H:%M:%S "
    std::vector<ListColumn> columns;
    std::vector<GroupSummaryRow> rows;
};
std::optional<GroupSummary> summariseByGroup(const TradeManager& store, const TradeListEnv& env, std::int64_t now);

}  // namespace lq
