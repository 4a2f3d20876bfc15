/*
 * Holds the text of the two session files a new installation starts with, and writes both into the
 * installation directory.
 */
#include "core/default_sessions.h"

#include "platform/paths.h"

namespace lq {

// The text is INI-style, with CRLF line ends and ';' comment lines. ImpTime and CareTime entries
// are keyed by the same class numbers as the JyTime lines, so a class added to one section needs
// matching lines in the other two.
const std::string_view kDefaultJyTimeCfg =
    "; Trading sessions, in minutes of the day (540 = 09:00).\r\n"
    "; name start1 end1 start2 minutes-per-day low-market high-market (hex)\r\n"
    ";   [break1-start break1-length break2-start break2-length break3-start break3-length]\r\n"
    "; The first letter of the name is the class: S one market, C a range of markets, P stop.\r\n"
    "[JyTime]\r\n"
    "0=S_CffexBond 570 689 780 255 35 0\r\n"
    "1=C_Commodity 540 614 630 225 30 3F 615 15 690 120 0 0\r\n"
    "2=C_HongKong 555 719 780 375 50 53\r\n"
    "3=C_Foreign 0 1439 1440 1440 54 FF\r\n"
    "4=I_CffexIndex 570 689 780 240 35 35\r\n"
    "[ImpTime]\r\n"
    "0=570 630 690 780 840 900 915\r\n"
    "1=540 600 690 810 870 900\r\n"
    "2=555 600 660 720 780 840 900 960 990\r\n"
    "3=0 240 480 720 960 1200 1439\r\n"
    "4=570 630 690 780 840 900\r\n"
    "[CareTime]\r\n"
    "0=630 780 900\r\n"
    "1=600 690 840\r\n"
    "2=600 720 840 960\r\n"
    "3=240 720 1200\r\n"
    "4=630 780 900\r\n";

// Terminal codes: cu, ru, al, fu, a, m and CF use their numeric product parts (117, 217, 317, 517,
// 322, 282, 771); other products their letters, padded with "0" when they have only one.
const std::string_view kDefaultNightTradeCfg =
    "; market(hex) product variant: 0 = 21:00-02:30, 1 = 21:00-01:00, 2 = 21:00-23:30, 3 = 21:00-23:00\r\n"
    "; SHFE\r\n"
    "30 117 1\r\n30 317 1\r\n30 ZN0 1\r\n30 pb 1\r\n30 ni 1\r\n30 sn 1\r\n30 ss 1\r\n30 ao 1\r\n"
    "30 au 0\r\n30 ag 0\r\n"
    "30 rb 3\r\n30 hc 3\r\n30 517 3\r\n30 bu 3\r\n30 217 3\r\n30 sp 3\r\n30 br 3\r\n"
    "; INE\r\n"
    "33 sc 0\r\n33 bc 1\r\n33 lu 3\r\n33 nr 3\r\n"
    "; DCE\r\n"
    "31 322 3\r\n31 282 3\r\n31 b0 3\r\n31 y0 3\r\n31 p0 3\r\n31 c0 3\r\n31 cs 3\r\n31 j0 3\r\n"
    "31 jm 3\r\n31 i0 3\r\n31 l0 3\r\n31 v0 3\r\n31 pp 3\r\n31 eg 3\r\n31 eb 3\r\n31 pg 3\r\n31 rr 3\r\n"
    "; CZCE\r\n"
    "32 771 3\r\n32 SR 3\r\n32 TA 3\r\n32 MA 3\r\n32 RM 3\r\n32 OI 3\r\n32 FG 3\r\n32 ZC 3\r\n"
    "32 SA 3\r\n32 PF 3\r\n32 CY 3\r\n32 PX 3\r\n32 SH 3\r\n";

// JyTime.cfg is written first. If that write fails, its error is returned at once and
// NightTrade.cfg is not written, so the caller sees only the first failure. On success the result
// is whatever writing NightTrade.cfg returns.
std::string writeDefaultSessionFiles(const Installation& home) {
    if (auto err = writeFileAtomic(home.file("JyTime.cfg"), kDefaultJyTimeCfg); !err.empty()) return err;
    return writeFileAtomic(home.file("NightTrade.cfg"), kDefaultNightTradeCfg);
}

}  // namespace lq
