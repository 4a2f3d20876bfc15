/*
 * Builds the session classes the intraday grids use. rebuild parses each entry of the JyTime
 * section into a class, keeping unparsed ones as empty placeholders, and applies the ImpTime and
 * CareTime sections by class index. It then appends a built-in 24-hour class and derives four
 * night variants from file class 1. loadNightTrade reads lines sending a market and product to one
 * of those variants. classOf resolves an instrument from night-trade entries first, then the CFFEX
 * index class, then the first class whose letter and markets fit.
 */
#include "core/trading_sessions.h"

#include <unistd.h>

#include <cstdlib>

#include <atomic>
#include <cctype>
#include <charconv>

#include "core/instrument_key.h"
#include "platform/paths.h"
#include "platform/profile.h"
#include "core/session_grid.h"

namespace lq {
namespace {

constexpr std::size_t kMaxValueLength = 255;  // what the profile functions hand back

// A cursor over one value that reads fields the way the C scanner did: blanks skipped, each
// field the longest prefix that forms a number, reading stops at the first field that does not.
class FieldScanner {
public:
    explicit FieldScanner(std::string_view text) : m_text(text) {}

    // A word is the run of non-blank characters after the blanks; at the end of the text it is
    // empty and the call fails.
    bool word(std::string& out) {
        skipBlanks();
        const std::size_t b = m_pos;
        while (m_pos < m_text.size() && !isBlank(m_text[m_pos])) ++m_pos;
        out.assign(m_text.substr(b, m_pos - b));
        return !out.empty();
    }
    // The sign and a 0x prefix are handled here because from_chars accepts neither a '+' nor a
    // prefix. On failure the position stays put, sign included, so the next read sees the same
    // text.
    bool number(long& out, int base) {
        skipBlanks();
        std::size_t p = m_pos;
        bool negative = false;
        if (p < m_text.size() && (m_text[p] == '-' || m_text[p] == '+')) negative = m_text[p++] == '-';
        // 0x is skipped only when a hex digit follows, so "0x" alone reads as 0 and stops at the
        // x.
        if (base == 16 && p + 1 < m_text.size() && m_text[p] == '0' && (m_text[p + 1] == 'x' || m_text[p + 1] == 'X') &&
            p + 2 < m_text.size() && std::isxdigit(static_cast<unsigned char>(m_text[p + 2])))
            p += 2;
        long v = 0;
        const auto [end, ec] = std::from_chars(m_text.data() + p, m_text.data() + m_text.size(), v, base);
        if (ec != std::errc() || end == m_text.data() + p) return false;
        m_pos = static_cast<std::size_t>(end - m_text.data());
        out = negative ? -v : v;
        return true;
    }

private:
    static bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f'; }
    void skipBlanks() {
        while (m_pos < m_text.size() && isBlank(m_text[m_pos])) ++m_pos;
    }
    std::string_view m_text;
    std::size_t m_pos = 0;
};

bool fitsMinute(long v) { return v >= 0 && v <= 2880; }

// Reads up to `max` minutes; returns how many.
template <std::size_t N>
int readMinutes(std::string_view value, std::array<std::int16_t, N>& out, int max) {
    // Stops at the first field that is not a number or lies outside 0..2880, dropping everything
    // after it; max must not exceed N.
    FieldScanner s(value.substr(0, kMaxValueLength));
    int n = 0;
    long v = 0;
    while (n < max && s.number(v, 10) && fitsMinute(v)) out[static_cast<std::size_t>(n++)] = static_cast<std::int16_t>(v);
    return n;
}

// The night session's start and end minutes and its length, then (minute, index) pairs for the
// axis marks and labels. Variant 0 runs from 1260 to 150 the next day: 180 + 150 = 330 minutes.
struct NightVariantShape {
    std::int16_t start, end, length;
    std::initializer_list<std::pair<int, int>> marks;
    std::initializer_list<std::pair<int, int>> labels;
};

// The time axes of the four night variants: the night session sits before the day grid, so its
// indexes come first and the day's marks move on by the night length.
const NightVariantShape kNightShapes[TradingSessions::kNightVariants] = {
    {1260, 150, 330,
     {{1260, 0}, {1320, 60}, {1380, 120}, {0, 180}, {60, 240}, {540, 330}, {600, 390}, {810, 465}, {900, 555}},
     {{120, 300}, {645, 435}, {840, 495}}},
    {1260, 60, 240,
     {{1260, 0}, {1320, 60}, {1380, 120}, {0, 180}, {540, 240}, {600, 300}, {810, 375}, {900, 465}},
     {{645, 345}, {840, 405}}},
    {1260, 1410, 150,
     {{1260, 0}, {1320, 60}, {540, 150}, {600, 210}, {810, 285}, {900, 375}},
     {{1380, 120}, {645, 255}, {840, 315}}},
    {1260, 1380, 120,
     {{1260, 0}, {1320, 60}, {540, 120}, {600, 180}, {810, 255}, {900, 345}},
     {{645, 225}, {840, 285}}},
};

std::string_view profileText(std::string_view s) { return s.substr(0, std::min(s.size(), kMaxValueLength)); }

}  // namespace

// Returns the number of fields read, the name included. Below 7 the line is too short and out
// stays a default record; a negative count means the numbers were read but fail a range or break
// check. The fields are name, start1, end1, start2, minutes per day, low and high market in hex,
// then up to three break start/length pairs.
int parseJyTimeClass(std::string_view value, JyTimeRec& out) {
    out = JyTimeRec{};
    FieldScanner s(profileText(value));
    std::string name;
    if (!s.word(name)) return 0;
    int fields = 1;
    long v[12] = {};
    for (int i = 0; i < 12; ++i) {
        if (!s.number(v[i], (i == 4 || i == 5) ? 16 : 10)) break;
        ++fields;
    }
    if (fields < 7) return fields;

    auto checked = [](long x, long lo, long hi) { return x >= lo && x <= hi; };
    if (!checked(v[0], 0, 2880) || !checked(v[1], 0, 2880) || !checked(v[2], 0, 2880) ||
        !checked(v[3], 1, 2880) || !checked(v[4], 0, 0xFF) || !checked(v[5], 0, 0xFF))
        return -fields;
    JyTimeRec c;
    // Only the first character of the name is kept; classOf matches markets by it.
    c.letter = name[0];
    c.start1 = static_cast<std::int16_t>(v[0]);
    c.end1 = static_cast<std::int16_t>(v[1]);
    c.start2 = static_cast<std::int16_t>(v[2]);
    c.minutesPerDay = static_cast<std::int16_t>(v[3]);
    c.lowMarket = static_cast<std::uint8_t>(v[4]);
    // An 'S' class matches a single market, so its high market is dropped.
    c.highMarket = c.letter == 'S' ? 0 : static_cast<std::uint8_t>(v[5]);
    if (fields == 7) {
        // Short form: one break from the minute after session 1 up to session 2.
        c.breaks[0].start = static_cast<std::int16_t>(c.end1 + 1);
        // With end1 690 and start2 780 this gives a break at 691 lasting 89 minutes, ending at
        // 780.
        c.breaks[0].length = static_cast<std::int16_t>(c.start2 - c.end1 - 1);
    } else {
        for (int b = 0; b < 3; ++b) {
            // An out-of-range value becomes -1, which the check below rejects; pairs left unread
            // stay 0 and end the chain.
            c.breaks[b].start = static_cast<std::int16_t>(checked(v[6 + 2 * b], 0, 2880) ? v[6 + 2 * b] : -1);
            c.breaks[b].length = static_cast<std::int16_t>(checked(v[7 + 2 * b], 0, 2880) ? v[7 + 2 * b] : -1);
        }
    }
    int total = 0;
    int previousStart = c.start1;
    bool chainEnded = false;
    for (auto& b : c.breaks) {
        // The first break starting at 0 ends the chain, and every break after it is cleared even
        // if it was set.
        if (chainEnded || b.start == 0) {
            chainEnded = true;
            b = SessionBreak{};
            continue;
        }
        // A break must lie after the session start and after the previous break, and leave its
        // index inside the grid; anything else would send indexes off the grid.
        if (b.start <= previousStart || b.length < 0) return -fields;
        // indexBefore is the slot of the minute before the break: with start1 540, a first break
        // at 615 gives 74, and a second break at 691 after 15 break minutes gives 691 - 15 - 540 -
        // 1 = 135.
        b.indexBefore = static_cast<std::int16_t>(b.start - total - c.start1 - 1);
        if (b.indexBefore < 0 || b.indexBefore >= c.minutesPerDay) return -fields;
        total += b.length;
        previousStart = b.start + b.length;
    }
    // minutesPerDay counts trading minutes only, so the last minute adds the break minutes: start1
    // 540, 240 trading minutes and 15 break minutes end at 794.
    c.lastMinute = static_cast<std::int16_t>(c.start1 + c.minutesPerDay + total - 1);
    c.gridSize = c.minutesPerDay;
    out = c;
    return fields;
}

// Without a file there are only the built-in class and no night variants, since buildNightVariants
// needs file class 1.
TradingSessions::TradingSessions() { rebuild(nullptr); }

// The 24-hour class from 08:00 to 08:00, with a day base offset of 28800 seconds and a mark every
// 240 slots; its last minute is 480 + 1440 - 1 = 1919.
JyTimeRec TradingSessions::builtInClass() {
    JyTimeRec s;
    s.letter = 'S';
    s.lowMarket = 'G';
    s.start1 = 480;
    s.minutesPerDay = 1440;
    s.gridSize = 1440;
    s.lastMinute = static_cast<std::int16_t>(480 + 1440 - 1);
    s.dayBaseOffset = 28800;
    const std::int16_t marks[] = {480, 720, 960, 1200, 0, 240, 480};
    s.markCount = 7;
    for (int i = 0; i < 7; ++i) {
        s.marks[static_cast<std::size_t>(i)] = marks[i];
        s.markIndexes[static_cast<std::size_t>(i)] = static_cast<std::int16_t>(240 * i);
    }
    return s;
}

// A missing JyTime.cfg leaves only the built-in class; the night-trade entries are cleared first
// and refilled only when NightTrade.cfg can be read.
void TradingSessions::load(const std::filesystem::path& jyTimeCfg, const std::filesystem::path& nightTradeCfg) {
    m_warnings.clear();
    m_nightTrade.clear();
    std::error_code ec;
    rebuild(std::filesystem::is_regular_file(jyTimeCfg, ec) ? &jyTimeCfg : nullptr);
    if (auto text = readFile(nightTradeCfg)) loadNightTrade(*text);
}

// Unlike load, this leaves the night-trade entries as they are.
void TradingSessions::loadJyTime(std::string_view iniText) {
    m_warnings.clear();
    // The reader takes a file: the text goes to a folder of our own (mkdtemp: unguessable name,
    // 0700), never to a predictable name in the shared temporary folder.
    std::string pattern = (std::filesystem::temp_directory_path() / "lq-jytime-XXXXXX").string();
    const char* dir = ::mkdtemp(pattern.data());
    const std::filesystem::path tmp = dir ? std::filesystem::path(dir) / "JyTime.cfg" : std::filesystem::path();
    // When the folder or file cannot be made, only the built-in class is used and a warning is
    // added.
    if (!dir || !writeFileAtomic(tmp, iniText).empty()) {
        m_warnings.push_back("JyTime.cfg: could not be read");
        rebuild(nullptr);
        std::error_code ec;
        if (dir) std::filesystem::remove_all(dir, ec);
        return;
    }
    rebuild(&tmp);
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
}

void TradingSessions::rebuild(const std::filesystem::path* jyTimeCfg) {
    m_classes.clear();
    m_night.clear();
    if (jyTimeCfg) {
        Profile ini(*jyTimeCfg);
        // Classes keep the order of the JyTime section, and that order is their index in the mark
        // sections and in classOf.
        for (const auto& [key, value] : ini.entries("JyTime")) {
            JyTimeRec c;
            const int fields = parseJyTimeClass(value, c);
            if (fields < 7) {
                // The class keeps its place, so the indexes of the classes after it (which the
                // mark sections and the built-in rules use) stay as the file meant them.
                c = JyTimeRec{};
                m_warnings.push_back("JyTime.cfg: class " + key + " (" + std::string(profileText(value)) +
                                     ") is not understood; its instruments use a plain minute grid");
            }
            m_classes.push_back(c);
        }
        auto readMarks = [&](std::string_view section, bool labels) {
            for (const auto& [key, value] : ini.entries(section)) {
                std::size_t index = 0;
                const auto [end, ec] = std::from_chars(key.data(), key.data() + key.size(), index);
                // A mark key must be a whole decimal class index naming a class the file gave;
                // other keys are skipped.
                if (ec != std::errc() || end != key.data() + key.size() || index >= m_classes.size()) continue;
                JyTimeRec& c = m_classes[index];
                if (c.letter == 0) continue;
                if (labels) {
                    c.labelCount = static_cast<std::uint8_t>(readMinutes(value, c.labels, JyTimeRec::kMaxLabels));
                    // Indexes come from minuteToIndex over this class's own breaks, which the
                    // parse above has already set.
                    for (std::size_t i = 0; i < c.labelCount; ++i)
                        c.labelIndexes[i] = static_cast<std::int16_t>(minuteToIndex(c.labels[i], c).index);
                } else {
                    c.markCount = static_cast<std::uint8_t>(readMinutes(value, c.marks, JyTimeRec::kMaxMarks));
                    for (std::size_t i = 0; i < c.markCount; ++i)
                        c.markIndexes[i] = static_cast<std::int16_t>(minuteToIndex(c.marks[i], c).index);
                }
            }
        };
        readMarks("ImpTime", false);
        readMarks("CareTime", true);
    }
    // m_fileClasses counts placeholders too, so the built-in class always sits at index
    // m_fileClasses.
    m_fileClasses = m_classes.size();
    m_classes.push_back(builtInClass());
    buildNightVariants();
}

void TradingSessions::buildNightVariants() {
    m_night.clear();
    // The night variants extend the commodity day session of file class 1; without it there is
    // nothing to extend and the night-trade entries find no class.
    if (m_fileClasses < 2 || m_classes[1].letter == 0 || m_classes[1].lastMinute == 0) return;
    for (const NightVariantShape& shape : kNightShapes) {
        // Each variant copies class 1 whole, breaks and last minute included, then replaces the
        // letter, night fields, marks and labels.
        JyTimeRec n = m_classes[1];
        n.letter = 'N';
        n.nightConstants = {20, 4, 8, 16};
        n.nightStart = shape.start;
        n.nightEnd = shape.end;
        n.nightLength = shape.length;
        // The day's trading minutes grow by the night length, 330 for variant 0.
        n.minutesPerDay = static_cast<std::int16_t>(n.minutesPerDay + shape.length);
        n.markCount = 0;
        // The table's indexes already sit past the night slots, so they are taken as they stand,
        // without minuteToIndex.
        for (const auto& [minute, index] : shape.marks) {
            n.marks[n.markCount] = static_cast<std::int16_t>(minute);
            n.markIndexes[n.markCount++] = static_cast<std::int16_t>(index);
        }
        n.labelCount = 0;
        for (const auto& [minute, index] : shape.labels) {
            n.labels[n.labelCount] = static_cast<std::int16_t>(minute);
            n.labelIndexes[n.labelCount++] = static_cast<std::int16_t>(index);
        }
        m_night.push_back(n);
    }
}

// Each non-comment line gives a hex market, a product word and a decimal variant. Lines that do
// not parse are dropped without a warning, and reading stops at kMaxNightEntries entries.
void TradingSessions::loadNightTrade(std::string_view text) {
    m_nightTrade.clear();
    std::size_t pos = 0;
    while (pos < text.size() && m_nightTrade.size() < kMaxNightEntries) {
        std::size_t end = text.find_first_of("\r\n", pos);
        if (end == std::string_view::npos) end = text.size();
        const std::string_view line = text.substr(pos, end - pos);
        // A CR LF pair leaves an empty line between the two, which the next check skips.
        pos = end + 1;
        if (line.empty() || line[0] == ';') continue;
        FieldScanner s(line);
        long market = 0, variant = 0;
        std::string product;
        if (!s.number(market, 16) || !s.word(product) || !s.number(variant, 10)) continue;
        // A variant outside the four night tables, or a market that is no byte, names no class.
        if (variant < 0 || variant >= kNightVariants || market < 0 || market > 0xFF) {
            m_warnings.push_back("NightTrade.cfg: line \"" + std::string(line) + "\" names no night session");
            continue;
        }
        NightTradeEntry e;
        e.market = static_cast<std::uint8_t>(market);
        // Only as many product characters as the entry holds are copied; longer products are cut.
        for (std::size_t i = 0; i < e.product.size() && i < product.size(); ++i) e.product[i] = product[i];
        e.variant = static_cast<std::uint8_t>(variant);
        m_nightTrade.push_back(e);
    }
}

const JyTimeRec* TradingSessions::classOf(const InstrumentKey& key) const {
    return classOf(key.market, std::string_view(key.code.data(), key.code.size()));
}

const JyTimeRec* TradingSessions::classOf(std::uint8_t market, std::string_view code) const {
    // Only the first three code characters count; shorter codes are zero-filled.
    char c[3] = {0, 0, 0};
    for (std::size_t i = 0; i < 3 && i < code.size(); ++i) c[i] = code[i];
    // Entries apply only when the night variants were built, since each one indexes m_night by its
    // variant.
    if (!m_night.empty()) {
        for (const NightTradeEntry& e : m_nightTrade)
            if (e.market == market && e.product[0] == c[0] && e.product[1] == c[1] && e.product[2] == c[2])
                return &m_night[e.variant];
        // A three-character match is tried first. A two-character match is tried only for codes
        // starting with a non-digit, so numeric product parts such as 117 must match all three.
        if (!std::isdigit(static_cast<unsigned char>(c[0]))) {
            for (const NightTradeEntry& e : m_nightTrade)
                if (e.market == market && e.product[0] == c[0] && e.product[1] == c[1]) return &m_night[e.variant];
        }
    }
    // The CFFEX index products trade on their own hours, kept in file class 4 — when the site's
    // file has one.
    if (market == '5' && c[0] == 'I' && m_fileClasses > 4) return &m_classes[4];
    // Classes are tried in order: the first 'S' class with that market or 'C' class spanning it
    // wins, a 'P' class ends the search with no class, and placeholders are passed over.
    for (const JyTimeRec& cls : m_classes) {
        switch (cls.letter) {
            case 'S':
                if (cls.lowMarket == market) return &cls;
                break;
            case 'C':
                if (market >= cls.lowMarket && market <= cls.highMarket) return &cls;
                break;
            case 'P':
                return nullptr;
            default:
                break;
        }
    }
    return nullptr;
}

}  // namespace lq
