#pragma once
// The frame's own push list (0x0340): the three instruments of the index bar in the status bar and
// the trading care list. The server keeps the index-bar slots it was sent, so only slots whose
// instrument differs from the last list sent go out again (marked in the mask); the care list is
// always sent whole.
//
// The index bar comes from wyClient.cfg: section "InitCarePz" holds the defaults and "CarePz" the
// user's choice, which counts only when it has as many entries as "InitCarePz". Each value is
// "%x%s%d": market byte in hex, code, display option.

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

#include "core/instrument_key.h"
#include "platform/bytes.h"
#include "quotelink/message_header.h"

namespace lq {

class MarketData;
class Profile;
class TradingCareList;

struct IndexBarSlot {
    InstrumentKey key;
    int display = 0;  // display option of the pane
    bool empty() const { return key.empty(); }
};

// One "%x%s%d" value; nothing when the market byte or the code is missing or the byte is not hex.
// A missing display option is 0.
std::optional<IndexBarSlot> parseIndexBarValue(std::string_view value);

class PushList {
public:
    static constexpr int kIndexBarSlots = 3;
    using IndexBar = std::array<IndexBarSlot, kIndexBarSlots>;

    PushList(const MarketData& market, const TradingCareList& careList) : m_market(market), m_care(careList) {}

    // Reads the index bar from wyClient.cfg (kept for mode 1 of build()).
    void loadIndexBar(const Profile& wyClientCfg);
    const IndexBar& indexBar() const { return m_indexBar; }
    void setIndexBar(const IndexBar& bar) { m_indexBar = bar; }

    // The 0x0340 message to send now; mode 1 reloads the index bar from the settings first.
    // Remembers the index-bar items it carries as the last list sent. Futures-side instruments
    // travel by their futures index, so one not in the tables (yet) is left out until it is.
    Bytes build(int mode = 0);
    // The server of a new connection holds no list: the next build marks every index-bar slot.
    void forgetSent();

private:
    std::optional<InstrumentItem> itemOf(const InstrumentKey& key) const;

    const MarketData& m_market;
    const TradingCareList& m_care;
    const Profile* m_settings = nullptr;
    IndexBar m_indexBar{};
    std::array<std::optional<InstrumentItem>, kIndexBarSlots> m_sent{};
};

}  // namespace lq
