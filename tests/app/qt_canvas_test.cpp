#include "app/qt_canvas.h"

#include <gtest/gtest.h>

#include <QImage>
#include <algorithm>
#include <array>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "analysis/chart_painter.h"
#include "analysis/eval_fixture.h"
#include "analysis/indicator_factory.h"
#include "formula/default_formulas.h"
#include "formula/formula_store.h"
#include "platform/gbk.h"
#include "support/process.h"

namespace lq {
namespace {

// The Qt canvas keeps the same geometry rules as the recording one: [left, right) rectangles,
// text placed by its top edge and alignment.
TEST(QtCanvas, PaintsPrimitivesWhereTheModelSays) {
    QImage img(100, 60, QImage::Format_RGB32);
    img.fill(Qt::black);
    {
        QPainter p(&img);
        QtCanvas c(p);
        c.fillRect({10, 10, 20, 20}, Color{255, 0, 0});
        c.setPen({Color{0, 255, 0}, 1, PenStyle::Solid});
        c.line({0, 40}, {99, 40});
        c.pixel({50, 5}, Color{0, 0, 255});
        c.setTextColor(Color{255, 255, 255});
        EXPECT_GT(c.textWidth("MACD"), 0);
        EXPECT_GT(c.textWidth("均线"), c.textWidth("M"));
        c.setClip({0, 0, 50, 60});
        c.line({0, 50}, {99, 50});
        c.clearClip();
    }
    EXPECT_EQ(img.pixelColor(10, 10), QColor(255, 0, 0));
    EXPECT_EQ(img.pixelColor(19, 19), QColor(255, 0, 0));
    EXPECT_EQ(img.pixelColor(20, 20), QColor(0, 0, 0)) << "right and bottom edges are outside";
    EXPECT_EQ(img.pixelColor(70, 40), QColor(0, 255, 0));
    EXPECT_EQ(img.pixelColor(50, 5), QColor(0, 0, 255));
    EXPECT_EQ(img.pixelColor(20, 50), QColor(0, 255, 0));
    EXPECT_EQ(img.pixelColor(70, 50), QColor(0, 0, 0)) << "clipped";
}

// Every primitive as the plain QPainter call, state set before each: what the Qt canvas must look
// like pixel for pixel, however it gets there.
class StraightCanvas : public Canvas {
public:
    explicit StraightCanvas(QPainter& p) : m_p(p) {}
    void setPen(const Pen& pen) override { m_p.setPen(QtCanvas::toQPen(pen)); }
    void setBrush(std::optional<Color> fill) override {
        m_p.setBrush(fill ? QBrush(QtCanvas::toQColor(*fill)) : QBrush(Qt::NoBrush));
    }
    void setFont(const Font& font) override { m_p.setFont(QtCanvas::toQFont(font, m_p.font())); }
    void setTextColor(Color c) override { m_text = c; }
    void line(Point a, Point b) override { m_p.drawLine(a.x, a.y, b.x, b.y); }
    void polyline(std::span<const Point> pts) override { m_p.drawPolyline(poly(pts)); }
    void rect(const Rect& r) override { m_p.drawRect(r.left, r.top, r.width() - 1, r.height() - 1); }
    void fillRect(const Rect& r, Color c) override {
        m_p.fillRect(r.left, r.top, r.width(), r.height(), QtCanvas::toQColor(c));
    }
    void ellipse(const Rect& r) override { m_p.drawEllipse(r.left, r.top, r.width() - 1, r.height() - 1); }
    void polygon(std::span<const Point> pts) override { m_p.drawPolygon(poly(pts)); }
    void pixel(Point p, Color c) override {
        const QPen saved = m_p.pen();
        m_p.setPen(QtCanvas::toQColor(c));
        m_p.drawPoint(p.x, p.y);
        m_p.setPen(saved);
    }
    void text(Point p, std::string_view utf8, TextAlign align) override {
        const QString s = QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size()));
        const QFontMetrics fm = m_p.fontMetrics();
        int x = p.x;
        if (align == TextAlign::Center) x -= fm.horizontalAdvance(s) / 2;
        if (align == TextAlign::Right) x -= fm.horizontalAdvance(s);
        const QPen saved = m_p.pen();
        m_p.setPen(QtCanvas::toQColor(m_text));
        m_p.drawText(x, p.y + fm.ascent(), s);
        m_p.setPen(saved);
    }
    int textWidth(std::string_view utf8) override {
        return m_p.fontMetrics().horizontalAdvance(QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size())));
    }
    int textHeight() override { return m_p.fontMetrics().height(); }
    void icon(int, Point) override {}
    void setClip(const Rect& r) override { m_p.setClipRect(r.left, r.top, r.width(), r.height()); }
    void clearClip() override { m_p.setClipping(false); }

private:
    static QPolygon poly(std::span<const Point> pts) {
        QPolygon q;
        for (const Point& p : pts) q << QPoint(p.x, p.y);
        return q;
    }
    QPainter& m_p;
    Color m_text;
};

enum class Way { Straight, Canvas, CachedTexts };

QImage draw(QSize size, Way way, const std::function<void(Canvas&)>& paint, const QTransform& t = {}) {
    QtTextCache texts;
    QImage img(size, QImage::Format_RGB32);
    // With the cache the picture is drawn twice, the second time (the one compared) from the cache.
    for (int pass = way == Way::CachedTexts ? 2 : 1; pass > 0; --pass) {
        img.fill(QColor(1, 2, 3));
        QPainter p(&img);
        p.setTransform(t);
        if (way == Way::Straight) {
            StraightCanvas c(p);
            paint(c);
        } else {
            QtCanvas c(p, way == Way::CachedTexts ? &texts : nullptr);
            paint(c);
        }
    }
    return img;
}

// Where the first difference is, for the failure message.
std::string firstDifference(const QImage& a, const QImage& b) {
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x)
            if (a.pixel(x, y) != b.pixel(x, y))
                return "at " + std::to_string(x) + "," + std::to_string(y) + ": " +
                       QColor(a.pixel(x, y)).name().toStdString() + " instead of " + QColor(b.pixel(x, y)).name().toStdString();
    return "none";
}

void expectSamePicture(QSize size, const std::function<void(Canvas&)>& paint, const std::string& what,
                       const QTransform& t = {}) {
    const QImage want = draw(size, Way::Straight, paint, t);
    for (const Way way : {Way::Canvas, Way::CachedTexts}) {
        const QImage got = draw(size, way, paint, t);
        EXPECT_TRUE(got == want) << what << (way == Way::Canvas ? "" : " (cached texts)") << ": first difference "
                                 << firstDifference(got, want);
    }
}

// Lines parallel to an axis and outlined rectangles are filled rather than stroked: every length
// and direction, every small size, brushes of the pen's colour, another or none, inside a clip
// that cuts through some of them, and the cases the canvas leaves to the painter (a one-pixel
// rectangle, wider and dotted pens, a scaled painter); fills over the image's edges.
TEST(QtCanvas, FilledLinesAndRectanglesSetTheStrokersPixels) {
    const Color red{255, 0, 0}, green{0, 255, 0};
    const std::vector<Pen> pens = {{red, 1, PenStyle::Solid}, {red, 2, PenStyle::Solid}, {red, 1, PenStyle::Dot},
                                   {red, 1, PenStyle::None}};
    const std::vector<std::optional<Color>> brushes = {std::nullopt, red, green};
    // Fills over the image's edges, inverted and empty ones, in and out of a clip; narrow ones (the
    // canvas writes them into the image) and wide ones.
    const auto fills = [&](Canvas& c) {
        c.fillRect({-3, 112, 4, 130}, green);
        c.fillRect({155, -3, 162, 4}, red);
        c.fillRect({-5, 100, 20, 108}, red);
        c.fillRect({60, 118, 55, 114}, green);
        c.fillRect({70, 112, 70, 118}, red);
        c.setClip({100, 112, 130, 200});
        c.fillRect({97, 110, 104, 125}, green);
        c.fillRect({90, 110, 140, 114}, red);
        c.setClip({130, 112, 120, 118});
        c.fillRect({118, 110, 124, 125}, red);
        c.clearClip();
        c.fillRect({140, 117, 141, 125}, green);
    };
    const auto shapes = [&](Canvas& c, const Pen& pen) {
        c.setPen(pen);
        c.setClip({3, 2, 150, 37});
        for (int len = -4; len <= 4; ++len) {
            c.line({10 + 12 * (len + 4), 5}, {10 + 12 * (len + 4) + len, 5});
            c.line({10 + 12 * (len + 4), 20}, {10 + 12 * (len + 4), 20 + len});
            c.line({10 + 12 * (len + 4), 30}, {10 + 12 * (len + 4) + len, 30 + 2 * len});
        }
        c.line({0, 38}, {159, 38});  // across the clip's edges
        c.clearClip();
        int x = 2;
        for (const auto& brush : brushes) {
            c.setBrush(brush);
            for (int w = 0; w <= 5; ++w)
                for (int h = 0; h <= 5; ++h) c.rect({x + 7 * w, 45 + 7 * h, x + 7 * w + w, 45 + 7 * h + h});
            c.rect({x, 90, x + 40, 110});
            x += 50;
        }
        c.setBrush(std::nullopt);
        c.setClip({20, 95, 60, 105});
        c.rect({10, 92, 70, 108});
        c.clearClip();
        c.pixel({155, 115}, green);
        c.rect({140, 100, 150, 110});  // the pen is back after the pixel
        fills(c);
    };
    for (const Pen& pen : pens) {
        const std::string what = "pen width " + std::to_string(pen.width) + " style " + std::to_string(static_cast<int>(pen.style));
        expectSamePicture({160, 120}, [&](Canvas& c) { shapes(c, pen); }, what);
    }
    expectSamePicture({400, 300}, [&](Canvas& c) { shapes(c, pens[0]); }, "scaled painter", QTransform::fromScale(2.5, 2.5));
    expectSamePicture({200, 160}, [&](Canvas& c) { shapes(c, pens[0]); }, "moved painter", QTransform::fromTranslate(7, 9));
    expectSamePicture({160, 120}, fills, "fills, painter moved back", QTransform::fromTranslate(-6, -4));
}

// Dotted one-pixel lines along the axes (the grid) are written into the image: every short length
// and some long ones in all four directions, at every phase of the dots, inside a clip, cut by it,
// in a moved painter; and across a pane-wide image.
TEST(QtCanvas, DottedLinesAlongTheAxesSetThePaintersDots) {
    const auto lines = [](Canvas& c) {
        c.setPen({Color{255, 0, 0}, 1, PenStyle::Dot});
        for (int len = 0; len <= 24; ++len) {
            const int x = 4 + (len % 5), y = 4 + 2 * len;
            c.line({x, y}, {x + len, y});
            c.line({x + 60 + len, y}, {x + 60, y});
            c.line({120 + 2 * len, x}, {120 + 2 * len, x + len});
            c.line({121 + 2 * len, x + 40 + len}, {121 + 2 * len, x + 40});
        }
        c.line({2, 60}, {177, 60});
        c.line({178, 62}, {3, 62});
        c.setPen({Color{0, 255, 0}, 1, PenStyle::Dot});
        c.setClip({30, 70, 90, 110});
        for (int i = 0; i < 8; ++i) {
            c.line({20 + i, 72 + 4 * i}, {100 - i, 72 + 4 * i});  // cut by the clip
            c.line({40 + i, 73 + 4 * i}, {80 - i, 73 + 4 * i});   // inside it
            c.line({32 + 3 * i, 68}, {32 + 3 * i, 112});
        }
        c.clearClip();
        c.line({150, 100}, {150, 130});  // out of the image
    };
    expectSamePicture({180, 120}, lines, "dotted lines");
    expectSamePicture({200, 140}, lines, "dotted lines, moved painter", QTransform::fromTranslate(5, 3));
    expectSamePicture({1700, 20}, [](Canvas& c) {
        c.setPen({Color{0, 0, 255}, 1, PenStyle::Dot});
        for (int y = 1; y < 19; y += 2) c.line({y, y}, {1690 - y, y});
        c.line({1699, 19}, {0, 19});
    }, "pane-wide dotted lines");
}

// Dense lines, more bars than pixel columns: points repeat (two bars in one column at one height)
// and lines run flat or straight down a column; the canvas leaves out the points that add no
// pixel. Random walks at several spacings, steepnesses and flatnesses, ending on repeated points
// or not, some cut by a clip or running out of the image, in a moved painter.
TEST(QtCanvas, DenseLinesWithRepeatedPointsAreThePaintersLines) {
    std::mt19937 random(15);
    for (int picture = 0; picture < 40; ++picture) {
        std::vector<std::vector<Point>> lines;
        for (int k = 0; k < 12; ++k) {
            const int n = 2 + static_cast<int>(random() % 60);
            const float spacing = std::array{0.25f, 0.5f, 0.7f, 1.0f, 3.0f}[random() % 5];
            const int step = 1 + static_cast<int>(random() % 6);
            const unsigned flat = 1 + random() % 4;  // the walk moves at one bar in `flat`
            int y = 10 + static_cast<int>(random() % 100);
            std::vector<Point> pts;
            for (int i = 0; i < n; ++i) {
                if (random() % flat == 0) y = std::clamp(y + static_cast<int>(random() % (2 * step + 1)) - step, -5, 125);
                pts.push_back({5 + static_cast<int>(i * spacing + spacing / 2), y});
            }
            if (random() % 3 == 0) pts.push_back(pts.back());
            lines.push_back(std::move(pts));
        }
        const auto paint = [&](Canvas& c) {
            c.setPen({Color{255, 0, 0}, 1});
            for (std::size_t k = 0; k < lines.size(); ++k) {
                if (k == 6) c.setClip({10, 20, 70, 80});
                c.polyline(lines[k]);
            }
            c.clearClip();
        };
        expectSamePicture({220, 120}, paint, "dense lines " + std::to_string(picture));
        if (picture % 8 == 0)
            expectSamePicture({220, 120}, paint, "dense lines, moved painter " + std::to_string(picture), QTransform::fromTranslate(-3, 4));
    }
}

// Texts from the cache sit where the painter's own text drawing puts them: every alignment,
// Chinese and Latin text, two fonts, colours changing between texts and lines.
TEST(QtCanvas, CachedTextsLookLikeDrawnOnes) {
    const auto texts = [](Canvas& c) {
        int y = 2;
        for (const Font& f : {Font{{}, 12, false}, Font{{}, 14, true}}) {
            c.setFont(f);
            for (const TextAlign a : {TextAlign::Left, TextAlign::Center, TextAlign::Right}) {
                c.setTextColor(Color{255, 255, 255});
                c.text({100, y}, "3912.50", a);
                c.setTextColor(Color{255, 200, 0});
                c.text({100, y + 16}, "MACD(12,26,9) 均线 日线", a);
                c.setPen(Pen{Color{0, 200, 0}, 1});
                c.line({0, y + 34}, {199, y + 34});
                y += 36;
            }
            EXPECT_GT(c.textWidth("均线"), c.textWidth("MA"));
        }
    };
    expectSamePicture({200, 230}, texts, "texts");
}

// A whole chart, dense (several bars in a pixel column) and wide (candles several pixels wide,
// bodies outlined), with the cursor, the crosshair and the panel: the same picture as the plain
// QPainter calls draw.
TEST(QtCanvas, ChartFramesAreThePlainPaintersPicture) {
    using namespace analysis;
    lq::test::TempDir dir;
    Installation home{dir.path()};
    formula::FormulaStore store{home};
    ASSERT_EQ(formula::importDefaultFormulas(home), "");
    ASSERT_TRUE(store.load());
    ColourScheme scheme = defaultColourScheme();
    FormerSetup setup;
    setup.scheme = &scheme;
    IndicatorFactory factory(&store, setup);
    for (const int bars : {1500, 60}) {
        ChartModel model(ChartKind::KLine, factory);
        model.buildDefault();
        model.setPaneCount(6);
        const char* more[] = {"KDJ", "BOLL", "SAR"};
        for (int i = 3; i < 6; ++i) {
            model.setCurrentPane(i);
            ASSERT_TRUE(model.putIndicator(gbk(more[i - 3])));
        }
        model.setBars(lq::analysis::test::randomBars(bars + 50, 7), 100);
        const Rect area{0, 0, 900, 700};
        ChartFrame frame = layoutChart(model, area, 150);
        model.setBarSpacing(static_cast<float>(frame.plot(0).width() - 2) / bars);
        model.cursorEnd();
        ChartPaint paint;
        paint.scheme = &scheme;
        paint.heading = "TEST 日线";
        paint.priceDecimals = 2;
        paint.crosshair = Point{300, 120};
        paint.panel = {{"开盘", "3912.50", Color{255, 80, 80}}, {"收盘", "3900.00", Color{80, 255, 80}}};
        expectSamePicture({area.right, area.bottom}, [&](Canvas& c) {
            frame = layoutChart(model, area, 150);
            paintChart(c, model, frame, paint);
        }, std::to_string(bars) + " bars");
    }
}

}  // namespace
}  // namespace lq
