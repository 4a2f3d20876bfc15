/*
 * K-line chart widget. openChart builds the indicator factory, chart model and real-time inputs
 * for an instrument, then asks for history through m_chart. Complete replies reach onQuoteMessage
 * and either replace the bars or patch them. Live quotes patch the last bars through
 * quotesChanged. Menu commands, keys and mouse input change the model, and afterChange may then
 * ask for more bars before repainting. The view registers with the frame on construction and
 * unregisters, closing history and writing layout changes, on destruction.
 */
#include "app/kline_chart_view.h"

#include <QActionGroup>
#include <QCoreApplication>
#include <QKeyEvent>
#include <QMenu>
#include <QMenuBar>
#include <QPainter>
#include <QWheelEvent>
#include <algorithm>

#include "app/code_lookup_popup.h"
#include "app/formula_manager_dialog.h"
#include "app/formula_session.h"
#include "app/period_flex_dialog.h"
#include "app/main_window.h"
#include "app/qt_canvas.h"
#include "analysis/cursor_panel.h"
#include "analysis/line_drawing.h"
#include "analysis/stored_layouts.h"
#include "history/history_services.h"
#include "history/period.h"
#include "platform/chinatime.h"
#include "platform/gbk.h"
#include "platform/profile.h"
#include "quotes/column_value.h"
#include "quotes/table_requests.h"

namespace lq {

namespace {

// Width of the side panel that layoutChart keeps beside the panes.
constexpr int kPanelWidth = 150;

// The first bar where two series differ; the end of the shorter when one continues the other.
int firstDifference(const std::vector<KLineRec>& before, const std::vector<KLineRec>& after) {
    const std::size_t n = std::min(before.size(), after.size());
    for (std::size_t i = 0; i < n; ++i)
        if (before[i].time != after[i].time || !before[i].sameValues(after[i])) return static_cast<int>(i);
    // The series agree up to the shorter length. With 5 old bars and 6 new ones whose first 5
    // match, the result is 5.
    return static_cast<int>(n);
}

struct PeriodItem {
    int code;
    const char* title;
};

// The fixed periods, in menu order. periodTitle also looks up titles here.
constexpr PeriodItem kPeriods[] = {
    {period::kMin1, "1分钟"},   {period::kMin3, "3分钟"},   {period::kMin5, "5分钟"}, {period::kMin15, "15分钟"},
    {period::kMin30, "30分钟"}, {period::kMin60, "60分钟"}, {period::kMin120, "120分钟"}, {period::kDay, "日线"},
    {period::kWeek, "周线"},    {period::kMonth, "月线"},
};

}  // namespace

KLineChartView::KLineChartView(MarketFrame& frame, HistoryServices& history, std::shared_ptr<FormulaSession> formulas,
                               FrameServices& services, QWidget* parent)
    : QWidget(parent),
      m_frame(frame),
      m_history(history),
      m_formulas(std::move(formulas)),
      m_services(services),
      m_scheme(analysis::defaultColourScheme()),
      m_layouts(analysis::LayoutStore::load(services.home)) {
    // Messages from loading the stored layouts go to the log in GBK.
    for (const std::string& note : m_layouts.notes()) services.log.write(utf8ToGbk(note));
    setObjectName(QStringLiteral("klineChart"));
    setFocusPolicy(Qt::StrongFocus);
    setMouseTracking(true);
    setAttribute(Qt::WA_OpaquePaintEvent);
    // The handle tags the requests this view sends and is removed in the destructor.
    m_handle = frame.views().add(*this, 1);
    m_lookup = new CodeLookupPopup(this, frame.market());
    connect(m_lookup, &CodeLookupPopup::picked, this, [this](const InstrumentRef& r) { emit instrumentPicked(r); });
}

KLineChartView::~KLineChartView() {
    // History is closed first so that bar-saving errors are logged before the view unregisters.
    closeHistory();
    for (const std::string& error : m_layouts.writeChanged()) m_services.log.write(utf8ToGbk(error));
    m_frame.views().remove(m_handle);
}

QString KLineChartView::periodTitle(int code, int customMinutes) {
    // For example, 7 custom minutes gives "7分钟". An unknown code gives an empty title.
    if (code == period::kCustomMinutes) return QStringLiteral("%1分钟").arg(customMinutes);
    for (const auto& p : kPeriods)
        if (p.code == code) return QString::fromUtf8(p.title);
    return {};
}

void KLineChartView::installMenus(MainWindow& window) {
    QMenu* analysis = window.menuBar()->addMenu(QStringLiteral("技术分析"));
    analysis->setObjectName(QStringLiteral("analysisMenu"));
    // Each action carries its command id and routes to command().
    const auto add = [this, analysis](const QString& text, int id) {
        QAction* a = analysis->addAction(text);
        a->setData(id);
        connect(a, &QAction::triggered, this, [this, id] { command(id); });
        return a;
    };
    add(QStringLiteral("选择指标 专家指示"), 33082);
    analysis->addSeparator();
    add(QStringLiteral("蜡烛线"), 33078);
    add(QStringLiteral("美国线"), 33079);
    add(QStringLiteral("宝塔线"), 33029);
    analysis->addSeparator();
    m_overlayAction = add(QStringLiteral("指标叠加开关"), 33096);
    m_overlayAction->setCheckable(true);
    add(QStringLiteral("删除叠加指标/指示"), 33095);
    add(QStringLiteral("删除专家指示"), 33094);
    analysis->addSeparator();
    // Ids 33085 and up map to pane counts from 1. command() accepts 33085–33092.
    for (int n = 1; n <= analysis::kMaxPanes; ++n) add(QStringLiteral("%1 幅图   Alt_%1").arg(n), 33084 + n);
    analysis->addSeparator();
    add(QStringLiteral("图表属性存为缺省"), 33098);

    QMenu* periods = window.menuBar()->addMenu(QStringLiteral("分析周期"));
    periods->setObjectName(QStringLiteral("periodMenu"));
    auto* group = new QActionGroup(periods);
    const auto addPeriod = [this, periods, group](const QString& text, int code) {
        QAction* a = periods->addAction(text);
        a->setCheckable(true);
        // This only sets the initial check. aboutToShow resyncs the checks because F8 changes the
        // period without going through the menu.
        a->setChecked(code == m_period);
        a->setData(code);
        group->addAction(a);
        connect(a, &QAction::triggered, this, [this, code] {
            if (code == period::kCustomMinutes) chooseCustomMinutes();
            else setPeriod(code);
        });
    };
    for (const auto& p : kPeriods) addPeriod(QString::fromUtf8(p.title), p.code);
    addPeriod(QStringLiteral("自定义分钟"), period::kCustomMinutes);
    connect(periods, &QMenu::aboutToShow, this, [this, group] {
        for (QAction* a : group->actions()) a->setChecked(a->data().toInt() == m_period);
    });
}

bool KLineChartView::openChart(const InstrumentRef& instrument) {
    const auto found = m_frame.market().find(instrument.key);
    // An unknown instrument leaves the current chart untouched.
    if (!found) return false;
    closeHistory();
    m_instrument = *found;
    m_format = m_frame.market().priceFormat(found->key).value_or(PriceFormat{});

    // The formula store is read once, the first time a chart or the manager needs it.
    const formula::FormulaStore* store = nullptr;
    if (m_formulas && m_formulas->open(m_services.prompts)) store = &m_formulas->store();
    analysis::FormerSetup setup;
    setup.scheme = &m_scheme;
    setup.futures = (m_format.classByte & kBarClassOpenInterest) != 0;
    // Run-time problems of the formulas go to the diagnostic window and log.txt.
    setup.fault = [&diagnostics = m_services.diagnostics](int level, int area, int code, const char* text) {
        diagnostics.report(level, area, code, text ? std::string_view(text) : std::string_view());
    };
    // A colour scheme without room for a formula's line colours: the message, then the program ends
    // (once the chart call that found it has returned to the event loop).
    setup.fatal = [&prompts = m_services.prompts](const std::string& text) {
        prompts.message(text, {}, Prompts::Icon::Error);
        QMetaObject::invokeMethod(qApp, [] { QCoreApplication::exit(1); }, Qt::QueuedConnection);
    };
    // The old model is dropped before the factory it was built with is replaced.
    m_model.reset();
    m_factory = std::make_unique<analysis::IndicatorFactory>(store, setup);
    m_model = std::make_unique<analysis::ChartModel>(analysis::ChartKind::KLine, *m_factory);
    m_model->setClassByte(m_format.classByte);
    m_realTime = std::make_unique<analysis::MarketRealTime>(m_frame.market(), found->key);
    m_model->setMarketInputs(m_realTime.get(), analysis::capitalFigure(m_frame.market(), found->key));
    analysis::applyStoredLayout(*m_model, m_layouts, layoutKey());
    // The user's bar spacing ("Setup" of wyClient.cfg, next to the custom periods); 0 or none: ours.
    const Profile client(m_services.home.file("wyClient.cfg"));
    // The spacing is clamped to 0–100, so 250 becomes 100 and a negative value becomes 0.
    m_model->setBarSpacing(static_cast<float>(std::clamp<long long>(client.getInt("Setup", gbk("图表间隔"), 0), 0, 100)));
    // Overlay mode starts off on the new model.
    if (m_overlayAction) m_overlayAction->setChecked(false);
    relayout();
    startHistory();
    update();
    return true;
}

void KLineChartView::setPeriod(int periodCode) {
    m_period = periodCode;
    // With no chart open the period is only remembered for the next openChart.
    if (!m_instrument || !m_model) return;
    // The new request supersedes any still outstanding (its reply is dropped as stale); the bars
    // on show stay until the new period's arrive, so stepping through periods never blanks it.
    closeHistory();
    startHistory();
    update();
}

void KLineChartView::chooseCustomMinutes() {
    PeriodFlexDialog dialog(m_history.periodFlex().value().minutes, this);
    // Cancel keeps the chart's period as it was.
    if (dialog.exec() != QDialog::Accepted) return;
    // If the new minutes cannot be stored, the period stays as it was.
    if (!m_history.periodFlex().setMinutes(dialog.minutes())) return;
    setPeriod(period::kCustomMinutes);
}

void KLineChartView::startHistory() {
    m_loaded = false;
    // The next complete reply replaces the bars wholesale instead of patching them.
    m_replaceBars = true;
    auto setup = m_history.chartSetup(m_frame.market(), m_instrument->key, m_period);
    // If no setup is available nothing is requested and the chart stays unloaded.
    if (!setup) return;
    // Enough bars for the panes and the indicators' run-in, and a screenful to scroll back.
    setup->count = std::clamp(m_model->barsWanted() * 2, 320, 32767);
    requestBars(*setup);
    requestPushes();
}

void KLineChartView::requestBars(const ChartSetup& setup) {
    EventLoop& loop = m_services.loop;
    m_chart.emplace(setup, &m_history.dataRoots(), &m_services.systemMessages, [&loop] { return loop.wallSeconds(); });
    // Sent with the view's handle, so the replies can be matched to this view.
    m_frame.session().sender().send(m_chart->firstRequest(m_frame.counter()), m_handle);
}

void KLineChartView::closeHistory() {
    if (!m_chart) return;
    // A failure to save the bars is logged but does not stop the close.
    if (const std::string error = m_chart->close(); !error.empty()) m_services.log.write(utf8ToGbk("K线数据保存失败: " + error));
    m_chart.reset();
    m_loaded = false;
}

void KLineChartView::requestPushes() {
    const ReportItem row = ReportItem::of(*m_instrument);
    // Asks for the instrument's single row.
    m_frame.session().sender().send(encodeRowsRequest({&row, 1}, RowRange{0, 1}, m_frame.counter().next(), {}), m_handle);
}

void KLineChartView::refresh() {
    if (!m_chart) return;
    m_frame.session().sender().send(m_chart->nextRequest(m_frame.counter(), true), m_handle);
}

void KLineChartView::reload() {
    if (!m_instrument || !m_model) return;
    closeHistory();
    startHistory();
}

void KLineChartView::onQuoteMessage(const MessageHeader&, ByteView message) {
    if (!m_chart || !m_model) return;
    // Partial replies are absorbed by m_chart until the whole series has arrived.
    if (m_chart->onReply(message) != ReplyOutcome::Complete) return;
    // A zero or negative divisor is treated as a unit of 1.
    const double unit = m_format.divisor > 0 ? m_format.divisor : 1;
    // A replacement is needed when a new series was requested, or on the first load into an empty
    // model. Otherwise only bars from the first difference onward are passed on.
    if (m_replaceBars || (!m_loaded && m_model->barCount() == 0)) {
        m_model->setBars(m_chart->bars(), unit);
        m_replaceBars = false;
    } else {
        m_model->updateBars(m_chart->bars(), firstDifference(m_model->bars(), m_chart->bars()));
    }
    m_loaded = true;
    afterChange();
}

void KLineChartView::quotesChanged() {
    if (!m_loaded || !m_chart || !m_instrument) return;
    const InstrumentKey& key = m_instrument->key;
    LiveQuote q;
    if (const QhQuoteRec* f = m_frame.market().futuresQuote(key)) q = LiveQuote::of(*f);
    else if (const ZqQuoteRec* s = m_frame.market().stockQuote(key)) q = LiveQuote::of(*s);
    else return;
    const int before = static_cast<int>(m_chart->bars().size());
    if (m_chart->onQuote(q) == LiveOutcome::Skipped) return;
    // Updates from the last bar held before the quote. With 300 bars that is index 299, whether
    // the quote changed that bar or appended one. max() covers an empty series.
    m_model->updateBars(m_chart->bars(), std::max(0, before - 1));
    ++m_liveUpdates;
    update();
}

void KLineChartView::command(int id) {
    if (!m_model) return;
    switch (id) {
        case 33082: chooseIndicator(); return;
        case 33078: m_model->setPriceBarStyle(analysis::kBarsCandles); break;
        case 33079: m_model->setPriceBarStyle(analysis::kBarsAmerican); break;
        case 33029: m_model->setPriceBarStyle(analysis::kBarsTower); break;
        case 33096:
            m_model->toggleOverlayMode();
            if (m_overlayAction) m_overlayAction->setChecked(m_model->overlayMode());
            break;
        case 33095: m_model->removeOverlays(); break;
        case 33094: m_model->removeExpertOverlays(); break;
        case 33098: saveLayout(); return;
        default:
            // Ids 33085–33092 set 1–8 panes and need a new layout.
            if (id >= 33085 && id <= 33092) {
                m_model->setPaneCount(id - 33084);
                relayout();
                break;
            }
            // Unknown ids change nothing and do not repaint.
            return;
    }
    afterChange();
}

void KLineChartView::chooseIndicator() {
    if (!m_model || !m_formulas || !m_formulas->open(m_services.prompts)) return;
    ManagerOptions options;
    options.mode = formula::ManagerMode::SelectIndicator;
    FormulaManagerDialog dialog(*m_formulas, m_services.prompts, options, this);
    if (dialog.exec() != QDialog::Accepted || !dialog.selection()) return;
    const int item = dialog.selection()->item;
    // Only store entries can be attached, not the former.cfg specials after them. attachFormula
    // takes the 1-based number.
    if (item < 0 || static_cast<std::size_t>(item) >= m_formulas->store().size()) return;
    const std::string refusal = m_model->attachFormula(item + 1);
    if (!refusal.empty()) m_services.prompts.message(refusal, "鹭桥", Prompts::Icon::Warning);
    afterChange();
}

analysis::LayoutKey KLineChartView::layoutKey() const {
    // Layouts are kept per instrument, class byte and period. The period is narrowed to 8 bits.
    return {*m_instrument, m_format.classByte, static_cast<std::uint8_t>(m_period)};
}

void KLineChartView::saveLayout() {
    analysis::saveLayoutAsDefault(*m_model, m_layouts, layoutKey(), static_cast<std::int32_t>(m_services.loop.wallSeconds()));
}

void KLineChartView::relayout() {
    if (m_model) m_chartFrame = analysis::layoutChart(*m_model, {0, 0, width(), height()}, kPanelWidth);
}

void KLineChartView::afterChange() {
    // More bars than the series holds (zoomed out, or a longer indicator): ask for them.
    if (m_chart && m_loaded && m_model->barsWanted() > m_model->barCount() &&
        m_chart->setup().count < std::min(m_model->barsWanted(), 32767) && !m_chart->usesLocalHistory()) {
        ChartSetup setup = m_chart->setup();
        setup.count = std::min(m_model->barsWanted() * 2, 32767);
        requestBars(setup);
    }
    update();
}

std::string KLineChartView::heading() const {
    if (!m_instrument) return {};
    std::string name = instrumentName(m_frame.market(), ReportItem::of(*m_instrument));
    // Futures are known by their exchange ids ("cu2404"), stocks by their codes.
    std::string_view id = ReportItem::of(*m_instrument).futures() ? m_frame.market().exchangeId(m_instrument->index) : "";
    // The exchange id may be padded with NULs, so it is cut at the first one.
    id = id.substr(0, id.find('\0'));
    const std::string code = gbkToUtf8(id.empty() ? m_instrument->key.codeText() : id);
    // The chart's own custom minutes are used when a chart is open, otherwise the stored value.
    const int custom = m_chart ? m_chart->setup().customMinutes : m_history.periodFlex().value().minutes;
    // The result looks like "name(code) 5分钟", or just the code when there is no name.
    return (name.empty() ? code : name + "(" + code + ")") + " " + periodTitle(m_period, custom).toStdString();
}

std::vector<analysis::PanelRow> KLineChartView::panelRows() const {
    std::vector<analysis::PanelRow> rows;
    if (!m_model) return rows;
    analysis::CursorPanelInput in;
    in.kind = analysis::CursorChartKind::KLine;
    in.classByte = m_format.classByte;
    in.bars = m_model->bars();
    in.priceUnit = m_format.divisor > 0 ? m_format.divisor : 1;
    in.decimals = m_format.decimals;
    in.bar = m_model->cursor();
    // Period codes below kDay are minute periods.
    in.minuteBars = m_period < period::kDay;
    const auto colour = [this](int entry) { return Color::fromBgr(m_scheme[static_cast<std::size_t>(entry)]); };
    for (auto& r : analysis::cursorPanelRows(in))
        rows.push_back({std::move(r.label), std::move(r.value),
                        colour(r.trend > 0 ? analysis::kSchemeRising : r.trend < 0 ? analysis::kSchemeFalling : analysis::kSchemeTitleText)});
    return rows;
}

void KLineChartView::paintTo(QPainter& painter) {
    QtCanvas canvas(painter, &m_texts);
    canvas.fillRect({0, 0, width(), height()}, Color{});
    if (m_model) {
        analysis::ChartPaint paint;
        paint.scheme = &m_scheme;
        paint.heading = heading();
        paint.priceDecimals = m_format.decimals;
        paint.minuteBars = m_period < period::kDay;
        paint.crosshair = m_mouse;
        paint.panel = panelRows();
        analysis::paintChart(canvas, *m_model, m_chartFrame, paint);
    }
    // The placeholder shows only before the first load, while the model has no bars.
    if (!m_loaded && (!m_model || m_model->barCount() == 0)) {
        canvas.setTextColor(Color{192, 192, 192});
        canvas.text({width() / 2, height() / 2}, m_instrument ? "正在读取数据..." : "请在行情表中选择品种", TextAlign::Center);
    }
}

QImage KLineChartView::render() {
    // Paints the same picture as the screen into an image the size of the widget.
    QImage image(size(), QImage::Format_RGB32);
    QPainter painter(&image);
    paintTo(painter);
    return image;
}

void KLineChartView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    paintTo(painter);
}

void KLineChartView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    relayout();
    m_lookup->place();
}

void KLineChartView::keyPressEvent(QKeyEvent* event) {
    // A typed code switches the chart's instrument, whatever is on show.
    if (m_lookup->startFromKey(event)) return;
    if (!m_model) {
        QWidget::keyPressEvent(event);
        return;
    }
    const bool alt = event->modifiers() & Qt::AltModifier;
    const int key = event->key();
    // Alt+1 to Alt+8 become the pane commands 33085–33092.
    if (alt && key >= Qt::Key_1 && key <= Qt::Key_8) {
        command(33085 + (key - Qt::Key_1));
        return;
    }
    // A keyboard move hides the mouse crosshair.
    m_mouse.reset();
    switch (key) {
        case Qt::Key_Left: m_model->moveCursor(-1); break;
        case Qt::Key_Right: m_model->moveCursor(1); break;
        case Qt::Key_Up: m_model->zoomIn(); break;
        case Qt::Key_Down: m_model->zoomOut(); break;
        case Qt::Key_Home: m_model->cursorHome(); break;
        case Qt::Key_End: m_model->cursorEnd(); break;
        case Qt::Key_PageUp: m_model->stepIndicator(false); break;
        case Qt::Key_PageDown: m_model->stepIndicator(true); break;
        // F5, F8 and F12 return early because each starts its own request, repaints itself, or
        // leaves the chart unchanged.
        case Qt::Key_F5: refresh(); return;
        case Qt::Key_F8: setPeriod(analysis::nextPeriodCode(m_period)); return;
        case Qt::Key_F12:
            if (m_instrument) emit openTicket(*m_instrument);
            return;
        default: QWidget::keyPressEvent(event); return;
    }
    afterChange();
}

void KLineChartView::mouseMoveEvent(QMouseEvent* event) {
    if (!m_model) return;
    const QPoint p = event->position().toPoint();
    const int bar = analysis::barAtX(*m_model, m_chartFrame, p.x());
    // Outside every bar or pane the cursor stays where it was.
    if (bar < 0 || analysis::paneAtY(m_chartFrame, p.y()) < 0) return;
    m_mouse = Point{p.x(), p.y()};
    m_model->setCursor(bar);
    update();
}

void KLineChartView::mousePressEvent(QMouseEvent* event) {
    setFocus();
    if (!m_model) return;
    const int pane = analysis::paneAtY(m_chartFrame, event->position().toPoint().y());
    // A click outside the panes only takes the focus.
    if (pane >= 0) m_model->setCurrentPane(pane);
    update();
}

void KLineChartView::wheelEvent(QWheelEvent* event) {
    // A purely horizontal wheel movement is ignored.
    if (!m_model || event->angleDelta().y() == 0) return;
    if (event->angleDelta().y() > 0) m_model->zoomIn();
    else m_model->zoomOut();
    afterChange();
}

void KLineChartView::leaveEvent(QEvent*) {
    if (!m_model) return;
    m_mouse.reset();
    m_model->hideCursor();
    update();
}

}  // namespace lq
