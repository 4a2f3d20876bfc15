#pragma once
// The formula compiler: parses a formula's source and builds the lines, trees and tables of its
// compiled record. Grammar and semantic errors are counted and only the first two are written;
// the lexer's own messages are always written.

#include <string>
#include <string_view>
#include <vector>

#include "formula/formula_record.h"

namespace lq::formula {

struct CompileMessage {
    int line = 0;
    Severity severity = Severity::Error;
    std::string text;  // UTF-8
    bool operator==(const CompileMessage&) const = default;
};

struct CompileResult {
    int status = 0;                        // 0 compiled; non-zero otherwise
    int errorCount = 0;                    // grammar and semantic errors (written or not)
    std::vector<CompileMessage> messages;  // the messages written, in order
    bool ok() const { return status == 0; }
};

// Formula types that may use variety prefixes (spread and composite-field formulas).
constexpr bool allowsVarietyPrefix(int formulaType) { return formulaType >= 5 && formulaType <= 7; }

inline constexpr int kMaxWrittenErrors = 2;

// Compiles `source` (GBK) into `record`, whose parameter names are used and whose previous tables
// are released first. A source of fewer than 3 characters is not compiled: status 1, no message.
CompileResult compileFormula(std::string_view source, FormulaRecord& record, int formulaType);

}  // namespace lq::formula
