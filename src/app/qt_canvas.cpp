#include "app/qt_canvas.h"

#include <QImage>
#include <QPaintEngine>
#include <QPolygon>
#include <algorithm>
#include <cmath>
#include <string>
#include <unordered_map>

namespace lq {
namespace {

QString toQString(std::string_view utf8) { return QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size())); }

// A few thousand labels of a busy desktop; past that the cache starts again rather than grow.
constexpr std::size_t kMaxTexts = 4096;

}  // namespace

struct QtTextCache::Impl {
    // Keyed by the font's key, a NUL and the text.
    std::unordered_map<std::string, Entry> entries;
    std::string key;
};

QtTextCache::QtTextCache() : m_impl(std::make_unique<Impl>()) {}
QtTextCache::~QtTextCache() = default;

const QtTextCache::Entry& QtTextCache::get(const std::string& fontKey, const QFont& font, const QFontMetrics& metrics,
                                           std::string_view utf8) {
    std::string& key = m_impl->key;
    key = fontKey;
    key += '\0';
    key += utf8;
    auto it = m_impl->entries.find(key);
    if (it != m_impl->entries.end()) return it->second;
    if (m_impl->entries.size() >= kMaxTexts) m_impl->entries.clear();
    Entry e;
    const QString s = toQString(utf8);
    e.text = QStaticText(s);
    e.text.setTextFormat(Qt::PlainText);
    e.text.prepare(QTransform(), font);
    e.width = metrics.horizontalAdvance(s);
    return m_impl->entries.emplace(key, std::move(e)).first->second;
}

QtCanvas::QtCanvas(QPainter& painter, QtTextCache* texts)
    : m_painter(painter),
      m_texts(texts),
      m_painterPen(painter.pen()),
      m_font(painter.font()),
      m_metrics(painter.fontMetrics()),
      m_fontKey(m_font.key().toStdString()) {
    const QTransform t = painter.deviceTransform();
    m_fillable = t.type() <= QTransform::TxTranslate && t.dx() == std::floor(t.dx()) && t.dy() == std::floor(t.dy()) &&
                 !painter.testRenderHint(QPainter::Antialiasing) && painter.opacity() == 1.0 &&
                 painter.compositionMode() == QPainter::CompositionMode_SourceOver;
    // The raster engine draws into the image's memory as each call comes (nothing is held back),
    // so fills written there keep their place among the painter's drawing. constBits: the
    // painter's own buffer, never a detached copy.
    QPaintDevice* device = painter.device();
    if (m_fillable && !painter.hasClipping() && device && device->devType() == QInternal::Image && painter.paintEngine() &&
        painter.paintEngine()->type() == QPaintEngine::Raster) {
        auto* image = static_cast<QImage*>(device);
        if (image->format() == QImage::Format_RGB32 || image->format() == QImage::Format_ARGB32_Premultiplied) {
            m_bits = const_cast<uchar*>(image->constBits());
            m_stride = image->bytesPerLine();
            m_deviceRect = image->rect();
            m_clip = m_deviceRect;
            m_offset = QPoint(static_cast<int>(t.dx()), static_cast<int>(t.dy()));
        }
    }
}

QPen QtCanvas::toQPen(const Pen& pen) {
    Qt::PenStyle style = Qt::SolidLine;
    switch (pen.style) {
        case PenStyle::Solid: style = Qt::SolidLine; break;
        case PenStyle::Dot: style = Qt::DotLine; break;
        case PenStyle::Dash: style = Qt::DashLine; break;
        case PenStyle::DashDot: style = Qt::DashDotLine; break;
        case PenStyle::None: style = Qt::NoPen; break;
    }
    QPen p(toQColor(pen.color), pen.width, style);
    p.setCapStyle(Qt::FlatCap);
    return p;
}

void QtCanvas::setPen(const Pen& pen) {
    if (m_havePen && pen == m_pen) return;
    m_pen = pen;
    m_havePen = true;
    m_penApplied = false;
}

void QtCanvas::applyPen() {
    if (m_penApplied) return;
    m_painter.setPen(m_havePen ? toQPen(m_pen) : m_painterPen);
    m_penApplied = true;
}

void QtCanvas::setBrush(std::optional<Color> fill) {
    if (m_haveBrush && fill == m_brush) return;
    m_brush = fill;
    m_haveBrush = true;
    m_brushApplied = false;
}

// Candles change the brush every bar and are filled by the canvas: the painter gets the brush
// only when it draws a shape with it.
void QtCanvas::applyBrush() {
    if (m_brushApplied) return;
    m_painter.setBrush(m_brush ? QBrush(toQColor(*m_brush)) : QBrush(Qt::NoBrush));
    m_brushApplied = true;
}

QFont QtCanvas::toQFont(const Font& font, QFont base) {
    if (!font.family.empty()) base.setFamily(QString::fromStdString(font.family));
    base.setPixelSize(font.pixelSize);
    base.setBold(font.bold);
    return base;
}

void QtCanvas::setFont(const Font& font) {
    m_painter.setFont(toQFont(font, m_painter.font()));
    m_font = m_painter.font();
    m_metrics = m_painter.fontMetrics();
    m_fontKey = m_font.key().toStdString();
}

void QtCanvas::flush() {
    if (!m_held) return;
    m_held = false;
    fillRectNow(m_heldRect, m_heldColor);
}

// An opaque colour over any pixel of these formats is the word 0xFFRRGGBB, as the painter sets it.
// Written here are the narrow fills a chart is made of (wicks, bodies, sticks, outlines); a wide
// one, a rectangle of no or negative size and any fill without an image are the painter's.
void QtCanvas::fillRectNow(QRect r, Color c) {
    constexpr int kNarrow = 8;  // past this the painter's row fill is quicker than word by word
    if (!m_bits || r.width() <= 0 || r.height() <= 0 || r.width() > kNarrow) {
        m_painter.fillRect(r, toQColor(c));
        return;
    }
    const int left = std::max(r.left() + m_offset.x(), m_clip.left());
    const int right = std::min(r.right() + m_offset.x(), m_clip.right());
    const int top = std::max(r.top() + m_offset.y(), m_clip.top());
    const int bottom = std::min(r.bottom() + m_offset.y(), m_clip.bottom());
    if (left > right || top > bottom) return;
    const quint32 word = 0xFF000000u | (quint32{c.r} << 16) | (quint32{c.g} << 8) | c.b;
    uchar* row = m_bits + top * m_stride + static_cast<qsizetype>(left) * 4;
    const int width = right - left + 1;
    for (int y = top; y <= bottom; ++y, row += m_stride) {
        auto* px = reinterpret_cast<quint32*>(row);
        for (int x = 0; x < width; ++x) px[x] = word;
    }
}

void QtCanvas::fill(int left, int top, int width, int height, Color c) {
    if (m_held && width == 1 && height > 0 && left == m_heldRect.left() && c == m_heldColor && top <= m_heldRect.bottom() + 1 &&
        top + height >= m_heldRect.top()) {
        const int t = std::min(top, m_heldRect.top());
        const int b = std::max(top + height, m_heldRect.bottom() + 1);
        m_heldRect = QRect(left, t, 1, b - t);
        return;
    }
    flush();
    if (width == 1 && height > 0) {
        m_held = true;
        m_heldRect = QRect(left, top, 1, height);
        m_heldColor = c;
        return;
    }
    fillRectNow(QRect(left, top, width, height), c);
}

// A one-pixel line with flat ends parallel to an axis sets the pixels from the lower end up to,
// not including, the higher one; a line of no length sets its one pixel.
void QtCanvas::line(Point a, Point b) {
    if (plainPen() && (a.x == b.x || a.y == b.y)) {
        if (a.x == b.x) fill(a.x, std::min(a.y, b.y), 1, std::max(1, std::abs(b.y - a.y)), m_pen.color);
        else fill(std::min(a.x, b.x), a.y, std::abs(b.x - a.x), 1, m_pen.color);
        return;
    }
    flushFill();
    if (dottedLine(a, b)) return;
    applyPen();
    m_painter.drawLine(a.x, a.y, b.x, b.y);
}

// The grid's dotted lines: a one-pixel dotted line parallel to an axis sets every third pixel
// from where it starts, the first one included, towards its end: from the start on when it runs
// right or down, from the pixel before the start when it runs left or up (the pixels of the solid
// line, walked from its start); a line of no length sets its one pixel. Written into the image
// only when all of it is inside the clip: a line the clip cuts is the painter's.
bool QtCanvas::dottedLine(Point a, Point b) {
    if (!m_bits || !m_fillable || !m_havePen || m_pen.width != 1 || m_pen.style != PenStyle::Dot || (a.x != b.x && a.y != b.y))
        return false;
    const QPoint from = QPoint(a.x, a.y) + m_offset, to = QPoint(b.x, b.y) + m_offset;
    if (!m_clip.contains(from) || !m_clip.contains(to)) return false;
    const int dx = to.x() > from.x() ? 1 : to.x() < from.x() ? -1 : 0;
    const int dy = to.y() > from.y() ? 1 : to.y() < from.y() ? -1 : 0;
    const int length = std::abs(to.x() - from.x()) + std::abs(to.y() - from.y());
    const Color c = m_pen.color;
    const quint32 word = 0xFF000000u | (quint32{c.r} << 16) | (quint32{c.g} << 8) | c.b;
    // Walking left or up the first pixel is the one before the start.
    const QPoint first = from + QPoint(std::min(dx, 0), std::min(dy, 0));
    const qsizetype step = dx * 4 + dy * m_stride;
    uchar* const px = m_bits + first.y() * m_stride + static_cast<qsizetype>(first.x()) * 4;
    for (int k = 0; k < std::max(length, 1); k += 3) *reinterpret_cast<quint32*>(px + k * step) = word;
    return true;
}

const QPoint* QtCanvas::toPoints(std::span<const Point> points) {
    m_points.resize(points.size());
    for (std::size_t i = 0; i < points.size(); ++i) m_points[i] = QPoint(points[i].x, points[i].y);
    return m_points.data();
}

// A dense line (more bars than pixel columns) repeats points, two bars in one column at one
// height, and runs flat over several columns. The stroker sets a one-pixel line's pixels from each
// point up to, not including, the next: a repeated point adds nothing, nor does a point between
// two others on one horizontal or vertical line (the pixels up to it and on from it are the
// pixels of the one segment). Those points are left out (a long line's cost is its segments); the
// last point stays as it is, repeated or not. Checked against the painter's own lines in the tests.
void QtCanvas::polyline(std::span<const Point> points) {
    flushFill();
    applyPen();
    if (!plainPen() || points.size() < 3) {
        m_painter.drawPolyline(toPoints(points), static_cast<int>(points.size()));
        return;
    }
    const auto between = [](int a, int b, int c) { return (a < b && b < c) || (a > b && b > c); };
    m_points.clear();
    m_points.reserve(points.size());
    for (std::size_t i = 0; i < points.size(); ++i) {
        const QPoint p(points[i].x, points[i].y);
        const std::size_t n = m_points.size();
        if (n > 0 && p == m_points[n - 1]) {
            if (i + 1 < points.size()) continue;
        } else if (n > 1) {
            const QPoint a = m_points[n - 2], b = m_points[n - 1];
            if ((a.y() == b.y() && b.y() == p.y() && between(a.x(), b.x(), p.x())) ||
                (a.x() == b.x() && b.x() == p.x() && between(a.y(), b.y(), p.y())))
                m_points.pop_back();
        }
        m_points.push_back(p);
    }
    m_painter.drawPolyline(m_points.data(), static_cast<int>(m_points.size()));
}

// Rectangles are [left, right) x [top, bottom): the outline covers the last pixel column inside.
// Filled instead of stroked: the outline's pixels in the pen's colour, the inside in the brush's.
// The painter sets no pixel for a rectangle of one pixel (the body of a flat candle one pixel
// wide): nothing is drawn for it.
void QtCanvas::rect(const Rect& r) {
    const int w = r.width(), h = r.height();
    if (plainPen() && m_haveBrush && w == 1 && h == 1) return;
    if (plainPen() && m_haveBrush && w >= 1 && h >= 1) {
        const Color pen = m_pen.color;
        if (w <= 2 || h <= 2 || (m_brush && *m_brush == pen)) {
            fill(r.left, r.top, w, h, pen);
            return;
        }
        fill(r.left, r.top, w, 1, pen);
        fill(r.left, r.bottom - 1, w, 1, pen);
        fill(r.left, r.top + 1, 1, h - 2, pen);
        fill(r.right - 1, r.top + 1, 1, h - 2, pen);
        if (m_brush) fill(r.left + 1, r.top + 1, w - 2, h - 2, *m_brush);
        return;
    }
    flushFill();
    applyPen();
    applyBrush();
    m_painter.drawRect(r.left, r.top, w - 1, h - 1);
}

void QtCanvas::fillRect(const Rect& r, Color c) { fill(r.left, r.top, r.width(), r.height(), c); }

void QtCanvas::ellipse(const Rect& r) {
    flushFill();
    applyPen();
    applyBrush();
    m_painter.drawEllipse(r.left, r.top, r.width() - 1, r.height() - 1);
}

void QtCanvas::polygon(std::span<const Point> points) {
    flushFill();
    applyPen();
    applyBrush();
    m_painter.drawPolygon(toPoints(points), static_cast<int>(points.size()));
}

void QtCanvas::pixel(Point p, Color c) {
    if (m_fillable) {
        fill(p.x, p.y, 1, 1, c);
        return;
    }
    flushFill();
    m_painter.setPen(toQColor(c));
    m_painter.drawPoint(p.x, p.y);
    m_penApplied = false;
}

void QtCanvas::text(Point p, std::string_view utf8, TextAlign align) {
    flushFill();
    m_painter.setPen(toQColor(m_textColor));
    m_penApplied = false;
    if (m_texts) {
        const QtTextCache::Entry& e = m_texts->get(m_fontKey, m_font, m_metrics, utf8);
        int x = p.x;
        if (align == TextAlign::Center) x -= e.width / 2;
        if (align == TextAlign::Right) x -= e.width;
        m_painter.drawStaticText(x, p.y, e.text);
        return;
    }
    const QString s = toQString(utf8);
    // Measuring shapes the whole text: only a centred or right-aligned text needs its width.
    int x = p.x;
    if (align == TextAlign::Center) x -= m_metrics.horizontalAdvance(s) / 2;
    if (align == TextAlign::Right) x -= m_metrics.horizontalAdvance(s);
    m_painter.drawText(x, p.y + m_metrics.ascent(), s);
}

int QtCanvas::textWidth(std::string_view utf8) {
    if (m_texts) return m_texts->get(m_fontKey, m_font, m_metrics, utf8).width;
    return m_metrics.horizontalAdvance(toQString(utf8));
}
int QtCanvas::textHeight() { return m_metrics.height(); }

void QtCanvas::icon(int id, Point p) {
    // The terminal's marks are simple shapes; they are drawn, not loaded, so nothing can be missing.
    flushFill();
    const QBrush savedBrush = m_painter.brush();
    const QColor c = (id % 2) ? QColor(255, 60, 60) : QColor(60, 200, 60);
    m_painter.setPen(c);
    m_painter.setBrush(c);
    const QPoint up[] = {{p.x, p.y - 5}, {p.x - 5, p.y + 4}, {p.x + 5, p.y + 4}};
    const QPoint down[] = {{p.x, p.y + 5}, {p.x - 5, p.y - 4}, {p.x + 5, p.y - 4}};
    m_painter.drawPolygon((id % 2) ? up : down, 3);
    m_penApplied = false;
    m_painter.setBrush(savedBrush);
}

void QtCanvas::setClip(const Rect& r) {
    flushFill();
    m_painter.setClipRect(r.left, r.top, r.width(), r.height());
    m_clip = QRect(r.left, r.top, r.width(), r.height()).translated(m_offset) & m_deviceRect;
}
void QtCanvas::clearClip() {
    flushFill();
    m_painter.setClipping(false);
    m_clip = m_deviceRect;
}

}  // namespace lq
