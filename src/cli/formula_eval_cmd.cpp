// luqiao-cli formula-eval: evaluates a formula over bars from a CSV file, as a chart pane would,
// and prints every output line per bar. Registered as the "eval" step of "formula" through
// formulaEval() (see formula_cmd.cpp).

#include <cmath>
#include <cstdio>
#include <iostream>

#include "analysis/bar_csv.h"
#include "analysis/tech_obj_former.h"
#include "cli/command.h"
#include "cli/formula_eval_cmd.h"
#include "formula/compiler.h"
#include "formula/formula_import.h"
#include "formula/formula_store.h"
#include "platform/gbk.h"
#include "platform/paths.h"

namespace lq::cli {
namespace {

// One --param NAME=VALUE pair. The name is held in GBK so it can be compared directly with the
// parameter names of a stored or compiled formula.
struct ParamValue {
    std::string name;  // GBK
    float value = 0;
};

// Splits at the first '='. An empty name, an empty value, characters left after the number, or an
// infinite or NaN result each fail with *error set. For "N=1.5x", strtod stops at 'x', so end
// falls short of the string's end and the pair is refused.
std::optional<ParamValue> parseParam(const std::string& text, std::string* error) {
    const auto eq = text.find('=');
    if (eq == std::string::npos || eq == 0) {
        *error = "--param expects NAME=VALUE, got '" + text + "'";
        return std::nullopt;
    }
    char* end = nullptr;
    const std::string v = text.substr(eq + 1);
    const double x = std::strtod(v.c_str(), &end);
    if (v.empty() || end != v.c_str() + v.size() || !std::isfinite(x)) {
        *error = "bad value in --param " + text;
        return std::nullopt;
    }
    // The name typed in UTF-8 becomes GBK, and the double is narrowed to float, the type the
    // formula records use.
    return ParamValue{utf8ToGbk(text.substr(0, eq)), static_cast<float>(x)};
}

}  // namespace

int formulaEval(const Args& args) {
    std::string error;
    std::vector<ParamValue> params;
    // Every --param is parsed before anything else is looked at, so one bad pair ends the command
    // before any store or file is read.
    for (const auto& p : args.all("param")) {
        const auto v = parseParam(p, &error);
        if (!v) return usageError("formula", error);
        params.push_back(*v);
    }
    if (args.positional().size() != 1) return usageError("formula", "unexpected argument '" + args.positional()[1] + "'");
    const auto barsFile = args.get("bars");
    if (!barsFile) return usageError("formula", "--bars CSV is required");
    // Decimals may be 0 to 8 and default to 2. The same value drives the CSV price parsing and the
    // price unit set further down.
    const auto decimalsArg = args.integer("decimals", 0, 8, 2, &error);
    if (!decimalsArg) return usageError("formula", error);
    const int decimals = static_cast<int>(*decimalsArg);

    // The type stays 1 for a formula compiled from text. A stored formula replaces the whole entry
    // with its own.
    formula::IndexEntry entry;
    entry.type = 1;
    formula::FormulaRecord rec;
    // A formula comes either from the store of --home by --name, or from text given by --source or
    // --file and compiled here.
    if (const auto name = args.get("name")) {
        const auto home = args.get("home");
        if (!home) return usageError("formula", "--name needs --home DIR");
        const Installation installation(*home);
        if (!fs::exists(installation.profilePath()))
            return fail("formula", installation.profilePath().string() + " 不存在!");
        formula::FormulaStore store{installation};
        store.load();
        const int i = store.find(utf8ToGbk(*name));
        // find gives a negative index when no name matches. An index whose record is missing is
        // treated as no formula at all.
        if (i < 0 || !store.record(static_cast<std::size_t>(i)))
            return fail("formula", "no formula '" + *name + "' in the store of " + *home);
        entry = store.entry(static_cast<std::size_t>(i));
        rec = *store.record(static_cast<std::size_t>(i));
        // Each --param must name a parameter of the stored formula. Only the current value changes
        // and the stored default stays. A name that matches several slots sets all of them.
        for (const auto& p : params) {
            bool found = false;
            for (int k = 0; k < rec.paramCount(); ++k)
                if (rec.params[static_cast<std::size_t>(k)].name == p.name) {
                    rec.params[static_cast<std::size_t>(k)].cur = p.value;
                    found = true;
                }
            if (!found) return usageError("formula", "the formula has no parameter " + gbkToUtf8(p.name));
        }
    } else {
        // --source is used when given, and --file is read only without it.
        std::optional<std::string> source = args.get("source");
        if (!source) {
            const auto file = args.get("file");
            if (!file) return usageError("formula", "eval needs --source TEXT, --file F or --name NAME --home DIR");
            source = readInput(*file);
            if (!source) return fail("formula", "cannot read " + *file);
        }
        if (params.size() > formula::kMaxParams) return usageError("formula", "at most 6 parameters");
        // Parameters take slots in command-line order. Default and current value are both set, so
        // the compiled formula starts from the given value.
        for (std::size_t k = 0; k < params.size(); ++k) {
            rec.params[k].name = params[k].name;
            rec.params[k].def = params[k].value;
            rec.params[k].cur = params[k].value;
        }
        entry.name = "EVAL";
        // The source text is converted to GBK before compiling, and the compiler fills rec.
        const auto result = formula::compileFormula(formula::importTextToGbk(*source), rec, entry.type);
        if (!result.ok()) {
            for (const auto& m : result.messages) std::cerr << "line " << m.line << ": " << m.text << "\n";
            // A failed result that carries no messages is reported as a source that is too short;
            // otherwise the line-numbered messages printed above explain it.
            return fail("formula", result.messages.empty() ? "source shorter than 3 characters" : "the formula does not compile");
        }
    }

    const auto csv = readInput(*barsFile);
    if (!csv) return fail("formula", "cannot read " + *barsFile);
    // The parser uses the same decimals as the price unit below.
    const auto bars = analysis::parseBarCsv(*csv, decimals);
    if (!bars.error.empty()) return fail("formula", *barsFile + " " + bars.error);

    // setUp must succeed before calculate. Its error text ends the command.
    analysis::CTechObjFormer former;
    analysis::FormerSetup setup;
    setup.futures = true;
    // Diagnostics from the former go to stderr, one line each, with a null text printed as empty.
    setup.fault = [](int level, int area, int code, const char* text) {
        std::cerr << DiagnosticReporter::format(level, area, code, text ? text : "") << "\n";
    };
    const std::string err = former.setUp(entry, rec, setup);
    if (!err.empty()) return fail("formula", err);
    analysis::ChartData data;
    data.own.bars = bars.bars;
    // The price unit is 10 to the power of decimals, so decimals 2 gives 100.
    data.own.priceUnit = std::pow(10.0, decimals);
    data.own.futures = true;
    // Calculation covers bars [0, size). It is skipped for an empty file, but the CSV is still
    // printed.
    if (!bars.bars.empty()) former.calculate(data, 0, static_cast<int>(bars.bars.size()));
    std::cout << analysis::formatEvalCsv(former, bars.bars);
    return 0;
}

}  // namespace lq::cli
