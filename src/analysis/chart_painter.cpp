/*
 * Turns a ChartModel into pixels and maps pixels back to bars, panes and values. layoutChart
 * splits the area into panes, price axis, date strip and an optional data panel, and sets the
 * model's pane width; paintChart needs that frame and the same model. paintChart recomputes the
 * scales first, then draws each pane's frame, title, grid labels, price bars and objects, then the
 * dates, the cursor and the panel. barAtX, paneAtY and valueAtY invert the mapping for mouse
 * handling, using the same frame.
 */
#include "analysis/chart_painter.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <optional>

#include "analysis/axis_steps.h"
#include "analysis/cursor_panel.h"
#include "analysis/line_drawing.h"
#include "analysis/tech_obj_former.h"
#include "platform/gbk.h"

namespace lq::analysis {

namespace {

Color entry(const ChartPaint& p, int e) {
    // A missing scheme or an entry past its end gives light grey, so a short scheme never fails a
    // draw.
    if (!p.scheme || e < 0 || static_cast<std::size_t>(e) >= p.scheme->size()) return Color{192, 192, 192};
    return Color::fromBgr((*p.scheme)[static_cast<std::size_t>(e)]);
}

// Bar-chart ("American") bars in the rising and falling entries.
void drawAmericanBars(DrawContext& dc) {
    if (!hasSpan(dc)) return;
    const Color rise = dc.colour(kSchemeRising);
    const Color fall = dc.colour(kSchemeFalling);
    BarPrices p;
    // The loop stops at the first bar barPrices cannot read, not just at endBar. A bar whose close
    // equals its open counts as rising.
    for (int i = std::max(dc.firstBar, 0); i < dc.endBar && barPrices(dc, i, p); ++i)
        drawBarChartBar(dc, dc.x(i), p, p.close < p.open ? fall : rise, dc.bodyWidth());
}

// Decimals of a title value: a formula's own setting ('0'-'9', or 'P' the contract's), else the
// pane's, else two below 100 and the contract's above.
int titleDecimals(const CTechAnalysisObj& o, const ChartPane& pane, float v, int priceDecimals) {
    if (const auto* f = dynamic_cast<const CTechObjFormer*>(&o)) {
        const char d = f->record().display.decimals;
        // Example: a formula set to 'P' takes the contract's decimals; a formula with no setting
        // falls through to the pane, then to the value: 45.3 gets 2 and 1234.5 gets priceDecimals.
        if ((d >= '0' && d <= '9') || d == 'P') return f->decimals(priceDecimals);
    }
    if (pane.decimals > 0) return pane.decimals;
    return std::fabs(v) < 100 ? 2 : priceDecimals;
}

// The title line of a pane: the heading (main pane), then each object's name and parameters and
// each drawn line's label and value at the panel bar, in the line's colour.
void drawTitle(Canvas& cv, const ChartPane& pane, const Rect& r, int bar, const ChartPaint& p, const std::string& heading) {
    cv.setClip(r);
    // This context has no bars and no range; it only serves colour lookups for lineColour.
    const DrawContext colours{cv, r, 0, 0, 1, {}, p.scheme, {}, {}, 0};
    int x = r.left + 4;
    const auto put = [&](const std::string& text, Color c) {
        if (text.empty()) return;
        cv.setTextColor(c);
        cv.text({x, r.top + 2}, text);
        // Each title part moves the pen by its text width plus an 8-pixel gap; empty parts take no
        // room.
        x += cv.textWidth(text) + 8;
    };
    put(heading, entry(p, kSchemeTitleText));
    for (const CTechAnalysisObj* o : pane.objects()) {
        std::string name = gbkToUtf8(o->name());
        if (!o->paramString().empty()) name += "(" + o->paramString() + ")";
        put(name, entry(p, kSchemeTitleText));
        int k = 0;
        for (const auto& l : o->lines()) {
            // k counts only shown lines, so the default colour entry kSchemeLines + k follows the
            // shown-line order.
            if (l.isHidden() || l.isSignal() || l.isDrawing()) continue;
            const bool have = bar >= 0 && static_cast<std::size_t>(bar) < l.values.size();
            // A bar outside a line's values shows kNoValue instead of reading past the vector.
            const float v = have ? l.values[static_cast<std::size_t>(bar)] : kNoValue;
            std::string text = l.name.empty() ? std::string() : gbkToUtf8(l.name) + ":";
            text += formatValue(v, titleDecimals(*o, pane, v, p.priceDecimals));
            put(text, lineColour(colours, l, colours.colour(kSchemeLines + k++)));
        }
    }
    cv.clearClip();
}

}  // namespace

Rect ChartFrame::plot(int i) const {
    Rect r = panes[static_cast<std::size_t>(i)];
    // The title band is taken off the top, clamped so a pane lower than the title gives an empty
    // plot rather than an inverted one.
    r.top = std::min(r.bottom, r.top + titleHeight);
    return r;
}

ChartFrame layoutChart(ChartModel& model, Rect area, int panelWidth) {
    ChartFrame f;
    f.panel = panelWidth > 0 ? Rect{area.right - panelWidth, area.top, area.right, area.bottom} : Rect{};
    f.chart = {area.left, area.top, panelWidth > 0 ? f.panel.left : area.right, area.bottom};
    // The axis takes kAxisWidth at the chart's right edge and stops kDateHeight above the bottom,
    // leaving the date strip under the panes.
    f.axis = {std::max(f.chart.left, f.chart.right - kAxisWidth), f.chart.top, f.chart.right, f.chart.bottom - kDateHeight};
    f.dates = {f.chart.left, f.axis.bottom, f.axis.left, f.chart.bottom};
    const int left = f.chart.left;
    const int right = f.axis.left;
    const int top = f.chart.top;
    const int height = std::max(0, f.axis.bottom - top);
    float sum = 0;
    for (int i = 0; i < model.paneCount(); ++i) sum += std::max(0.0f, model.pane(i).height);
    int y = top;
    for (int i = 0; i < model.paneCount(); ++i) {
        // Shares follow the positive heights; when none is positive every pane gets an equal
        // share.
        const float share = sum > 0 ? std::max(0.0f, model.pane(i).height) / sum : 1.0f / model.paneCount();
        // The last pane runs to the bottom to absorb rounding. Example: 300 pixels and heights 0.6
        // and 0.4 give 0–180 and 180–300.
        const int bottom = i + 1 == model.paneCount() ? top + height : y + static_cast<int>(std::lround(share * height));
        f.panes.push_back({left, y, right, bottom});
        y = bottom;
    }
    // The model's visible-bar count depends on this width, so layoutChart must run before
    // paintChart and before mouse mapping.
    model.setPaneWidth(std::max(1, right - left - 2));
    return f;
}

void paintChart(Canvas& cv, ChartModel& model, const ChartFrame& f, const ChartPaint& p) {
    const Color background = entry(p, kSchemeBackground);
    const Color frameColour = entry(p, kSchemeFrame);
    const Color text = entry(p, kSchemeTitleText);
    cv.setFont(p.font);
    cv.fillRect(f.chart, background);
    // Scales are recomputed before any pane reads them, so the grid and objects use the current
    // visible bars.
    model.computeScales();
    const ChartData data = model.data();
    const int first = model.firstVisible();
    const int end = model.endVisible();
    const float spacing = model.barSpacing();
    const int bar = model.panelBar();

    for (int i = 0; i < model.paneCount(); ++i) {
        ChartPane& pane = model.pane(i);
        const Rect whole = f.panes[static_cast<std::size_t>(i)];
        const Rect plot = f.plot(i);
        // The current-pane colour is used only when there is more than one pane.
        cv.setPen(Pen{i == model.currentPane() && model.paneCount() > 1 ? entry(p, kSchemeCurrentPane) : frameColour, 1});
        cv.setBrush(std::nullopt);
        cv.rect({whole.left, whole.top, f.axis.right, whole.bottom});
        cv.line({f.axis.left, whole.top}, {f.axis.left, whole.bottom});
        drawTitle(cv, pane, {whole.left + 1, whole.top + 1, whole.right - 1, plot.top}, bar, p, i == 0 ? p.heading : std::string());
        // A pane this low or with an empty or flat scale keeps its frame and title but no grid or
        // plot.
        if (plot.height() < 4 || pane.scale.empty() || !(pane.scale.max > pane.scale.min)) continue;

        // Grid lines and their labels.
        const AxisSteps steps = axisSteps(pane.scale.min, pane.scale.max, pane.divisions, pane.decimals, plot.height());
        DrawContext dc{cv, plot, first, end, spacing, pane.scale, p.scheme, model.bars(), {}, model.classByte()};
        dc.priceUnit = model.priceUnit();
        dc.priceBarStyle = pane.priceBars;
        dc.spreadChart = model.kind() == ChartKind::Spread;
        dc.data = &data;
        cv.setTextColor(text);
        // In a low pane the steps can lie closer than a line of text: a label is left out (its
        // grid line stays) when it would touch the one below it or reach out of the pane.
        const int labelHeight = cv.textHeight();
        std::optional<int> lastLabelTop;
        for (const double v : steps.values) {
            const int y = dc.y(v);
            // Grid lines within two pixels of the plot's top or one of its bottom are skipped.
            if (y <= plot.top + 2 || y >= plot.bottom - 1) continue;
            cv.setPen(Pen{entry(p, kSchemeGrid), 1, PenStyle::Dot});
            cv.line({plot.left + 1, y}, {plot.right - 1, y});
            cv.setPen(Pen{frameColour, 1});
            cv.line({f.axis.left, y}, {f.axis.left + 3, y});
            const int top = y - labelHeight / 2;
            if (top < whole.top || top + labelHeight > whole.bottom) continue;
            if (lastLabelTop && std::abs(top - *lastLabelTop) < labelHeight + 1) continue;
            // The main pane's labels show at least the contract's decimals unless the pane fixes
            // its own.
            const int decimals = i == 0 && pane.decimals == 0 ? std::max(steps.decimals, p.priceDecimals) : steps.decimals;
            cv.text({f.axis.left + 6, top}, axisLabel(v, decimals));
            lastLabelTop = top;
        }

        cv.setClip({plot.left + 1, plot.top, plot.right - 1, plot.bottom});
        // Price bars are drawn before the objects, so indicators lie over the candles.
        if (pane.priceBars == kBarsCandles) drawCandles(dc, model.priceUnit(), dc.bodyWidth());
        else if (pane.priceBars == kBarsAmerican) drawAmericanBars(dc);
        const auto objects = pane.objects();
        for (std::size_t k = 0; k < objects.size(); ++k) {
            DrawContext odc = dc;
            // An object with its own range is drawn against it instead of the pane's shared scale.
            if (k < pane.ownRanges.size() && !pane.ownRanges[k].empty()) odc.range = pane.ownRanges[k];
            objects[k]->draw(odc);
        }
        cv.clearClip();
    }

    // Dates under the panes, one label at least every 90 pixels.
    cv.setPen(Pen{frameColour, 1});
    cv.line({f.dates.left, f.dates.top}, {f.axis.right, f.dates.top});
    cv.setTextColor(text);
    // Starting far left makes the first visible bar always take a label.
    int lastRight = f.dates.left - 1000;
    for (int b = first; b < end; ++b) {
        const int x = f.dates.left + static_cast<int>((b - first) * spacing + spacing / 2);
        // A label is placed only when its bar lies at least 90 pixels right of the previous
        // label's right end.
        if (x - lastRight < 90 && b != first) continue;
        const std::string label = barTimeText(model.bars()[static_cast<std::size_t>(b)].time, p.minuteBars);
        // Labels stop at the first one that would overrun the date strip; later bars are not
        // tried.
        if (x + cv.textWidth(label) > f.dates.right) break;
        cv.line({x, f.dates.top}, {x, f.dates.top + 3});
        cv.text({x + 2, f.dates.top + 3}, label);
        lastRight = x + cv.textWidth(label);
    }

    // The cursor: a vertical line through every pane; the mouse adds the horizontal line and its value.
    if (model.cursor() >= 0 && !f.panes.empty()) {
        // The line goes through the middle of the bar's slot. Example: spacing 6 and a cursor ten
        // bars after the first give x = left + 63.
        const int x = f.chart.left + static_cast<int>((model.cursor() - first) * spacing + spacing / 2);
        cv.setPen(Pen{entry(p, kSchemeCursor), 1});
        cv.line({x, f.panes.front().top}, {x, f.panes.back().bottom});
        if (p.crosshair) {
            const int pi = paneAtY(f, p.crosshair->y);
            if (pi >= 0) {
                cv.line({f.chart.left, p.crosshair->y}, {f.axis.left, p.crosshair->y});
                if (const auto v = valueAtY(model, f, pi, p.crosshair->y)) {
                    const int h = cv.textHeight();
                    const Rect box{f.axis.left + 1, p.crosshair->y - h / 2 - 1, f.axis.right, p.crosshair->y + h / 2 + 1};
                    cv.fillRect(box, entry(p, kSchemeFrame));
                    cv.setTextColor(Color{255, 255, 255});
                    // The value box sits on the axis; the main pane shows price decimals, other
                    // panes two.
                    cv.text({box.left + 4, box.top + 1}, axisLabel(*v, pi == 0 ? p.priceDecimals : 2));
                }
            }
        }
    }

    // The cursor data panel.
    if (f.panel.width() > 0) {
        cv.fillRect(f.panel, background);
        cv.setPen(Pen{frameColour, 1});
        cv.setBrush(std::nullopt);
        cv.rect(f.panel);
        const int rowHeight = cv.textHeight() + 6;
        int y = f.panel.top + 4;
        for (const PanelRow& row : p.panel) {
            // Rows that do not fit the panel's height are dropped, not squeezed.
            if (y + rowHeight > f.panel.bottom) break;
            cv.setTextColor(text);
            cv.text({f.panel.left + 4, y}, row.label);
            cv.setTextColor(row.colour);
            cv.text({f.panel.right - 4, y}, row.value, TextAlign::Right);
            y += rowHeight;
        }
    }
}

int barAtX(const ChartModel& model, const ChartFrame& f, int x) {
    // Points over the axis, the panel or an empty series give -1.
    if (x < f.chart.left || x >= f.axis.left || model.barCount() == 0) return -1;
    // Example: spacing 6 and x 25 pixels right of the chart's left edge give bar first + 4.
    const int bar = model.firstVisible() + static_cast<int>((x - f.chart.left) / model.barSpacing());
    // A point right of the last visible bar maps to that bar.
    return bar < model.endVisible() ? bar : model.endVisible() - 1;
}

int paneAtY(const ChartFrame& f, int y) {
    for (std::size_t i = 0; i < f.panes.size(); ++i)
        if (y >= f.panes[i].top && y < f.panes[i].bottom) return static_cast<int>(i);
    return -1;
}

std::optional<double> valueAtY(const ChartModel& model, const ChartFrame& f, int pane, int y) {
    if (pane < 0 || pane >= model.paneCount() || pane >= static_cast<int>(f.panes.size())) return std::nullopt;
    const ScaleRange& s = model.pane(pane).scale;
    const Rect plot = f.plot(pane);
    // Points in the title band or with no usable scale give no value.
    if (s.empty() || !(s.max > s.min) || plot.height() <= 0 || y < plot.top || y >= plot.bottom) return std::nullopt;
    // The plot's bottom maps to the minimum, rising linearly to the maximum at the top. Example:
    // min 10, max 20, height 100 and y 25 above the bottom give 12.5.
    return s.min + static_cast<double>(plot.bottom - y) / plot.height() * (static_cast<double>(s.max) - s.min);
}

}  // namespace lq::analysis
