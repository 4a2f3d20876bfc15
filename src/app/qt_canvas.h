#pragma once
// lq::Canvas over a QPainter: the same drawing code paints on screen, into a QImage and, through
// RecordingCanvas, in tests.
//
// A chart frame is thousands of primitives, most of them one-pixel lines and small rectangles
// parallel to the axes. Through the general QPainter calls each costs a pass of the raster
// engine's line stroker; the canvas fills such shapes as the rectangles of pixels the stroker
// would have set (the same pixels, checked against plain QPainter calls in the tests), keeps the
// painter's pen and brush until they change, and keeps the shaped texts of recent frames. Into
// an image of 32-bit pixels those fills are written straight into its memory, where the painter
// would put the same words after a long way through its engine.

#include <QFont>
#include <QFontMetrics>
#include <QPainter>
#include <QStaticText>
#include <memory>
#include <vector>

#include "platform/canvas.h"

namespace lq {

// Shaped texts and their widths, kept from frame to frame by the view that owns it (a chart
// repaints the same axis labels, dates and titles many times a second).
class QtTextCache {
public:
    struct Entry;
    QtTextCache();
    ~QtTextCache();
    QtTextCache(const QtTextCache&) = delete;
    QtTextCache& operator=(const QtTextCache&) = delete;

    // The entry of `utf8` in `font` (whose QFont::key() is `fontKey`); shaped and measured at its
    // first use.
    const Entry& get(const std::string& fontKey, const QFont& font, const QFontMetrics& metrics, std::string_view utf8);

private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
};

struct QtTextCache::Entry {
    QStaticText text;
    int width = 0;
};

class QtCanvas : public Canvas {
public:
    // `texts` may be null: each text is then shaped where it is drawn.
    explicit QtCanvas(QPainter& painter, QtTextCache* texts = nullptr);
    ~QtCanvas() override { flush(); }
    QtCanvas(const QtCanvas&) = delete;
    QtCanvas& operator=(const QtCanvas&) = delete;

    // Draws what the canvas still holds back (see fill); before the painter is used directly.
    void flush();

    void setPen(const Pen& pen) override;
    void setBrush(std::optional<Color> fill) override;
    void setFont(const Font& font) override;
    void setTextColor(Color c) override { m_textColor = c; }

    void line(Point a, Point b) override;
    void polyline(std::span<const Point> points) override;
    void rect(const Rect& r) override;
    void fillRect(const Rect& r, Color c) override;
    void ellipse(const Rect& r) override;
    void polygon(std::span<const Point> points) override;
    void pixel(Point p, Color c) override;
    void text(Point p, std::string_view utf8, TextAlign align = TextAlign::Left) override;
    int textWidth(std::string_view utf8) override;
    int textHeight() override;
    void icon(int id, Point p) override;
    void setClip(const Rect& r) override;
    void clearClip() override;

    static QColor toQColor(Color c) { return QColor(c.r, c.g, c.b); }
    static QPen toQPen(const Pen& pen);
    // `font` over a base font (the painter's): family when named, pixel size, weight.
    static QFont toQFont(const Font& font, QFont base);

private:
    // Puts the canvas's pen (or brush) into the painter if something else was put there since.
    void applyPen();
    void applyBrush();
    // Whether the current pen draws like one-pixel solid strokes that can be filled instead.
    bool plainPen() const { return m_fillable && m_havePen && m_pen.width == 1 && m_pen.style == PenStyle::Solid; }
    // Fills of one colour in one pixel column that overlap or touch are held back and drawn as one:
    // a column of a dense chart gets the wicks, bodies and sticks of several bars in the same
    // colour. Any other drawing draws the held fill first, so the order of colours never changes.
    void fill(int left, int top, int width, int height, Color c);
    void flushFill() {
        if (m_held) flush();
    }
    const QPoint* toPoints(std::span<const Point> points);
    // Draws a one-pixel dotted line parallel to an axis into the image's memory; false when it
    // is the painter's to draw.
    bool dottedLine(Point a, Point b);
    // Fills now: through the image's memory where there is one (see m_bits), else the painter.
    void fillRectNow(QRect r, Color c);

    QPainter& m_painter;
    QtTextCache* m_texts;
    // The painter maps canvas pixels one to one onto device pixels (no scaling, no antialiasing,
    // plain source-over): only then are the filled shapes the stroker's pixels.
    bool m_fillable = false;
    bool m_havePen = false;      // a pen was set; before that the painter's own pen is used
    bool m_penApplied = true;    // the painter holds m_pen (or, without m_havePen, its own)
    Pen m_pen;
    QPen m_painterPen;           // the painter's pen at the start, for drawing before setPen
    bool m_haveBrush = false;
    bool m_brushApplied = true;  // the painter holds m_brush (or, without m_haveBrush, its own)
    std::optional<Color> m_brush;
    Color m_textColor;
    QFont m_font;
    QFontMetrics m_metrics;
    std::vector<QPoint> m_points;
    std::string m_fontKey;
    bool m_held = false;  // a one-pixel-wide fill waits in m_heldRect
    QRect m_heldRect;
    Color m_heldColor;
    // The image's pixels when the painter draws into an image of 32-bit pixels without a clip of
    // its own (else null); the canvas's clip and the painter's offset in device pixels.
    uchar* m_bits = nullptr;
    qsizetype m_stride = 0;
    QRect m_deviceRect;
    QRect m_clip;
    QPoint m_offset;
};

}  // namespace lq
