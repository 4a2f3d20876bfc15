#include "platform/canvas.h"

#include <charconv>
#include <cstring>

namespace lq {
namespace {

// The decimal digits of 0 to 9999, left-aligned in four characters, and their count.
constexpr unsigned kSmall = 10000;
struct SmallNumbers {
    char text[kSmall][4] = {};
    unsigned char length[kSmall] = {};
};
constexpr SmallNumbers makeSmallNumbers() {
    SmallNumbers t;
    for (unsigned v = 0; v < kSmall; ++v) {
        char digits[4] = {};
        unsigned n = 0;
        for (unsigned rest = v; n == 0 || rest > 0; rest /= 10) digits[n++] = static_cast<char>('0' + rest % 10);
        for (unsigned i = 0; i < n; ++i) t.text[v][i] = digits[n - 1 - i];
        t.length[v] = static_cast<unsigned char>(n);
    }
    return t;
}
constexpr SmallNumbers kSmallNumbers = makeSmallNumbers();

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
    // Coordinates are mostly small and positive: those are one copy of four characters from a
    // table (the buffers leave room for it), the rest take the library call.
    [[gnu::always_inline]] void num(int v) {
        const auto u = static_cast<unsigned>(v);
        if (u < kSmall) {
            std::memcpy(p, kSmallNumbers.text[u], 4);
            p += kSmallNumbers.length[u];
        } else {
            p = std::to_chars(p, p + 11, v).ptr;  // 11: "-2147483648"
        }
    }
    [[gnu::always_inline]] void point(Point q) {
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

// An op of a name, a list of points and its ends ("pen=...", "brush=...") written into `buf`.
std::string_view pointsOp(std::string& buf, std::string_view name, std::span<const Point> pts, std::string_view end1,
                          std::string_view end2) {
    const std::size_t need = name.size() + pts.size() * kPointChars + end1.size() + end2.size();
    if (buf.size() < need) buf.resize(need);
    Writer w{buf.data()};
    w.str(name);
    for (std::size_t i = 0; i < pts.size(); ++i) {
        if (i) w.chr(' ');
        w.point(pts[i]);
    }
    w.str(end1);
    w.str(end2);
    return {buf.data(), static_cast<std::size_t>(w.p - buf.data())};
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
    addOp({buf, static_cast<std::size_t>(w.p - buf)});
}

void RecordingCanvas::addOp(std::string_view text) {
    if (m_spare.empty()) {
        m_ops.emplace_back(text);
        return;
    }
    m_ops.push_back(std::move(m_spare.back()));
    m_spare.pop_back();
    std::string& s = m_ops.back();
    s.clear();  // then appended: a plain copy into the storage it has
    s.append(text.data(), text.size());
}

void RecordingCanvas::clear() {
    for (auto& op : m_ops) m_spare.push_back(std::move(op));
    m_ops.clear();
}

// Charts set the pen of every bar; the op texts end in the same pen until it changes.
void RecordingCanvas::setPen(const Pen& pen) {
    if (pen == m_pen) return;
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
    if (fill == m_brush) return;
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
void RecordingCanvas::polyline(std::span<const Point> points) { addOp(pointsOp(m_scratch, "polyline ", points, m_penText, {})); }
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
    addOp(pointsOp(m_scratch, "polygon ", points, m_penText, m_brushText));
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
    std::string& s = m_scratch;
    const std::size_t need = 5 + kPointChars + 1 + a.size() + 9 + utf8.size() + 1;
    if (s.size() < need) s.resize(need);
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
    addOp({s.data(), static_cast<std::size_t>(w.p - s.data())});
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
void RecordingCanvas::clearClip() { addOp("noclip"); }

std::string RecordingCanvas::dump() const {
    std::string s;
    for (const auto& op : m_ops) s += op + "\n";
    return s;
}

}  // namespace lq
