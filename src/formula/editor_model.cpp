/*
 * Backs the formula editor dialog without its window: a model starts empty for a type, or is
 * filled from a store entry by converting GBK record data into UTF-8 fields. test and save both go
 * through compile, which rebuilds a record from the fields with buildRecord and then passes the
 * GBK source to compileFormula, filling the caption, result text and messages. m_savedSource,
 * m_compiledSource and m_index carry state between these calls.
 */
#include "formula/editor_model.h"

#include <cstdio>
#include <cstdlib>
#include <sstream>

#include "platform/bytes.h"
#include "platform/gbk.h"

namespace lq::formula {
namespace {

// Changes only the ASCII letters a to z, so UTF-8 multibyte sequences, whose bytes are all 0x80 or
// above, pass through unchanged.
std::string upper(std::string s) {
    for (char& c : s)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
    return s;
}

std::string cut(const std::string& gbkText, std::size_t n) { return gbkText.substr(0, gbkPrefixLength(gbkText, n)); }

// A word with trailing junk clears ok but its value is still appended, so callers check ok first;
// empty text gives no numbers and ok true.
std::vector<float> numbers(const std::string& text, bool* ok) {
    std::vector<float> out;
    std::istringstream in(text);
    std::string word;
    *ok = true;
    while (in >> word) {
        char* end = nullptr;
        const float v = std::strtof(word.c_str(), &end);
        if (end != word.c_str() + word.size()) *ok = false;
        out.push_back(v);
    }
    return out;
}

std::string formatNumber(float v) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%g", static_cast<double>(v));
    return buf;
}

}  // namespace

FormulaEditorModel::FormulaEditorModel(int type) { fields.type = type; }

FormulaEditorModel::FormulaEditorModel(const FormulaStore& store, std::size_t index)
    : m_index(static_cast<int>(index)) {
    const auto& e = store.entry(index);
    fields.name = gbkToUtf8(e.name);
    fields.description = gbkToUtf8(e.description);
    fields.type = e.type;
    fields.encrypted = (e.flags & kFlagPassword) != 0;
    if (const auto* rec = store.record(index)) {
        m_base = *rec;
        for (std::size_t i = 0; i < kMaxParams; ++i) {
            const auto& p = rec->params[i];
            fields.params[i] = {gbkToUtf8(p.name), p.min, p.max, p.def, gbkToUtf8(p.comment)};
        }
        const auto& d = rec->display;
        // A positive axisForm is shown again in the "#n min max" form that buildRecord parses,
        // e.g. form 3 with axis 0 and 100 gives "#3 0 100".
        if (d.axisForm > 0) {
            fields.axisLines = "#" + std::to_string(d.axisForm) + " " + formatNumber(d.axis[0]) + " " + formatNumber(d.axis[1]);
        } else {
            for (int i = 0; i < d.axisCount; ++i) fields.axisLines += (i ? " " : "") + formatNumber(d.axis[static_cast<std::size_t>(i)]);
        }
        for (int i = 0; i < d.separatorCount; ++i)
            fields.separators += (i ? " " : "") + formatNumber(d.separators[static_cast<std::size_t>(i)]);
        if (d.decimals != ' ' && d.decimals != 0) fields.decimals = std::string(1, d.decimals);
        fields.overlay = d.overlay;
        fields.reverse = d.reverse != 0;
    }
    m_savedSource = store.source(index);
    // Counting the loaded source as compiled lets test report an unedited formula as unchanged.
    m_compiledSource = m_savedSource;
    fields.source = gbkToUtf8(m_savedSource);
    fields.notes = gbkToUtf8(store.notes(index));
}

void FormulaEditorModel::normaliseCase() {
    fields.name = upper(fields.name);
    for (auto& p : fields.params) p.name = upper(p.name);
    fields.source = upper(fields.source);
}

bool FormulaEditorModel::buildRecord(FormulaRecord& rec) {
    rec = m_base;
    for (std::size_t i = 0; i < kMaxParams; ++i) {
        const auto& row = fields.params[i];
        ParamRecord& p = rec.params[i];
        p.name = cut(utf8ToGbk(row.name), 8);
        p.comment = cut(utf8ToGbk(row.comment), 16);
        p.min = row.min;
        p.max = row.max;
        p.def = row.def;
        // A slot with an empty name gets kNoValue as its current value; a named slot starts at its
        // default.
        p.cur = p.name.empty() ? kNoValue : row.def;
    }
    DisplaySettings& d = rec.display;
    d.axisForm = 0;
    d.axisCount = 0;
    d.axis = {};
    bool ok = true;
    // Only the first 40 bytes are parsed. "#3 0 100" sets form 3 with axis[0]=0 and axis[1]=100
    // and leaves axisCount 0; "20 50 80" sets axisCount 3 and no form. Any bad word or wrong count
    // fails the whole build.
    const std::string axis = fields.axisLines.substr(0, 40);
    if (!axis.empty() && axis[0] == '#') {
        const auto v = numbers(axis.substr(1), &ok);
        if (!ok || v.size() != 3 || v[0] < 1 || v[0] > 7) return false;
        d.axisForm = static_cast<std::uint8_t>(v[0]);
        d.axis[0] = v[1];
        d.axis[1] = v[2];
    } else {
        const auto v = numbers(axis, &ok);
        if (!ok || v.size() > 7) return false;
        d.axisCount = static_cast<std::uint8_t>(v.size());
        std::copy(v.begin(), v.end(), d.axis.begin());
    }
    const auto sep = numbers(fields.separators.substr(0, 30), &ok);
    if (!ok || sep.size() > 4) return false;
    d.separators = {};
    d.separatorCount = static_cast<std::uint8_t>(sep.size());
    std::copy(sep.begin(), sep.end(), d.separators.begin());
    // An empty field stores a blank, the automatic setting; apart from that only P or a digit is
    // accepted.
    const char dec = fields.decimals.empty() ? ' ' : fields.decimals[0];
    if (dec != ' ' && dec != 'P' && !(dec >= '0' && dec <= '9')) return false;
    d.decimals = dec;
    d.overlay = static_cast<std::uint8_t>(fields.overlay >= 0 && fields.overlay <= 2 ? fields.overlay : 0);
    d.reverse = fields.reverse ? 1 : 0;
    return true;
}

bool FormulaEditorModel::compile(FormulaRecord& rec) {
    m_caption.clear();
    m_text.clear();
    m_messages.clear();
    if (!buildRecord(rec)) {
        m_caption = "编译结果";
        m_text = "坐标线、Y轴分界或小数位格式错误\r\n";
        return false;
    }
    const std::string source = utf8ToGbk(fields.source);
    const CompileResult r = compileFormula(source, rec, fields.type);
    m_messages = r.messages;
    for (const auto& m : r.messages) {
        if (m_caption.empty()) m_caption = "编译结果";
        char line[32];
        std::snprintf(line, sizeof line, ",行号%2d : ", m.line);
        m_text += std::string(m.severity == Severity::Warning ? "警告" : "错误") + line + m.text + "\r\n";
    }
    if (r.ok()) m_compiledSource = source;
    return r.ok();
}

bool FormulaEditorModel::test() {
    // Compared before compile, because a successful compile stores this source as m_compiledSource
    // and the comparison would then always match.
    const bool unchanged = utf8ToGbk(fields.source) == m_compiledSource && !m_compiledSource.empty();
    FormulaRecord rec;
    const bool ok = compile(rec);
    m_caption = "测试结果";
    if (ok) m_text += unchanged ? "公式未改变!" : "测试通过!";
    return ok;
}

bool FormulaEditorModel::save(FormulaStore& store, SaveStatus* status) {
    SaveRequest req;
    if (!compile(req.record)) {
        if (status) *status = SaveStatus::CompileFailed;
        return false;
    }
    req.index = m_index;
    req.type = static_cast<std::uint8_t>(fields.type);
    // Every stored flag bit other than the password bit is kept; that bit follows the encrypted
    // field.
    const std::uint8_t kept = m_index >= 0 ? store.entry(static_cast<std::size_t>(m_index)).flags : 0;
    req.flags = static_cast<std::uint8_t>((kept & ~kFlagPassword) | (fields.encrypted ? kFlagPassword : 0));
    req.name = cut(utf8ToGbk(fields.name), kMaxNameBytes);
    req.description = cut(utf8ToGbk(fields.description), kMaxDescriptionBytes);
    req.source = utf8ToGbk(fields.source);
    req.sourceChanged = m_index < 0 || req.source != m_savedSource;
    const std::string notes = utf8ToGbk(fields.notes);
    if (m_index < 0 || notes != store.notes(static_cast<std::size_t>(m_index))) req.notes = notes;
    int index = -1;
    const SaveStatus s = store.save(req, &index);
    if (status) *status = s;
    // The compiled formula is stored even when its source file was not written: the next save
    // edits that entry (and writes the source again) instead of adding the formula twice.
    if (s == SaveStatus::SourceWriteFailed) m_index = index;
    if (s != SaveStatus::Saved) return false;
    // Only a full save updates m_savedSource, so after a failed source write the next save still
    // sees the source as changed.
    m_index = index;
    m_savedSource = req.source;
    return true;
}

}  // namespace lq::formula
