/*
 * Implements the trade window: a tab bar of trade lists shown through TradeListTableModel grids,
 * an order ticket beside them, and login, group login, cancel and settings actions. The store
 * (m_store), fed by per-account transports, is the shared state; its notifier posts onNotice onto
 * the event loop, which refills the lists, rebuilds the account combo and tells the tickets their
 * estimates moved. Each login's transport is made by the TransportFactory and kept in m_accounts
 * or in a GroupLogin member. It is attached to order entry only after it reports success and is
 * detached before it stops. A 200 ms timer feeds the tickets' quotes and drives order-entry
 * housekeeping, and m_alive guards posted and transport callbacks against a window that is gone.
 */
#include "app/trade_window.h"

#include <QBrush>
#include <QCloseEvent>
#include <QColor>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QSplitter>
#include <QTabBar>
#include <QTableView>
#include <QTableWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <cstring>
#include <cmath>

#include "app/order_ticket_panel.h"
#include "app/qt_text.h"
#include "app/trade_settings_dialog.h"
#include "automation/ticket_order_entry.h"
#include "platform/gbk.h"
#include "platform/quote_link_login.h"
#include "trading/group_file.h"
#include "trading/group_import.h"
#include "trading/order_request.h"
#include "trading/trade_codes.h"

namespace lq {
namespace {

// Order entry's questions and messages as the desktop's message boxes.
class PromptDialogs : public OrderEntryDialogs {
public:
    explicit PromptDialogs(Prompts& p) : m_prompts(p) {}
    // Texts arrive as GBK and are converted to UTF-8 for Prompts; the third argument of confirm is
    // not used.
    bool confirm(std::string_view title, std::string_view text, std::string_view) override {
        return m_prompts.yesNo(gbkToUtf8(text), gbkToUtf8(title));
    }
    void show(std::string_view text) override { m_prompts.message(gbkToUtf8(text), "鹭桥交易", Prompts::Icon::Warning); }

private:
    Prompts& m_prompts;
};

// The tickets' market: the bound market data; a contract it does not list (the broker may trade
// one the quote tables do not carry yet) by its code alone, without quotes.
class WindowTicketMarket : public TicketMarket {
public:
    // Both members are references: m_bound refers to the window's own pointer, so a later
    // setTicketMarket is seen here without rebuilding this object, and the window must outlive it.
    WindowTicketMarket(TicketMarket* const& bound, const TradeInstrumentLookup& lookup) : m_bound(bound), m_lookup(lookup) {}
    std::optional<TicketContract> contract(std::string_view codeText) const override {
        // The bound market is asked first. A contract it does not know comes from the instrument
        // lookup when one is set, otherwise from the market code taken from the ID itself with 0
        // decimals; a code of 0 means no market and gives no contract.
        if (m_bound)
            if (auto c = m_bound->contract(codeText)) return c;
        const std::string code(codeText);
        std::optional<TradeInstrument> inst;
        if (m_lookup) inst = m_lookup(code);
        else if (const std::uint8_t market = marketOfInstrumentId(code))
            inst = TradeInstrument{InstrumentRef{InstrumentKey::make(market, code), -1, 0}, market, code, 0};
        if (!inst) return std::nullopt;
        TicketContract c;
        c.instrument = inst->ref;
        c.instrumentId = inst->instrumentId;
        c.decimals = inst->decimals;
        // The divisor is 10 to the power of decimals: 2 decimals give 100 and a price tick of
        // 0.01. Multiplier and default lots are 1, since such a contract has no variety data.
        c.divisor = static_cast<std::int32_t>(std::lround(std::pow(10.0, inst->decimals)));
        c.variety.priceTick = 1.0 / c.divisor;
        c.variety.multiplier = 1;
        c.variety.defaultLots = 1;
        return c;
    }
    std::optional<TicketQuote> quote(const InstrumentRef& instrument) const override {
        // Quotes come only from the bound market; a contract made from its code alone has none.
        return m_bound ? m_bound->quote(instrument) : std::nullopt;
    }
    void care(const InstrumentRef& instrument) override {
        if (m_bound) m_bound->care(instrument);
    }

private:
    TicketMarket* const& m_bound;
    const TradeInstrumentLookup& m_lookup;
};

// Order entry for the tickets; without an account nothing is placed.
class WindowTicketSink : public OrderEntryTicketSink {
public:
    using OrderEntryTicketSink::OrderEntryTicketSink;
    std::string place(const TicketState& ticket, std::int32_t accountIndex, std::int32_t volume,
                      std::uint32_t extraFlags) override {
        // A negative index means no account is offered to the ticket; the refusal is returned as
        // GBK text, as the order-entry messages are.
        if (accountIndex < 0) return gbk("请先登录交易帐户!");
        return OrderEntryTicketSink::place(ticket, accountIndex, volume, extraFlags);
    }
};

QColor classColour(std::uint8_t cls) {
    // Class 3, and any class not listed, gets the dark default colour; callers skip class 0.
    switch (cls) {
    case 1: return QColor(0xd0, 0x00, 0x00);  // buy, above zero, finished orders
    case 2: return QColor(0x00, 0x80, 0x00);  // sell, below zero, filled
    case 4: return QColor(0x00, 0x00, 0xc0);  // working
    case 5: return QColor(0x80, 0x00, 0x80);  // waiting for the open
    case 6: return QColor(0xc0, 0x60, 0x00);  // partly filled
    case 7: return QColor(0x60, 0x60, 0x60);  // partly cancelled
    default: return QColor(0x20, 0x20, 0x20);
    }
}

}  // namespace

// --- the grid model

void TradeListTableModel::setList(TradeList* list) {
    // A full reset makes the views drop every cached row before the pointer changes; a null list
    // gives zero rows and columns.
    beginResetModel();
    m_list = list;
    endResetModel();
}

void TradeListTableModel::refilled() {
    // The list was refilled in place, so the reset is the only notice the views get; as with any
    // Qt model reset, their selection is cleared too.
    beginResetModel();
    endResetModel();
}

int TradeListTableModel::rowCount(const QModelIndex& parent) const {
    // A flat table: a valid parent has no children.
    return parent.isValid() || !m_list ? 0 : static_cast<int>(m_list->rowCount());
}

int TradeListTableModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() || !m_list ? 0 : static_cast<int>(m_list->columns().size());
}

QVariant TradeListTableModel::data(const QModelIndex& index, int role) const {
    if (!m_list || !index.isValid()) return {};
    const auto row = static_cast<std::size_t>(index.row());
    const auto col = static_cast<std::size_t>(index.column());
    // Indices are checked against the list's current size, so an index from before a refill yields
    // an empty value.
    if (row >= m_list->rowCount() || col >= m_list->columns().size()) return {};
    if (role == Qt::DisplayRole) return fromGbk(cellText(m_list->cell(row, col)));
    if (role == Qt::ForegroundRole) {
        const std::uint8_t cls = cellClass(m_list->cell(row, col));
        if (cls) return QBrush(classColour(cls));
    }
    if (role == Qt::TextAlignmentRole) {
        const char a = m_list->columns()[col].align;
        // 'R' is right, 'C' is centred and anything else is left, always vertically centred.
        const Qt::Alignment al = (a == 'R' ? Qt::AlignRight : a == 'C' ? Qt::AlignHCenter : Qt::AlignLeft) | Qt::AlignVCenter;
        return static_cast<int>(al.toInt());
    }
    return {};
}

QVariant TradeListTableModel::headerData(int section, Qt::Orientation orientation, int role) const {
    // Only horizontal titles are given; the views hide their vertical headers.
    if (!m_list || orientation != Qt::Horizontal || role != Qt::DisplayRole) return {};
    if (section < 0 || static_cast<std::size_t>(section) >= m_list->columns().size()) return {};
    return fromGbk(m_list->columns()[static_cast<std::size_t>(section)].title);
}

// --- the window

TradeWindow::TradeWindow(Installation home, EventLoop& loop, Prompts& prompts, TransportFactory factory,
                         QWidget* parent)
    : QWidget(parent, Qt::Window),
      m_home(std::move(home)),
      m_loop(loop),
      m_prompts(prompts),
      m_factory(std::move(factory)),
      m_config(m_home.root()) {
    setWindowTitle(QStringLiteral("交易管理"));
    setObjectName(QStringLiteral("tradeWindow"));
    // Config problems go to the message log as errors stamped with wall time; the log then takes
    // the saved messages, which are written back on close and in the destructor.
    const auto problems = m_config.load();
    for (const auto& p : problems) m_log.add(p, MessageLevel::kError, m_loop.wallSeconds());
    m_log.load(m_home.root() / "TradeMsg.Log");
    // Order matters: order entry keeps the dialogs, and the ticket sink keeps order entry, so each
    // is made after what it uses.
    m_dialogs = std::make_unique<PromptDialogs>(m_prompts);
    m_entry = std::make_unique<OrderEntry>(m_store, m_loop, m_log, *m_dialogs);
    m_entry->setErrorLogPath(m_home.root() / "TradeErrlog.txt");
    // The ticket market gets references to m_boundMarket and m_instruments, so later changes to
    // either reach it.
    m_ticketMarket = std::make_unique<WindowTicketMarket>(m_boundMarket, m_instruments);
    m_ticketSink = std::make_unique<WindowTicketSink>(*m_entry);
    // Request numbers continue from the config's taIndex before any login can send one.
    RequestSequence::start(m_config.system().taIndex);
    const auto& sw = m_config.switches();
    OrderEntrySettings settings;
    settings.cancelConfirm = sw.on(TradeSwitches::CancelConfirm);
    settings.reverseTogether = sw.on(TradeSwitches::ReverseTogether);
    settings.oneKeyAutoCancel = sw.on(TradeSwitches::OneKeyAutoCancel);
    settings.oneKeyAutoCancelSeconds = m_config.system().oneKeyAutoDelSecs;
    m_entry->setSettings(settings);
    m_lists.setPerformanceMode(sw.on(TradeSwitches::Performance));
    // The funds' risk degree is worked out with the algorithm chosen in the settings.
    m_store.setRiskSetting(sw.risk());
    // The configured broker names go to the lists and to all three account sets, so every view
    // names brokers alike.
    TradeListEnv env;
    for (const auto& b : m_config.brokers()) env.brokerNames.push_back(b.name);
    m_lists.setEnv(env);
    m_currentAccount.setBrokerNames(env.brokerNames);
    m_groupAccounts.setBrokerNames(env.brokerNames);
    m_allAccounts.setBrokerNames(env.brokerNames);
    // The tickets' margin-rate questions go to the account's own transport; the accounts pace them.
    for (StoreTicketAccounts* accounts : {&m_currentAccount, &m_groupAccounts, &m_allAccounts})
        accounts->onMarginRateWanted = [this](std::int32_t index, const MarginRateQuestion& q) { askMarginRate(index, q); };

    // Returns change the store on transport threads: only post from there.
    std::weak_ptr<bool> alive = m_alive;
    // m_noticePending is shared with the notifier: exchange(true) returning true means a post is
    // already queued, so a burst of notices gives one onNotice. The flag is cleared at the start
    // of the posted call, so a notice that arrives during the refill queues another.
    auto pending = m_noticePending;
    m_store.setNotifier([this, alive, pending](const TradeNotice&) {
        if (pending->exchange(true)) return;  // one fill for a burst of returns
        m_loop.post([this, alive, pending] {
            pending->store(false);
            // The weak pointer expires once the window is gone, so a post that is still queued
            // then does nothing.
            if (!alive.expired()) onNotice();
        });
    });
    // Log changes are posted as well and then read the latest message on the loop's thread.
    m_log.setChanged([this, alive] {
        m_loop.post([this, alive] {
            if (alive.expired()) return;
            m_message->setText(fromGbk(m_log.latest().text));
        });
    });

    // buildUi must come first: showTab uses the tab bar and the grid models it makes.
    buildUi();
    showTab(ListKind::Funds);
    // The housekeeping runs on every fifth tick of a 200 ms timer.
    // The tickets follow the quotes on the same tick.
    m_timer = m_loop.startTimer(200, true, [this] {
        if (m_ticket) m_ticket->quotesChanged();
        if (m_groupTicket) m_groupTicket->quotesChanged();
        // Ticks 1 to 4 return here and tick 5 goes on, so housekeeping runs once a second while
        // the tickets follow quotes five times a second.
        if (++m_ticks % 5 != 0) return;
        m_entry->housekeeping();
        // Order entry ticks the transports of logged-in accounts; one still logging in is ticked
        // here (the CTP login runs its queries one a second before it reports success).
        for (auto& a : m_accounts)
            if (!a.ready && a.transport) a.transport->tick();
    });
}

TradeWindow::~TradeWindow() {
    // The tickets read the window's accounts and order entry: they go first.
    delete m_groupTicket;
    delete m_ticket;
    delete m_summary;
    m_ticket = m_groupTicket = nullptr;
    m_summary = nullptr;
    // The grids outlive the lists (Qt deletes the children after the members): detach them first.
    m_model->setList(nullptr);
    m_lowerModel->setList(nullptr);
    // The timer is stopped before logoutAll, so no tick reaches a transport being stopped; the
    // callbacks are then cleared so nothing more is posted.
    m_loop.stopTimer(m_timer);
    logoutAll();
    m_log.setChanged({});
    m_store.setNotifier({});
    // The log is saved here as well as in closeEvent, since a window that is only hidden never
    // closes before the program ends.
    m_log.save(m_home.root() / "TradeMsg.Log");
    *m_alive = false;
}

void TradeWindow::setTicketMarket(TicketMarket* market) {
    // Reopening the ticket with its current instrument and side resolves the contract again
    // against the new market.
    m_boundMarket = market;
    openTicket(m_ticket->model().state().instrumentId, m_ticket->model().state().side);
}

void TradeWindow::openTicket(const std::string& code, std::uint8_t side) {
    TicketOpen request;
    request.contractText = code;
    request.side = side;
    m_ticket->open(request);
}

void TradeWindow::setListEnv(TradeListEnv env) {
    // An env without broker names keeps the names already set.
    if (env.brokerNames.empty()) env.brokerNames = m_lists.env().brokerNames;
    m_lists.setEnv(std::move(env));
    refill(true);
}

void TradeWindow::buildUi() {
    auto* top = new QVBoxLayout(this);
    top->setContentsMargins(4, 4, 4, 4);

    auto* bar = new QHBoxLayout;
    m_tabs = new QTabBar(this);
    m_tabs->setObjectName(QStringLiteral("tradeTabs"));
    for (const auto& t : TradeWindowLists::tabTitles()) m_tabs->addTab(fromGbk(t));
    m_tabs->setFocusPolicy(Qt::NoFocus);
    bar->addWidget(m_tabs);
    // The first button's text and action follow the tab: see updateButtons and its click handler
    // below.
    m_first = new QPushButton(this);
    m_refresh = new QPushButton(QStringLiteral("刷新"), this);
    m_tabButtons[2] = new QPushButton(QStringLiteral("转帐"), this);
    m_tabButtons[3] = new QPushButton(QStringLiteral("退出"), this);
    // Bank transfers are not offered by this terminal yet: the button shows where it belongs.
    m_tabButtons[2]->setEnabled(false);
    m_tabButtons[2]->setToolTip(QStringLiteral("银期转帐: 暂不支持"));
    m_tabButtons[3]->setToolTip(QStringLiteral("交易退出"));
    for (QPushButton* b : m_tabButtons) {
        b->setAutoDefault(false);
        bar->addWidget(b);
    }
    const char* filterTexts[] = {"全部", "可撤", "不可撤"};
    // Index i is cast to OrderFilter, so the texts must follow the enum's order. Both the button
    // turning off and the one turning on refill; the refill caused by the initial check returns
    // early because the models do not exist yet.
    for (int i = 0; i < 3; ++i) {
        m_filters[i] = new QRadioButton(QString::fromUtf8(filterTexts[i]), this);
        bar->addWidget(m_filters[i]);
        connect(m_filters[i], &QRadioButton::toggled, this, [this, i](bool on) {
            if (on) m_lists.setOrderFilter(static_cast<OrderFilter>(i), m_store, m_loop.steadyMs());
            refill(true);
        });
    }
    m_filters[0]->setChecked(true);
    // The selected account's customer name; a click (or Space) goes on to the next account.
    m_accountName = new QPushButton(this);
    m_accountName->setObjectName(QStringLiteral("accountName"));
    m_accountName->setFlat(true);
    m_accountName->setAutoDefault(false);
    m_accountName->setToolTip(QStringLiteral("下一个帐户"));
    bar->addWidget(m_accountName);
    m_settings = new QPushButton(QStringLiteral("设置"), this);
    m_settings->setAutoDefault(false);
    bar->addWidget(m_settings);
    bar->addStretch();
    // The current account: the one the ticket beside the lists trades for.
    m_account = new QComboBox(this);
    m_account->setObjectName(QStringLiteral("orderAccount"));
    m_account->setMinimumContentsLength(10);
    bar->addWidget(new QLabel(QStringLiteral("帐户"), this));
    bar->addWidget(m_account);
    const char* groupTexts[] = {"组导入", "组登录", "组退出", "多帐户下单"};
    for (int i = 0; i < 4; ++i) {
        m_groupButtons[i] = new QPushButton(QString::fromUtf8(groupTexts[i]), this);
        m_groupButtons[i]->setFocusPolicy(Qt::NoFocus);
        bar->addWidget(m_groupButtons[i]);
    }
    top->addLayout(bar);

    // A horizontal splitter holds the ticket and a vertical splitter, which holds the two grids.
    auto* beside = new QSplitter(Qt::Horizontal, this);
    auto* split = new QSplitter(Qt::Vertical, beside);
    m_grid = new QTableView(split);
    m_grid->setObjectName(QStringLiteral("tradeGrid"));
    m_lower = new QTableView(split);
    m_lower->setObjectName(QStringLiteral("tradeLowerGrid"));
    for (QTableView* v : {m_grid, m_lower}) {
        v->setSelectionBehavior(QAbstractItemView::SelectRows);
        v->setSelectionMode(QAbstractItemView::SingleSelection);
        v->verticalHeader()->setDefaultSectionSize(20);
        v->verticalHeader()->hide();
        // Both grids send their key events to eventFilter, where Delete cancels the selected
        // order.
        v->installEventFilter(this);
    }
    // The upper model follows the tab and the lower one always shows the orders; the lower grid is
    // shown only on the two-list tab.
    m_model = new TradeListTableModel(&m_lists.list(ListKind::Funds), this);
    m_lowerModel = new TradeListTableModel(&m_lists.orders(), this);
    m_grid->setModel(m_model);
    m_lower->setModel(m_lowerModel);
    m_lower->hide();
    // The order ticket of the current account, beside the lists.
    TicketSettings ticketSettings = TicketSettings::from(m_config);
    // The side ticket always trades one account: MultiAccount is cleared here, while the group
    // ticket sets it.
    ticketSettings.switches.bytes[TradeSwitches::MultiAccount] = 0;
    m_ticket = new OrderTicketPanel(*m_ticketMarket, m_currentAccount, *m_ticketSink, ticketSettings, m_ticketMemory, beside);
    beside->addWidget(split);
    beside->addWidget(m_ticket);
    beside->setStretchFactor(0, 1);
    top->addWidget(beside, 1);
    // An empty code opens a blank ticket.
    openTicket({});

    m_message = new QLabel(this);
    m_message->setObjectName(QStringLiteral("tradeMessage"));
    m_message->setText(fromGbk(m_log.latest().text));
    m_message->setToolTip(QStringLiteral("双击: 交易信息汇总"));
    // A double-click on the message line opens the log summary through eventFilter.
    m_message->installEventFilter(this);
    top->addWidget(m_message);
    m_progress = new QLabel(this);
    m_progress->setObjectName(QStringLiteral("loginProgress"));
    m_progress->hide();
    top->addWidget(m_progress);

    // The tab index is cast to ListKind, so the tab titles must follow the enum's order.
    connect(m_tabs, &QTabBar::currentChanged, this, [this](int i) { showTab(static_cast<ListKind>(i)); });
    connect(m_account, &QComboBox::currentIndexChanged, this, [this] {
        offerCurrentAccount();
        updateAccountName();
    });
    // The positions list's menu.
    m_positionsMenu = new QMenu(this);
    QAction* summary = m_positionsMenu->addAction(QStringLiteral("按组汇总"));
    connect(summary, &QAction::triggered, this, [this] { showGroupSummary(); });
    // Summing by group is offered only once the store holds two or more accounts.
    connect(m_positionsMenu, &QMenu::aboutToShow, this, [this, summary] { summary->setEnabled(m_store.accounts().size() >= 2); });
    // The orders list's menu, on the orders tab and on the orders of the two-list tab.
    m_ordersMenu = new QMenu(this);
    connect(m_ordersMenu->addAction(QStringLiteral("单笔撤单")), &QAction::triggered, this, [this] { cancelSelected(); });
    connect(m_ordersMenu->addAction(QStringLiteral("全部撤单")), &QAction::triggered, this, [this] { cancelAll(); });
    connect(m_ordersMenu->addAction(QStringLiteral("本批号撤单")), &QAction::triggered, this, [this] { cancelSelectedBatch(); });
    connect(m_ordersMenu->addAction(QStringLiteral("本组撤单")), &QAction::triggered, this, [this] { cancelSelectedGroup(); });
    m_ordersMenu->addSeparator();
    const char* filterItems[] = {"显示全部委托单", "显示可撤委托单", "显示不可撤委托单"};
    for (int i = 0; i < 3; ++i)
        connect(m_ordersMenu->addAction(QString::fromUtf8(filterItems[i])), &QAction::triggered, this,
                [this, i] { m_filters[i]->setChecked(true); });
    m_grid->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(m_grid, &QWidget::customContextMenuRequested, this, [this](const QPoint& at) {
        // Only the positions and orders tabs have a menu; the lower grid always shows orders.
        if (m_lists.tab() == ListKind::Positions) m_positionsMenu->popup(m_grid->viewport()->mapToGlobal(at));
        if (m_lists.tab() == ListKind::Orders) m_ordersMenu->popup(m_grid->viewport()->mapToGlobal(at));
    });
    m_lower->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(m_lower, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& at) { m_ordersMenu->popup(m_lower->viewport()->mapToGlobal(at)); });
    // The column menu of the list's header.
    m_grid->horizontalHeader()->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(m_grid->horizontalHeader(), &QWidget::customContextMenuRequested, this, [this](const QPoint& at) {
        // logicalIndexAt gives -1 off any column, and hiding is then disabled.
        const int column = m_grid->horizontalHeader()->logicalIndexAt(at);
        QMenu menu(this);
        QAction* hide = menu.addAction(QStringLiteral("隐藏本字段"));
        hide->setEnabled(column >= 0);
        QAction* all = menu.addAction(QStringLiteral("显示全部字段"));
        QAction* chosen = menu.exec(m_grid->horizontalHeader()->mapToGlobal(at));
        if (chosen == hide) hideColumn(column);
        if (chosen == all) showAllColumns();
    });
    connect(m_groupButtons[0], &QPushButton::clicked, this, [this] { importGroupDialog(); });
    connect(m_groupButtons[1], &QPushButton::clicked, this, [this] { openGroupLoginDialog(); });
    connect(m_groupButtons[2], &QPushButton::clicked, this, [this] { logoutGroup(); });
    connect(m_groupButtons[3], &QPushButton::clicked, this,
            [this] { openGroupTicket(m_ticket->model().state().instrumentId, m_ticket->model().state().side); });
    connect(m_refresh, &QPushButton::clicked, this, [this] {
        const int t = m_tabs->currentIndex();
        // Tabs 0 to 3 map straight to their QueryKind, and index 4 asks for positions and then
        // orders; the button is hidden on the tabs after the two-list tab.
        m_entry->refresh(t == 4 ? QueryKind::Positions : static_cast<QueryKind>(std::min(t, 3)), false);
        if (t == 4) m_entry->refresh(QueryKind::Orders, false);
        refill(true);
    });
    connect(m_first, &QPushButton::clicked, this, [this] {
        switch (m_lists.tab()) {
        case ListKind::Funds: openLoginDialog(); break;
        // On the funds tab the first button opens the login dialog; on the order tabs it cancels
        // all orders.
        case ListKind::Orders: case ListKind::TwoLists: cancelAll(); break;
        default: break;
        }
    });
    connect(m_tabButtons[3], &QPushButton::clicked, this, [this] { exitTrading(); });
    connect(m_accountName, &QPushButton::clicked, this, [this] { nextAccount(); });
    connect(m_settings, &QPushButton::clicked, this, [this] { openSettings(); });
    // refill now finds the models, so the columns get their widths under the chosen font.
    updateAccountName();
    applyListFont();
    resize(1320, 560);
}

void TradeWindow::updateButtons() {
    const ListKind t = m_lists.tab();
    // Closing a position from here waits for the exit-instruction dialog, and the records of the
    // trigger, pre-set and arbitrage tabs have no actions yet: those buttons stay hidden.
    QString first;
    if (t == ListKind::Funds) first = QStringLiteral("多帐户");
    if (t == ListKind::Orders || t == ListKind::TwoLists) first = QStringLiteral("全撤");
    m_first->setText(first);
    m_first->setVisible(!first.isEmpty());
    // The refresh button is shown only on the tabs up to the two-list tab.
    m_refresh->setVisible(static_cast<int>(t) <= static_cast<int>(ListKind::TwoLists));
    m_tabButtons[2]->setVisible(t == ListKind::Funds);
    m_tabButtons[3]->setVisible(t == ListKind::Funds);
    const bool filters = t == ListKind::Orders || t == ListKind::TwoLists;
    for (auto* f : m_filters) f->setVisible(filters);
}

void TradeWindow::updateAccountName() {
    QString name;
    // The combo's rows and loggedIn() share one order, kept in step by updateAccounts, so the same
    // index names the same account.
    const auto accounts = loggedIn();
    const int current = m_account->currentIndex();
    if (current >= 0 && static_cast<std::size_t>(current) < accounts.size()) {
        const std::int32_t index = accounts[static_cast<std::size_t>(current)].second->accountIndex();
        if (const auto a = index >= 0 ? m_store.account(index) : std::nullopt) {
            const auto n = a->funds.customerName;  // a copy: the record is packed
            // The name array need not end in a NUL: strnlen stops at the array's size.
            name = fromGbk(std::string_view(n.data(), strnlen(n.data(), n.size())));
        }
        // Before the funds bring the customer's name, the account ID stands in.
        if (name.isEmpty()) name = QString::fromStdString(accounts[static_cast<std::size_t>(current)].first);
    }
    // The text is set only when it changes; an empty name hides the button.
    if (m_accountName->text() != name) m_accountName->setText(name);
    m_accountName->setVisible(!name.isEmpty());
}

void TradeWindow::nextAccount() {
    // The index wraps: with 3 accounts, index 2 goes to 0. The combo's change signal then updates
    // the offered account and the name.
    const int n = m_account->count();
    if (n == 0) return;
    m_account->setCurrentIndex((m_account->currentIndex() + 1) % n);
    if (m_lists.tab() != ListKind::Funds) return;
    const auto accounts = loggedIn();
    const int current = m_account->currentIndex();
    if (current < 0 || static_cast<std::size_t>(current) >= accounts.size()) return;
    const std::int32_t index = accounts[static_cast<std::size_t>(current)].second->accountIndex();
    const TradeList& funds = m_lists.list(ListKind::Funds);
    // On the funds tab, the row whose source is the account's store index is selected; an account
    // not yet in the store has none.
    for (std::size_t row = 0; row < funds.rowCount(); ++row)
        if (funds.rowSource(row) == index) {
            m_grid->selectRow(static_cast<int>(row));
            return;
        }
}

void TradeWindow::exitTrading() {
    // All logins end; the account combo and lists are then rebuilt from the now empty set.
    logoutAll();
    updateAccounts();
    refill(true);
}

void TradeWindow::openSettings() {
    // The variety table is read again each time the sheet opens; a read problem is logged and the
    // sheet still opens.
    VarietyTable varieties(m_config.varietyPath());
    if (const auto problem = varieties.load(); !problem.empty())
        m_log.add(problem, MessageLevel::kError, m_loop.wallSeconds());
    TradeSettingsDialog sheet(m_config, varieties, m_prompts, this);
    if (sheet.exec() != QDialog::Accepted) return;
    // The sheet saves the settings itself; only the risk and font follow-ups happen here.
    settingsClosed(sheet.riskChanged(), sheet.fontSizeChanged());
}

void TradeWindow::settingsClosed(bool riskChanged, bool listSizeChanged) {
    if (listSizeChanged) applyListFont();
    if (riskChanged) {
        // The store takes the new risk algorithm; on the funds tab a forced funds query and refill
        // show the new risk degree at once.
        m_store.setRiskSetting(m_config.switches().risk());
        if (m_lists.tab() == ListKind::Funds) {
            m_entry->refresh(QueryKind::Funds, true);
            refill(true);
        }
    }
}

void TradeWindow::applyListFont() {
    // List size 0 is the desktop's font, 1 a larger and 2 a smaller one.
    QFont font = this->font();
    const int size = m_config.switches().listFontSize();
    // A font set in pixels has no point size, so 9 points is the base. With base 9, size 1 gives
    // 11 and size 2 gives 8; size 2 never goes below 6.
    const qreal base = font.pointSizeF() > 0 ? font.pointSizeF() : 9.0;
    if (size == 1) font.setPointSizeF(base + 2);
    if (size == 2) font.setPointSizeF(std::max<qreal>(6.0, base - 1));
    m_grid->setFont(font);
    m_lower->setFont(font);
    refill(true);
}

void TradeWindow::showTab(ListKind tab) {
    // The lists switch first; the tab bar is then moved with its signals blocked so that
    // currentChanged does not call showTab again.
    m_lists.setTab(tab, m_store);
    if (m_tabs->currentIndex() != static_cast<int>(tab)) {
        QSignalBlocker block(m_tabs);
        m_tabs->setCurrentIndex(static_cast<int>(tab));
    }
    m_model->setList(&m_lists.list(tab));
    m_lower->setVisible(tab == ListKind::TwoLists);
    updateButtons();
    refill(true);
}

void TradeWindow::refill(bool forced) {
    if (!m_model) return;  // still building the window
    // fill returns false when there is nothing to redraw, and the models are then left alone.
    if (!m_lists.fill(m_store, forced, m_loop.steadyMs())) return;
    m_model->refilled();
    if (m_lists.tab() == ListKind::TwoLists) m_lowerModel->refilled();
    const auto& cols = m_lists.list(m_lists.tab()).columns();
    // The widths are those of a font whose digits are 6 pixels wide; a wider font widens them alike,
    // so that a price or an instrument ID is not cut.
    const double scale = std::max(1.0, m_grid->fontMetrics().horizontalAdvance(QLatin1Char('0')) / 6.0);
    for (std::size_t c = 0; c < cols.size(); ++c)
        m_grid->setColumnWidth(static_cast<int>(c), static_cast<int>(cols[c].width * scale + 0.5));
}

void TradeWindow::hideColumn(int column) {
    // The header gives -1 outside any column; that hides nothing.
    if (column < 0) return;
    m_lists.hideColumn(m_lists.tab(), static_cast<std::size_t>(column));
    refill(true);
}

void TradeWindow::showAllColumns() {
    m_lists.showAllColumns(m_lists.tab());
    refill(true);
}

std::optional<OrderRecord> TradeWindow::selectedOrder() {
    // Only the order tabs have a selection to cancel: the lower grid on the two-list tab,
    // otherwise the main grid. The first selected row counts, checked against the orders list's
    // size.
    if (m_lists.tab() != ListKind::Orders && m_lists.tab() != ListKind::TwoLists) return std::nullopt;
    QTableView* view = m_lists.tab() == ListKind::TwoLists ? m_lower : m_grid;
    const auto rows = view->selectionModel() ? view->selectionModel()->selectedRows() : QModelIndexList{};
    if (rows.isEmpty()) return std::nullopt;
    const auto row = static_cast<std::size_t>(rows.front().row());
    const OrdersList& list = m_lists.orders();
    if (row >= list.rowCount()) return std::nullopt;
    return list.record(row);
}

int TradeWindow::cancelSelectedBatch() {
    const auto o = selectedOrder();
    // Batch number 0 means the order has no batch, so nothing is cancelled.
    if (!o || o->batchNumber == 0) return 0;
    const int n = m_entry->cancelMany(0, o->batchNumber);
    refill(true);
    return n;
}

int TradeWindow::cancelSelectedGroup() {
    const auto o = selectedOrder();
    if (!o) return 0;
    std::uint16_t hint = o->id.accountHint;
    // The order's account is found from its hint and account number; group number 0 means it is in
    // no group.
    const auto account = m_store.account(m_store.findAccountByRef(hint, o->id.accountNumber));
    if (!account || account->groupNumber == 0) return 0;
    const int n = m_entry->cancelMany(account->groupNumber, 0);
    refill(true);
    return n;
}

void TradeWindow::onNotice() {
    // Runs on the loop's thread, posted by the store's notifier; a hidden group ticket is not
    // told.
    refill(false);
    updateAccounts();
    // Funds and positions moved: the tickets' estimates and account rows follow.
    if (m_ticket) m_ticket->estimatesChanged();
    if (m_groupTicket && m_groupTicket->isVisible()) m_groupTicket->estimatesChanged();
    if (m_estimatesChanged) m_estimatesChanged();
}

void TradeWindow::askMarginRate(std::int32_t storeIndex, const MarginRateQuestion& question) {
    // The question goes only to a transport attached to order entry; without one it is dropped.
    if (AccountTransport* t = m_entry->transportOf(storeIndex)) lookupMarginRate(m_store, *t, storeIndex, question);
}

std::vector<std::pair<std::string, AccountTransport*>> TradeWindow::loggedIn() const {
    // Single logins come first in login order, then the logged-in group members; the account combo
    // uses this order.
    std::vector<std::pair<std::string, AccountTransport*>> out;
    for (const auto& a : m_accounts)
        if (a.ready && a.transport) out.emplace_back(a.name, a.transport.get());
    if (m_group)
        for (const auto& m : m_group->members())
            if (m->state == GroupLogin::Member::State::LoggedIn && m->transport) out.emplace_back(m->accountId, m->transport.get());
    return out;
}

void TradeWindow::updateAccounts() {
    const int current = m_account->currentIndex();
    QStringList names;
    for (const auto& a : loggedIn()) names << QString::fromStdString(a.first);
    QStringList now;
    for (int i = 0; i < m_account->count(); ++i) now << m_account->itemText(i);
    // The combo is rebuilt only when the names differ, with signals blocked, and keeps its
    // previous index when it still fits. The offer and name are therefore updated directly below.
    if (now != names) {
        QSignalBlocker block(m_account);
        m_account->clear();
        m_account->addItems(names);
        if (current >= 0 && current < m_account->count()) m_account->setCurrentIndex(current);
    }
    offerCurrentAccount();
    updateAccountName();
}

void TradeWindow::offerCurrentAccount() {
    const auto accounts = loggedIn();
    const int current = m_account->currentIndex();
    std::vector<std::int32_t> offered;
    // Only the current account is offered to the side ticket, and only once it has a store index.
    if (current >= 0 && static_cast<std::size_t>(current) < accounts.size() && accounts[static_cast<std::size_t>(current)].second->accountIndex() >= 0)
        offered.push_back(accounts[static_cast<std::size_t>(current)].second->accountIndex());
    if (offered != m_currentAccount.offered()) {
        m_currentAccount.setOffered(std::move(offered));
        // Estimates are refreshed only when what is offered changed.
        if (m_ticket) m_ticket->estimatesChanged();  // gone while the window closes
    }
    std::vector<std::int32_t> all;
    // Every logged-in account with a store index is offered to the all-accounts set.
    for (const auto& a : accounts)
        if (a.second->accountIndex() >= 0) all.push_back(a.second->accountIndex());
    m_allAccounts.setOffered(std::move(all));
    // The multi-account ticket lists the group's accounts.
    std::vector<std::int32_t> group;
    if (m_group)
        for (const auto& m : m_group->members())
            if (m->state == GroupLogin::Member::State::LoggedIn && m->transport->accountIndex() >= 0)
                group.push_back(m->transport->accountIndex());
    if (group != m_groupAccounts.offered()) {
        m_groupAccounts.setOffered(std::move(group));
        if (m_groupTicket) m_groupTicket->estimatesChanged();
    }
}

void TradeWindow::showError(const std::string& gbkText) { m_dialogs->show(gbkText); }

void TradeWindow::login(TradeLogin request, std::function<void(bool, const std::string&)> done) {
    std::string error;
    // slot is the index this login gets in m_accounts; the callbacks find their account by it.
    const std::size_t slot = m_accounts.size();
    const std::string name = request.accountId;
    // A request without instruments gets them from the hook when one is set.
    if (!request.instruments && m_fillInstruments) m_fillInstruments(request);
    // Accounts logging in at the same time are not in the store yet: each takes its own number.
    if (request.accountNumber <= 0) {
        std::int16_t next = 0;
        for (const auto& a : m_store.accounts()) {
            const std::int16_t n = a.identity.accountNumber;
            if (a.identity.brokerKey == request.brokerKey && a.identity.idText() == request.accountId) request.accountNumber = n;
            next = std::max(next, n);
        }
        for (const auto& a : m_accounts) next = std::max(next, a.number);
        if (request.accountNumber <= 0) request.accountNumber = static_cast<std::int16_t>(next + 1);
    }
    AccountTransportEvents ev;
    std::weak_ptr<bool> alive = m_alive;
    ev.progress = [this, alive](std::string_view text) {
        if (alive.expired()) return;
        m_progress->setText(fromGbk(text));
        m_progress->show();
    };
    ev.loggedIn = [this, alive, slot, done](bool ok, std::string_view reason) {
        if (alive.expired()) return;
        m_progress->hide();
        // On success the account becomes ready and, once it has a store index, is attached to
        // order entry; the combo and a forced funds query follow. A failure shows the reason, and
        // done hears the outcome either way.
        if (slot < m_accounts.size() && ok) {
            m_accounts[slot].ready = true;
            if (AccountTransport* t = m_accounts[slot].transport.get(); t && t->accountIndex() >= 0)
                m_entry->attach(t->accountIndex(), t);
            updateAccounts();
            m_entry->refresh(QueryKind::Funds, true);
        } else if (!ok) {
            m_prompts.message(gbkToUtf8(reason), "交易登录", Prompts::Icon::Warning);
        }
        refill(true);
        if (done) done(ok, gbkToUtf8(reason));
    };
    ev.statement = [this, alive, slot](std::string_view) {
        // The day's statement is confirmed as the login asks; the statement page comes with its part.
        if (!alive.expired() && slot < m_accounts.size() && m_accounts[slot].transport)
            m_accounts[slot].transport->confirmStatement();
    };
    ev.link = [this, alive](bool up, std::string_view reason) {
        if (alive.expired()) return;
        m_entry->logMessage(up ? gbk("交易通讯恢复") : std::string(reason), up ? MessageLevel::kInfo : MessageLevel::kError);
    };
    ev.insertFailed = [this, alive](std::int32_t orderIndex, std::string_view reason) {
        if (!alive.expired()) m_entry->insertFailed(orderIndex, reason);
    };
    ev.message = [this, alive](std::string_view text, int level) {
        if (!alive.expired()) m_entry->logMessage(text, static_cast<std::uint8_t>(level));
    };
    auto transport = m_factory ? m_factory(request, m_store, m_loop, std::move(ev), &error) : nullptr;
    // A factory that gives no transport shows its error, or a default text when the error is
    // empty, and reports failure to done.
    if (!transport) {
        m_prompts.message(error.empty() ? "无法登录" : error, "交易登录", Prompts::Icon::Warning);
        if (done) done(false, error);
        return;
    }
    // The account is stored before start(), so callbacks fired from start find their slot; until
    // its login succeeds it is not ready and the timer ticks it.
    m_accounts.push_back(Account{std::move(transport), name, false, request.brokerKey, request.accountNumber});
    m_progress->setText(QStringLiteral("正在连接…"));
    m_progress->show();
    m_accounts.back().transport->start();
}

bool TradeWindow::openLoginDialog() {
    TradeLoginDialog dialog(m_config, m_home.root(), this);
    if (dialog.exec() != QDialog::Accepted) return false;
    std::string why;
    auto l = dialog.makeLogin(&why);
    if (!l) {
        m_prompts.message(why, "交易登录", Prompts::Icon::Warning);
        return false;
    }
    // The login is remembered as chosen before the attempt, so it is remembered whether or not the
    // login succeeds.
    m_config.rememberLogin(l->brokerKey, fieldText(l->server.name), l->accountId, dialog.rememberMode());
    login(std::move(*l));
    return true;
}

void TradeWindow::logoutAll() {
    // The group goes first; then each single account is detached from order entry before its
    // transport stops.
    logoutGroup();
    for (auto& a : m_accounts) {
        if (a.transport) {
            if (a.transport->accountIndex() >= 0) m_entry->attach(a.transport->accountIndex(), nullptr);
            a.transport->stop();
        }
    }
    m_accounts.clear();
}

bool TradeWindow::cancelSelected() {
    QTableView* view = m_lists.tab() == ListKind::TwoLists ? m_lower : m_grid;
    if (m_lists.tab() != ListKind::Orders && m_lists.tab() != ListKind::TwoLists) return false;
    const auto rows = view->selectionModel() ? view->selectionModel()->selectedRows() : QModelIndexList{};
    if (rows.isEmpty()) return false;
    const auto row = static_cast<std::size_t>(rows.front().row());
    OrdersList& list = m_lists.orders();
    if (row >= list.rowCount()) return false;
    // rowSource gives the order's index in the store, which order entry cancels by.
    const std::int32_t index = list.rowSource(row);
    const OrderRecord& o = list.record(row);
    // The question is asked here only when the cancel-confirm setting is off.
    if (!m_entry->settings().cancelConfirm &&
        !m_prompts.yesNo("撤销委托单?\n\n委托号: " + std::to_string(o.orderNumber) + "  " + std::string(o.id.idText()),
                         "鹭桥撤单确认"))
        return false;
    const auto outcome = m_entry->cancel(index, false);
    refill(true);
    // A cancel held until the open counts as done, as a sent one does.
    return outcome == CancelOutcome::Sent || outcome == CancelOutcome::HeldForOpen;
}

int TradeWindow::cancelAll() {
    // Group 0 and batch 0 select neither a group nor a batch.
    const int n = m_entry->cancelMany(0, 0);
    refill(true);
    return n;
}

bool TradeWindow::showGroupSummary() {
    // The summary is worked out again on each call; with no summary nothing is shown.
    const auto summary = summariseByGroup(m_store, m_lists.env(), m_loop.wallSeconds());
    if (!summary) return false;
    if (!m_summary) {
        // A parentless tool window, made once and deleted in the destructor.
        m_summary = new QTableWidget(nullptr);
        m_summary->setWindowFlag(Qt::Tool);
        m_summary->setObjectName(QStringLiteral("groupSummary"));
        m_summary->setEditTriggers(QAbstractItemView::NoEditTriggers);
        m_summary->setSelectionBehavior(QAbstractItemView::SelectRows);
        m_summary->verticalHeader()->hide();
        m_summary->verticalHeader()->setDefaultSectionSize(20);
    }
    m_summary->setWindowTitle(fromGbk(summary->title));
    const int columns = static_cast<int>(summary->columns.size());
    m_summary->clear();
    m_summary->setColumnCount(columns);
    m_summary->setRowCount(static_cast<int>(summary->rows.size()));
    QStringList titles;
    int width = 4;
    for (int c = 0; c < columns; ++c) {
        const ListColumn& col = summary->columns[static_cast<std::size_t>(c)];
        titles << fromGbk(col.title);
        m_summary->setColumnWidth(c, col.width);
        width += col.width;
    }
    m_summary->setHorizontalHeaderLabels(titles);
    for (std::size_t r = 0; r < summary->rows.size(); ++r) {
        const auto cells = summary->rows[r].cells();
        for (int c = 0; c < columns && static_cast<std::size_t>(c) < cells.size(); ++c) {
            auto* item = new QTableWidgetItem(fromGbk(cellText(cells[static_cast<std::size_t>(c)])));
            const char a = summary->columns[static_cast<std::size_t>(c)].align;
            item->setTextAlignment((a == 'R' ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignVCenter);
            if (const std::uint8_t cls = cellClass(cells[static_cast<std::size_t>(c)])) item->setForeground(classColour(cls));
            m_summary->setItem(static_cast<int>(r), c, item);
        }
    }
    // The width is the column widths plus 4, capped at 1200; the height is 60 plus 20 per row,
    // with at least 3 rows, so 5 rows give 160.
    m_summary->resize(std::min(width, 1200), 60 + 20 * std::max<int>(3, static_cast<int>(summary->rows.size())));
    m_summary->show();
    m_summary->raise();
    return true;
}

bool TradeWindow::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_message && event->type() == QEvent::MouseButtonDblClick) {
        m_prompts.message(gbkToUtf8(m_log.summary(m_loop.wallSeconds())), "交易信息汇总");
        return true;
    }
    if (event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        // Delete on either grid cancels the selected order and is not passed on.
        if ((watched == m_grid || watched == m_lower) && key->key() == Qt::Key_Delete) {
            cancelSelected();
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void TradeWindow::closeEvent(QCloseEvent* event) {
    // The log is saved on close as well; the window itself is kept.
    m_log.save(m_home.root() / "TradeMsg.Log");
    QWidget::closeEvent(event);
}

// --- groups

namespace {

// The group files' key of this installation; nullopt with *error when its value cannot be read.
std::optional<Des::Key> groupKey(const TradeConfig& config, std::string* error) {
    // The key is derived from the installation's value and the built-in gateway key; an unreadable
    // value gives nullopt with the error.
    const auto value = loadInstallationValue(defaultInstallationValueFile(), error);
    if (!value) return std::nullopt;
    return groupFileKey(*value, config.builtIns().gatewayKey);
}

}  // namespace

std::string TradeWindow::importGroup(const std::filesystem::path& textFile) {
    std::error_code ec;
    // A missing or unreadable file gives an error code and the same failure text as an over-large
    // one.
    const auto size = std::filesystem::file_size(textFile, ec);
    // A group text is a few lines per account: anything near a megabyte is not one.
    if (ec || size > (1u << 20)) return gbkToUtf8(groupImportFailedText());
    const auto text = readFile(textFile);
    if (!text) return gbkToUtf8(groupImportFailedText());
    // Each imported account takes the account number the config gives its broker and ID.
    auto imported = parseGroupImport(*text, m_config.servers(),
                                     [this](int brokerKey, std::string_view id) { return m_config.accountNumberFor(brokerKey, id); });
    if (!imported) return gbkToUtf8(groupImportFailedText());
    std::string error;
    const auto key = groupKey(m_config, &error);
    if (!key) return error;
    std::filesystem::create_directories(groupFolder(m_home.root()), ec);
    // The group is written, keyed, into the group folder; an empty return means success, anything
    // else is the message to show.
    if (std::string e = writeGroupFile(groupFolder(m_home.root()), imported->group, imported->accounts, *key); !e.empty())
        return e;
    m_entry->logMessage(groupImportSucceededText(), MessageLevel::kInfo);
    return {};
}

void TradeWindow::importGroupDialog() {
    const QString file = QFileDialog::getOpenFileName(this, QStringLiteral("组导入"), QString::fromStdString(m_home.root().string()),
                                                      QStringLiteral("组帐户信息导入 (*.txt)"));
    if (file.isEmpty()) return;
    const std::string problem = importGroup(file.toStdString());
    m_prompts.message(problem.empty() ? gbkToUtf8(groupImportSucceededText()) : problem, "组导入",
                      problem.empty() ? Prompts::Icon::Information : Prompts::Icon::Warning);
}

bool TradeWindow::loginGroup(GroupLoginRequest request) {
    // Only one group logs in at a time; every refusal wipes the password first.
    if (m_group) {
        wipeSecret(request.password);
        m_prompts.message("已有一组帐户登录, 请先组退出", "组登录", Prompts::Icon::Warning);
        return false;
    }
    std::string error;
    const auto key = groupKey(m_config, &error);
    if (!key) {
        wipeSecret(request.password);
        m_prompts.message(error, "组登录", Prompts::Icon::Warning);
        return false;
    }
    std::weak_ptr<bool> alive = m_alive;
    // Each account's transport reports to order entry as a single login's does; once it is in,
    // order entry takes it and its weight goes to the multi-account ticket.
    auto factory = [this, alive](const TradeLogin& l, AccountTransportEvents ev, std::string* why) {
        // holder is filled with the new transport once the factory has made it, so its loggedIn
        // callback can tell which member it belongs to.
        auto holder = std::make_shared<AccountTransport*>(nullptr);
        auto inner = std::move(ev.loggedIn);
        ev.loggedIn = [this, alive, holder, inner](bool ok, std::string_view reason) {
            // The group's own handler runs first; the window then attaches the member to order
            // entry and gives its weight to both account sets.
            if (inner) inner(ok, reason);
            if (alive.expired() || !m_group) return;
            if (ok && *holder && (*holder)->accountIndex() >= 0) {
                const std::int32_t index = (*holder)->accountIndex();
                m_entry->attach(index, *holder);
                for (const auto& m : m_group->members())
                    if (m->transport.get() == *holder) {
                        m_groupAccounts.setWeight(index, m->weight);
                        m_allAccounts.setWeight(index, m->weight);
                    }
                m_entry->refresh(QueryKind::Funds, true, index);
            }
            updateAccounts();
            refill(true);
        };
        ev.link = [this, alive](bool up, std::string_view reason) {
            if (!alive.expired())
                m_entry->logMessage(up ? gbk("交易通讯恢复") : std::string(reason), up ? MessageLevel::kInfo : MessageLevel::kError);
        };
        ev.insertFailed = [this, alive](std::int32_t orderIndex, std::string_view reason) {
            if (!alive.expired()) m_entry->insertFailed(orderIndex, reason);
        };
        ev.message = [this, alive](std::string_view text, int level) {
            if (!alive.expired()) m_entry->logMessage(text, static_cast<std::uint8_t>(level));
        };
        TradeLogin login = l;
        if (!login.instruments && m_fillInstruments) m_fillInstruments(login);
        auto transport = m_factory ? m_factory(login, m_store, m_loop, std::move(ev), why) : nullptr;
        // The copy made for this login has its password wiped after the factory has used it.
        wipeSecret(login.password);
        *holder = transport.get();
        return transport;
    };
    m_group = std::make_unique<GroupLogin>(m_config, m_store, m_home.root(), *key, factory);
    // The store keeps an account logged out before: only the live logins of this window count.
    m_group->isLoggedIn = [this](int brokerKey, std::string_view id) {
        for (const auto& a : m_accounts)
            if (a.transport && a.name == id && a.brokerKey == brokerKey) return true;
        return false;
    };
    m_group->onProgress = [this, alive](std::string_view line) {
        if (alive.expired()) return;
        m_progress->setText(fromGbk(line));
        m_progress->show();
        m_entry->logMessage(line, MessageLevel::kInfo);
    };
    m_group->onComplete = [this, alive](std::string_view line) {
        if (alive.expired()) return;
        m_progress->setText(fromGbk(line));
        m_entry->logMessage(line, MessageLevel::kInfo);
    };
    // A refusal drops the group at once, so a later group login can start; the refusal and the
    // group's reason are shown together.
    if (std::string refused = m_group->start(std::move(request)); !refused.empty()) {
        const std::string why = m_group->reason();
        m_group.reset();
        m_progress->hide();
        m_prompts.message(gbkToUtf8(refused) + "\n" + gbkToUtf8(why), "组登录", Prompts::Icon::Warning);
        return false;
    }
    return true;
}

bool TradeWindow::openGroupLoginDialog() {
    QDialog dialog(this);
    dialog.setWindowTitle(QStringLiteral("组登录"));
    auto* form = new QFormLayout(&dialog);
    auto* group = new QSpinBox(&dialog);
    // Group numbers run from 1 to kMaxGroupNumber, and the server index is the position in the
    // config's full server list.
    group->setRange(1, kMaxGroupNumber);
    auto* server = new QComboBox(&dialog);
    for (const auto& sv : m_config.servers()) server->addItem(fromGbk(fieldText(sv.name)));
    auto* account = new QLineEdit(&dialog);
    auto* password = new QLineEdit(&dialog);
    password->setEchoMode(QLineEdit::Password);
    form->addRow(QStringLiteral("组号"), group);
    form->addRow(QStringLiteral("服务器"), server);
    form->addRow(QStringLiteral("首帐号"), account);
    form->addRow(QStringLiteral("密码"), password);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &dialog);
    form->addRow(buttons);
    connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    if (dialog.exec() != QDialog::Accepted) return false;
    GroupLoginRequest request;
    request.group = group->value();
    request.serverIndex = server->currentIndex();
    request.accountId = account->text().trimmed().toStdString();
    request.password = password->text().toStdString();
    // The password field is cleared once its text is copied into the request.
    password->clear();
    return loginGroup(std::move(request));
}

void TradeWindow::logoutGroup() {
    if (!m_group) return;
    // Members are detached from order entry before the group logs them out and is dropped.
    for (const auto& m : m_group->members())
        if (m->transport && m->transport->accountIndex() >= 0) m_entry->attach(m->transport->accountIndex(), nullptr);
    m_group->logout();
    m_group.reset();
    m_entry->logMessage(gbk("组退出"), MessageLevel::kInfo);
    updateAccounts();
    if (m_groupTicket) m_groupTicket->hide();
}

void TradeWindow::openGroupTicket(const std::string& code, std::uint8_t side) {
    // The multi-account ticket needs a complete group login.
    if (!m_group || !m_group->complete()) {
        m_prompts.message("请先组登录", "鹭桥多帐户下单", Prompts::Icon::Warning);
        return;
    }
    if (!m_groupTicket) {
        TicketSettings settings = TicketSettings::from(m_config);
        settings.switches.bytes[TradeSwitches::MultiAccount] = 1;
        // Made once as a parentless tool window that trades the group's accounts; it is deleted in
        // the destructor.
        m_groupTicket = new OrderTicketPanel(*m_ticketMarket, m_groupAccounts, *m_ticketSink, settings, m_groupTicketMemory, nullptr);
        m_groupTicket->setWindowFlag(Qt::Tool);
        m_groupTicket->resize(560, 24 * 24);
    }
    // The group accounts are offered again before the ticket opens.
    offerCurrentAccount();
    TicketOpen request;
    request.contractText = code;
    request.side = side;
    m_groupTicket->open(request);
}

// --- the login dialog

TradeLoginDialog::TradeLoginDialog(TradeConfig& config, const std::filesystem::path& home, QWidget* parent)
    : QDialog(parent), m_config(config), m_home(home) {
    setWindowTitle(QStringLiteral("交易登录"));
    auto* form = new QFormLayout(this);
    m_broker = new QComboBox(this);
    for (const auto& b : m_config.brokers()) m_broker->addItem(fromGbk(b.name));
    // The remembered broker index is clamped: 5 with 3 brokers gives 2; with no broker the combo
    // stays empty and makeLogin refuses.
    m_broker->setCurrentIndex(std::clamp(m_config.system().curBroker, 0, std::max(0, m_broker->count() - 1)));
    m_server = new QComboBox(this);
    m_accountEdit = new QLineEdit(this);
    m_password = new QLineEdit(this);
    m_password->setEchoMode(QLineEdit::Password);
    m_remember = new QComboBox(this);
    m_remember->addItems({QStringLiteral("全记住"), QStringLiteral("记一个"), QStringLiteral("不记住")});
    form->addRow(QStringLiteral("经纪公司"), m_broker);
    form->addRow(QStringLiteral("服务器"), m_server);
    form->addRow(QStringLiteral("帐号"), m_accountEdit);
    form->addRow(QStringLiteral("密码"), m_password);
    form->addRow(QStringLiteral("记住帐号"), m_remember);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    form->addRow(buttons);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    // The servers follow the broker; the account field starts with the ID remembered for that
    // broker.
    connect(m_broker, &QComboBox::currentIndexChanged, this, [this] { fillServers(); });
    fillServers();
    if (m_broker->currentIndex() >= 0)
        m_accountEdit->setText(QString::fromStdString(m_config.selectedAccount(m_broker->currentIndex())));
    (m_accountEdit->text().isEmpty() ? static_cast<QWidget*>(m_accountEdit) : m_password)->setFocus();
}

void TradeLoginDialog::fillServers() {
    // Only servers whose type equals the broker index are listed; each item keeps its index in the
    // config's server list for makeLogin, and the remembered server is preselected.
    m_server->clear();
    const int broker = m_broker->currentIndex();
    const std::string selected = broker >= 0 ? m_config.selectedServer(broker) : std::string();
    for (std::size_t i = 0; i < m_config.servers().size(); ++i) {
        const auto& s = m_config.servers()[i];
        if (s.type != broker) continue;
        m_server->addItem(fromGbk(fieldText(s.name)), static_cast<int>(i));
        if (fieldText(s.name) == selected) m_server->setCurrentIndex(m_server->count() - 1);
    }
}

RememberMode TradeLoginDialog::rememberMode() const {
    // The remember items follow RememberMode's order; the index is clamped into 0..2.
    return static_cast<RememberMode>(std::clamp(m_remember->currentIndex(), 0, 2));
}

std::optional<TradeLogin> TradeLoginDialog::makeLogin(std::string* why) const {
    const int broker = m_broker->currentIndex();
    if (broker < 0 || static_cast<std::size_t>(broker) >= m_config.brokers().size()) {
        *why = "请选择经纪公司";
        return std::nullopt;
    }
    if (m_server->currentIndex() < 0) {
        *why = "请选择服务器";
        return std::nullopt;
    }
    const std::string account = m_accountEdit->text().trimmed().toStdString();
    // An account ID must be 1 to 17 characters after trimming.
    if (account.empty() || account.size() > 17) {
        *why = "请输入帐号";
        return std::nullopt;
    }
    if (m_password->text().isEmpty()) {
        *why = "请输入密码";
        return std::nullopt;
    }
    const auto& b = m_config.brokers()[static_cast<std::size_t>(broker)];
    const auto& s = m_config.servers()[static_cast<std::size_t>(m_server->currentData().toInt())];
    TradeLogin l;
    l.transport = b.entry.isCtp() ? Transport::Ctp : Transport::Gateway;
    l.brokerKey = broker;
    l.brokerName = b.name;
    l.broker = b.entry;
    l.server = s;
    // A CTP login takes the front addresses stored under the server's name; a gateway login takes
    // the server's one address as "address:port".
    if (l.transport == Transport::Ctp)
        l.addresses = m_config.frontAddresses(fieldText(s.name));
    else
        l.addresses.push_back(std::string(fieldText(s.address)) + ":" + std::to_string(s.port));
    l.accountId = account;
    l.password = m_password->text().toStdString();
    l.builtIns = m_config.builtIns();
    l.home = m_home;
    return l;
}

}  // namespace lq
