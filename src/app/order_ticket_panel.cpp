/*
 * Draws and drives an order-entry ticket for a futures contract on top of OrderTicketModel, which
 * holds the field state and the entry rules. FrameTicketMarket adapts the market frame for the
 * model: it resolves a contract by exchange id, builds its price format and variety, supplies its
 * futures quote and puts it on the frame's care list. The panel turns key presses into TicketKey
 * calls and acts on the returned TicketReply by hiding, reopening, showing a refusal or opening a
 * hidden code editor. It repaints from the model's state after each step. One constructor makes a
 * standalone tool window bound to a frame, and the other embeds the ticket over a caller's market;
 * the embedded one reopens on the same contract where the standalone one hides.
 */
#include "app/order_ticket_panel.h"

#include <QCloseEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPainter>

#include "app/qt_text.h"
#include "core/quote_records.h"
#include "platform/gbk.h"
#include "quotelink/market_frame.h"
#include "trading/variety_table.h"

namespace lq {

namespace {

using F = TicketField;

// This is the layout grid. Each row is 24 high, labels take the first 96 pixels and fields the
// next 150. The quote column starts at 280, clear of both (96 + 150 = 246).
constexpr int kRowHeight = 24;
constexpr int kLabelWidth = 96;
constexpr int kFieldWidth = 150;
constexpr int kQuoteLeft = 280;

}  // namespace

// --- the frame's market

std::optional<TicketContract> FrameTicketMarket::contract(std::string_view codeText) const {
    const MarketData& md = m_frame.market();
    // Only contracts found by exchange id resolve. Unknown text gives no contract.
    auto ref = md.findByExchangeId(codeText);
    if (!ref) return std::nullopt;
    const auto format = md.priceFormat(ref->key);
    TicketContract c;
    c.instrument = *ref;
    std::string_view id = md.exchangeId(ref->index);
    c.instrumentId = std::string(id.substr(0, id.find('\0')));
    // The id is cut at its first NUL. Without a price format, the divisor is 1 and the decimals
    // are 0.
    c.divisor = format ? format->divisor : 1;
    c.decimals = static_cast<std::uint8_t>(format ? format->decimals : 0);
    // Without the trade window's variety file the entry is made from the instrument table.
    if (auto v = VarietyTable{}.lookup(md.futures(), ref->index)) c.variety = *v;
    // Lots default to at least 1, whether or not the variety table had an entry.
    if (c.variety.defaultLots < 1) c.variety.defaultLots = 1;
    return c;
}

std::optional<TicketQuote> FrameTicketMarket::quote(const InstrumentRef& instrument) const {
    // Only futures quotes are offered. An instrument without a futures quote record gives none.
    const QhQuoteRec* q = m_frame.market().futuresQuote(instrument.key);
    if (q == nullptr) return std::nullopt;
    return TicketQuote::fromQh(*q);
}

void FrameTicketMarket::care(const InstrumentRef& instrument) { m_frame.careList().add(instrument.key); }

// --- the panel

OrderTicketPanel::OrderTicketPanel(MarketFrame& frame, TicketAccounts& accounts, TicketOrderSink& sink,
                                   TicketSettings settings, TicketMemory& memory, QWidget* parent)
    : QWidget(parent, Qt::Tool), m_frame(&frame), m_ownMarket(std::make_unique<FrameTicketMarket>(frame)),
      m_market(m_ownMarket.get()),
      m_model(std::make_unique<OrderTicketModel>(*m_market, accounts, sink, settings, memory)) {
    // The standalone panel is a Qt::Tool window sized for 24 rows. It owns its FrameTicketMarket
    // and keeps m_frame so that openFor can read exchange ids.
    setFocusPolicy(Qt::StrongFocus);
    setObjectName(QStringLiteral("orderTicket"));
    resize(520, 24 * kRowHeight);
    // The code editor is a hidden child line edit, shown only on a CodeInput reply. Enter in it
    // commits the code, and Esc, handled in keyPressEvent, abandons it.
    m_codeInput = new QLineEdit(this);
    m_codeInput->hide();
    connect(m_codeInput, &QLineEdit::returnPressed, this, [this] { finishCodeInput(true); });
}

OrderTicketPanel::OrderTicketPanel(TicketMarket& market, TicketAccounts& accounts, TicketOrderSink& sink,
                                   TicketSettings settings, TicketMemory& memory, QWidget* parent)
    : QWidget(parent), m_market(&market), m_embedded(true),
      m_model(std::make_unique<OrderTicketModel>(*m_market, accounts, sink, settings, memory)) {
    // The embedded form has no frame, so openFor always returns false for it and callers open it
    // through open(). It is a plain child widget with a minimum of 16 rows.
    setFocusPolicy(Qt::StrongFocus);
    setObjectName(QStringLiteral("orderTicket"));
    setMinimumSize(520, 16 * kRowHeight);
    m_codeInput = new QLineEdit(this);
    m_codeInput->hide();
    connect(m_codeInput, &QLineEdit::returnPressed, this, [this] { finishCodeInput(true); });
}

OrderTicketPanel::~OrderTicketPanel() = default;

bool OrderTicketPanel::openFor(const InstrumentRef& instrument, std::uint8_t side) {
    // The exchange id is read from the instrument's index and cut at NUL. When there is no frame
    // or no id, the method returns false and the panel is not shown.
    if (m_frame == nullptr) return false;
    std::string_view id = m_frame->market().exchangeId(instrument.index);
    id = id.substr(0, id.find('\0'));
    if (id.empty()) return false;
    TicketOpen req;
    req.contractText = std::string(id);
    req.side = side;
    open(req);
    return true;
}

void OrderTicketPanel::open(const TicketOpen& request) {
    // Each open clears the message line and remembers the request for reopen. The window title is
    // taken from the model after the model has opened.
    m_message.clear();
    m_lastOpen = request;
    m_model->open(request);
    setWindowTitle(fromGbk(m_model->title()));
    show();
    // A standalone window is raised and activated, while an embedded one only takes focus.
    if (!m_embedded) {
        raise();
        activateWindow();
    }
    setFocus();
    update();
}

void OrderTicketPanel::reopen() {
    // The embedded ticket stays on its contract and side for the next order.
    TicketOpen again = m_lastOpen;
    // The model's current contract and side take precedence over the last request, so a contract
    // changed through the code editor is kept.
    if (!m_model->state().instrumentId.empty()) again.contractText = m_model->state().instrumentId;
    again.side = m_model->state().side;
    // open clears the message, so it is saved and put back. Text set before the reopen stays
    // visible on the fresh ticket.
    const QString kept = m_message;
    open(again);
    m_message = kept;
}

void OrderTicketPanel::quotesChanged() {
    // Hidden panels skip quote updates entirely.
    if (!isVisible()) return;
    m_model->quoteUpdate();
    update();
}

void OrderTicketPanel::estimatesChanged() {
    m_model->estimatesRefreshed();
    update();
}

void OrderTicketPanel::closeEvent(QCloseEvent* event) {
    // The model is told of the close before the window accepts it.
    m_model->close();
    event->accept();
}

void OrderTicketPanel::handle(const TicketReply& reply) {
    switch (reply.kind) {
    // Hide, or a Sent after which the model is no longer visible, hides a standalone window but
    // reopens an embedded one. A send that leaves the model visible only clears the message.
    case TicketReply::Kind::Hide:
        if (m_embedded) reopen();
        else hide();
        break;
    case TicketReply::Kind::Sent:
        m_message.clear();
        if (!m_model->visible()) {
            if (m_embedded) reopen();
            else hide();
        }
        break;
    case TicketReply::Kind::Refused: m_message = fromGbk(reply.text); break;
    case TicketReply::Kind::CodeInput:
        m_codeInput->setText(fromGbk(reply.text));
        // The editor is placed over the field column of the second row and given focus. Keys then
        // go to it until Enter or Esc.
        m_codeInput->setGeometry(kLabelWidth, kRowHeight, kFieldWidth, kRowHeight);
        m_codeInput->show();
        m_codeInput->setFocus();
        break;
    case TicketReply::Kind::None: break;
    }
    // Every reply, including None, ends in a repaint.
    update();
}

void OrderTicketPanel::finishCodeInput(bool accept) {
    // Whitespace is trimmed. An empty code, or an abandoned edit, leaves the contract alone.
    const QString code = m_codeInput->text().trimmed();
    m_codeInput->hide();
    setFocus();
    if (accept && !code.isEmpty()) {
        // The code goes to the model as GBK. Any problem it returns becomes the message, and an
        // empty problem clears the message.
        const std::string problem = m_model->changeContract(utf8ToGbk(code.toStdString()));
        m_message = fromGbk(problem);
    }
    update();
}

void OrderTicketPanel::keyPressEvent(QKeyEvent* e) {
    // Keys that reach the panel while the editor is shown are dropped, except Esc, which abandons
    // the edit.
    if (m_codeInput->isVisible()) {
        if (e->key() == Qt::Key_Escape) finishCodeInput(false);
        return;
    }
    TicketReply reply;
    switch (e->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter: reply = m_model->key(TicketKey::Enter); break;
    case Qt::Key_Up: reply = m_model->key(TicketKey::Up); break;
    case Qt::Key_Down:
    // Tab moves down and Backtab moves up, the same as the arrow keys.
    case Qt::Key_Tab: reply = m_model->key(TicketKey::Down); break;
    case Qt::Key_Backtab: reply = m_model->key(TicketKey::Up); break;
    case Qt::Key_Left: reply = m_model->key(TicketKey::Left); break;
    case Qt::Key_Right: reply = m_model->key(TicketKey::Right); break;
    case Qt::Key_Escape: reply = m_model->key(TicketKey::Escape); break;
    case Qt::Key_Backspace: reply = m_model->key(TicketKey::Backspace); break;
    case Qt::Key_Space: reply = m_model->key(TicketKey::Space); break;
    default: {
        const QString t = e->text();
        // Only a single printable ASCII character (0x21–0x7E, which excludes space because space
        // has its own key) goes to the model. Anything else gets QWidget's default handling.
        if (t.size() != 1 || t[0].unicode() < 0x21 || t[0].unicode() > 0x7E) {
            QWidget::keyPressEvent(e);
            return;
        }
        reply = m_model->key(TicketKey::Char, static_cast<char>(t[0].unicode()));
    }
    }
    handle(reply);
}

QString OrderTicketPanel::fieldLabel(F f) const {
    switch (f) {
    case F::Account: return QStringLiteral("帐户");
    case F::Customer: return QStringLiteral("客户");
    case F::Method: return QStringLiteral("方式");
    case F::Contract: return QStringLiteral("合约");
    case F::Side: return QStringLiteral("买卖");
    case F::Offset: return QStringLiteral("开平");
    case F::Hedge: return QStringLiteral("保值");
    case F::Price: return QStringLiteral("价格");
    case F::Lots: return QStringLiteral("手数");
    case F::OrderType: return QStringLiteral("指令");
    case F::LinkMode: return QStringLiteral("联动");
    case F::TriggerBox: return QStringLiteral("触发");
    case F::Condition: return QStringLiteral("最新价");
    case F::TriggerPrice: return QStringLiteral("触发价");
    case F::StopLossBox: return QStringLiteral("止损");
    case F::StopLossPrice: return QStringLiteral("止损价");
    case F::TakeProfitBox: return QStringLiteral("止盈");
    case F::TakeProfitPrice: return QStringLiteral("止盈价");
    case F::TrailingBox: return QStringLiteral("追踪止损");
    case F::TrailingDistance: return QStringLiteral("止损价差");
    // The send button's caption comes from the model, so its text can change with the state.
    case F::Send: return fromGbk(m_model->sendCaption());
    case F::Reverse: return QStringLiteral("反手");
    case F::PreSet: return QStringLiteral("预埋");
    case F::Cancel: return QStringLiteral("取消");
    }
    return {};
}

// Values for check-box, choice and button fields are built here from the state. The remaining
// fields show the model's edit text.
QString OrderTicketPanel::fieldValue(F f) const {
    const TicketState& s = m_model->state();
    auto box = [](bool on) { return on ? QStringLiteral("[√]") : QStringLiteral("[ ]"); };
    switch (f) {
    case F::Account: {
        const auto& lines = m_model->accountLines();
        return lines.empty() ? QString() : fromGbk(lines[static_cast<std::size_t>(s.account) % lines.size()]);
    }
    case F::Method: return fromGbk(groupSizingText(m_model->method()));
    case F::Side: return s.sell() ? QStringLiteral("卖") : QStringLiteral("买");
    case F::Offset:
        return s.offset == TicketOffset::Open    ? QStringLiteral("开仓")
               : s.offset == TicketOffset::Close ? QStringLiteral("平仓")
                                                 : QStringLiteral("平今仓");
    // The box is checked when speculation is 0.
    case F::Hedge: return box(s.speculation == 0);
    case F::OrderType: return s.orderType == 1 ? QStringLiteral("FAK") : s.orderType == 2 ? QStringLiteral("FOK") : QStringLiteral("普通");
    case F::LinkMode: return fromGbk(OrderTicketModel::linkModeText(s.linkMode));
    case F::TriggerBox: return box(s.exitFlags & ExitFlag::kTrigger);
    case F::Condition: return s.triggerCondition ? QStringLiteral(">=") : QStringLiteral("<=");
    case F::StopLossBox: return box(s.exitFlags & ExitFlag::kStopLoss);
    case F::TakeProfitBox: return box(s.exitFlags & ExitFlag::kTakeProfit);
    case F::TrailingBox: return box(s.exitFlags & ExitFlag::kTrailing);
    case F::Send:
    case F::Reverse:
    case F::PreSet:
    case F::Cancel: return {};
    default: return fromGbk(m_model->edit(f).text);
    }
}

void OrderTicketPanel::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), QColor(236, 236, 236));
    const QColor sideColour = QColor::fromRgb(m_model->sideColour());
    int y = 4;
    // Rows follow the model's focus order from y = 4, one every 24 pixels, so row n starts at 4 +
    // 24n.
    for (F f : m_model->focusOrder()) {
        const QRect row(4, y, kLabelWidth + kFieldWidth, kRowHeight - 2);
        const bool focused = f == m_model->focused();
        if (f == F::Send || f == F::Reverse || f == F::PreSet || f == F::Cancel) {
            const QRect button(kLabelWidth, y, kFieldWidth, kRowHeight - 2);
            // Send and Reverse take the side colour, while the other buttons are light grey. The
            // focused button gets a second, inner frame.
            p.fillRect(button, (f == F::Send || f == F::Reverse) ? sideColour : QColor(220, 220, 220));
            p.setPen(focused ? Qt::black : Qt::darkGray);
            p.drawRect(button.adjusted(0, 0, -1, -1));
            if (focused) p.drawRect(button.adjusted(2, 2, -3, -3));
            p.drawText(button, Qt::AlignCenter, fieldLabel(f));
        } else {
            p.setPen(Qt::black);
            p.drawText(QRect(row.left(), y, kLabelWidth - 8, kRowHeight - 2), Qt::AlignRight | Qt::AlignVCenter, fieldLabel(f));
            const QRect field(kLabelWidth, y, kFieldWidth, kRowHeight - 2);
            p.fillRect(field, Qt::white);
            p.setPen(focused ? QColor(0, 90, 200) : Qt::gray);
            p.drawRect(field.adjusted(0, 0, -1, -1));
            const TicketEdit& e = m_model->edit(f);
            const QString value = fieldValue(f);
            // The highlight is measured by the font's advance of the text before selStart and
            // before selEnd. With selStart 2 and selEnd 4 on "3456", the width of "56" is shaded.
            if (focused && e.selEnd > e.selStart && !e.text.empty()) {
                // The selected tail of a price (or the whole lots) is what typing replaces.
                const QFontMetrics fm(font());
                const int x0 = field.left() + 4 + fm.horizontalAdvance(value.left(static_cast<int>(e.selStart)));
                const int x1 = field.left() + 4 + fm.horizontalAdvance(value.left(static_cast<int>(e.selEnd)));
                p.fillRect(QRect(x0, field.top() + 3, x1 - x0, field.height() - 6), QColor(160, 200, 255));
            }
            p.setPen(Qt::black);
            p.drawText(field.adjusted(4, 0, -4, 0), Qt::AlignLeft | Qt::AlignVCenter, value);
        }
        y += kRowHeight;
    }
    // Quotes and estimates beside the fields.
    if (m_model->quotesVisible()) {
        const auto& q = m_model->quoteLabels();
        const std::pair<QString, QString> lines[] = {
            {QStringLiteral("卖"), fromGbk(q.ask) + QStringLiteral("  ") + fromGbk(q.askVolume)},
            {QStringLiteral("买"), fromGbk(q.bid) + QStringLiteral("  ") + fromGbk(q.bidVolume)},
            {QStringLiteral("涨停"), fromGbk(q.upperLimit)},
            {QStringLiteral("跌停"), fromGbk(q.lowerLimit)},
        };
        int qy = 4;
        for (const auto& [label, value] : lines) {
            p.setPen(Qt::black);
            p.drawText(QRect(kQuoteLeft, qy, 40, kRowHeight), Qt::AlignVCenter, label);
            // The ask line is green and the other three are red, chosen by comparing the line's
            // label.
            p.setPen(label == QStringLiteral("卖") ? QColor(0, 128, 0) : QColor(200, 0, 0));
            p.drawText(QRect(kQuoteLeft + 44, qy, 180, kRowHeight), Qt::AlignVCenter, value);
            qy += kRowHeight;
        }
        p.setPen(Qt::black);
        p.drawText(QRect(kQuoteLeft, qy, 220, kRowHeight), Qt::AlignVCenter, fromGbk(m_model->openableLabel()));
        p.drawText(QRect(kQuoteLeft, qy + kRowHeight, 220, kRowHeight), Qt::AlignVCenter, fromGbk(m_model->closableLabel()));
    }
    if (m_model->multiAccount()) {
        // The account table starts at y = 192, below the quote block, with one line per account
        // after its header. A negative openable count prints blank.
        int ry = 8 * kRowHeight;
        p.setPen(Qt::black);
        p.drawText(QRect(kQuoteLeft, ry, 230, kRowHeight), Qt::AlignVCenter, QStringLiteral("帐号      可平   可开   下单手数"));
        for (const TicketAccountRow& r : m_model->accountRows()) {
            ry += kRowHeight;
            p.drawText(QRect(kQuoteLeft, ry, 230, kRowHeight), Qt::AlignVCenter,
                       QString::fromStdString(r.accountId) + QStringLiteral("   ") + QString::number(r.closable) +
                           QStringLiteral("   ") + (r.openable < 0 ? QString() : QString::number(r.openable)) +
                           QStringLiteral("   ") + QString::number(r.lots));
        }
    }
    // The hint line, then the last message.
    const int bottom = height() - 2 * kRowHeight;
    // The last two rows of the panel's current height hold the hint in blue and then, only when
    // there is one, the message in red.
    p.setPen(QColor(0, 0, 160));
    p.drawText(QRect(4, bottom, width() - 8, kRowHeight), Qt::AlignVCenter, fromGbk(m_model->hint()));
    if (!m_message.isEmpty()) {
        p.setPen(QColor(200, 0, 0));
        p.drawText(QRect(4, bottom + kRowHeight, width() - 8, kRowHeight), Qt::AlignVCenter, m_message);
    }
}

}  // namespace lq
