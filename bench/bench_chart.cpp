// One frame of a full chart: 8 panes over 3,000 visible bars (candles, MA, VOL, MACD and five
// more indicators of the default set) laid out, scaled and drawn, on the recording canvas and
// into a QImage through the desktop's canvas.
#include <benchmark/benchmark.h>

#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <algorithm>
#include <filesystem>

#include "bench_bars.h"
#include "analysis/chart_painter.h"
#include "analysis/indicator_factory.h"
#include "app/qt_canvas.h"
#include "formula/default_formulas.h"
#include "formula/formula_store.h"
#include "platform/gbk.h"

namespace {

using namespace lq;
using namespace lq::analysis;

constexpr int kBars = 3000;
constexpr int kWidth = 1600, kHeight = 1000;

std::vector<KLineRec> walk(int n) { return lq::bench::walkBars(n, 42, 86400); }

FormerSetup setupWith(const ColourScheme* scheme) {
    FormerSetup s;
    s.scheme = scheme;
    return s;
}

// A formula store with the default set, the chart document and its frame.
struct Chart {
    std::filesystem::path dir;
    Installation home;
    formula::FormulaStore store;
    ColourScheme scheme = defaultColourScheme();
    IndicatorFactory factory;
    ChartModel model;
    ChartFrame frame;
    ChartPaint paint;

    Chart()
        : dir(std::filesystem::temp_directory_path() / ("bench_chart_" + std::to_string(::getpid()))),
          home((std::filesystem::create_directories(dir), dir)),
          store(home),
          factory(&store, setupWith(&scheme)),
          model(ChartKind::KLine, factory) {
        if (!formula::importDefaultFormulas(home).empty() || !store.load()) std::abort();
        model.buildDefault();
        model.setPaneCount(8);
        const char* more[] = {"KDJ", "RSI", "WR", "BOLL", "OBV"};
        for (int i = 3; i < 8; ++i) {
            model.setCurrentPane(i);
            if (!model.putIndicator(gbk(more[i - 3]))) std::abort();
        }
        model.setBars(walk(kBars + 200), 100);
        frame = layoutChart(model, {0, 0, kWidth, kHeight}, 150);
        model.setBarSpacing(static_cast<float>(frame.plot(0).width() - 2) / kBars);
        model.cursorEnd();
        paint.scheme = &scheme;
        paint.heading = "BENCH 日线";
        paint.priceDecimals = 2;
    }
    ~Chart() { std::filesystem::remove_all(dir); }
};

Chart& chart() {
    static Chart c;
    return c;
}

void BM_ChartFrameRecording(benchmark::State& state) {
    Chart& c = chart();
    RecordingCanvas canvas;
    for (auto _ : state) {
        canvas.clear();
        c.frame = layoutChart(c.model, {0, 0, kWidth, kHeight}, 150);
        paintChart(canvas, c.model, c.frame, c.paint);
        benchmark::DoNotOptimize(canvas.ops().data());
    }
    state.counters["visible_bars"] = c.model.endVisible() - c.model.firstVisible();
    state.counters["panes"] = c.model.paneCount();
    state.counters["primitives"] = static_cast<double>(canvas.ops().size());
}
BENCHMARK(BM_ChartFrameRecording)->Unit(benchmark::kMillisecond);

void BM_ChartFrameQImage(benchmark::State& state) {
    Chart& c = chart();
    QImage image(kWidth, kHeight, QImage::Format_RGB32);
    QtTextCache texts;  // as the chart view keeps it from frame to frame
    for (auto _ : state) {
        QPainter painter(&image);
        QtCanvas canvas(painter, &texts);
        c.frame = layoutChart(c.model, {0, 0, kWidth, kHeight}, 150);
        paintChart(canvas, c.model, c.frame, c.paint);
    }
    state.counters["visible_bars"] = c.model.endVisible() - c.model.firstVisible();
}
BENCHMARK(BM_ChartFrameQImage)->Unit(benchmark::kMillisecond);

// The yardstick: the frame's primitives, as the canvas receives them, captured once and then drawn
// straight with QPainter, one plain call each (drawLine, drawRect, drawPolyline, fillRect,
// drawText...), already in the painter's own terms (pens, polygons, strings and text positions
// made beforehand). BM_ChartFrameQImage draws the same primitives through the desktop's canvas
// and includes what the yardstick has made beforehand: the layout, the scales, the indicator
// lines' points and the labels' texts. The canvas can come below the yardstick: it fills the
// one-pixel lines and rectangles parallel to the axes as the pixels the line stroker would set
// (the same picture, compared in the Qt canvas tests), writes narrow fills and the grid's dotted
// lines straight into the image, leaves the repeated points of dense lines out and takes the
// labels' shapes from the text cache the chart view keeps. Icons, which the desktop draws as small shapes of its own, are
// left out (the benchmark's chart has none).
class CapturingCanvas : public Canvas {
public:
    struct Op {
        enum Kind { SetPen, SetBrush, SetFont, Line, Polyline, Rect_, Fill, Ellipse, Polygon, Pixel, Text, Clip, NoClip };
        Kind kind;
        QPen pen;
        QBrush brush;
        QFont font;
        QColor color;
        QRect rect;
        QLine line;
        QPolygon points;
        QPoint at;
        QString text;
    };

    explicit CapturingCanvas(QPainter& metrics) : m_metrics(metrics) {}

    void setPen(const Pen& p) override {
        m_pen = QtCanvas::toQPen(p);
        add(Op::SetPen).pen = m_pen;
    }
    void setBrush(std::optional<Color> fill) override {
        add(Op::SetBrush).brush = fill ? QBrush(QtCanvas::toQColor(*fill)) : QBrush(Qt::NoBrush);
    }
    void setFont(const Font& font) override {
        const QFont f = QtCanvas::toQFont(font, m_metrics.font());
        m_metrics.setFont(f);
        add(Op::SetFont).font = f;
    }
    void setTextColor(Color c) override { m_textColor = QtCanvas::toQColor(c); }
    void line(Point a, Point b) override { add(Op::Line).line = QLine(a.x, a.y, b.x, b.y); }
    void polyline(std::span<const Point> pts) override { add(Op::Polyline).points = poly(pts); }
    void rect(const Rect& r) override { add(Op::Rect_).rect = QRect(r.left, r.top, r.width() - 1, r.height() - 1); }
    void fillRect(const Rect& r, Color c) override {
        Op& o = add(Op::Fill);
        o.rect = QRect(r.left, r.top, r.width(), r.height());
        o.color = QtCanvas::toQColor(c);
    }
    void ellipse(const Rect& r) override { add(Op::Ellipse).rect = QRect(r.left, r.top, r.width() - 1, r.height() - 1); }
    void polygon(std::span<const Point> pts) override { add(Op::Polygon).points = poly(pts); }
    void pixel(Point p, Color c) override {
        Op& o = add(Op::Pixel);
        o.at = QPoint(p.x, p.y);
        o.color = QtCanvas::toQColor(c);
        o.pen = m_pen;
    }
    void text(Point p, std::string_view utf8, TextAlign align) override {
        const QString s = QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size()));
        const QFontMetrics fm = m_metrics.fontMetrics();
        const int w = fm.horizontalAdvance(s);
        int x = p.x;
        if (align == TextAlign::Center) x -= w / 2;
        if (align == TextAlign::Right) x -= w;
        Op& o = add(Op::Text);
        o.at = QPoint(x, p.y + fm.ascent());
        o.text = s;
        o.color = m_textColor;
        o.pen = m_pen;
    }
    int textWidth(std::string_view utf8) override {
        return m_metrics.fontMetrics().horizontalAdvance(QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size())));
    }
    int textHeight() override { return m_metrics.fontMetrics().height(); }
    void icon(int, Point) override {}
    void setClip(const Rect& r) override { add(Op::Clip).rect = QRect(r.left, r.top, r.width(), r.height()); }
    void clearClip() override { add(Op::NoClip); }

    // Draws every captured primitive.
    void replay(QPainter& p) const {
        for (const Op& o : m_ops) {
            switch (o.kind) {
                case Op::SetPen: p.setPen(o.pen); break;
                case Op::SetBrush: p.setBrush(o.brush); break;
                case Op::SetFont: p.setFont(o.font); break;
                case Op::Line: p.drawLine(o.line); break;
                case Op::Polyline: p.drawPolyline(o.points); break;
                case Op::Rect_: p.drawRect(o.rect); break;
                case Op::Fill: p.fillRect(o.rect, o.color); break;
                case Op::Ellipse: p.drawEllipse(o.rect); break;
                case Op::Polygon: p.drawPolygon(o.points); break;
                case Op::Pixel:
                    p.setPen(o.color);
                    p.drawPoint(o.at);
                    p.setPen(o.pen);
                    break;
                case Op::Text:
                    p.setPen(o.color);
                    p.drawText(o.at, o.text);
                    p.setPen(o.pen);
                    break;
                case Op::Clip: p.setClipRect(o.rect); break;
                case Op::NoClip: p.setClipping(false); break;
            }
        }
    }
    // Drawing primitives only, as the recording canvas counts them (state changes aside).
    std::size_t size() const {
        return static_cast<std::size_t>(std::count_if(m_ops.begin(), m_ops.end(), [](const Op& o) {
            return o.kind != Op::SetPen && o.kind != Op::SetBrush && o.kind != Op::SetFont;
        }));
    }

private:
    Op& add(Op::Kind k) {
        m_ops.push_back(Op{k, {}, {}, {}, {}, {}, {}, {}, {}, {}});
        return m_ops.back();
    }
    static QPolygon poly(std::span<const Point> pts) {
        QPolygon q(static_cast<int>(pts.size()));
        for (std::size_t i = 0; i < pts.size(); ++i) q.setPoint(static_cast<int>(i), pts[i].x, pts[i].y);
        return q;
    }
    QPainter& m_metrics;
    std::vector<Op> m_ops;
    QPen m_pen;
    QColor m_textColor;
};

void BM_SamePrimitivesStraightQPainter(benchmark::State& state) {
    Chart& c = chart();
    QImage image(kWidth, kHeight, QImage::Format_RGB32);
    QPainter metrics(&image);
    CapturingCanvas captured(metrics);
    c.frame = layoutChart(c.model, {0, 0, kWidth, kHeight}, 150);
    paintChart(captured, c.model, c.frame, c.paint);
    metrics.end();
    for (auto _ : state) {
        QPainter painter(&image);
        captured.replay(painter);
    }
    state.counters["primitives"] = static_cast<double>(captured.size());
}
BENCHMARK(BM_SamePrimitivesStraightQPainter)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);  // fonts for the labels
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
