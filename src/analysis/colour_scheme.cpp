#include "analysis/colour_scheme.h"

#include <array>

namespace lq::analysis {

namespace {

constexpr std::uint32_t rgb(std::uint32_t r, std::uint32_t g, std::uint32_t b) { return r | (g << 8) | (b << 16); }

// Line colours in the order a formula's lines take them: white, yellow, magenta, green, light
// blue, grey, then the rest of the block.
constexpr std::array<std::uint32_t, 16> kLines{
    rgb(255, 255, 255), rgb(255, 255, 0),   rgb(255, 0, 255),   rgb(0, 230, 0),   rgb(80, 160, 255), rgb(160, 160, 160),
    rgb(255, 128, 0),   rgb(0, 200, 200),   rgb(200, 120, 255), rgb(255, 80, 80), rgb(128, 255, 128), rgb(255, 200, 120),
    rgb(120, 200, 255), rgb(220, 220, 100), rgb(255, 160, 200), rgb(180, 180, 255)};

}  // namespace

ColourScheme defaultColourScheme() {
    ColourScheme s(200, rgb(192, 192, 192));
    s[0] = rgb(0, 0, 0);
    s[kSchemeBackground] = rgb(0, 0, 0);
    s[kSchemeFrame] = rgb(176, 0, 0);
    s[kSchemeGrid] = rgb(96, 0, 0);
    s[kSchemeCursor] = rgb(200, 200, 200);
    s[kSchemeCurrentPane] = rgb(255, 255, 0);
    s[kSchemeTitleText] = rgb(192, 192, 192);
    for (std::size_t i = 0; i < kLines.size(); ++i) {
        s[static_cast<std::size_t>(kSchemeLines) + i] = kLines[i];
        s[static_cast<std::size_t>(kSchemeLinesAlt) + i] = kLines[i];
    }
    // Fixed entries come after the line block's first six so that ordinary formulas keep
    // their colours and the marks keep theirs.
    s[55] = rgb(255, 60, 60);   // rising bar
    s[56] = rgb(0, 230, 230);   // falling bar
    s[57] = rgb(255, 60, 60);   // positive or rising value
    s[64] = rgb(0, 230, 0);     // negative or falling value
    s[kSchemeAxisLine] = rgb(128, 0, 0);  // separators
    s[66] = rgb(255, 60, 60);   // intraday volume, rising
    s[67] = rgb(0, 230, 0);     // intraday volume, falling
    return s;
}

Color lineColour(const IndicatorLine& l, int position, const ColourScheme* scheme) {
    if (l.desc.colour >= 0) return Color::fromBgr(static_cast<std::uint32_t>(l.desc.colour));
    const int entry = l.desc.paletteSlot >= 0 ? l.desc.paletteSlot : kSchemeLines + position;
    if (scheme && entry >= 0 && static_cast<std::size_t>(entry) < scheme->size())
        return Color::fromBgr((*scheme)[static_cast<std::size_t>(entry)]);
    return Color{255, 255, 255};
}

}  // namespace lq::analysis
