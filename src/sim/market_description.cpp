/*
 * Turns the line-based market text into a MarketDescription, builds a large synthetic description
 * for benchmarks, and moves a description's contract months forward to a given time. parse cuts
 * the text into lines, drops '#' comments, splits each line with tokens and hands the words to
 * parseLine, which appends one record per line. Any bad line throws a LineError, which parse turns
 * into "line N: reason" and an empty result. rolledTo copies the description and shifts every
 * product and option month, and the months inside combination IDs, by one month count, using
 * monthIndex and yymmOf.
 */
#include "sim/market_description.h"

#include <fmt/format.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <map>

#include "platform/chinatime.h"

namespace lq::sim {

namespace {

// Splits on whitespace. A double quote opens a span whose spaces stay in the word and whose quotes
// are dropped, and the span joins any text around it, so a"b c"d gives the one word "ab cd". A
// quote with no partner runs to the end of the line, and "" alone yields an empty word.
std::vector<std::string> tokens(std::string_view line) {
    std::vector<std::string> out;
    std::size_t i = 0;
    while (i < line.size()) {
        while (i < line.size() && std::isspace(static_cast<unsigned char>(line[i]))) ++i;
        if (i >= line.size()) break;
        std::string tok;
        while (i < line.size() && !std::isspace(static_cast<unsigned char>(line[i]))) {
            if (line[i] == '"') {
                const auto end = line.find('"', i + 1);
                const auto stop = end == std::string_view::npos ? line.size() : end;
                tok.append(line.substr(i + 1, stop - i - 1));
                i = stop == line.size() ? stop : stop + 1;
            } else {
                tok.push_back(line[i++]);
            }
        }
        out.push_back(std::move(tok));
    }
    return out;
}

// Thrown by every parse helper and caught only in parse, which adds the line number; parsing stops
// at the first one.
struct LineError {
    std::string text;
};

// Far above any exchange's list (the whole futures market is some 30,000 instruments).
constexpr double kMaxStrikes = 10000;
// Caps the sum of optionCount over every chain in one description, checked as each options line is
// read.
constexpr std::size_t kMaxOptions = 200000;

// Counts a call and a put for every month and strike: 12 months with strikes 2000-3950/50 give 12
// × 2 × (39 + 1) = 960. The strike count truncates, so a range that is not a whole number of steps
// counts only the strikes that fit.
std::size_t optionCount(const SimOptionChain& c) {
    return c.months.size() * 2 * (static_cast<std::size_t>((c.strikeTo - c.strikeFrom) / c.strikeStep) + 1);
}

// A one-character word is the market byte itself, so "1" is the byte '1'. Otherwise "0x" and hex
// digits give 1 to 255: "0x21" is 33, while "0x0", "0x100" and "0x" with nothing after it are
// rejected.
std::optional<std::uint8_t> parseMarketByte(std::string_view t) {
    if (t.size() == 1) return static_cast<std::uint8_t>(t[0]);
    if (t.size() > 2 && t[0] == '0' && (t[1] == 'x' || t[1] == 'X')) {
        unsigned v = 0;
        const auto r = std::from_chars(t.data() + 2, t.data() + t.size(), v, 16);
        if (r.ec == std::errc() && r.ptr == t.data() + t.size() && v > 0 && v < 256) return static_cast<std::uint8_t>(v);
    }
    return std::nullopt;
}

// The whole word must be consumed, so "12x" or an empty value throws, with `what` naming the field
// in the message.
double number(std::string_view t, const char* what) {
    double v = 0;
    const auto r = std::from_chars(t.data(), t.data() + t.size(), v);
    if (r.ec != std::errc() || r.ptr != t.data() + t.size()) throw LineError{fmt::format("{} '{}' is not a number", what, t)};
    return v;
}

// Same rule as number. A value outside int's range also fails, because from_chars reports it as an
// error.
int integer(std::string_view t, const char* what) {
    int v = 0;
    const auto r = std::from_chars(t.data(), t.data() + t.size(), v);
    if (r.ec != std::errc() || r.ptr != t.data() + t.size()) throw LineError{fmt::format("{} '{}' is not an integer", what, t)};
    return v;
}

// "2404-2409" or "2404,2405,2409" (yymm).
std::vector<int> months(std::string_view t) {
    std::vector<int> out;
    // A dash makes a range counted month by month, with December stepping to January of the next
    // year: "2411-2502" gives 2411, 2412, 2501, 2502. Only the first month is checked to lie in
    // 1..12, and at most 60 months are produced.
    if (const auto dash = t.find('-'); dash != std::string_view::npos) {
        int from = integer(t.substr(0, dash), "month"), to = integer(t.substr(dash + 1), "month");
        if (from % 100 < 1 || from % 100 > 12 || to < from) throw LineError{fmt::format("bad month range '{}'", t)};
        for (int m = from; m <= to && out.size() < 60;) {
            out.push_back(m);
            m = (m % 100 == 12) ? (m / 100 + 1) * 100 + 1 : m + 1;
        }
        return out;
    }
    // Otherwise a comma list, where each part must be a yymm with month 1..12. An empty part, as
    // in "2404," or an empty value, fails as not an integer.
    std::size_t p = 0;
    while (p <= t.size()) {
        const auto c = t.find(',', p);
        const auto part = t.substr(p, c == std::string_view::npos ? std::string_view::npos : c - p);
        const int m = integer(part, "month");
        if (m % 100 < 1 || m % 100 > 12) throw LineError{fmt::format("bad month '{}'", part)};
        out.push_back(m);
        if (c == std::string_view::npos) break;
        p = c + 1;
    }
    return out;
}

// key=value options after the positional words.
std::map<std::string, std::string, std::less<>> options(const std::vector<std::string>& tok, std::size_t from,
                                                         std::initializer_list<std::string_view> allowed) {
    std::map<std::string, std::string, std::less<>> out;
    // Every word from `from` on must be key=value with a key in `allowed`. The value may be empty
    // or hold further '=' signs, and a repeated key keeps its last value.
    for (std::size_t i = from; i < tok.size(); ++i) {
        const auto eq = tok[i].find('=');
        if (eq == std::string::npos) throw LineError{fmt::format("expected key=value, found '{}'", tok[i])};
        const auto key = tok[i].substr(0, eq);
        if (std::find(allowed.begin(), allowed.end(), key) == allowed.end()) throw LineError{fmt::format("unknown option '{}'", key)};
        out[key] = tok[i].substr(eq + 1);
    }
    return out;
}

std::uint8_t marketArg(const std::vector<std::string>& tok, std::size_t i) {
    if (i >= tok.size()) throw LineError{"missing market byte"};
    const auto m = parseMarketByte(tok[i]);
    if (!m) throw LineError{fmt::format("bad market byte '{}'", tok[i])};
    return *m;
}

// Positional words are required; a missing one is reported by `what`, e.g. "missing name".
const std::string& word(const std::vector<std::string>& tok, std::size_t i, const char* what) {
    if (i >= tok.size()) throw LineError{fmt::format("missing {}", what)};
    return tok[i];
}

// Dispatches on the first word. Each kind reads its positional words, then its allowed options,
// fills defaults for the options left out, and appends one record. A second time line replaces the
// earlier data time.
void parseLine(MarketDescription& d, const std::vector<std::string>& tok) {
    const auto& kind = tok[0];
    if (kind == "time") {
        // The date may span several words; they are rejoined with single spaces before
        // parseDateTime.
        std::string text = word(tok, 1, "date");
        for (std::size_t i = 2; i < tok.size(); ++i) text += " " + tok[i];
        const auto t = parseDateTime(text);
        if (!t) throw LineError{fmt::format("bad time '{}'", text)};
        d.dataTime = static_cast<std::uint32_t>(*t);
    } else if (kind == "market") {
        SimMarket m;
        m.market = marketArg(tok, 1);
        m.name = word(tok, 2, "name");
        auto o = options(tok, 3, {"shift"});
        if (o.count("shift")) m.dayBarShift = integer(o["shift"], "shift");
        d.markets.push_back(m);
    } else if (kind == "product") {
        SimProduct p;
        p.market = marketArg(tok, 1);
        p.letters = word(tok, 2, "product letters");
        p.name = word(tok, 3, "name");
        auto o = options(tok, 4, {"price", "dec", "tick", "mult", "rank", "months", "short"});
        if (!o.count("months")) throw LineError{"product needs months="};
        if (o.count("short")) p.shortName = o["short"];
        p.months = months(o["months"]);
        // Defaults for options left out: price 1000, dec 0, mult 10, rank 1. The tick stays at the
        // struct's 1/1.
        p.price = o.count("price") ? number(o["price"], "price") : 1000;
        p.decimals = o.count("dec") ? integer(o["dec"], "dec") : 0;
        // tick= is "N" or "N/D": "1/5" gives 1 over 5, and "2" gives 2 over 1.
        if (o.count("tick")) {
            const auto& t = o["tick"];
            const auto slash = t.find('/');
            p.tickNumerator = integer(std::string_view(t).substr(0, slash), "tick");
            p.tickDenominator = slash == std::string::npos ? 1 : integer(std::string_view(t).substr(slash + 1), "tick");
        }
        p.multiplier = o.count("mult") ? integer(o["mult"], "mult") : 10;
        p.rank = static_cast<std::uint8_t>(o.count("rank") ? integer(o["rank"], "rank") : 1);
        d.products.push_back(std::move(p));
    } else if (kind == "options") {
        SimOptionChain c;
        c.market = marketArg(tok, 1);
        c.letters = word(tok, 2, "product letters");
        auto o = options(tok, 3, {"months", "strikes", "dec", "mult"});
        if (!o.count("months") || !o.count("strikes")) throw LineError{"options need months= and strikes="};
        c.months = months(o["months"]);
        const std::string_view s = o["strikes"];  // FROM-TO/STEP
        // The first dash and the first slash split the text, so "2000-3950/50" gives 2000, 3950
        // and 50; a negative start cannot be written.
        const auto dash = s.find('-'), slash = s.find('/');
        if (dash == std::string_view::npos || slash == std::string_view::npos || slash < dash)
            throw LineError{"strikes= takes FROM-TO/STEP"};
        c.strikeFrom = number(s.substr(0, dash), "strike");
        c.strikeTo = number(s.substr(dash + 1, slash - dash - 1), "strike");
        c.strikeStep = number(s.substr(slash + 1), "strike step");
        // Written as !(step > 0) so that a NaN step, which from_chars can produce, also fails.
        if (!(c.strikeStep > 0) || c.strikeTo < c.strikeFrom) throw LineError{"bad strike range"};
        // A chain's strikes are counted out one step at a time: a step lost in the strikes'
        // magnitude would never reach the end, and a file's few bytes must not ask for millions.
        if (c.strikeFrom + c.strikeStep == c.strikeFrom || c.strikeTo + c.strikeStep == c.strikeTo ||
            !((c.strikeTo - c.strikeFrom) / c.strikeStep < kMaxStrikes))
            throw LineError{fmt::format("a chain holds at most {} strikes", kMaxStrikes)};
        // The new chain is added to every chain read so far, so the limit holds for the whole
        // description rather than per line.
        std::size_t total = optionCount(c);
        for (const auto& x : d.options) total += optionCount(x);
        if (total > kMaxOptions) throw LineError{fmt::format("the market holds at most {} options", kMaxOptions)};
        c.decimals = o.count("dec") ? integer(o["dec"], "dec") : 1;
        c.multiplier = o.count("mult") ? integer(o["mult"], "mult") : 10;
        d.options.push_back(std::move(c));
    } else if (kind == "combination") {
        SimCombination c;
        c.market = marketArg(tok, 1);
        c.id = word(tok, 2, "ID");
        auto o = options(tok, 3, {"leg", "dec"});
        // An omitted leg is empty; decimals default to 0.
        c.secondLeg = o.count("leg") ? o["leg"] : "";
        if (c.secondLeg.size() > 6) throw LineError{"leg= holds at most 6 characters"};
        c.decimals = o.count("dec") ? integer(o["dec"], "dec") : 0;
        d.combinations.push_back(std::move(c));
    } else if (kind == "other") {
        SimOther x;
        x.market = marketArg(tok, 1);
        // '5' is byte 0x35, so these lines need a higher byte such as '6' or 0x40.
        if (x.market <= '5') throw LineError{"other instruments belong to markets above '5'"};
        x.code = word(tok, 2, "code");
        x.name = word(tok, 3, "name");
        auto o = options(tok, 4, {"price", "dec", "id"});
        x.price = o.count("price") ? number(o["price"], "price") : 100;
        x.decimals = o.count("dec") ? integer(o["dec"], "dec") : 2;
        x.id = o.count("id") ? o["id"] : x.code;
        d.others.push_back(std::move(x));
    } else if (kind == "stock") {
        SimStock s;
        s.market = marketArg(tok, 1);
        // The low-nibble test rejects 0x16..0x1F and 0x26..0x2F, which the outer bounds let
        // through.
        if (s.market < 0x10 || s.market > 0x2F || (s.market & 0x0F) > 5) throw LineError{"stock market byte is 0x10..0x15 or 0x20..0x25"};
        s.code = word(tok, 2, "code");
        s.name = word(tok, 3, "name");
        auto o = options(tok, 4, {"price", "short"});
        s.price = o.count("price") ? number(o["price"], "price") : 10;
        s.shortText = o.count("short") ? o["short"] : "";
        d.stocks.push_back(std::move(s));
    } else {
        throw LineError{fmt::format("unknown line kind '{}'", kind)};
    }
}

}  // namespace

// Lines are counted from 1 including blank and comment-only ones, so the number in `error` matches
// the file. `error` may be null. An empty text gives a description with no records and data time
// 0.
std::optional<MarketDescription> MarketDescription::parse(std::string_view text, std::string* error) {
    MarketDescription d;
    int lineNo = 0;
    std::size_t p = 0;
    while (p < text.size()) {
        const auto nl = text.find('\n', p);
        auto line = text.substr(p, nl == std::string_view::npos ? std::string_view::npos : nl - p);
        p = nl == std::string_view::npos ? text.size() : nl + 1;
        ++lineNo;
        // The cut happens before tokens runs, so a '#' inside quotes also ends the line.
        if (const auto hash = line.find('#'); hash != std::string_view::npos) line = line.substr(0, hash);
        const auto tok = tokens(line);
        if (tok.empty()) continue;
        try {
            parseLine(d, tok);
        } catch (const LineError& e) {
            if (error) *error = fmt::format("line {}: {}", lineNo, e.text);
            return std::nullopt;
        }
    }
    return d;
}

// Each product is 12 futures months plus a 40-strike chain per month, 12 + 960 = 972 instruments.
// The product count rounds the request to the nearest multiple of that, with at least one: 30,000
// gives (30,000 + 486) / 972 = 31 products, or 30,132 instruments.
MarketDescription MarketDescription::synthetic(int futuresInstruments) {
    MarketDescription d;
    d.dataTime = static_cast<std::uint32_t>(fromChinaTime(2024, 3, 15, 15, 30, 0));
    const std::uint8_t exchanges[] = {'0', '1', '2', '3', '5'};
    for (auto m : exchanges) d.markets.push_back({m, fmt::format("EX{}", static_cast<char>(m)), 0});
    // Products of 12 months each, every month with an option chain of 40 strikes per side: about
    // 972 instruments per product.
    const int perProduct = 12 + 12 * 80;
    const int productCount = std::max(1, (futuresInstruments + perProduct / 2) / perProduct);
    for (int k = 0; k < productCount; ++k) {
        const std::uint8_t m = exchanges[k % 5];
        std::string letters;
        // Two letters from k, "aa" for 0 and "bb" for 27. Products on markets '2' and '5' are
        // upper case, and products are dealt round the five markets in turn.
        letters += static_cast<char>('a' + (k / 26) % 26);
        letters += static_cast<char>('a' + k % 26);
        if (m == '2' || m == '5') for (auto& c : letters) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        // In SimProduct's member order: market, letters, name, short name, decimals 0, tick 1/1,
        // multiplier 10, rank 1, months, price 3000.
        SimProduct p{m, letters, letters, {}, 0, 1, 1, 10, 1, {}, 3000};
        for (int mo = 1; mo <= 12; ++mo) p.months.push_back(2400 + mo);
        d.products.push_back(p);
        SimOptionChain c{m, letters, p.months, 2000, 2000 + 39 * 50, 50, 1, 10};
        d.options.push_back(c);
    }
    return d;
}

namespace {

// Counts months from year 00: 2412 is 24 × 12 + 11 = 299, and index 300 maps back to 2501.
int monthIndex(int yymm) { return (yymm / 100) * 12 + (yymm % 100 - 1); }
int yymmOf(int index) { return (index / 12) * 100 + index % 12 + 1; }

// Moves the months inside an exchange ID ("SP m2405&m2409", "SR405", "m2405-C-2800") on by `by`:
// every run of letters followed by four digits (or, for one-digit years, three) is a contract.
std::string rollId(const std::string& id, int by, int decade) {
    const auto digit = [&](std::size_t i) { return std::isdigit(static_cast<unsigned char>(id[i])) != 0; };
    std::string out;
    std::size_t i = 0;
    while (i < id.size()) {
        // Only a digit right after a letter starts a run, so in "m2405-C-2800" the month moves,
        // while the strike after '-' is copied one character at a time.
        if (digit(i) && i > 0 && std::isalpha(static_cast<unsigned char>(id[i - 1])) != 0) {
            std::size_t j = i;
            while (j < id.size() && digit(j)) ++j;
            const std::size_t n = j - i;
            if (n == 3 || n == 4) {
                const int digits = std::stoi(id.substr(i, n));
                // Three digits are a one-digit year placed in `decade`: with decade 2 and by 9,
                // "SR405" reads as 2405, moves to 2502, and is written back as "502".
                const int yymm = n == 4 ? digits : decade * 1000 + digits;
                const int moved = yymmOf(monthIndex(yymm) + by);
                out += n == 4 ? fmt::format("{:04}", moved) : fmt::format("{:03}", moved % 1000);
            } else {
                // Runs of other lengths are copied unchanged.
                out.append(id, i, n);
            }
            i = j;
            continue;
        }
        out += id[i++];
    }
    return out;
}

}  // namespace

// `by` counts calendar months and ignores days: March 2024 to December 2026 gives (2026 × 12 + 12)
// − (2024 × 12 + 3) = 33, so cu2404 becomes cu2701. A `now` in or before the data month returns an
// unchanged copy. dataTime, markets, others and stocks are left as they are.
MarketDescription MarketDescription::rolledTo(std::int64_t now) const {
    const int from = chinaYmd(static_cast<std::int64_t>(dataTime)) / 100;  // yyyymm
    const int to = chinaYmd(now) / 100;
    const int by = ((to / 100) * 12 + to % 100) - ((from / 100) * 12 + from % 100);
    MarketDescription d = *this;
    if (by <= 0) return d;
    // For 2026 this is 26 / 10 = 2.
    const int decade = (to / 100 % 100) / 10;  // CZCE's one-digit years count in this decade
    for (auto& p : d.products)
        for (int& m : p.months) m = yymmOf(monthIndex(m) + by);
    for (auto& c : d.options)
        for (int& m : c.months) m = yymmOf(monthIndex(m) + by);
    for (auto& c : d.combinations) {
        c.id = rollId(c.id, by, decade);
        c.secondLeg = rollId(c.secondLeg, by, decade);
    }
    return d;
}

}  // namespace lq::sim
