/*
 * Builds the frame's 0x0340 push list. loadIndexBar reads the three index-bar slots from the
 * settings, using parseIndexBarValue for each entry. build then turns each slot and each care-list
 * key into an item through itemOf. It marks in the mask only the slots whose item differs from the
 * one kept in m_sent. forgetSent clears m_sent, so the next build marks every slot.
 */
#include "quotelink/push_list.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "core/market_data.h"
#include "platform/gbk.h"
#include "platform/profile.h"
#include "quotelink/requests.h"
#include "quotelink/trading_care_list.h"

namespace lq {

namespace {

bool sameItem(const InstrumentItem& a, const InstrumentItem& b) {
    return std::memcmp(a.bytes, b.bytes, InstrumentItem::kSize) == 0;
}

}  // namespace

std::optional<IndexBarSlot> parseIndexBarValue(std::string_view value) {
    const std::string text(value.substr(0, 255));
    unsigned market = 0;
    char code[64] = {};
    int display = 0;
    // A hex market byte is required, followed by a code. For example, "1 600000" gives market 1,
    // code 600000 and display 0. A market of 0 or above 0xFF is refused.
    const int fields = std::sscanf(text.c_str(), "%x%63s%d", &market, code, &display);
    if (fields < 2 || market == 0 || market > 0xFF) return std::nullopt;
    IndexBarSlot slot;
    slot.key = InstrumentKey::make(static_cast<std::uint8_t>(market), code);
    slot.display = fields == 3 ? display : 0;
    return slot;
}

void PushList::loadIndexBar(const Profile& wyClientCfg) {
    m_settings = &wyClientCfg;
    const auto defaults = wyClientCfg.entries(gbk("InitCarePz"));
    const auto chosen = wyClientCfg.entries(gbk("CarePz"));
    // The user's choice wins only with the same entry count. With three defaults and two chosen
    // entries, the defaults are used.
    const auto& use = !chosen.empty() && chosen.size() == defaults.size() ? chosen : defaults;
    IndexBar bar{};
    for (std::size_t k = 0; k < use.size() && k < static_cast<std::size_t>(kIndexBarSlots); ++k)
        if (auto slot = parseIndexBarValue(use[k].second)) bar[k] = *slot;
    m_indexBar = bar;
}

void PushList::forgetSent() { m_sent.fill(std::nullopt); }

std::optional<InstrumentItem> PushList::itemOf(const InstrumentKey& key) const {
    if (key.empty()) return std::nullopt;
    // Stocks are named by their key, which the server knows whatever the terminal's tables hold.
    if (key.market < 0x30) return InstrumentItem::stock(key);
    const auto ref = m_market.find(key);
    if (!ref) return std::nullopt;
    return InstrumentItem::futures(key.market, ref->index);
}

Bytes PushList::build(int mode) {
    if (mode == 1 && m_settings) loadIndexBar(*m_settings);
    std::uint8_t mask = 0;
    std::vector<InstrumentItem> items;
    items.reserve(kIndexBarSlots + m_care.size());
    for (int k = 0; k < kIndexBarSlots; ++k) {
        const auto item = itemOf(m_indexBar[static_cast<std::size_t>(k)].key);
        auto& sent = m_sent[static_cast<std::size_t>(k)];
        // Slot 1 alone changing gives mask 0b010. An empty item is stored too, so a slot whose
        // instrument later reaches the tables counts as changed.
        if (item && !(sent && sameItem(*sent, *item))) {
            mask = static_cast<std::uint8_t>(mask | (1u << k));
            items.push_back(*item);
        }
        sent = item;
    }
    std::size_t care = 0;
    m_care.forEach([&](const InstrumentKey& key) {
        if (const auto item = itemOf(key)) {
            items.push_back(*item);
            ++care;
        }
    });
    // The size byte is (care-list size + 3) in one byte, as the server has always read it; the count
    // at offset 10 is what tells the server how many items follow.
    return encodeFramePushList(mask, static_cast<std::uint8_t>(care), items);
}

}  // namespace lq
