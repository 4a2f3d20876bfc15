#include "platform/canvas.h"

#include <cstdio>

namespace lq {
namespace {

std::string pointsText(std::span<const Point> pts) {
    std::string s;
    for (const Point& p : pts) {
        if (!s.empty()) s += ' ';
        s += std::to_string(p.x) + "," + std::to_string(p.y);
    }
    return s;
}

std::string rectText(const Rect& r) {
    return std::to_string(r.left) + "," + std::to_string(r.top) + " " + std::to_string(r.right) + "," +
           std::to_string(r.bottom);
}

const char* styleText(PenStyle s) {
    switch (s) {
        case PenStyle::Solid: return "solid";
        case PenStyle::Dot: return "dot";
        case PenStyle::Dash: return "dash";
        case PenStyle::DashDot: return "dashdot";
        case PenStyle::None: return "none";
    }
    return "?";
}

}  // namespace

std::string Color::hex() const {
    char buf[8];
    std::snprintf(buf, sizeof buf, "#%02x%02x%02x", r, g, b);
    return buf;
}

std::string RecordingCanvas::penText() const {
    return "pen=" + m_pen.color.hex() + "/" + std::to_string(m_pen.width) + "/" + styleText(m_pen.style);
}

std::string RecordingCanvas::brushText() const { return "brush=" + (m_brush ? m_brush->hex() : std::string("none")); }

void RecordingCanvas::line(Point a, Point b) {
    m_ops.push_back("line " + pointsText(std::initializer_list<Point>{a, b}) + " " + penText());
}
void RecordingCanvas::polyline(std::span<const Point> points) {
    m_ops.push_back("polyline " + pointsText(points) + " " + penText());
}
void RecordingCanvas::rect(const Rect& r) { m_ops.push_back("rect " + rectText(r) + " " + penText() + " " + brushText()); }
void RecordingCanvas::fillRect(const Rect& r, Color c) { m_ops.push_back("fill " + rectText(r) + " " + c.hex()); }
void RecordingCanvas::ellipse(const Rect& r) {
    m_ops.push_back("ellipse " + rectText(r) + " " + penText() + " " + brushText());
}
void RecordingCanvas::polygon(std::span<const Point> points) {
    m_ops.push_back("polygon " + pointsText(points) + " " + penText() + " " + brushText());
}
void RecordingCanvas::pixel(Point p, Color c) {
    m_ops.push_back("pixel " + std::to_string(p.x) + "," + std::to_string(p.y) + " " + c.hex());
}
void RecordingCanvas::text(Point p, std::string_view utf8, TextAlign align) {
    const char* a = align == TextAlign::Left ? "left" : align == TextAlign::Center ? "center" : "right";
    m_ops.push_back("text " + std::to_string(p.x) + "," + std::to_string(p.y) + " " + a + " " + m_textColor.hex() +
                    " \"" + std::string(utf8) + "\"");
}
int RecordingCanvas::textWidth(std::string_view utf8) {
    int w = 0;
    for (std::size_t i = 0; i < utf8.size(); ++i) {
        const auto c = static_cast<unsigned char>(utf8[i]);
        if (c < 0x80) w += 6;
        else if ((c & 0xC0) != 0x80) w += 12;  // lead byte of a multi-byte character
    }
    return w;
}
void RecordingCanvas::icon(int id, Point p) {
    m_ops.push_back("icon " + std::to_string(id) + " " + std::to_string(p.x) + "," + std::to_string(p.y));
}
void RecordingCanvas::setClip(const Rect& r) { m_ops.push_back("clip " + rectText(r)); }
void RecordingCanvas::clearClip() { m_ops.push_back("noclip"); }

std::string RecordingCanvas::dump() const {
    std::string s;
    for (const auto& op : m_ops) s += op + "\n";
    return s;
}

}  // namespace lq
