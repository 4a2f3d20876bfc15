#include "app/qt_canvas.h"

#include <QPolygon>
#include <vector>

namespace lq {
namespace {

QPolygon toPolygon(std::span<const Point> points) {
    QPolygon poly(static_cast<int>(points.size()));
    for (std::size_t i = 0; i < points.size(); ++i) poly.setPoint(static_cast<int>(i), points[i].x, points[i].y);
    return poly;
}

QString toQString(std::string_view utf8) { return QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size())); }

}  // namespace

QtCanvas::QtCanvas(QPainter& painter) : m_painter(painter) {}

void QtCanvas::setPen(const Pen& pen) {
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
    m_painter.setPen(p);
}

void QtCanvas::setBrush(std::optional<Color> fill) {
    m_painter.setBrush(fill ? QBrush(toQColor(*fill)) : QBrush(Qt::NoBrush));
}

void QtCanvas::setFont(const Font& font) {
    QFont f = m_painter.font();
    if (!font.family.empty()) f.setFamily(QString::fromStdString(font.family));
    f.setPixelSize(font.pixelSize);
    f.setBold(font.bold);
    m_painter.setFont(f);
}

void QtCanvas::line(Point a, Point b) { m_painter.drawLine(a.x, a.y, b.x, b.y); }
void QtCanvas::polyline(std::span<const Point> points) { m_painter.drawPolyline(toPolygon(points)); }
// Rectangles are [left, right) x [top, bottom): the outline covers the last pixel column inside.
void QtCanvas::rect(const Rect& r) { m_painter.drawRect(r.left, r.top, r.width() - 1, r.height() - 1); }
void QtCanvas::fillRect(const Rect& r, Color c) { m_painter.fillRect(r.left, r.top, r.width(), r.height(), toQColor(c)); }
void QtCanvas::ellipse(const Rect& r) { m_painter.drawEllipse(r.left, r.top, r.width() - 1, r.height() - 1); }
void QtCanvas::polygon(std::span<const Point> points) { m_painter.drawPolygon(toPolygon(points)); }

void QtCanvas::pixel(Point p, Color c) {
    const QPen saved = m_painter.pen();
    m_painter.setPen(toQColor(c));
    m_painter.drawPoint(p.x, p.y);
    m_painter.setPen(saved);
}

void QtCanvas::text(Point p, std::string_view utf8, TextAlign align) {
    const QString s = toQString(utf8);
    const QFontMetrics fm = m_painter.fontMetrics();
    // Measuring shapes the whole text: only a centred or right-aligned text needs its width.
    int x = p.x;
    if (align == TextAlign::Center) x -= fm.horizontalAdvance(s) / 2;
    if (align == TextAlign::Right) x -= fm.horizontalAdvance(s);
    const QPen saved = m_painter.pen();
    m_painter.setPen(toQColor(m_textColor));
    m_painter.drawText(x, p.y + fm.ascent(), s);
    m_painter.setPen(saved);
}

int QtCanvas::textWidth(std::string_view utf8) { return m_painter.fontMetrics().horizontalAdvance(toQString(utf8)); }
int QtCanvas::textHeight() { return m_painter.fontMetrics().height(); }

void QtCanvas::icon(int id, Point p) {
    // The terminal's marks are simple shapes; they are drawn, not loaded, so nothing can be missing.
    const QPen saved = m_painter.pen();
    const QBrush savedBrush = m_painter.brush();
    const QColor c = (id % 2) ? QColor(255, 60, 60) : QColor(60, 200, 60);
    m_painter.setPen(c);
    m_painter.setBrush(c);
    const QPoint up[] = {{p.x, p.y - 5}, {p.x - 5, p.y + 4}, {p.x + 5, p.y + 4}};
    const QPoint down[] = {{p.x, p.y + 5}, {p.x - 5, p.y - 4}, {p.x + 5, p.y - 4}};
    m_painter.drawPolygon((id % 2) ? up : down, 3);
    m_painter.setPen(saved);
    m_painter.setBrush(savedBrush);
}

void QtCanvas::setClip(const Rect& r) { m_painter.setClipRect(r.left, r.top, r.width(), r.height()); }
void QtCanvas::clearClip() { m_painter.setClipping(false); }

}  // namespace lq
