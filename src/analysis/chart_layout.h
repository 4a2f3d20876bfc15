#pragma once
// The stored chart layouts: which indicators each pane of a chart holds, with the pane heights and
// any parameters or line colours the user gave them. A layout is kept as the default of a chart
// kind, per instrument and period in a layout record, and with a spread chart's set-up.
//
// The structs keep the stored values as they are (a count read from a file may exceed what the
// record holds); the accessors clamp them, so a damaged file can neither overrun a record nor
// change what the file holds when it is written back.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/instrument_key.h"
#include "platform/bytes.h"

namespace lq::analysis {

inline constexpr std::size_t kLayoutHeights = 15;
inline constexpr std::size_t kLayoutObjects = 20;
inline constexpr std::size_t kLayoutValues = 6;  // parameter values and line colours per object
inline constexpr int kLayoutMaxPanes = 8;
// Pane byte bit 7: the pane's second-axis indicator (spread charts).
inline constexpr std::uint8_t kPaneSecondAxis = 0x80;
// A saved line colour that keeps the formula's own colour.
inline constexpr std::int32_t kKeepColour = -1;

// One indicator object of a pane (60 bytes).
struct LayoutObject {
    static constexpr std::size_t kNameSize = 9;
    static constexpr std::size_t kSize = 60;

    std::array<char, kNameSize> name{};  // GBK, zero-padded; a full field has no terminator
    std::uint8_t pane = 0;
    std::uint8_t paramCount = 0;  // 0: the formula's stored values
    std::array<float, kLayoutValues> params{};
    std::uint8_t colourCount = 0;  // 0: the formula's own colours
    std::array<std::int32_t, kLayoutValues> colours{};

    std::string_view nameText() const { return fieldText(name); }
    bool empty() const { return name[0] == 0; }
    int usableParams() const { return paramCount < kLayoutValues ? paramCount : static_cast<int>(kLayoutValues); }
    int usableColours() const { return colourCount < kLayoutValues ? colourCount : static_cast<int>(kLayoutValues); }
    void setName(std::string_view gbkName);

    void encode(ByteWriter& w) const;
    static LayoutObject decode(ByteReader& r);
};
static_assert(LayoutObject::kNameSize + 1 + 1 + 4 * kLayoutValues + 1 + 4 * kLayoutValues == LayoutObject::kSize);

// A chart layout (1261 bytes). Pane count 0 is the empty layout.
struct ChartLayout {
    static constexpr std::size_t kSize = 1261;

    std::uint8_t paneCount = 0;
    std::array<float, kLayoutHeights> heights{};  // fraction of the chart's height, pane by pane
    std::array<LayoutObject, kLayoutObjects> objects{};

    bool empty() const { return paneCount == 0; }
    // The pane count as far as the heights reach (at most 8 panes).
    int usablePanes() const { return paneCount < kLayoutMaxPanes ? paneCount : kLayoutMaxPanes; }
    // Object records before the first one without a name.
    int objectCount() const;

    Bytes bytes() const;
    void encode(ByteWriter& w) const;
    static ChartLayout decode(ByteReader& r);
    // Layouts compare as stored, byte for byte.
    friend bool operator==(const ChartLayout& a, const ChartLayout& b) { return a.bytes() == b.bytes(); }
};
static_assert(1 + 4 * kLayoutHeights + kLayoutObjects * LayoutObject::kSize == ChartLayout::kSize);

// What a layout record is kept for: the instrument, its class byte and the period.
struct LayoutKey {
    InstrumentRef instrument;
    std::uint8_t classByte = 0;  // 0 for stock-side instruments
    std::uint8_t period = 0;     // 0 on the tick chart
};

// A layout kept for one instrument (or a family of them) and period (1277 bytes).
struct LayoutRecord {
    static constexpr std::size_t kSize = 1277;

    LayoutKey key;
    std::int32_t saveTime = 0;  // seconds since 1970-01-01
    ChartLayout layout;

    void encode(ByteWriter& w) const;
    static LayoutRecord decode(ByteReader& r);
};
static_assert(InstrumentRef::kSize + 1 + 1 + 4 + ChartLayout::kSize == LayoutRecord::kSize);

// A spread chart's set-up (56 bytes) with its layout (1317 bytes). The set-up stays as stored; the
// layouts only look at contracts A and B, the contracts and class bytes (bytes 0-39) and the
// save time.
struct SpreadSetupRecord {
    static constexpr std::size_t kSetupSize = 56;
    static constexpr std::size_t kContractsAB = 20;
    static constexpr std::size_t kContractsAll = 40;
    static constexpr std::size_t kSaveTimeOffset = 52;
    static constexpr std::size_t kSize = 1317;

    std::array<std::uint8_t, kSetupSize> setup{};
    ChartLayout layout;

    bool sameContracts(const SpreadSetupRecord& o) const;  // bytes 0-19
    bool sameHead(const SpreadSetupRecord& o) const;       // bytes 0-39
    std::int32_t saveTime() const;
    void setSaveTime(std::int32_t t);

    void encode(ByteWriter& w) const;
    static SpreadSetupRecord decode(ByteReader& r);
};
static_assert(SpreadSetupRecord::kSaveTimeOffset + 4 == SpreadSetupRecord::kSetupSize);
static_assert(SpreadSetupRecord::kSetupSize + ChartLayout::kSize == SpreadSetupRecord::kSize);

// R matches a chart's key K. Tick-chart records (period 0) match on equal class bytes, or when both
// class bytes have bit 0x04. Otherwise class bytes and periods must be equal, and then: stocks
// (class 0) need the same market (low four bits of the market byte); a class without bit 0x02
// matches every instrument; with bit 0x02 the product must agree (market byte and the first three
// code characters). The loose match leaves out the period.
bool matchesExactly(const LayoutKey& record, const LayoutKey& chart);
bool matchesLoosely(const LayoutKey& record, const LayoutKey& chart);

// Where a chart's panes came from.
enum class LayoutSource {
    DefaultNames,  // no stored layout applied: the kind's default pane names
    KindDefault,   // the default layout at the head of the chart kind's file
    Record,        // a layout record of the chart kind's file
    SpreadSetup,   // the layout kept with a spread chart's set-up
};

struct LayoutOrigin {
    LayoutSource source = LayoutSource::DefaultNames;
    int record = -1;  // LayoutSource::Record: its position in the file
    friend bool operator==(const LayoutOrigin&, const LayoutOrigin&) = default;
};

// The layout a chart opens with.
struct LayoutChoice {
    LayoutOrigin origin;
    ChartLayout layout;  // empty for LayoutSource::DefaultNames
};

}  // namespace lq::analysis
