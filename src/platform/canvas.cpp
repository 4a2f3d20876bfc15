#include "platform/canvas.h"

#include <charconv>

namespace lq {
namespace {

// Each op is written into one string, number by number, without a temporary per piece: a chart
// frame records thousands of primitives, polylines of thousands of points among them.
void put(std::string& s, int v) {
    char buf[12];
    const auto r = std::to_chars(buf, buf + sizeof buf, v);
    s.append(buf, r.ptr);
}
void put(std::string& s, Point p) {
    put(s, p.x);
    s += ',';
    put(s, p.y);
}
void put(std::string& s, Color c) {
    static constexpr char kDigits[] = "0123456789abcdef";
    const char hex[7] = {'#', kDigits[c.r >> 4], kDigits[c.r & 15], kDigits[c.g >> 4], kDigits[c.g & 15],
                         kDigits[c.b >> 4], kDigits[c.b & 15]};
    s.append(hex, sizeof hex);
}
void putPoints(std::string& s, std::span<const Point> pts) {
    s.reserve(s.size() + pts.size() * 10 + 40);
    for (std::size_t i = 0; i < pts.size(); ++i) {
        if (i) s += ' ';
        put(s, pts[i]);
    }
}
void putRect(std::string& s, const Rect& r) {
    put(s, Point{r.left, r.top});
    s += ' ';
    put(s, Point{r.right, r.bottom});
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
    std::string s;
    put(s, *this);
    return s;
}

void RecordingCanvas::putPen(std::string& s) const {
    s += "pen=";
    put(s, m_pen.color);
    s += '/';
    put(s, m_pen.width);
    s += '/';
    s += styleText(m_pen.style);
}

void RecordingCanvas::putBrush(std::string& s) const {
    s += "brush=";
    if (m_brush) put(s, *m_brush);
    else s += "none";
}

void RecordingCanvas::line(Point a, Point b) {
    std::string& s = m_ops.emplace_back("line ");
    put(s, a);
    s += ' ';
    put(s, b);
    s += ' ';
    putPen(s);
}
void RecordingCanvas::polyline(std::span<const Point> points) {
    std::string& s = m_ops.emplace_back("polyline ");
    putPoints(s, points);
    s += ' ';
    putPen(s);
}
void RecordingCanvas::rect(const Rect& r) {
    std::string& s = m_ops.emplace_back("rect ");
    putRect(s, r);
    s += ' ';
    putPen(s);
    s += ' ';
    putBrush(s);
}
void RecordingCanvas::fillRect(const Rect& r, Color c) {
    std::string& s = m_ops.emplace_back("fill ");
    putRect(s, r);
    s += ' ';
    put(s, c);
}
void RecordingCanvas::ellipse(const Rect& r) {
    std::string& s = m_ops.emplace_back("ellipse ");
    putRect(s, r);
    s += ' ';
    putPen(s);
    s += ' ';
    putBrush(s);
}
void RecordingCanvas::polygon(std::span<const Point> points) {
    std::string& s = m_ops.emplace_back("polygon ");
    putPoints(s, points);
    s += ' ';
    putPen(s);
    s += ' ';
    putBrush(s);
}
void RecordingCanvas::pixel(Point p, Color c) {
    std::string& s = m_ops.emplace_back("pixel ");
    put(s, p);
    s += ' ';
    put(s, c);
}
void RecordingCanvas::text(Point p, std::string_view utf8, TextAlign align) {
    const char* a = align == TextAlign::Left ? "left" : align == TextAlign::Center ? "center" : "right";
    std::string& s = m_ops.emplace_back("text ");
    put(s, p);
    s += ' ';
    s += a;
    s += ' ';
    put(s, m_textColor);
    s += " \"";
    s += utf8;
    s += '"';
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
    std::string& s = m_ops.emplace_back("icon ");
    put(s, id);
    s += ' ';
    put(s, p);
}
void RecordingCanvas::setClip(const Rect& r) {
    std::string& s = m_ops.emplace_back("clip ");
    putRect(s, r);
}
void RecordingCanvas::clearClip() { m_ops.push_back("noclip"); }

std::string RecordingCanvas::dump() const {
    std::string s;
    for (const auto& op : m_ops) s += op + "\n";
    return s;
}

}  // namespace lq
