/*
 * Reads and writes the three formula configuration files: former.cfg with categories, sub-types
 * and special formulas, FormFun.cfg with function groups and entries, and FmFunExplain.Cfg with
 * one explanation block per function. The loaders read sections through Profile and split values
 * with fields and parseInt. The default writers build GBK text from functionGroups and
 * functionTable, numbering functions the same way in FormFun.cfg and the explanation blocks so
 * that explanation(n) finds the block of function n.
 */
#include "formula/formula_config.h"

#include <cstdio>
#include <cstdlib>
#include <sstream>

#include "formula/functions.h"
#include "formula/index_entry.h"
#include "platform/bytes.h"
#include "platform/gbk.h"
#include "platform/paths.h"
#include "platform/profile.h"

namespace lq::formula {
namespace {

// Splits text on blanks and tabs into at most maxFields fields, and the last field keeps the rest
// of the line with its blanks: with 4 fields, "3 MA X N moving avg" gives 3, MA, X and "N moving
// avg".
std::vector<std::string> fields(std::string_view text, std::size_t maxFields) {
    std::vector<std::string> out;
    std::size_t i = 0;
    while (i < text.size() && out.size() < maxFields) {
        while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
        if (i >= text.size()) break;
        if (out.size() + 1 == maxFields) {
            out.emplace_back(text.substr(i));
            break;
        }
        std::size_t j = i;
        while (j < text.size() && text[j] != ' ' && text[j] != '\t') ++j;
        out.emplace_back(text.substr(i, j - i));
        i = j;
    }
    return out;
}

// Accepts only a whole decimal number from -32768 to 65535; empty text or trailing characters fail
// and leave out untouched.
bool parseInt(std::string_view s, int& out) {
    if (s.empty()) return false;
    char* end = nullptr;
    const std::string t(s);
    const long v = std::strtol(t.c_str(), &end, 10);
    if (end != t.c_str() + t.size() || v < -32768 || v > 65535) return false;
    out = static_cast<int>(v);
    return true;
}

}  // namespace

std::optional<FormerConfig> loadFormerConfig(const std::filesystem::path& path, std::string* error) {
    std::error_code ec;
    if (!std::filesystem::exists(path, ec)) {
        if (error) *error = "找不到former.cfg文件！";
        return std::nullopt;
    }
    Profile cfg(path);
    FormerConfig out;
    for (const auto& [key, value] : cfg.entries(gbk("总类"))) {
        FormulaCategory c;
        c.name = key;
        if (!value.empty()) c.letter = value[0];
        // A value such as "D,26" gives letter D and type 26, read after its first two bytes; a
        // value of two bytes or fewer gives type 0.
        c.type = value.size() > 2 ? std::atoi(value.c_str() + 2) : 0;
        out.categories.push_back(c);
    }
    // Sub-types come only from the section named after the first category listed.
    if (!out.categories.empty()) {
        for (const auto& [key, value] : cfg.entries(out.categories.front().name))
            out.subTypes.emplace_back(key, std::atoi(value.c_str()));
    }
    for (const auto& [key, value] : cfg.entries("SpecialFormer")) {
        // "%d%s%s": type, then name and description, separated by one blank or comma here.
        SpecialEntry s;
        s.key = std::atoi(key.c_str());
        // Leading digits are the type; the remaining text splits into a name and a description
        // that keeps any further blanks.
        std::size_t i = 0;
        while (i < value.size() && value[i] >= '0' && value[i] <= '9') ++i;
        s.type = static_cast<std::uint8_t>(std::atoi(value.substr(0, i).c_str()));
        const auto rest = fields(value.substr(i), 2);
        if (!rest.empty()) s.name = rest[0].substr(0, gbkPrefixLength(rest[0], kMaxNameBytes));
        if (rest.size() > 1) s.description = rest[1].substr(0, gbkPrefixLength(rest[1], kMaxDescriptionBytes));
        out.specials.push_back(std::move(s));
    }
    return out;
}

std::optional<FunctionCatalogue> loadFunctionCatalogue(const std::filesystem::path& formFun,
                                                      const std::filesystem::path& explain, std::string* error) {
    Profile cfg(formFun);
    FunctionCatalogue out;
    for (const auto& [key, value] : cfg.entries("FunType")) out.groups.push_back(value.empty() ? key : value);
    for (const auto& [key, value] : cfg.entries("FunName")) {
        CatalogueFunction f;
        const auto parts = fields(value, 4);
        // The key must be a number and the value must hold at least a group, a name and an
        // identifier text; one bad entry fails the whole catalogue.
        if (!parseInt(key, f.number) || parts.size() < 3 || !parseInt(parts[0], f.group)) {
            if (error) *error = formFun.filename().string() + " Error!";
            return std::nullopt;
        }
        if (parts[2].size() > 16) {
            if (error) *error = "Former IdStr too long!";
            return std::nullopt;
        }
        f.name = parts[1];
        f.idText = parts[2];
        if (parts.size() > 3) f.note = parts[3];
        out.functions.push_back(std::move(f));
    }
    // A missing explanation file leaves explanations empty instead of failing.
    out.explanations = readFile(explain).value_or(std::string());
    return out;
}

std::string FunctionCatalogue::explanation(int number) const {
    char open[16], close[16];
    // Number 7 gives the markers "#Fun00007{" and "#Fun00007}".
    std::snprintf(open, sizeof open, "#Fun%05d{", number);
    std::snprintf(close, sizeof close, "#Fun%05d}", number);
    const std::size_t a = explanations.find(open);
    if (a == std::string::npos) return {};
    std::size_t start = a + std::string_view(open).size();
    // One CR and then one LF after the opening marker are skipped. A missing closing marker runs
    // the text to the end, and the result is cut to the length gbkPrefixLength gives for 399.
    if (start < explanations.size() && explanations[start] == '\r') ++start;
    if (start < explanations.size() && explanations[start] == '\n') ++start;
    std::size_t end = explanations.find(close, start);
    if (end == std::string::npos) end = explanations.size();
    const std::string text = explanations.substr(start, end - start);
    return text.substr(0, gbkPrefixLength(text, 399));
}

std::string defaultFormerCfg() {
    return gbk(
        "[总类]\r\n"
        "技术指标=A,0\r\n"
        "套利指标=B,5\r\n"
        "复合字段=C,7\r\n"
        "Tick指标=D,26\r\n"
        // Types 1 and 2 are the expert signals the charts draw over the price bars.
        "[技术指标]\r\n"
        "趋势指标=3\r\n"
        "超买超卖=4\r\n"
        "能量指标=9\r\n"
        "成交量=10\r\n"
        "交易信号=1\r\n"
        "其他=11\r\n"
        "[SpecialFormer]\r\n");
}

std::string defaultFormFunCfg() {
    std::string out = "[FunType]\r\n";
    int i = 0;
    for (const auto g : functionGroups()) out += std::to_string(i++) + "=" + std::string(g) + "\r\n";
    out += "[FunName]\r\n";
    // FunName keys start at 1 while FunType keys start at 0; defaultFunctionExplanations numbers
    // its blocks from 1 to match these keys.
    i = 1;
    for (const auto& f : functionTable()) {
        out += std::to_string(i++) + "=" + std::to_string(f.group) + " " + std::string(f.name) + " " +
               std::string(f.usage) + " " + std::string(f.note) + "\r\n";
    }
    return gbk(out);
}

std::string defaultFunctionExplanations() {
    std::string out;
    int i = 1;
    for (const auto& f : functionTable()) {
        char head[16];
        std::snprintf(head, sizeof head, "%05d", i++);
        out += "#Fun" + std::string(head) + "{\r\n" + std::string(f.usage) + "\r\n" + std::string(f.note) + "\r\n#Fun" +
               head + "}\r\n";
    }
    return gbk(out);
}

}  // namespace lq::formula
