/*
 * Writes and reads the stored chart layout records field by field, in declaration order, through
 * ByteWriter and ByteReader, and decides which layout record fits a chart. A ChartLayout nests its
 * 20 LayoutObject records. LayoutRecord puts its key and save time before a ChartLayout, and
 * SpreadSetupRecord puts its raw set-up bytes there. Counts are read back as stored and never
 * clamped here.
 */
#include "analysis/chart_layout.h"

#include <algorithm>

namespace lq::analysis {

// Zeroes the whole field first so that a shorter name leaves no bytes of the old one, then copies
// only the prefix gbkPrefixLength allows within 9 bytes.
void LayoutObject::setName(std::string_view gbkName) {
    name.fill(0);
    const std::size_t n = gbkPrefixLength(gbkName, kNameSize);
    std::copy_n(gbkName.begin(), n, name.begin());
}

void LayoutObject::encode(ByteWriter& w) const {
    // All six params and colours are written whatever the counts say, so every object takes its
    // fixed 60 bytes.
    w.chars(name).u8(pane).u8(paramCount);
    for (float v : params) w.f32(v);
    w.u8(colourCount);
    for (std::int32_t c : colours) w.i32(c);
}

LayoutObject LayoutObject::decode(ByteReader& r) {
    LayoutObject o;
    r.chars(o.name);
    o.pane = r.u8();
    o.paramCount = r.u8();
    for (float& v : o.params) v = r.f32();
    o.colourCount = r.u8();
    for (std::int32_t& c : o.colours) c = r.i32();
    return o;
}

// Stops at the first object without a name; named objects after that gap are not counted.
int ChartLayout::objectCount() const {
    int n = 0;
    while (n < static_cast<int>(kLayoutObjects) && !objects[static_cast<std::size_t>(n)].empty()) ++n;
    return n;
}

// encode writes exactly kSize bytes, as the static_asserts on the record sizes require, so one
// reserve is enough.
Bytes ChartLayout::bytes() const {
    Bytes out;
    out.reserve(kSize);
    ByteWriter w(out);
    encode(w);
    return out;
}

void ChartLayout::encode(ByteWriter& w) const {
    w.u8(paneCount);
    for (float h : heights) w.f32(h);
    for (const auto& o : objects) o.encode(w);
}

ChartLayout ChartLayout::decode(ByteReader& r) {
    ChartLayout l;
    l.paneCount = r.u8();
    for (float& h : l.heights) h = r.f32();
    for (auto& o : l.objects) o = LayoutObject::decode(r);
    return l;
}

void LayoutRecord::encode(ByteWriter& w) const {
    key.instrument.encode(w);
    w.u8(key.classByte).u8(key.period).i32(saveTime);
    layout.encode(w);
}

LayoutRecord LayoutRecord::decode(ByteReader& r) {
    LayoutRecord rec;
    rec.key.instrument = InstrumentRef::decode(r);
    rec.key.classByte = r.u8();
    rec.key.period = r.u8();
    rec.saveTime = r.i32();
    rec.layout = ChartLayout::decode(r);
    return rec;
}

bool SpreadSetupRecord::sameContracts(const SpreadSetupRecord& o) const {
    // Only the first 20 set-up bytes are compared: contracts A and B.
    return std::equal(setup.begin(), setup.begin() + kContractsAB, o.setup.begin());
}

bool SpreadSetupRecord::sameHead(const SpreadSetupRecord& o) const {
    return std::equal(setup.begin(), setup.begin() + kContractsAll, o.setup.begin());
}

std::int32_t SpreadSetupRecord::saveTime() const {
    // The save time is the last 4 set-up bytes, read little-endian from offset 52.
    return ByteReader::fromLittle<std::int32_t>(setup.data() + kSaveTimeOffset);
}

void SpreadSetupRecord::setSaveTime(std::int32_t t) { ByteWriter::toLittle(t, setup.data() + kSaveTimeOffset); }

void SpreadSetupRecord::encode(ByteWriter& w) const {
    w.bytes(setup);
    layout.encode(w);
}

SpreadSetupRecord SpreadSetupRecord::decode(ByteReader& r) {
    SpreadSetupRecord s;
    r.bytes(s.setup);
    s.layout = ChartLayout::decode(r);
    return s;
}

namespace {

bool sameInstruments(const LayoutKey& a, const LayoutKey& b) {
    // Stock classes compare only the low four bits of the market byte: markets 0x31 and 0x21
    // match, while 0x31 and 0x32 do not.
    if (a.classByte == 0) return (a.instrument.key.market & 0x0F) == (b.instrument.key.market & 0x0F);
    // Once class and period agree, a class without bit 0x02 fits any instrument.
    if (!(a.classByte & 0x02)) return true;
    return a.instrument.key.prefix4() == b.instrument.key.prefix4();
}

bool matches(const LayoutKey& r, const LayoutKey& k, bool withPeriod) {
    // Tick layouts go by the class of instrument; bit 0x04 classes share one tick layout.
    if (r.period == 0) return r.classByte == k.classByte || ((r.classByte & 0x04) && (k.classByte & 0x04));
    if (r.classByte != k.classByte) return false;
    // With withPeriod false, a record kept for another period still matches; this is the loose
    // match.
    if (withPeriod && r.period != k.period) return false;
    return sameInstruments(r, k);
}

}  // namespace

bool matchesExactly(const LayoutKey& record, const LayoutKey& chart) { return matches(record, chart, true); }
bool matchesLoosely(const LayoutKey& record, const LayoutKey& chart) { return matches(record, chart, false); }

}  // namespace lq::analysis
