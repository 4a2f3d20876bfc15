#pragma once
// Bar spacing of a K-line chart (pixels per bar) and how Up and Down change it.

namespace lq::analysis {

inline constexpr float kDefaultBarSpacing = 8;     // when the "图表间隔" setting is absent or 0
inline constexpr float kMaxZoomInSpacing = 100;    // zooming in stops beyond this spacing
inline constexpr int kMaxBarsPerScreen = 6000;     // zooming out stops at this many bars on screen
inline constexpr float kMinBarSpacing = 0.1f;

// The spacing after one step in; unchanged when the bars are already wider than 100 pixels.
float zoomIn(float w);
// The spacing after one step out; unchanged when a pane `paneWidth` wide would then show more
// than kMaxBarsPerScreen bars (each step out otherwise shrinks the spacing towards zero and the
// chart would ask the server for ever more bars).
float zoomOut(float w, int paneWidth);
// Bars a pane of that width shows, at least 1 and at most kMaxBarsPerScreen.
int barsPerScreen(int paneWidth, float w);

}  // namespace lq::analysis
