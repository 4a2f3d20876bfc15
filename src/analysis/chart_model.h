#pragma once
// A chart document: the bar series of one instrument and period, up to eight panes of
// indicators over it, the current pane, the cursor bar and the bar spacing. The view draws it and
// feeds it keys; everything a trader can change on the chart goes through here.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "analysis/chart_layout.h"
#include "analysis/chart_pane.h"
#include "analysis/chart_zoom.h"
#include "analysis/indicator_factory.h"
#include "history/kline_rec.h"

namespace lq::analysis {

enum class ChartKind : int { Tick = 2, KLine = 4, Spread = 6 };

inline constexpr int kMaxPanes = 8;
inline constexpr std::uint8_t kClassNoVolume = 0x10;

// Messages of refused commands (UTF-8).
inline constexpr const char* kMsgNoSecondAxis = "错误:仅套利分析有第二坐标!";
inline constexpr const char* kMsgNoPriceBars = "错误:当前图区无K线!";
inline constexpr const char* kMsgIntradayMain = "分时走势主图不能更换指标!";

class ChartModel {
public:
    ChartModel(ChartKind kind, const IndicatorFactory& factory) : m_kind(kind), m_factory(factory) {}

    ChartKind kind() const { return m_kind; }
    int dayCount() const { return m_days; }
    void setDayCount(int days) { m_days = days; }
    bool intraday() const { return m_kind == ChartKind::KLine && m_days > 0; }
    std::uint8_t classByte() const { return m_class; }
    void setClassByte(std::uint8_t c) { m_class = c; }

    // The default pane names of the chart kind, without "VOL" panes for instruments that report
    // no volume (GBK).
    std::vector<std::string> defaultNames() const;
    // Builds the panes from the default names.
    void buildDefault();
    // Builds the panes from a stored layout (the rules are at its definition, in
    // chart_model_layout.cpp) and remembers where it came from. An empty or unusable layout gives
    // the default names.
    void buildFromLayout(const LayoutChoice& choice);
    // Where the panes came from; saving a layout moves it to where it was saved.
    const LayoutOrigin& layoutOrigin() const { return m_origin; }
    void setLayoutOrigin(const LayoutOrigin& origin) { m_origin = origin; }
    // The panes as a layout: heights and one object record per indicator, pane by pane (at most
    // 20). Panes without any indicator are left out.
    ChartLayout currentLayout() const;

    // Series. Setting it recalculates every pane; an update recalculates from the first changed bar.
    void setBars(std::vector<KLineRec> bars, double priceUnit, double volumeUnit = 1);
    void updateBars(const std::vector<KLineRec>& bars, int firstChanged);
    const std::vector<KLineRec>& bars() const { return m_bars; }
    double priceUnit() const { return m_priceUnit; }
    int barCount() const { return static_cast<int>(m_bars.size()); }
    ChartData data() const;
    // The contract's current quote (REAL_HQ; kept by the caller for the model's life, may be null)
    // and capital figure (FINANCE(7), CAPITAL, WINNER, COST; 0 unknown). A changed figure
    // recalculates every pane.
    void setMarketInputs(const RealTimeSource* realTime, double capital);

    // Panes.
    int paneCount() const { return static_cast<int>(m_panes.size()); }
    ChartPane& pane(int i) { return m_panes[static_cast<std::size_t>(i)]; }
    const ChartPane& pane(int i) const { return m_panes[static_cast<std::size_t>(i)]; }
    int currentPane() const { return m_current; }
    void setCurrentPane(int i);
    // Alt+1 … Alt+8.
    // Alt+n: new panes get the indicator the chart's layout had there, else the kind's default,
    // else an oscillator not yet on the chart.
    void setPaneCount(int n);
    // Puts an object into the current pane (as its indicator, or an overlay in overlay mode).
    // Returns false when it could not be created.
    bool putIndicator(std::string_view name);
    bool putEntry(int entry);
    // The formula manager chose formula entry `entry`. Returns the message of a refusal, else "".
    std::string attachFormula(int entry, bool secondAxis = false);
    // Steps the current pane's formula to the next or previous entry; on the price pane, to the
    // next one drawn in prices.
    bool stepIndicator(bool forward);
    void setPriceBarStyle(int style);
    void removeOverlays();
    void removeExpertOverlays();
    bool overlayMode() const { return m_overlayMode; }
    void toggleOverlayMode() { m_overlayMode = !m_overlayMode; }

    // Bar spacing, visible bars and cursor.
    float barSpacing() const { return m_spacing; }
    void setBarSpacing(float w) { m_spacing = w > 0 ? w : kDefaultBarSpacing; }
    void setPaneWidth(int px);
    int paneWidth() const { return m_width; }
    void zoomIn();
    void zoomOut();
    int visibleCount() const { return barsPerScreen(m_width, m_spacing); }
    int firstVisible() const { return m_first; }
    int endVisible() const;
    int cursor() const { return m_cursor; }  // -1: no cursor (the newest bar is shown)
    void moveCursor(int delta);
    void cursorHome();
    void cursorEnd();
    void hideCursor() { m_cursor = -1; }
    void setCursor(int bar);
    // The bar the data panel shows: the cursor's, else the newest.
    int panelBar() const;
    // Bars the view needs: the largest number any pane shows or its indicators need first.
    int barsWanted() const;

    // Recomputes every pane's scale for the visible bars.
    void computeScales(double referencePrice = 0);

private:
    void recalculate(int from);
    void calculateObject(CTechAnalysisObj& o, int from);
    bool placeObject(CreatedIndicator created, bool asOverlay);
    void clampView();
    void rememberPaneNames();
    bool drawnInPrices(CTechAnalysisObj& o) const;
    ChartPane makePane(std::string_view name);
    LayoutObject layoutObjectOf(const CTechAnalysisObj& o, std::uint8_t paneByte) const;
    void applyStoredHeights(const ChartLayout& layout);
    void redistributeHeights();

    ChartKind m_kind;
    const IndicatorFactory& m_factory;
    int m_days = 0;
    std::uint8_t m_class = 0;
    std::vector<KLineRec> m_bars;
    double m_priceUnit = 1;
    double m_volumeUnit = 1;
    const RealTimeSource* m_realTime = nullptr;
    double m_capital = 0;
    std::vector<ChartPane> m_panes;
    int m_current = 0;
    bool m_overlayMode = false;
    float m_spacing = kDefaultBarSpacing;
    int m_width = 600;
    int m_first = 0;
    int m_cursor = -1;
    LayoutOrigin m_origin;
    std::vector<std::string> m_layoutNames;  // the indicator of each pane as the chart was built (GBK)
};

// F8: custom minutes and codes below 4 go to 1 minute (5), 5…13 to the next code, month (14) back
// to 1 minute.
int nextPeriodCode(int code);

}  // namespace lq::analysis
