#pragma once
// "交易管理": the trade window. It owns the trade store, the message log, order entry and the
// transports of the accounts logged in from it, and shows the lists of the store in one grid under
// eight tabs, beside them the order ticket "鹭桥下单" of the current account, and under them the
// latest trade message. A group of accounts logs in from here too ("组导入", "组登录", "组退出"),
// and its orders go out from the multi-account ticket "鹭桥多帐户下单" ("多帐户下单").
//
// Keyboard first: the ticket takes the keys (Enter and arrows move between fields, Enter on the
// send button sends), Delete in the orders list cancels the selected order after a confirmation,
// Esc closes the login dialogs. The buttons of the tab shown, the account name and "设置" are in
// the Tab order.
//
// Threads. Transports change the store on their own threads; the store's notifier only posts to
// the user-interface loop, where the lists are filled. Transport events already arrive on that
// loop.

#include <QAbstractTableModel>
#include <QDialog>
#include <QWidget>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "platform/eventloop.h"
#include "platform/paths.h"
#include "platform/prompts.h"
#include "automation/order_ticket_model.h"
#include "automation/ticket_store_accounts.h"
#include "trading/account_transport.h"
#include "trading/group_login.h"
#include "trading/order_entry.h"
#include "trading/trade_config.h"
#include "trading/trade_lists.h"

class QComboBox;
class QLabel;
class QLineEdit;
class QMenu;
class QTableWidget;
class QPushButton;
class QRadioButton;
class QSpinBox;
class QTabBar;
class QTableView;

namespace lq {

class OrderTicketPanel;

// A grid model over one headless list; the colour class of a cell picks its text colour.
class TradeListTableModel : public QAbstractTableModel {
    Q_OBJECT
public:
    explicit TradeListTableModel(TradeList* list, QObject* parent = nullptr) : QAbstractTableModel(parent), m_list(list) {}
    void setList(TradeList* list);
    // The list was filled again.
    void refilled();
    TradeList* list() const { return m_list; }

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

private:
    TradeList* m_list;
};

// What the window needs from the market side when no quotes are bound: an instrument by its code.
struct TradeInstrument {
    InstrumentRef ref;
    std::uint8_t market = 0;
    std::string instrumentId;
    std::uint8_t decimals = 0;
};
using TradeInstrumentLookup = std::function<std::optional<TradeInstrument>(const std::string& code)>;
using TransportFactory = std::function<std::unique_ptr<AccountTransport>(
    const TradeLogin&, TradeManager&, EventLoop&, AccountTransportEvents, std::string*)>;

class TradeWindow : public QWidget {
    Q_OBJECT
public:
    TradeWindow(Installation home, EventLoop& loop, Prompts& prompts, TransportFactory factory,
                QWidget* parent = nullptr);
    ~TradeWindow() override;

    TradeManager& store() { return m_store; }
    OrderEntry& entry() { return *m_entry; }
    TradeMessageLog& messages() { return m_log; }
    TradeWindowLists& lists() { return m_lists; }
    TradeConfig& config() { return m_config; }
    void setInstrumentLookup(TradeInstrumentLookup lookup) { m_instruments = std::move(lookup); }
    // Gives a login that brings no instruments of its own those of the terminal's tables, asked
    // at each login (the tables may have been replaced since the last one).
    void setLoginInstruments(std::function<void(TradeLogin&)> fill) { m_fillInstruments = std::move(fill); }
    // The contracts and quotes the tickets follow (the frame's market data); null: contracts by
    // their codes only, without quotes.
    void setTicketMarket(TicketMarket* market);
    void setListEnv(TradeListEnv env);

    // Logs an account in (the login dialog's OK, or a remembered account at start); the progress
    // window shows until the outcome. `done` (may be empty) is called with it.
    void login(TradeLogin request, std::function<void(bool ok, const std::string& reason)> done = {});
    // Opens the login dialog ("多帐户"); true when a login was started.
    bool openLoginDialog();
    std::size_t accountCount() const { return m_accounts.size(); }
    // Logs every account out and stops the transports.
    void logoutAll();
    // "交易退出" (the funds tab's "退出"): every account logs out and the lists empty of them.
    void exitTrading();
    // The account name beside the buttons: selects the next logged-in account (after the last,
    // the first) and, on the funds tab, that account's row.
    void nextAccount();
    // "设置": the settings sheet "下单设置"; settingsClosed is what its closing changes here.
    void openSettings();
    void settingsClosed(bool riskChanged, bool listSizeChanged);

    void showTab(ListKind tab);
    // Opens the ticket of the current account on a contract (code text as typed in the ticket).
    void openTicket(const std::string& code, std::uint8_t side = 0);

    // --- groups
    // "组导入": reads a group text (see group_import.h) and writes its group file; empty on
    // success, else the message shown (UTF-8).
    std::string importGroup(const std::filesystem::path& text);
    // "组登录": logs every account of the group in, each through its own transport, with a line of
    // progress per account. False (with the reason shown) when none could start.
    bool loginGroup(GroupLoginRequest request);
    // "组退出".
    void logoutGroup();
    const GroupLogin* group() const { return m_group.get(); }
    // "多帐户下单": the multi-account ticket on a contract, the group's accounts in its list.
    void openGroupTicket(const std::string& code, std::uint8_t side = 0);
    OrderTicketPanel* groupTicket() const { return m_groupTicket; }
    // Delete in the orders list: the selected order, after a confirmation.
    bool cancelSelected();
    // "全撤".
    int cancelAll();
    // "按组汇总" of the positions list's menu: the positions added up per group and contract in a
    // list window of its own (a second request refreshes it). False with fewer than two accounts.
    bool showGroupSummary();
    QMenu* positionsMenu() const { return m_positionsMenu; }
    // The orders list's menu: "单笔撤单", "全部撤单", "本批号撤单", "本组撤单" and the order filter.
    QMenu* ordersMenu() const { return m_ordersMenu; }
    // "本批号撤单" / "本组撤单": the cancellable orders of the selected order's batch or of its
    // account's group; the number cancelled (0 without a selection, a batch or a group).
    int cancelSelectedBatch();
    int cancelSelectedGroup();
    // The column menu: "隐藏本字段" hides a column of the list shown (width 0) while the window is
    // open; "显示全部字段" gives every hidden column the width 80.
    void hideColumn(int column);
    void showAllColumns();
    QTableWidget* groupSummary() const { return m_summary; }

    // Controls, for tests.
    QTabBar* tabs() const { return m_tabs; }
    QTableView* grid() const { return m_grid; }
    QTableView* lowerGrid() const { return m_lower; }
    QComboBox* accountBox() const { return m_account; }
    OrderTicketPanel* ticket() const { return m_ticket; }
    // For the tickets the quote views open (F12): every logged-in account, and order entry.
    TicketAccounts& ticketAccounts() { return m_allAccounts; }
    TicketOrderSink& ticketSink() { return *m_ticketSink; }
    // Told when the store's funds, positions or margin rates moved (the tickets outside this
    // window refresh their estimates).
    void setEstimatesChanged(std::function<void()> changed) { m_estimatesChanged = std::move(changed); }
    // A ticket's margin-rate question, to the transport of the account at `storeIndex`.
    void askMarginRate(std::int32_t storeIndex, const MarginRateQuestion& question);
    QPushButton* groupButton(int which) const { return m_groupButtons[which]; }  // import, login, logout, ticket
    // The buttons of the tab shown: 0 the first, 1 "刷新", 2 the third ("转帐"), 3 the fourth ("退出").
    QPushButton* tabButton(int which) const { return m_tabButtons[which]; }
    QPushButton* accountName() const { return m_accountName; }
    QPushButton* settingsButton() const { return m_settings; }
    QLabel* messageLine() const { return m_message; }
    QLabel* progressLabel() const { return m_progress; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    struct Account {
        std::unique_ptr<AccountTransport> transport;
        std::string name;  // account ID, UTF-8
        bool ready = false;
        int brokerKey = 0;
        std::int16_t number = 0;  // in the store
    };
    void buildUi();
    void refill(bool forced);
    void onNotice();
    void updateButtons();
    void updateAccounts();
    void updateAccountName();
    // The list font of the list-size setting, then the columns' widths again.
    void applyListFont();
    void showError(const std::string& gbkText);
    // The accounts logged in from this window and by the group, in the account box's order.
    std::vector<std::pair<std::string, AccountTransport*>> loggedIn() const;
    void offerCurrentAccount();
    bool openGroupLoginDialog();
    void importGroupDialog();

    Installation m_home;
    EventLoop& m_loop;
    Prompts& m_prompts;
    TransportFactory m_factory;
    TradeConfig m_config;
    TradeManager m_store;
    TradeMessageLog m_log;
    std::unique_ptr<OrderEntryDialogs> m_dialogs;
    std::unique_ptr<OrderEntry> m_entry;
    TradeWindowLists m_lists;
    TradeInstrumentLookup m_instruments;
    std::function<void(TradeLogin&)> m_fillInstruments;
    std::function<void()> m_estimatesChanged;
    std::vector<Account> m_accounts;
    std::unique_ptr<GroupLogin> m_group;

    // The tickets: their market (forwarding to the bound one), accounts and order entry.
    std::unique_ptr<TicketMarket> m_ticketMarket;
    TicketMarket* m_boundMarket = nullptr;
    StoreTicketAccounts m_currentAccount{m_store};
    StoreTicketAccounts m_groupAccounts{m_store};
    StoreTicketAccounts m_allAccounts{m_store};
    std::unique_ptr<TicketOrderSink> m_ticketSink;
    TicketMemory m_ticketMemory;
    TicketMemory m_groupTicketMemory;
    OrderTicketPanel* m_ticket = nullptr;
    OrderTicketPanel* m_groupTicket = nullptr;  // a window of its own, made on first use
    QMenu* m_positionsMenu = nullptr;
    QMenu* m_ordersMenu = nullptr;
    std::optional<OrderRecord> selectedOrder();
    QTableWidget* m_summary = nullptr;          // the summary's window, made on first use

    QTabBar* m_tabs = nullptr;
    QTableView* m_grid = nullptr;
    QTableView* m_lower = nullptr;  // the orders of the two-list tab
    TradeListTableModel* m_model = nullptr;
    TradeListTableModel* m_lowerModel = nullptr;
    QPushButton* m_tabButtons[4] = {};
    QPushButton*& m_first = m_tabButtons[0];
    QPushButton*& m_refresh = m_tabButtons[1];
    QPushButton* m_accountName = nullptr;  // a flat button, so that the keyboard reaches it
    QPushButton* m_settings = nullptr;
    QRadioButton* m_filters[3] = {};
    QComboBox* m_account = nullptr;
    QPushButton* m_groupButtons[4] = {};
    QLabel* m_message = nullptr;
    QLabel* m_progress = nullptr;

    std::shared_ptr<std::atomic<bool>> m_noticePending = std::make_shared<std::atomic<bool>>(false);
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
    EventLoop::TimerId m_timer = 0;
    int m_ticks = 0;
};

// The trade login dialog: broker, server, account, password and how much to remember.
class TradeLoginDialog : public QDialog {
    Q_OBJECT
public:
    TradeLoginDialog(TradeConfig& config, const std::filesystem::path& home, QWidget* parent = nullptr);
    // The login the dialog's fields make; nullopt (with *why, UTF-8) when they are incomplete.
    std::optional<TradeLogin> makeLogin(std::string* why) const;
    RememberMode rememberMode() const;

    QComboBox* brokerBox() const { return m_broker; }
    QComboBox* serverBox() const { return m_server; }
    QLineEdit* accountEdit() const { return m_accountEdit; }
    QLineEdit* passwordEdit() const { return m_password; }
    QComboBox* rememberBox() const { return m_remember; }

private:
    void fillServers();

    TradeConfig& m_config;
    std::filesystem::path m_home;
    QComboBox* m_broker = nullptr;
    QComboBox* m_server = nullptr;
    QLineEdit* m_accountEdit = nullptr;
    QLineEdit* m_password = nullptr;
    QComboBox* m_remember = nullptr;
};

}  // namespace lq
