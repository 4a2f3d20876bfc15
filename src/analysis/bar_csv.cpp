/*
 * Reads bar CSV text into KLineRec records with scaled integer prices, and writes indicator
 * results back out as CSV. Each text line is trimmed and skipped when blank or a '#' comment, and
 * a first-line header is dropped. The rest is split at commas and converted through number and
 * scaled, and the first line that fails ends the reading. formatEvalCsv builds its header from the
 * former's lines, then writes one row per bar with one field per line.
 */
#include "analysis/bar_csv.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "platform/chinatime.h"
#include "platform/gbk.h"

namespace lq::analysis {
namespace {

// Strips spaces, tabs and carriage returns at both ends, so CRLF text reads the same as LF text.
std::string trim(std::string_view s) {
    std::size_t a = 0;
    std::size_t b = s.size();
    while (a < b && (s[a] == ' ' || s[a] == '\t' || s[a] == '\r')) ++a;
    while (b > a && (s[b - 1] == ' ' || s[b - 1] == '\t' || s[b - 1] == '\r')) --b;
    return std::string(s.substr(a, b - a));
}

// Accepts only text that strtod consumes to the end with a finite result: "1.5x", "inf", "nan" and
// empty text all give nothing.
std::optional<double> number(const std::string& s) {
    if (s.empty()) return std::nullopt;
    char* end = nullptr;
    const double v = std::strtod(s.c_str(), &end);
    if (end != s.c_str() + s.size() || !std::isfinite(v)) return std::nullopt;
    return v;
}

// Rounds value times scale and refuses anything outside int32; e.g. "3.14" with scale 100 gives
// 314.
std::optional<std::int32_t> scaled(const std::string& s, double scale) {
    const auto v = number(s);
    if (!v) return std::nullopt;
    const double x = std::round(*v * scale);
    if (x < -2147483648.0 || x > 2147483647.0) return std::nullopt;
    return static_cast<std::int32_t>(x);
}

}  // namespace

BarCsv parseBarCsv(std::string_view text, int decimals) {
    BarCsv out;
    // decimals 2 gives a scale of 100; decimals 0 gives 1, so prices stay whole.
    const double scale = std::pow(10.0, decimals);
    std::size_t pos = 0;
    int lineNo = 0;
    while (pos <= text.size()) {
        // find gives npos on the last line when it has no newline; min turns that into
        // text.size(), and that is the mark that ends the loop.
        const std::size_t end = std::min(text.find('\n', pos), text.size());
        const std::string line = trim(text.substr(pos, end - pos));
        pos = end + 1;
        ++lineNo;
        // Skipped lines are still counted, so error messages carry the file's own line numbers.
        if (line.empty() || line[0] == '#') {
            if (end == text.size()) break;
            continue;
        }
        std::vector<std::string> f;
        std::size_t p = 0;
        while (true) {
            const std::size_t c = line.find(',', p);
            f.push_back(trim(std::string_view(line).substr(p, c == std::string::npos ? std::string::npos : c - p)));
            if (c == std::string::npos) break;
            p = c + 1;
        }
        if (lineNo == 1 && f[0] == "time") {
            if (end == text.size()) break;
            continue;
        }
        // Returns a copy of out with the error set, so the bars read before the bad line come back
        // with it.
        const auto bad = [&](const std::string& why) {
            out.error = "line " + std::to_string(lineNo) + ": " + why;
            return out;
        };
        if (f.size() < 6 || f.size() > 7) return bad("expected time,open,high,low,close,volume[,extra]");
        const auto t = parseDateTime(f[0]);
        // Times outside the int32 range are refused because they are narrowed to int32 just below.
        if (!t || *t < -2147483648LL || *t > 2147483647LL) return bad("bad time '" + f[0] + "'");
        KLineRec b;
        b.time = static_cast<std::int32_t>(*t);
        const auto o = scaled(f[1], scale), h = scaled(f[2], scale), l = scaled(f[3], scale), c = scaled(f[4], scale);
        // Volume and extra are rounded to whole numbers without the price scale; with six fields,
        // extra is 0.
        const auto v = scaled(f[5], 1);
        const auto x = f.size() == 7 ? scaled(f[6], 1) : std::optional<std::int32_t>(0);
        if (!o || !h || !l || !c) return bad("bad price");
        if (!v || !x) return bad("bad volume or extra field");
        b.open = *o;
        b.high = *h;
        b.low = *l;
        b.close = *c;
        b.volume = *v;
        b.extra = *x;
        out.bars.push_back(b);
        if (end == text.size()) break;
    }
    return out;
}

// The counter goes up for every line, named or not, so lines "MA5" and "" give the header
// "time,MA5,2".
std::string formatEvalCsv(const CTechObjFormer& former, const std::vector<KLineRec>& bars) {
    std::string out = "time";
    int unnamed = 0;
    std::vector<int> shown;
    for (int k = 0; k < former.lineCount(); ++k) {
        const auto& l = former.line(k);
        ++unnamed;
        out += ",";
        out += l.name.empty() ? std::to_string(unnamed) : gbkToUtf8(l.name);
        shown.push_back(k);
    }
    out += "\n";
    char buf[64];
    for (std::size_t i = 0; i < bars.size(); ++i) {
        out += formatDateTime(bars[i].time);
        for (const int k : shown) {
            const auto& l = former.line(k);
            out += ",";
            // A line with no data at an index still writes its comma, so every row has as many
            // fields as the header.
            if (l.isSignal()) {
                if (i < l.signal.size() && l.signal[i]) out += "1";
            } else if (l.isDrawing()) {
                if (i < l.draws.size() && l.draws[i].flags) {
                    std::snprintf(buf, sizeof buf, "%.9g", static_cast<double>(l.draws[i].value1));
                    out += buf;
                }
            } else if (i < l.values.size() && l.values[i] != kNoValue) {
                std::snprintf(buf, sizeof buf, "%.9g", static_cast<double>(l.values[i]));
                out += buf;
            }
        }
        out += "\n";
    }
    return out;
}

}  // namespace lq::analysis
