#pragma once
// The session files a new installation starts with: the day and night hours of the Chinese
// futures exchanges. Sites edit them when an exchange changes its hours.

#include <string>
#include <string_view>

namespace lq {

class Installation;

// JyTime.cfg: class 0 CFFEX treasury futures (ahead of the range that also covers CFFEX), 1 the
// commodity day (SHFE, DCE, CZCE, INE and the other Chinese markets; the night variants extend
// it), 2 Hong Kong, 3 foreign markets around the clock, 4 CFFEX index futures (reached through the
// index-product rule only).
extern const std::string_view kDefaultJyTimeCfg;
// NightTrade.cfg: the products with a night session and its variant.
extern const std::string_view kDefaultNightTradeCfg;

// Writes both files into the installation directory; empty on success, else why.
std::string writeDefaultSessionFiles(const Installation& home);

}  // namespace lq
