/*
 * Holds a chart's panes, its bar series and its view window, and keeps the indicator objects on
 * them up to date. Panes get their objects from the factory by name, entry or id. Every object
 * placed goes through calculateObject, which sizes it to the bar count and evaluates it over
 * data(), the own-contract view of the bars, units, quote source and capital. setBars and
 * updateBars swap the series and then recalculate. Each change to the series, width, zoom or
 * cursor ends in clampView, which brings m_first and m_cursor back into range, and computeScales
 * then scales each pane over the visible bars.
 */
#include "analysis/chart_model.h"

#include <algorithm>
#include <cmath>

#include "analysis/chart_scale.h"
#include "formula/formula_store.h"

namespace lq::analysis {

namespace {

// Formula objects give their entry's type; any other object gives -1, which isExpert refuses.
int formulaTypeOf(const CTechAnalysisObj& o) {
    if (const auto* f = dynamic_cast<const CTechObjFormer*>(&o)) return f->entry().type;
    return -1;
}

// Types 1, 2 and 6 are expert formulas: attachFormula always adds them as overlays, and
// removeExpertOverlays takes them off.
bool isExpert(int type) { return type == 1 || type == 2 || type == 6; }

// Heights: the main pane counts twice, every other pane once.
void redistribute(std::vector<ChartPane>& panes) {
    // Three panes give 4 shares, so the heights are 0.5, 0.25 and 0.25.
    if (panes.empty()) return;
    const float shares = static_cast<float>(panes.size() + 1);
    for (std::size_t i = 0; i < panes.size(); ++i) panes[i].height = (i == 0 ? 2 : 1) / shares;
    if (panes.size() == 1) panes[0].height = 1;
}

}  // namespace

// Codes 5 to 13 step to the next code; anything at or below 4, or at or above 14, goes back to 5.
// E.g. 13 gives 14, and 14 gives 5.
int nextPeriodCode(int code) {
    if (code <= 4 || code >= 14) return 5;
    return code + 1;
}

// A K-line chart with m_days above 0 gets the intraday names. A class with kClassNoVolume drops
// every name containing "VOL", so a tick chart loses VOLTICK.
std::vector<std::string> ChartModel::defaultNames() const {
    std::vector<std::string> names;
    switch (m_kind) {
        case ChartKind::Tick: names = {"TICK", "VOLTICK", "MACD"}; break;
        case ChartKind::Spread: names = {"C.MA", "RATIO", "SPREAD"}; break;
        case ChartKind::KLine:
            names = m_days > 0 ? std::vector<std::string>{"FenShiTu", "VOLFS", "MACD"}
                               : std::vector<std::string>{"MA", "VOL", "MACD"};
            break;
    }
    if (m_class & kClassNoVolume)
        std::erase_if(names, [](const std::string& n) { return n.find("VOL") != std::string::npos; });
    return names;
}

// A name the factory does not know leaves a pane with no indicator; this is not an error.
ChartPane ChartModel::makePane(std::string_view name) {
    ChartPane p;
    auto created = m_factory.byName(name);
    p.indicator = std::move(created.object);
    if (p.indicator) calculateObject(*p.indicator, 0);
    return p;
}

void ChartModel::redistributeHeights() { redistribute(m_panes); }

void ChartModel::buildDefault() {
    m_origin = {};
    m_panes.clear();
    for (const auto& n : defaultNames()) m_panes.push_back(makePane(n));
    // Keeps one pane even when every name was dropped, so m_current 0 stays valid.
    if (m_panes.empty()) m_panes.emplace_back();
    if (m_kind == ChartKind::KLine && m_days == 0) m_panes[0].priceBars = kBarsCandles;
    m_current = 0;
    redistribute(m_panes);
    // The default names become the layout names that setPaneCount uses to refill panes.
    rememberPaneNames();
}

void ChartModel::rememberPaneNames() {
    m_layoutNames.clear();
    for (const auto& p : m_panes) m_layoutNames.push_back(p.indicator ? p.indicator->name() : std::string());
}

ChartData ChartModel::data() const {
    ChartData d;
    d.own.bars = m_bars;
    d.own.priceUnit = m_priceUnit;
    d.own.volumeUnit = m_volumeUnit;
    // The chart's own contract counts as futures when the class has the open-interest bit.
    d.own.futures = (m_class & kBarClassOpenInterest) != 0;
    d.own.realTime = m_realTime;
    d.own.capital = m_capital;
    return d;
}

void ChartModel::setMarketInputs(const RealTimeSource* realTime, double capital) {
    // Everything is recalculated only when the source pointer or the capital actually changes.
    const bool changed = realTime != m_realTime || capital != m_capital;
    m_realTime = realTime;
    m_capital = capital;
    if (changed) recalculate(0);
}

// When the size changes, an object is evaluated again from bar 0, since its old results no longer
// line up with the bars; a start at or past the end does nothing.
void ChartModel::calculateObject(CTechAnalysisObj& o, int from) {
    const int n = barCount();
    if (o.barCount() != n) {
        o.resize(n);
        from = 0;
    }
    if (n == 0 || from >= n) return;
    o.calculate(data(), std::max(from, 0), n);
}

void ChartModel::recalculate(int from) {
    for (auto& p : m_panes) {
        for (auto* o : p.objects()) calculateObject(*o, from);
        if (p.secondAxis) calculateObject(*p.secondAxis, from);
    }
}

// Units at or below 0 become 1. Sizing every object to 0 first makes calculateObject see a size
// change, so each object is evaluated from bar 0 even when the new series has the old length; the
// view then jumps to the last bars.
void ChartModel::setBars(std::vector<KLineRec> bars, double priceUnit, double volumeUnit) {
    m_bars = std::move(bars);
    m_priceUnit = priceUnit > 0 ? priceUnit : 1;
    m_volumeUnit = volumeUnit > 0 ? volumeUnit : 1;
    for (auto& p : m_panes)
        for (auto* o : p.objects()) o->resize(0);
    recalculate(0);
    m_cursor = -1;
    m_first = std::max(0, barCount() - visibleCount());
}

void ChartModel::updateBars(const std::vector<KLineRec>& bars, int firstChanged) {
    // Tested before the bars are replaced: a view that showed the last bar follows new bars on,
    // while any other view keeps its m_first and is only clamped.
    const bool atEnd = endVisible() >= barCount();
    m_bars = bars;
    recalculate(std::clamp(firstChanged, 0, barCount()));
    if (atEnd) m_first = std::max(0, barCount() - visibleCount());
    clampView();
}

void ChartModel::setCurrentPane(int i) {
    if (i >= 0 && i < paneCount()) m_current = i;
}

// Oscillators a new pane beyond the layout's own gets, the first one not yet on the chart: an
// empty pane is of no use to anyone.
constexpr const char* kSparePaneNames[] = {"KDJ", "RSI", "WR", "DMI", "CCI", "BIAS", "ROC", "OBV", "VR"};

// Surplus panes go from the end. A new pane takes, in this order: the layout's name for that
// position, the kind's default, "VOL" as a first pane off spread charts, then the first spare
// oscillator the factory can build that is not already shown.
void ChartModel::setPaneCount(int n) {
    n = std::clamp(n, 1, kMaxPanes);
    const auto names = defaultNames();
    while (paneCount() > n) m_panes.pop_back();
    const auto shown = [this](std::string_view name) {
        for (const auto& p : m_panes)
            if (p.indicator && p.indicator->name() == name) return true;
        return false;
    };
    while (paneCount() < n) {
        const auto i = static_cast<std::size_t>(paneCount());
        // The indicator the chart's layout had in this pane, else the kind's default.
        std::string name = i < m_layoutNames.size() ? m_layoutNames[i] : std::string();
        if (name.empty() && i < names.size()) name = names[i];
        if (name.empty() && i == 0 && m_kind != ChartKind::Spread) name = "VOL";
        if (name.empty() && i > 0) {
            for (const char* spare : kSparePaneNames) {
                // Each spare is built just to learn whether the factory knows it, and the object
                // is thrown away.
                if (shown(spare) || !m_factory.byName(spare).object) continue;
                name = spare;
                break;
            }
        }
        if (!name.empty()) {
            m_panes.push_back(makePane(name));
            continue;
        }
        // With no name found, the pane is added empty.
        m_panes.emplace_back();
    }
    // If the current pane was removed, m_current moves back to the last pane left.
    m_current = std::min(m_current, paneCount() - 1);
    redistribute(m_panes);
}

// Goes to the current pane. It becomes an overlay only when overlay mode is asked for and the pane
// already has an indicator; otherwise it replaces the pane's indicator.
bool ChartModel::placeObject(CreatedIndicator created, bool asOverlay) {
    if (!created.object || m_panes.empty()) return false;
    calculateObject(*created.object, 0);
    auto& p = m_panes[static_cast<std::size_t>(m_current)];
    if (asOverlay && p.indicator)
        p.overlays.push_back(std::move(created.object));
    else
        p.indicator = std::move(created.object);
    return true;
}

bool ChartModel::putIndicator(std::string_view name) { return placeObject(m_factory.byName(name), m_overlayMode); }

bool ChartModel::putEntry(int entry) { return placeObject(m_factory.byEntry(entry), m_overlayMode); }

// Returns a message to show, or empty text. Spread-only formula types and failed creation are
// refused with no message. Expert formulas need a pane with price bars.
std::string ChartModel::attachFormula(int entry, bool secondAxis) {
    const bool spread = m_kind == ChartKind::Spread;
    if (secondAxis && !spread) return kMsgNoSecondAxis;
    auto created = m_factory.byEntry(entry);
    if (!created.object || m_panes.empty()) return {};
    const int type = created.formulaType;
    if (!spread && (type == formula::kTypeSpreadA || type == formula::kTypeSpreadB)) return {};
    auto& p = m_panes[static_cast<std::size_t>(m_current)];
    if (isExpert(type)) {
        if (p.priceBars == kBarsNone) return kMsgNoPriceBars;
        calculateObject(*created.object, 0);
        p.overlays.push_back(std::move(created.object));
        return {};
    }
    // On the main pane of an intraday chart, a plain formula is refused unless it goes on as a
    // second-axis formula or an overlay.
    if (intraday() && m_current == 0 && !secondAxis && !m_overlayMode) return kMsgIntradayMain;
    if (secondAxis) {
        calculateObject(*created.object, 0);
        p.secondAxis = std::move(created.object);
        return {};
    }
    placeObject(std::move(created), m_overlayMode);
    return {};
}

// Starts from the current formula's position in the store plus one, or from 0 when there is none;
// stepping forward past 20 wraps to 1. The search gives up after 20 tries.
bool ChartModel::stepIndicator(bool forward) {
    if (m_panes.empty() || !m_factory.store()) return false;
    auto& p = m_panes[static_cast<std::size_t>(m_current)];
    int entry = 0;
    if (const auto* f = dynamic_cast<const CTechObjFormer*>(p.indicator.get()))
        entry = m_factory.store()->find(f->entry().name) + 1;
    // On the pane of the price bars only indicators drawn in prices take the pane: an oscillator
    // there would stretch the price axis to its own range and flatten the bars. Those are
    // stepped over (one round at most).
    const bool pricePane = p.priceBars != kBarsNone;
    for (int tries = 0; tries < 20; ++tries) {
        const int next = forward ? (entry >= 20 ? 1 : entry + 1) : (entry <= 1 ? 19 : entry - 1);
        entry = next;
        auto created = m_factory.byEntry(next);
        if (!created.object) {
            // Off the price pane, an entry the factory cannot build ends the stepping.
            if (!pricePane) return false;
            continue;
        }
        calculateObject(*created.object, 0);
        // Each candidate is calculated before the test because drawnInPrices reads its scale
        // range.
        if (pricePane && !drawnInPrices(*created.object)) continue;
        p.indicator = std::move(created.object);
        return true;
    }
    return false;
}

// Whether an object's lines over the visible bars lie where the prices do: its top within the
// band the scale rule joins into one axis (0.4 to 2 times the highest price on show).
bool ChartModel::drawnInPrices(CTechAnalysisObj& o) const {
    // E.g. a highest visible high of 50 with an object top of 40 gives a ratio of 1.25, which is
    // accepted; a top of 200 gives 0.25, which is refused.
    const int from = m_first, to = endVisible();
    if (from >= to) return false;
    double highest = 0;
    for (int i = from; i < to; ++i) highest = std::max(highest, m_bars[static_cast<std::size_t>(i)].high / m_priceUnit);
    ScaleOptions options;
    options.priceUnit = m_priceUnit;
    const ScaleRange r = o.scaleRange(from, to, options);
    if (r.empty() || !(r.max > 0) || !(highest > 0)) return false;
    const double ratio = highest / r.max;
    return ratio >= 0.4 && ratio <= 2;
}

void ChartModel::setPriceBarStyle(int style) {
    if (m_panes.empty()) return;
    auto& p = m_panes[0];
    const int before = p.priceBars;
    // Only pane 0 carries price bars. Switching to the tower style puts the tower object in as the
    // indicator. Leaving the tower style puts MA back; if MA cannot be built, the pane is left
    // with no indicator.
    p.priceBars = std::clamp(style, 0, 3);
    if (p.priceBars == kBarsTower) {
        auto created = m_factory.byId(kIdTower);
        if (created.object) {
            calculateObject(*created.object, 0);
            p.indicator = std::move(created.object);
        }
    } else if (before == kBarsTower) {
        auto created = m_factory.byName("MA");
        if (created.object) calculateObject(*created.object, 0);
        p.indicator = std::move(created.object);
    }
}

void ChartModel::removeOverlays() {
    if (!m_panes.empty()) m_panes[static_cast<std::size_t>(m_current)].overlays.clear();
}

void ChartModel::removeExpertOverlays() {
    if (m_panes.empty()) return;
    std::erase_if(m_panes[static_cast<std::size_t>(m_current)].overlays,
                  [](const auto& o) { return isExpert(formulaTypeOf(*o)); });
}

void ChartModel::setPaneWidth(int px) {
    m_width = std::max(px, 1);
    clampView();
}

int ChartModel::endVisible() const { return std::min(barCount(), m_first + visibleCount()); }

// m_first is held within 0 to n-v, then moved so the cursor is on show. E.g. with n 100 and v 30,
// m_first 90 becomes 70; a cursor at 10 then pulls m_first to 10.
void ChartModel::clampView() {
    const int n = barCount();
    const int v = visibleCount();
    m_first = std::clamp(m_first, 0, std::max(0, n - v));
    // A cursor past the end moves to the last bar; -1 means no cursor.
    if (m_cursor >= n) m_cursor = n - 1;
    if (m_cursor >= 0) {
        if (m_cursor < m_first) m_first = m_cursor;
        if (m_cursor >= m_first + v) m_first = m_cursor - v + 1;
    }
}

void ChartModel::zoomIn() {
    // The last visible bar is kept, so zooming is anchored on the right edge.
    const int keep = endVisible();
    m_spacing = analysis::zoomIn(m_spacing);
    m_first = keep - visibleCount();
    clampView();
}

void ChartModel::zoomOut() {
    const int keep = endVisible();
    // Once every bar of the series is on show, zooming out would only leave the pane empty on
    // the left; the last step out stops where the bars fill the pane.
    if (barCount() > 0 && visibleCount() >= barCount()) return;
    m_spacing = analysis::zoomOut(m_spacing, m_width);
    if (barCount() > 0 && visibleCount() > barCount()) {
        // A hair under width / bars, so that the whole count fits despite the float's rounding.
        const float fit = std::nextafter(static_cast<float>(m_width) / static_cast<float>(barCount()), 0.0f);
        m_spacing = std::max(m_spacing, fit);
    }
    m_first = keep - visibleCount();
    clampView();
}

void ChartModel::moveCursor(int delta) {
    if (barCount() == 0) return;
    // The first move with no cursor puts it on the last visible bar and ignores delta.
    if (m_cursor < 0) m_cursor = std::max(endVisible() - 1, 0);
    else m_cursor = std::clamp(m_cursor + delta, 0, barCount() - 1);
    clampView();
}

void ChartModel::cursorHome() {
    if (barCount() == 0) return;
    m_cursor = 0;
    clampView();
}

void ChartModel::cursorEnd() {
    if (barCount() == 0) return;
    m_cursor = barCount() - 1;
    clampView();
}

void ChartModel::setCursor(int bar) {
    m_cursor = barCount() == 0 ? -1 : std::clamp(bar, 0, barCount() - 1);
    clampView();
}

// The data panel shows the cursor's bar, otherwise the last bar; with no bars this gives -1.
int ChartModel::panelBar() const { return m_cursor >= 0 ? m_cursor : barCount() - 1; }

// The visible count plus the largest maxStartCount of any pane's objects, never less than the
// visible count.
int ChartModel::barsWanted() const {
    int n = visibleCount();
    for (const auto& p : m_panes)
        for (const auto* o : p.objects()) n = std::max(n, visibleCount() + o->maxStartCount());
    return n;
}

// Every pane is scaled over the same visible bars; only pane 0 is the main pane, and on an
// intraday chart it is also marked as intraday main.
void ChartModel::computeScales(double referencePrice) {
    for (int i = 0; i < paneCount(); ++i) {
        ScaleInput in;
        in.from = m_first;
        in.to = endVisible();
        in.mainPane = i == 0;
        in.intradayMain = intraday() && i == 0;
        in.referencePrice = referencePrice;
        in.options.bars = m_bars;
        in.options.priceUnit = m_priceUnit;
        computePaneScale(m_panes[static_cast<std::size_t>(i)], in);
    }
}

}  // namespace lq::analysis
