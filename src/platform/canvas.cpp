#include "platform/canvas.h"

#include <charconv>
#include <cstring>

namespace lq {
namespace {

// Ops are written number by number into a buffer without a temporary per piece: a chart frame
// records thousands of primitives, polylines of thousands of points among them.
struct Writer {
    char* p;
    void chr(char c) { *p++ = c; }
    void str(std::string_view v) {
        if (v.empty()) return;
        std::memcpy(p, v.data(), v.size());
        p += v.size();
    }
    void num(int v) { p = std::to_chars(p, p + 11, v).ptr; }  // 11: "-2147483648"
    void point(Point q) {
        num(q.x);
        chr(',');
        num(q.y);
    }
    void color(Color c) {
        static constexpr char kDigits[] = "0123456789abcdef";
        const char hex[7] = {'#', kDigits[c.r >> 4], kDigits[c.r & 15], kDigits[c.g >> 4], kDigits[c.g & 15],
                             kDigits[c.b >> 4], kDigits[c.b & 15]};
        std::memcpy(p, hex, sizeof hex);
        p += sizeof hex;
    }
    void rect(const Rect& r) {
        point({r.left, r.top});
        chr(' ');
        point({r.right, r.bottom});
    }
};

constexpr std::size_t kPointChars = 24;  // "x,y " at most

// An op of a name, a list of points and its ends ("pen=...", "brush=...") in one string.
std::string pointsOp(std::string_view name, std::span<const Point> pts, std::string_view end1, std::string_view end2) {
    std::string s;
    s.resize(name.size() + pts.size() * kPointChars + end1.size() + end2.size());
    Writer w{s.data()};
    w.str(name);
    for (std::size_t i = 0; i < pts.size(); ++i) {
        if (i) w.chr(' ');
        w.point(pts[i]);
    }
    w.str(end1);
    w.str(end2);
    s.resize(static_cast<std::size_t>(w.p - s.data()));
    return s;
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
    Writer w{buf};
    w.color(*this);
    return std::string(buf, w.p);
}

template <class Write>
void RecordingCanvas::putOp(Write write) {
    char buf[256];  // the longest short op: a name, four numbers, the pen and the brush
    Writer w{buf};
    write(w);
    m_ops.emplace_back(buf, w.p);
}

void RecordingCanvas::setPen(const Pen& pen) {
    m_pen = pen;
    char buf[64];
    Writer w{buf};
    w.str(" pen=");
    w.color(pen.color);
    w.chr('/');
    w.num(pen.width);
    w.chr('/');
    w.str(styleText(pen.style));
    m_penText.assign(buf, w.p);
}

void RecordingCanvas::setBrush(std::optional<Color> fill) {
    m_brush = fill;
    char buf[32];
    Writer w{buf};
    w.str(" brush=");
    if (fill) w.color(*fill);
    else w.str("none");
    m_brushText.assign(buf, w.p);
}

void RecordingCanvas::line(Point a, Point b) {
    putOp([&](Writer& w) {
        w.str("line ");
        w.point(a);
        w.chr(' ');
        w.point(b);
        w.str(m_penText);
    });
}
void RecordingCanvas::polyline(std::span<const Point> points) { m_ops.push_back(pointsOp("polyline ", points, m_penText, {})); }
void RecordingCanvas::rect(const Rect& r) {
    putOp([&](Writer& w) {
        w.str("rect ");
        w.rect(r);
        w.str(m_penText);
        w.str(m_brushText);
    });
}
void RecordingCanvas::fillRect(const Rect& r, Color c) {
    putOp([&](Writer& w) {
        w.str("fill ");
        w.rect(r);
        w.chr(' ');
        w.color(c);
    });
}
void RecordingCanvas::ellipse(const Rect& r) {
    putOp([&](Writer& w) {
        w.str("ellipse ");
        w.rect(r);
        w.str(m_penText);
        w.str(m_brushText);
    });
}
void RecordingCanvas::polygon(std::span<const Point> points) {
    m_ops.push_back(pointsOp("polygon ", points, m_penText, m_brushText));
}
void RecordingCanvas::pixel(Point p, Color c) {
    putOp([&](Writer& w) {
        w.str("pixel ");
        w.point(p);
        w.chr(' ');
        w.color(c);
    });
}
void RecordingCanvas::text(Point p, std::string_view utf8, TextAlign align) {
    const std::string_view a = align == TextAlign::Left ? "left" : align == TextAlign::Center ? "center" : "right";
    std::string s;
    s.resize(5 + kPointChars + 1 + a.size() + 9 + utf8.size() + 1);
    Writer w{s.data()};
    w.str("text ");
    w.point(p);
    w.chr(' ');
    w.str(a);
    w.chr(' ');
    w.color(m_textColor);
    w.str(" \"");
    w.str(utf8);
    w.chr('"');
    s.resize(static_cast<std::size_t>(w.p - s.data()));
    m_ops.push_back(std::move(s));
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
    putOp([&](Writer& w) {
        w.str("icon ");
        w.num(id);
        w.chr(' ');
        w.point(p);
    });
}
void RecordingCanvas::setClip(const Rect& r) {
    putOp([&](Writer& w) {
        w.str("clip ");
        w.rect(r);
    });
}
void RecordingCanvas::clearClip() { m_ops.push_back("noclip"); }

std::string RecordingCanvas::dump() const {
    std::string s;
    for (const auto& op : m_ops) s += op + "\n";
    return s;
}

}  // namespace lq
