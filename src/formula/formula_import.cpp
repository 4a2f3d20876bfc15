/*
 * Parses GBK import text into formulas and saves each one through the store. The constructor
 * splits the text into lines once. After that, every method advances the same cursor m_pos: run
 * finds each "#Former{" header, formula reads that formula's parts up to "#Former}", and block
 * consumes nested parts. Each finished formula is compiled and then saved. The first failure
 * records its message in m_result, and the walk ends there. importTextToGbk turns UTF-8 input into
 * GBK before import.
 */
#include "formula/formula_import.h"

#include <cstdio>
#include <cstdlib>

#include "formula/compiler.h"
#include "platform/gbk.h"

namespace lq::formula {
namespace {

// Only spaces and tabs separate fields, so a field can never contain one; " a\t b " gives {"a",
// "b"}, and a blank line gives no fields.
std::vector<std::string> split(std::string_view text) {
    std::vector<std::string> out;
    std::size_t i = 0;
    while (i < text.size()) {
        while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
        std::size_t j = i;
        while (j < text.size() && text[j] != ' ' && text[j] != '\t') ++j;
        if (j > i) out.emplace_back(text.substr(i, j - i));
        i = j;
    }
    return out;
}

bool startsWith(std::string_view s, std::string_view p) { return s.substr(0, p.size()) == p; }

bool validUtf8(std::string_view s) {
    std::size_t i = 0;
    while (i < s.size()) {
        const auto c = static_cast<unsigned char>(s[i]);
        if (c < 0x80) {
            ++i;
            continue;
        }
        // The lead byte fixes how many continuation bytes follow: 0xC2-0xDF one, 0xE0-0xEF two,
        // 0xF0-0xF4 three; 0x80-0xC1 and 0xF5 and above are rejected outright.
        const std::size_t n = (c >= 0xC2 && c <= 0xDF) ? 1 : (c >= 0xE0 && c <= 0xEF) ? 2 : (c >= 0xF0 && c <= 0xF4) ? 3 : 0;
        if (n == 0) return false;
        for (std::size_t k = 1; k <= n; ++k)
            if (i + k >= s.size() || (static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) return false;
        i += n + 1;
    }
    return true;
}

class Importer {
public:
    Importer(FormulaStore& store, std::string_view text) : m_store(store) {
        std::size_t i = 0;
        // The condition is <= rather than <, so a text ending in "\n" yields a final empty line
        // and an empty text yields one empty line; a trailing '\r' is dropped so CRLF files split
        // the same way.
        while (i <= text.size()) {
            std::size_t j = text.find('\n', i);
            if (j == std::string_view::npos) j = text.size();
            std::string_view line = text.substr(i, j - i);
            if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
            m_lines.emplace_back(line);
            i = j + 1;
        }
    }

    ImportResult run() {
        while (m_pos < m_lines.size()) {
            const std::string& line = m_lines[m_pos++];
            // Anything outside a formula is ignored; the header is the rest of the line after the
            // 8 bytes of "#Former{".
            if (!startsWith(line, "#Former{")) continue;
            // The walk stops at the first failure, so m_result.imported counts only the formulas
            // saved before it.
            if (!formula(line.substr(8))) break;
        }
        return m_result;
    }

private:
    // Both error helpers return false, so a caller can return them directly and end the run.
    bool malformed(const std::string& why) {
        m_result.shown.push_back("Error!");
        m_result.error = true;
        m_result.detail = why;
        return false;
    }
    bool translateError(const std::string& why) {
        m_result.shown.push_back("Translate Error!");
        m_result.error = true;
        m_result.detail = why;
        return false;
    }

    // Lines up to the one equal to `end`; false when the text ends first.
    bool block(std::string_view end, std::vector<std::string>& out) {
        while (m_pos < m_lines.size()) {
            const std::string& line = m_lines[m_pos++];
            // The end marker matches by prefix and is consumed but not stored.
            if (startsWith(line, end)) return true;
            out.push_back(line);
        }
        return false;
    }

    // Lines are joined with CRLF and no trailing separator; {"a", "b"} gives "a\r\nb".
    static std::string join(const std::vector<std::string>& lines) {
        std::string out;
        for (std::size_t i = 0; i < lines.size(); ++i) {
            if (i) out += "\r\n";
            out += lines[i];
        }
        return out;
    }

    bool formula(std::string_view header) {
        const auto head = split(header);
        if (head.size() < 2) return malformed("header needs a name and a type");
        SaveRequest req;
        req.name = head[0];
        char* typeEnd = nullptr;
        const long type = std::strtol(head[1].c_str(), &typeEnd, 10);
        // The whole field must be digits, so "12x" fails here instead of being read as 12.
        if (*typeEnd != '\0' || type < 0 || type > 255) return malformed("formula type must be a number 0-255");
        req.type = static_cast<std::uint8_t>(type);
        if (head.size() > 2) req.description = head[2];
        // Only the editing flags can come from outside: an imported formula always has its block.
        if (head.size() > 3) req.flags = static_cast<std::uint8_t>(std::strtoul(head[3].c_str(), nullptr, 16) & 0xFF & ~kFlagNoBlock);
        if (!isValidFormulaName(req.name)) return malformed("bad formula name '" + gbkToUtf8(req.name) + "'");
        FormulaRecord& rec = req.record;
        bool haveSource = false;
        // Parts may come in any order and may repeat, with later ones overwriting earlier ones;
        // lines that open no known part are ignored.
        while (m_pos < m_lines.size()) {
            const std::string line = m_lines[m_pos++];
            if (startsWith(line, "#Former}")) {
                if (!haveSource) return malformed(gbkToUtf8(req.name) + ": no #Sr{ part");
                return save(req);
            }
            if (startsWith(line, "#Param")) {
                // The count follows "#Param" directly, so "#Param3" and "#Param 3" both give 3.
                // The next n lines fill the slots from 0 upward, and any remaining slots keep
                // their defaults.
                const int n = std::atoi(line.c_str() + 6);
                if (n < 0 || n > static_cast<int>(kMaxParams)) return malformed(gbkToUtf8(req.name) + ": #Param count above 6");
                for (int i = 0; i < n; ++i) {
                    if (m_pos >= m_lines.size()) return malformed(gbkToUtf8(req.name) + ": parameters missing");
                    const auto f = split(m_lines[m_pos++]);
                    if (f.size() < 4) return malformed(gbkToUtf8(req.name) + ": parameter line needs 4 fields");
                    if (f[0].size() > 8) return malformed(gbkToUtf8(req.name) + ": parameter name longer than 8");
                    ParamRecord& p = rec.params[static_cast<std::size_t>(i)];
                    p.name = f[0];
                    p.min = std::strtof(f[1].c_str(), nullptr);
                    p.max = std::strtof(f[2].c_str(), nullptr);
                    p.def = std::strtof(f[3].c_str(), nullptr);
                    p.cur = p.def;
                    // The comment is cut with gbkPrefixLength to at most 16 bytes.
                    if (f.size() > 4) p.comment = f[4].substr(0, gbkPrefixLength(f[4], 16));
                }
            } else if (startsWith(line, "#Attr{")) {
                std::vector<std::string> attrs;
                if (!block("#Attr}", attrs)) return malformed(gbkToUtf8(req.name) + ": #Attr} missing");
                for (const auto& a : attrs) attribute(rec.display, a);
            } else if (startsWith(line, "#Sr{")) {
                std::vector<std::string> src;
                if (!block("#Sr}", src)) return malformed(gbkToUtf8(req.name) + ": #Sr} missing");
                req.source = join(src);
                haveSource = true;
            } else if (startsWith(line, "#Explain{")) {
                std::vector<std::string> notes;
                if (!block("#Explain}", notes)) return malformed(gbkToUtf8(req.name) + ": #Explain} missing");
                std::string text = join(notes);
                // Explanations of two bytes or fewer, such as one CRLF, leave notes unset, so the
                // store writes no ".exp" file for them.
                if (text.size() > 2) req.notes = std::move(text);
            }
        }
        // Reached when the lines run out inside a formula.
        return malformed(gbkToUtf8(req.name) + ": #Former} missing");
    }

    static void attribute(DisplaySettings& d, const std::string& line) {
        const auto f = split(line);
        auto values = [&](std::size_t from, float* out, std::size_t max) {
            std::uint8_t n = 0;
            for (std::size_t i = from; i < f.size() && n < max; ++i) out[n++] = std::strtof(f[i].c_str(), nullptr);
            return n;
        };
        if (line.empty()) return;
        // The "SE" and "S#" tests must come before the plain 'S' test, which would otherwise catch
        // them.
        if (startsWith(line, "SE")) {
            // "SE 10 20" sets two separators, 10 and 20; values beyond the fourth are dropped.
            d.separatorCount = values(1, d.separators.data(), 4);
        } else if (startsWith(line, "S#")) {
            int n = std::atoi(line.c_str() + 2);
            // "S#3 0 100" gives axisForm 3 with axis[0] = 0 and axis[1] = 100; a form outside 0-7
            // becomes 0.
            if (n < 0 || n > 7) n = 0;
            d.axisForm = static_cast<std::uint8_t>(n);
            d.axisCount = 0;
            values(1, d.axis.data(), 2);
        } else if (line[0] == 'S') {
            d.axisForm = 0;
            d.axisCount = values(1, d.axis.data(), 7);
        } else if (line[0] == 'C') {
            d.lineLimit = ' ';
        } else if (line[0] == 'D') {
            // The first character of the second field is taken, so "D 2" sets '2'.
            if (f.size() > 1) d.decimals = f[1][0];
        } else if (line[0] == 'R') {
            d.reverse = 1;
        } else if (line[0] == 'T') {
            // "TK" or "Tk" selects candles (1); any other 'T' line selects the bar chart (2).
            d.overlay = (startsWith(line, "TK") || startsWith(line, "Tk")) ? 1 : 2;
        }
    }

    bool save(SaveRequest& req) {
        for (auto& p : req.record.params)
            if (p.name.empty()) p.cur = kNoValue;
        const CompileResult r = compileFormula(req.source, req.record, req.type);
        if (!r.ok()) {
            std::string why = gbkToUtf8(req.name) + ": does not compile";
            for (const auto& m : r.messages) why += "; line " + std::to_string(m.line) + ": " + m.text;
            return translateError(why);
        }
        const SaveStatus s = m_store.save(req);
        // SourceWriteFailed also counts as an error and stops the import, even though the formula
        // itself is in the store.
        if (s != SaveStatus::Saved) {
            return translateError(gbkToUtf8(req.name) +
                                  (s == SaveStatus::DuplicateName       ? ": name already in the store"
                                   : s == SaveStatus::SourceWriteFailed ? ": saved, but its source or notes file cannot be written"
                                                                        : ": cannot be saved"));
        }
        ++m_result.imported;
        return true;
    }

    FormulaStore& m_store;
    std::vector<std::string> m_lines;
    std::size_t m_pos = 0;
    ImportResult m_result;
};

}  // namespace

std::string ImportResult::summary() const {
    char buf[64];
    // Err can only be 0 or 1, because the import stops at its first error.
    std::snprintf(buf, sizeof buf, "Translate Finish, Ok:%d Err:%d", imported, error ? 1 : 0);
    return buf;
}

ImportResult importFormulas(FormulaStore& store, std::string_view text) { return Importer(store, text).run(); }

std::string importTextToGbk(std::string_view raw) {
    // A UTF-8 byte-order mark forces conversion. Plain ASCII is returned unchanged, since it reads
    // the same in GBK, and text that is not valid UTF-8 is taken as GBK already.
    if (raw.substr(0, 3) == "\xEF\xBB\xBF") return utf8ToGbk(raw.substr(3));
    if (!isAscii(raw) && validUtf8(raw)) return utf8ToGbk(raw);
    return std::string(raw);
}

}  // namespace lq::formula
