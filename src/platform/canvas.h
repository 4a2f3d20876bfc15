#pragma once
// Drawing surface of charts and custom views. The desktop paints through a QPainter behind this
// interface; tests use RecordingCanvas and compare the primitives. Coordinates are device pixels,
// rectangles are [left, right) x [top, bottom) as on the platform the terminal grew up on.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace lq {

struct Color {
    std::uint8_t r = 0, g = 0, b = 0;
    // Colours in the terminal's files are 0x00BBGGRR.
    static constexpr Color fromBgr(std::uint32_t bgr) {
        return {static_cast<std::uint8_t>(bgr & 0xFF), static_cast<std::uint8_t>((bgr >> 8) & 0xFF),
                static_cast<std::uint8_t>((bgr >> 16) & 0xFF)};
    }
    constexpr std::uint32_t bgr() const { return r | (g << 8) | (static_cast<std::uint32_t>(b) << 16); }
    friend constexpr bool operator==(Color, Color) = default;
    std::string hex() const;  // "#rrggbb"
};

enum class PenStyle { Solid, Dot, Dash, DashDot, None };

struct Pen {
    Color color;
    int width = 1;
    PenStyle style = PenStyle::Solid;
    friend bool operator==(const Pen&, const Pen&) = default;
};

struct Font {
    std::string family;  // empty: the desktop's default
    int pixelSize = 12;
    bool bold = false;
    friend bool operator==(const Font&, const Font&) = default;
};

struct Point {
    int x = 0, y = 0;
    friend bool operator==(Point, Point) = default;
};

struct Rect {
    int left = 0, top = 0, right = 0, bottom = 0;
    int width() const { return right - left; }
    int height() const { return bottom - top; }
    bool contains(Point p) const { return p.x >= left && p.x < right && p.y >= top && p.y < bottom; }
    friend bool operator==(Rect, Rect) = default;
};

enum class TextAlign { Left, Center, Right };

class Canvas {
public:
    virtual ~Canvas() = default;

    virtual void setPen(const Pen& pen) = 0;
    // Fill of rect/ellipse/polygon; nullopt draws outlines only.
    virtual void setBrush(std::optional<Color> fill) = 0;
    virtual void setFont(const Font& font) = 0;
    virtual void setTextColor(Color c) = 0;

    virtual void line(Point a, Point b) = 0;
    virtual void polyline(std::span<const Point> points) = 0;
    virtual void rect(const Rect& r) = 0;
    virtual void fillRect(const Rect& r, Color c) = 0;
    virtual void ellipse(const Rect& r) = 0;
    virtual void polygon(std::span<const Point> points) = 0;
    virtual void pixel(Point p, Color c) = 0;
    // Text (UTF-8) with its top at p.y, placed left of, centred on or right of p.x.
    virtual void text(Point p, std::string_view utf8, TextAlign align = TextAlign::Left) = 0;
    virtual int textWidth(std::string_view utf8) = 0;
    virtual int textHeight() = 0;
    // One of the terminal's small icons (signal marks and the like) centred at p.
    virtual void icon(int id, Point p) = 0;
    virtual void setClip(const Rect& r) = 0;
    virtual void clearClip() = 0;
};

// Keeps every primitive as one readable line, so a test can compare a drawing with a table.
// Text metrics are fixed: an ASCII character is 6 pixels wide, any other character 12; lines 12 high.
class RecordingCanvas : public Canvas {
public:
    void setPen(const Pen& pen) override;
    void setBrush(std::optional<Color> fill) override;
    void setFont(const Font& font) override { m_font = font; }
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
    int textHeight() override { return 12; }
    void icon(int id, Point p) override;
    void setClip(const Rect& r) override;
    void clearClip() override;

    const std::vector<std::string>& ops() const { return m_ops; }
    std::string dump() const;  // one op a line
    void clear();

private:
    // The short op (every one but texts and point lists) written from a stack buffer in one go.
    template <class Write>
    void putOp(Write write);
    // Appends an op, in the storage of one cleared before when there is one.
    void addOp(std::string_view text);
    std::vector<std::string> m_ops;
    // The strings of cleared ops, kept with their storage: a view that records a frame after
    // frame writes the next one into them instead of allocating every op anew.
    std::vector<std::string> m_spare;
    // Where point lists and texts are written before they become an op; only grows.
    std::string m_scratch;
    Pen m_pen;
    std::optional<Color> m_brush;
    // " pen=#rrggbb/1/solid" and " brush=#rrggbb" as ops end in them, made when the pen or brush is set.
    std::string m_penText = " pen=#000000/1/solid";
    std::string m_brushText = " brush=none";
    Font m_font;
    Color m_textColor;
};

}  // namespace lq
