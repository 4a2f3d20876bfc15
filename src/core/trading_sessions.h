#pragma once
// Trading-session classes: how the trading minutes of a day are laid on the intraday grid.
//
// The classes come from two site files in the installation directory, JyTime.cfg (day sessions,
// an INI file) and NightTrade.cfg (which products also trade at night, plain text), completed by
// the built-in 24-hour class and the four night variants of the commodity day session. Loaded once
// at start-up; a missing file simply leaves its part empty.

#include <array>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace lq {

struct InstrumentKey;

struct SessionBreak {
    std::int16_t start = 0;        // minute; 0 = no break (ends the chain)
    std::int16_t length = 0;       // minutes
    std::int16_t indexBefore = 0;  // grid index of the last minute before the break
};

// One session class. Minutes count from the class's day base (midnight unless the base offset
// moves it). Not a stored record: it is parsed from text and lives in memory only.
struct JyTimeRec {
    static constexpr int kMaxMarks = 10;
    static constexpr int kMaxLabels = 7;

    char letter = 0;               // 'S' one market, 'C' a market range, 'P' stop, 'N' night variant
    std::int16_t start1 = 0;
    std::int16_t end1 = 0;         // last minute of session 1 (short form)
    std::int16_t start2 = 0;       // first minute of session 2 (short form)
    std::int16_t lastMinute = 0;   // 0 = identity grid
    std::int16_t minutesPerDay = 0;  // grid slots (night variants include the night)
    std::uint8_t lowMarket = 0;
    std::uint8_t highMarket = 0;
    std::array<SessionBreak, 3> breaks{};
    std::uint8_t markCount = 0;
    std::array<std::int16_t, kMaxMarks> marks{};         // ImpTime: grid lines of the time axis
    std::array<std::int16_t, kMaxMarks> markIndexes{};
    std::uint8_t labelCount = 0;
    std::array<std::int16_t, kMaxLabels> labels{};       // CareTime: labelled minutes
    std::array<std::int16_t, kMaxLabels> labelIndexes{};
    std::int16_t gridSize = 0;     // slots of the day part (night variants keep the day's count)
    std::int32_t dayBaseOffset = 0;  // seconds after midnight where the class's day begins
    std::int16_t nightStart = 0;
    std::int16_t nightEnd = 0;     // smaller than the start: after midnight
    std::int16_t nightLength = 0;
    std::array<std::int16_t, 4> nightConstants{};

    bool isNight() const { return letter == 'N'; }
    // Slots of the whole grid (night plus day for night variants).
    int slotCount() const { return lastMinute == 0 ? 1440 : minutesPerDay; }
};

// One line of NightTrade.cfg as the terminal keeps it: market byte, up to three product
// characters, a zero, and the night variant. Matched against the first bytes of a key.
struct NightTradeEntry {
    std::uint8_t market = 0;
    std::array<char, 3> product{};
    std::uint8_t zero = 0;
    std::uint8_t variant = 0;
};

class TradingSessions {
public:
    static constexpr int kNightVariants = 4;
    static constexpr std::size_t kMaxNightEntries = 60;
    static constexpr std::string_view kJyTimeFile = "JyTime.cfg";
    static constexpr std::string_view kNightTradeFile = "NightTrade.cfg";

    TradingSessions();  // built-in classes only

    // Reads both files (a missing one leaves its part empty) and rebuilds every table.
    void load(const std::filesystem::path& jyTimeCfg, const std::filesystem::path& nightTradeCfg);
    // The same from file contents, for callers that already hold them (tests, the demo set-up).
    void loadJyTime(std::string_view iniText);
    void loadNightTrade(std::string_view text);

    // The class of an instrument key, or nullptr (the chart then uses an identity minute grid).
    const JyTimeRec* classOf(const InstrumentKey& key) const;
    const JyTimeRec* classOf(std::uint8_t market, std::string_view code) const;

    const std::vector<JyTimeRec>& classes() const { return m_classes; }  // file classes, then 'S'
    std::size_t fileClassCount() const { return m_fileClasses; }
    const std::vector<JyTimeRec>& nightVariants() const { return m_night; }  // empty without class 1
    const std::vector<NightTradeEntry>& nightTrade() const { return m_nightTrade; }
    // Lines that were not understood, for the log ("JyTime.cfg: …"); UTF-8.
    const std::vector<std::string>& warnings() const { return m_warnings; }

    // The built-in 24-hour class of market 'G'.
    static JyTimeRec builtInClass();

private:
    void rebuild(const std::filesystem::path* jyTimeCfg);
    void buildNightVariants();

    std::vector<JyTimeRec> m_classes;
    std::size_t m_fileClasses = 0;
    std::vector<JyTimeRec> m_night;
    std::vector<NightTradeEntry> m_nightTrade;
    std::vector<std::string> m_warnings;
};

// Parses one class value ("%s%d%d%d%d%x%x%d%d%d%d%d%d"); the derived fields are filled in. Returns
// the number of fields that were read (7 = short form). Below 7, or negated when the numbers do
// not form a usable day (breaks out of order, indexes off the grid), the class is unusable.
int parseJyTimeClass(std::string_view value, JyTimeRec& out);

}  // namespace lq
