#pragma once
// The K-line chart page of the desktop: one instrument and period, its bars from the local history
// and the server, live pushes moving the last bar, and the panes of the chart document painted
// through the canvas. Keys and mouse work the way a trader expects of a chart.

#include <QWidget>
#include <memory>
#include <optional>

#include "analysis/chart_model.h"
#include "analysis/chart_painter.h"
#include "analysis/indicator_factory.h"
#include "analysis/layout_store.h"
#include "analysis/market_inputs.h"
#include "app/qt_canvas.h"
#include "history/chart_history.h"
#include "quotelink/market_frame.h"

class QMenu;
class QPainter;
class QAction;

namespace lq {

class CodeLookupPopup;
class FormulaSession;
class HistoryServices;
class MainWindow;
struct FrameServices;

class KLineChartView : public QWidget, public QuoteView {
    Q_OBJECT
public:
    KLineChartView(MarketFrame& frame, HistoryServices& history, std::shared_ptr<FormulaSession> formulas,
                   FrameServices& services, QWidget* parent = nullptr);
    ~KLineChartView() override;

    // Adds the "技术分析" and "分析周期" menus to the window; their commands act on this chart.
    void installMenus(MainWindow& window);

    // Opens the chart of an instrument at the current period and asks for its bars. False when
    // the tables do not know the instrument.
    bool openChart(const InstrumentRef& instrument);
    // Switches the period (codes of the "分析周期" menu) and asks for the bars again.
    void setPeriod(int periodCode);
    // "自定义分钟": asks for the custom minute count ("自定义周期设置") and switches to it; Cancel
    // leaves the period as it is.
    void chooseCustomMinutes();
    int periodCode() const { return m_period; }
    // F5: asks the server for the chart's bars again.
    void refresh();
    // New initial data or a new connection: the chart is asked for again.
    void reload();
    // After every applied push: the instrument's quote moves the last bar.
    void quotesChanged();
    // The command ids of the "技术分析" menu (panes, price bars, overlays).
    void command(int id);
    // "选择指标 专家指示": the formula manager in selection mode; the choice goes into the current pane.
    void chooseIndicator();

    analysis::ChartModel* model() { return m_model.get(); }
    const std::optional<InstrumentRef>& instrument() const { return m_instrument; }
    bool loaded() const { return m_loaded; }
    int liveUpdates() const { return m_liveUpdates; }
    const analysis::ChartFrame& chartFrame() const { return m_chartFrame; }
    std::vector<analysis::PanelRow> panelRows() const;
    // Paints the chart into an image of the view's size (screenshots and tests).
    QImage render();

    // QuoteView
    void onQuoteMessage(const MessageHeader& header, ByteView message) override;

    static QString periodTitle(int code, int customMinutes);
    // The code lookup of the chart (a typed letter or digit opens it).
    CodeLookupPopup* lookup() const { return m_lookup; }

signals:
    // A code typed on the chart and accepted: the page switches the chart to it.
    void instrumentPicked(const lq::InstrumentRef& instrument);

signals:
    // F12 on the chart: the order ticket opens on the chart's contract.
    void openTicket(const lq::InstrumentRef& instrument);

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    void startHistory();
    void requestBars(const ChartSetup& setup);
    void paintTo(QPainter& painter);
    void closeHistory();
    void requestPushes();
    void relayout();
    void afterChange();
    std::string heading() const;
    analysis::LayoutKey layoutKey() const;
    void saveLayout();

    MarketFrame& m_frame;
    HistoryServices& m_history;
    std::shared_ptr<FormulaSession> m_formulas;
    FrameServices& m_services;
    analysis::ColourScheme m_scheme;
    analysis::LayoutStore m_layouts;  // read at start, changed files written when the view goes (exit)
    std::unique_ptr<analysis::IndicatorFactory> m_factory;
    std::unique_ptr<analysis::ChartModel> m_model;
    std::unique_ptr<analysis::MarketRealTime> m_realTime;  // the chart contract's quote for the formulas
    std::optional<ChartHistory> m_chart;
    std::optional<InstrumentRef> m_instrument;
    PriceFormat m_format;
    int m_period = 12;  // day bars until the user picks another period
    ViewHandle m_handle = 0;
    bool m_loaded = false;
    bool m_replaceBars = false;  // the next complete reply replaces the bars on show (new period)
    int m_liveUpdates = 0;
    analysis::ChartFrame m_chartFrame;
    std::optional<Point> m_mouse;
    QtTextCache m_texts;  // the labels, dates and titles of recent frames, shaped once
    QAction* m_overlayAction = nullptr;
    CodeLookupPopup* m_lookup = nullptr;
};

}  // namespace lq
