#pragma once
// The order ticket ("鹭桥下单", "鹭桥多帐户下单"): the fields of one order, their keyboard rules and
// hint line, the quotes and estimates the ticket follows, and the collection of the filled-in ticket
// that it hands to order entry. Headless: the desktop panel shows the fields and forwards keys;
// tests drive it with keys and a fake market.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "automation/ticket_edit.h"
#include "automation/ticket_market.h"
#include "automation/ticket_record_link.h"
#include "automation/ticket_state.h"
#include "trading/group_order.h"
#include "trading/trade_config.h"

namespace lq {

enum class TicketField : std::uint8_t {
    Account, Customer, Method, Contract, Side, Offset, Hedge, Price, Lots, OrderType, LinkMode,
    TriggerBox, Condition, TriggerPrice, StopLossBox, StopLossPrice, TakeProfitBox, TakeProfitPrice,
    TrailingBox, TrailingDistance, Send, Reverse, PreSet, Cancel,
};
constexpr int kTicketFieldCount = 24;

enum class TicketKey : std::uint8_t { Enter, Up, Down, Left, Right, Escape, Backspace, Space, Char };

// The settings the ticket reads (TaBaseCfg.dat switches and LqTrade.ini "System" numbers).
struct TicketSettings {
    TradeSwitches switches;
    int priceMaskDigits = 2;
    int priceMoreDots = 0;
    int guajiaMoreDots = 0;
    int wtFocus = 0;  // "WtFocus": where the cursor stays after an order, 0-7
    static TicketSettings from(const TradeConfig& config) {
        return {config.switches(), config.system().priceMaskDigits, config.system().priceMoreDots,
                config.system().guajiaMoreDots, config.system().wtFocus};
    }
};

// What outlives a ticket for the process: the last used account and the link mode per kind.
struct TicketMemory {
    std::int16_t lastAccount = 0;
    std::uint8_t linkMode = 0;
    std::uint8_t arbitrageLinkMode = 0;
};

// How a ticket is opened (by the trade window, the quote views' lightning entry, the automation).
struct TicketOpen {
    std::uint8_t side = 0;
    std::string contractText;
    std::int64_t rawPrice = 0;         // in the contract's raw units (divided by its divisor)
    std::int32_t lots = 0;             // 0: the variety's default lots
    TicketOffset offset = TicketOffset::Open;
    std::uint8_t speculation = 1;      // 0 ticks "保值"
    bool hasAccount = false;           // the account reference below is given
    std::uint16_t accountHint = 0;
    std::int16_t accountNumber = 0;
    bool closeRequest = false;         // choose offset and lots from the positions
    bool closeOffsetOnly = false;      // a close request that only asks for the offset
    std::uint8_t exitFlags = 0;        // exit boxes the caller asks for
    TicketMode mode = TicketMode::Order;
};

// What a key or a button did, for the panel to act on.
struct TicketReply {
    enum class Kind { None, Hide, Sent, Refused, CodeInput };
    Kind kind = Kind::None;
    std::string text;  // the message of a refusal, or the start text of the code input (GBK)
};

// One row of the multi-account ticket's account list.
struct TicketAccountRow {
    std::string accountId;
    std::int32_t closable = 0;
    std::int32_t openable = -1;
    std::int32_t lots = 0;
    bool overridden = false;  // typed by the user
};

class OrderTicketModel {
public:
    OrderTicketModel(TicketMarket& market, TicketAccounts& accounts, TicketOrderSink& sink, TicketSettings settings,
                     TicketMemory& memory);

    // Open ticket: the kind follows the settings ("1.启用多帐户批量下单" gives the multi-account ticket).
    // `link` is the record edited in the modification modes (may be null otherwise).
    void open(const TicketOpen& request, TicketRecordLink* link = nullptr);
    // Close: remembers the link mode for the next ticket.
    void close();
    void setVisible(bool visible) { m_visible = visible; }
    bool visible() const { return m_visible; }

    // Notifications from the trade window.
    void quoteUpdate();
    void estimatesRefreshed();

    // --- keyboard and fields
    TicketReply key(TicketKey key, char ch = 0);
    void typeText(std::string_view text);  // characters into the focused field, one key each
    void focus(TicketField field);
    TicketField focused() const { return m_focus; }
    bool fieldVisible(TicketField field) const;
    // Fields in focus order (the visible ones).
    std::vector<TicketField> focusOrder() const;
    std::string hint() const;  // GBK
    const TicketEdit& edit(TicketField field) const { return m_edits[static_cast<std::size_t>(field)]; }

    // --- choices (what a click does)
    void setSide(std::uint8_t side);
    void setOffset(TicketOffset offset);
    void setLinkMode(std::uint8_t mode);
    void setExitBox(std::uint8_t flag, bool ticked);
    void setHedge(bool ticked) { m_state.speculation = ticked ? 0 : 1; }
    void setOrderType(std::uint8_t type) { m_state.orderType = type > 2 ? 0 : type; }
    void setAccount(int index);
    void setCondition(std::uint8_t c) { m_state.triggerCondition = c ? 1 : 0; }
    // The code input's result; empty on success, else the message shown.
    std::string changeContract(std::string_view code);
    // Clicks on the quote labels (0 ask, 1 bid, 2 upper limit, 3 lower limit) and the estimates.
    void clickQuoteLabel(int which);
    void clickClosable();
    void clickOpenable();
    void addLots(std::int32_t n);  // the buttons "5", "20", "50"
    TicketReply press(TicketField button);

    // --- multi-account ticket
    void setCustomer(std::string_view text);  // "0", a group number, or an account id's tail
    void setMethod(int index);
    int method() const { return m_method; }
    const std::vector<TicketAccountRow>& accountRows() const { return m_rows; }
    std::string setRowLots(std::size_t row, std::int32_t lots);

    // --- what the panel shows
    const TicketState& state() const { return m_state; }
    TicketMode mode() const { return m_mode; }
    bool multiAccount() const { return (m_state.kind & 0x80) != 0; }
    std::string title() const;             // "鹭桥下单" / "鹭桥多帐户下单" (GBK)
    std::string sendCaption() const;       // "开仓", "平仓", "平今仓", "修改"
    std::uint32_t sideColour() const;      // 0xRRGGBB of the send and reverse buttons
    const std::vector<std::string>& accountLines() const { return m_accountLines; }
    struct QuoteLabels { std::string ask, askVolume, bid, bidVolume, upperLimit, lowerLimit; };
    const QuoteLabels& quoteLabels() const { return m_labels; }
    std::string closableLabel() const;     // empty = hidden
    std::string openableLabel() const;     // empty = hidden
    bool priceLinkVisible() const { return !m_settings.switches.on(TradeSwitches::HidePriceLink); }
    bool lotButtonsVisible() const { return !m_settings.switches.on(TradeSwitches::HideLotButtons); }
    bool quotesVisible() const { return !m_settings.switches.on(TradeSwitches::HideTicketQuotes); }
    bool priceAfterLots() const { return m_settings.switches.on(TradeSwitches::PriceAfterLots); }

    // Collect: validates the fields into the ticket state (the refusal's text when it fails).
    // `button` is Send, Reverse or PreSet.
    std::optional<std::string> collect(TicketField button);

    static std::string formatPrice(double price, int decimals);
    static std::string linkModeText(int mode);  // GBK

private:
    bool modifying() const { return m_mode == TicketMode::TriggerModify || m_mode == TicketMode::ArbitrageModify; }
    bool isPriceField(TicketField f) const;
    bool isEditField(TicketField f) const;
    TicketEdit& editOf(TicketField f) { return m_edits[static_cast<std::size_t>(f)]; }
    double fieldPrice(TicketField f) const;
    std::int32_t fieldLots() const;
    void setFieldPrice(TicketField f, double price);
    void setLots(std::int32_t lots);
    void stepField(TicketField f, int direction);
    void cycleCombo(TicketField f, int direction);
    void pickDigit(TicketField f, int digit);
    void applyContract(const TicketContract& c);
    double tick() const;
    double currentPrice() const;  // the order price, or the last price when it is 0
    double clampToLimits(double price) const;
    void applyLinkedStop(double price);
    void fillAccounts(const TicketOpen& request);
    void refreshRows();
    // Openable lots with funds `available` at margin rate `rate`; -1 when not known.
    std::int32_t openableLots(double available, double rate, const std::optional<TicketQuote>& quote) const;
    MarginRateQuestion marginRateQuestion() const;
    // Asks for the margin rate of each offered account that has none for the contract yet.
    void askMissingRates();
    TicketReply placeCollected();
    void moveFocus(int direction);

    TicketMarket& m_market;
    TicketAccounts& m_accounts;
    TicketOrderSink& m_sink;
    TicketSettings m_settings;
    TicketMemory& m_memory;
    TicketRecordLink* m_link = nullptr;

    TicketState m_state;
    TicketMode m_mode = TicketMode::Order;
    bool m_visible = false;
    bool m_hasContract = false;
    bool m_negativePrices = false;
    bool m_firstQuotePending = false;
    std::optional<TicketQuote> m_quote;
    TicketField m_focus = TicketField::Price;
    std::array<TicketEdit, kTicketFieldCount> m_edits{};
    std::vector<TicketAccount> m_accountList;
    std::vector<std::string> m_accountLines;
    QuoteLabels m_labels;

    // multi-account
    std::string m_customer = "0";
    int m_method = 0;
    std::vector<GroupMember> m_members;
    std::vector<TicketAccountRow> m_rows;
};

}  // namespace lq
