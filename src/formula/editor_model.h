#pragma once
// The formula editor ("指标公式编辑器") without its window: the fields, their limits, the compile
// result box with its messages at their lines, "测试公式" and OK. Texts here are UTF-8 (what the
// widgets show); the model converts to GBK for the record and the files.

#include <array>
#include <string>
#include <vector>

#include "formula/compiler.h"
#include "formula/formula_store.h"

namespace lq::formula {

struct EditorParamRow {
    std::string name;  // at most 8 bytes, upper case
    float min = 0;
    float max = 0;
    float def = 0;
    std::string comment;  // at most 16 bytes
};

struct EditorFields {
    std::string name;         // at most 8 bytes, upper case
    std::string description;  // at most 20 bytes
    int type = 1;
    bool encrypted = false;   // "加密"
    std::array<EditorParamRow, kMaxParams> params;
    std::string axisLines;    // "坐标线": up to 7 numbers, or "#n min max"
    std::string separators;   // "额外Y轴分界": up to 4 numbers
    std::string decimals;     // one character: "P", a digit, or empty for automatic
    int overlay = 0;          // 0 "不叠加", 1 "蜡烛线", 2 "美国线"
    bool reverse = false;     // "纵向反转显示"
    std::string source;
    std::string notes;        // "用法注释"
};

class FormulaEditorModel {
public:
    // A new formula of `type`, or entry `index` of the store.
    explicit FormulaEditorModel(int type);
    FormulaEditorModel(const FormulaStore& store, std::size_t index);

    EditorFields fields;

    // Upper-cases what the user typed in the name, parameter-name and source fields.
    void normaliseCase();
    // Composite-field formulas hide the overlay, decimals, axis-line and separator fields.
    bool displayFieldsVisible() const { return fields.type != kTypeComposite; }

    // "测试公式". Fills the result box; true when the formula compiles.
    bool test();
    // OK. True when saved (the dialog closes); false keeps it open with the result box filled.
    bool save(FormulaStore& store, SaveStatus* status = nullptr);

    const std::string& resultCaption() const { return m_caption; }
    const std::string& resultText() const { return m_text; }
    // The compile messages of the last compile, for marking their lines in the source.
    const std::vector<CompileMessage>& messages() const { return m_messages; }
    int index() const { return m_index; }

private:
    bool compile(FormulaRecord& rec);
    bool buildRecord(FormulaRecord& rec);

    int m_index = -1;
    FormulaRecord m_base;          // settings kept from the stored record (line-count byte)
    std::string m_savedSource;     // GBK source as last saved
    std::string m_compiledSource;  // GBK source of the last successful compile
    std::string m_caption;
    std::string m_text;
    std::vector<CompileMessage> m_messages;
};

}  // namespace lq::formula
