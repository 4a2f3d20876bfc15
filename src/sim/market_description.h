#pragma once
// A readable description of a market for the simulated quote server and tests: exchanges,
// products with their contract months, option chains, combinations, Hong Kong and foreign
// instruments, and stocks. It can be written in C++ or read from a small text format
// (see markets/default.market for every line kind).

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace lq::sim {

struct SimMarket {
    std::uint8_t market = 0;
    std::string name;          // UTF-8
    std::int32_t dayBarShift = 0;
};

struct SimProduct {
    std::uint8_t market = 0;
    std::string letters;       // exchange product letters: "cu", "m", "SR", "IF"
    std::string name;          // UTF-8
    std::string shortName;     // UTF-8; what contract names start with when `name` is too long
    int decimals = 0;
    std::int32_t tickNumerator = 1, tickDenominator = 1;
    std::int32_t multiplier = 1;
    std::uint8_t rank = 1;
    std::vector<int> months;   // yymm
    double price = 0;          // reference price of the first month
};

struct SimOptionChain {
    std::uint8_t market = 0;
    std::string letters;       // product letters of the option IDs (the underlying's)
    std::vector<int> months;   // yymm
    double strikeFrom = 0, strikeTo = 0, strikeStep = 1;
    int decimals = 1;
    std::int32_t multiplier = 1;
};

struct SimCombination {
    std::uint8_t market = 0;
    std::string id;            // exchange ID, e.g. "SP m2405&m2409"
    std::string secondLeg;     // optional second-leg text (at most 6 characters)
    int decimals = 0;
};

// Instruments of markets above CFFEX (other Chinese markets, Hong Kong, foreign).
struct SimOther {
    std::uint8_t market = 0;
    std::string code;
    std::string name;          // UTF-8
    std::string id;            // optional ID text (shown nowhere; kept in the record)
    int decimals = 2;
    double price = 0;
};

struct SimStock {
    std::uint8_t market = 0;   // 0x10..0x15 Shanghai, 0x20..0x25 Shenzhen
    std::string code;
    std::string name;          // UTF-8
    double price = 0;
    std::string shortText;
};

struct MarketDescription {
    std::uint32_t dataTime = 0;  // seconds since 1970
    std::vector<SimMarket> markets;
    std::vector<SimProduct> products;
    std::vector<SimOptionChain> options;
    std::vector<SimCombination> combinations;
    std::vector<SimOther> others;
    std::vector<SimStock> stocks;

    // Reads the text form; nothing, with the line and reason in `error`, when a line is wrong.
    static std::optional<MarketDescription> parse(std::string_view text, std::string* error);
    // The market shipped with the program (the five Chinese exchanges, options, combinations,
    // Hong Kong, foreign markets and stocks of every category).
    static MarketDescription defaultMarket();
    // A large market of about `futuresInstruments` futures-side instruments (for benchmarks).
    static MarketDescription synthetic(int futuresInstruments);
    // The same market with its contract months moved on by the months from its data time to
    // `now` (epoch seconds), so the listed months follow the clock: a market described in March
    // 2024 with cu2404…cu2412 lists cu2701…cu2709 in December 2026. Option and combination IDs
    // move with them.
    MarketDescription rolledTo(std::int64_t now) const;
};

}  // namespace lq::sim
