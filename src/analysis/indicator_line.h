#pragma once
// One output series of an indicator object, with what the chart needs to draw it: its values (or
// signal flags, or drawing records), its name, colour, thickness and drawing style.

#include <cstdint>
#include <string>
#include <vector>

#include "analysis/no_value.h"

namespace lq::analysis {

// Drawing styles of output lines (formula attributes).
enum DrawStyle : std::int32_t {
    kStyleStick = 0,
    kStyleColorStick = 1,
    kStyleVolStick = 2,
    kStyleCrossDot = 3,
    kStyleCircleDot = 4,
    kStylePointDot = 5,
    kStyleArrow = 6,
    kStyleUncareAxis = 7,  // drawn against its own range, not part of the pane's scale
    kStyleLineStick = 8,
};

// Attribute flags of a descriptor: which attributes the formula gave the line.
inline constexpr std::uint8_t kAttrColour = 0x01;
inline constexpr std::uint8_t kAttrThickness = 0x02;
inline constexpr std::uint8_t kAttrStyle = 0x04;
inline constexpr std::uint8_t kAttrSignal = 0x20;

// Kind flags of a descriptor.
inline constexpr std::uint8_t kLineSignal = 0x01;   // one flag per bar
inline constexpr std::uint8_t kLineHidden = 0x02;   // computed, neither drawn nor scaled
inline constexpr std::uint8_t kLineDrawing = 0x08;  // drawing records

// The trade signal that asks the chart to draw the price bars where it holds.
inline constexpr std::int32_t kSignalKStar = 64;

struct OutputDescriptor {
    std::uint8_t attrFlags = 0;
    std::int16_t line = -1;         // compiled line
    std::int16_t paletteSlot = -1;  // colour-scheme entry of a line without its own colour
    std::int32_t colour = -1;       // 0x00BBGGRR, -1 none
    std::int32_t thickness = 1;     // 1-9; the trade-signal code when kAttrSignal is set
    std::int32_t style = -1;        // DrawStyle, -1 plain line
    std::uint8_t kindFlags = 0;
};

// One bar of a drawing line.
//  DRAWTEXT, DRAWICON: flags 1 where the condition holds; value1 the price.
//  STICKLINE: flags 0x11 where it holds; value1 and value2 the two prices.
//  PARTLINE: flags the number (1-7) of the first pair whose condition holds; value1 the price,
//            colour that pair's colour.
struct DrawRecord {
    std::uint8_t flags = 0;
    float value1 = 0;
    float value2 = 0;
    std::int32_t colour = 0;
    friend bool operator==(const DrawRecord&, const DrawRecord&) = default;
};

struct IndicatorLine {
    OutputDescriptor desc;
    std::string name;  // GBK; empty for an unnamed line
    std::int32_t startCount = 1;
    std::vector<float> values;          // normal lines: kNoValue where there is none
    std::vector<std::uint8_t> signal;   // signal lines: 1 where the signal is set
    std::vector<DrawRecord> draws;      // drawing lines
    // Drawing functions: which one, and what they read when drawn.
    std::int16_t drawFunction = 0;
    std::string drawText;  // DRAWTEXT (GBK)
    std::int32_t stickWidth = 1;
    std::int32_t stickEmpty = 0;  // STICKLINE: 0 filled, positive a solid outline, negative a dotted one
    std::int32_t icon = 1;
    // A line computed with SAR: the trend per bar (1 rising, 0 falling, 16 none), for its dots.
    std::vector<std::uint8_t> sarDirections;

    bool isSignal() const { return desc.kindFlags & kLineSignal; }
    bool isDrawing() const { return desc.kindFlags & kLineDrawing; }
    bool isHidden() const { return desc.kindFlags & kLineHidden; }
};

// Minimum and maximum of a pane; an empty range is (+max float, −max float).
struct ScaleRange {
    float min = kNoValue;
    float max = -kNoValue;
    bool empty() const { return min > max; }
    void include(float v) {
        if (v == kNoValue) return;
        if (v < min) min = v;
        if (v > max) max = v;
    }
    friend bool operator==(const ScaleRange&, const ScaleRange&) = default;
};

}  // namespace lq::analysis
