#pragma once
// lq::Canvas over a QPainter: the same drawing code paints on screen, into a QImage and, through
// RecordingCanvas, in tests.

#include <QPainter>

#include "platform/canvas.h"

namespace lq {

class QtCanvas : public Canvas {
public:
    explicit QtCanvas(QPainter& painter);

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

private:
    QPainter& m_painter;
    Color m_textColor;
};

}  // namespace lq
