/*
 * Runs the "formula" sub-command: runFormula picks a step by the first word, parses the whole argv
 * against that step's own options and calls check, import, list or the eval step. check compiles a
 * text without any store; import and list open the formula store of an installation and report
 * through a recording message window. Texts become GBK before they are compiled or imported, and
 * GBK names become UTF-8 on output.
 */
#include <iostream>
#include <map>
#include <ctime>
#include <cstdio>

#include "cli/command.h"
#include "cli/formula_eval_cmd.h"
#include "formula/compiler.h"
#include "formula/formula_import.h"
#include "formula/formula_store.h"
#include "formula/record_dump.h"
#include "platform/gbk.h"
#include "platform/messages.h"
#include "platform/paths.h"

namespace lq::cli {
namespace {

constexpr const char* kUsage =
    "usage: luqiao-cli formula check (FILE | -) [--type N] [--param NAME ...] [--dump]\n"
    "       luqiao-cli formula import FILE --home DIR\n"
    "       luqiao-cli formula list --home DIR\n"
    "       luqiao-cli formula eval (--source TEXT | --file F | --name NAME --home DIR) --bars CSV\n"
    "                               [--param NAME=VALUE ...] [--decimals D]\n"
    "check   compiles a formula text (GBK or UTF-8) and prints each message as 'line N: text';\n"
    "        exit 1 when there is an error. --type is the formula type (5-7 allow A. to E.),\n"
    "        --param declares the parameter names in order, --dump prints the compiled lines.\n"
    "import  imports a \"#Former{\" text into the formula store of DIR and prints the result line.\n"
    "list    prints the formulas of the store of DIR: name, type, flags, description.\n"
    "eval    evaluates a formula over bars (CSV time,open,high,low,close,volume[,extra]; time as epoch\n"
    "        seconds or YYYY-MM-DD[ HH:MM[:SS]] China time; prices scaled by 10^D, D = 2 by default)\n"
    "        and prints time and every output line per bar; no value is an empty field.\n";

int check(const Args& args) {
    // The step word is parsed too and is positional()[0], so two positional words mean exactly one
    // FILE.
    if (args.positional().size() != 2) return usageError("formula", "check needs one FILE or -");
    const auto text = readInput(args.positional()[1]);
    if (!text) return fail("formula", "cannot read " + args.positional()[1]);
    formula::FormulaRecord rec;
    const auto params = args.all("param");
    // Too many --param values are refused before any is written into rec.params.
    if (params.size() > formula::kMaxParams) return usageError("formula", "at most 6 parameters");
    // Parameter names are kept in the order given, converted to GBK.
    for (std::size_t i = 0; i < params.size(); ++i) rec.params[i].name = utf8ToGbk(params[i]);
    std::string error;
    // The type is one byte of the formula's index entry.
    const auto type = args.integer("type", 0, 255, 1, &error);
    if (!type) return usageError("formula", error);
    const std::string source = formula::importTextToGbk(*text);
    const auto result = formula::compileFormula(source, rec, static_cast<int>(*type));
    for (const auto& m : result.messages) std::cout << "line " << m.line << ": " << m.text << "\n";
    // The compiled lines are printed only after a compile with no error.
    if (result.ok() && args.has("dump")) std::cout << gbkToUtf8(formula::dumpRecord(rec));
    // A failed compile with no message is reported as a source that is too short.
    if (!result.ok() && result.messages.empty()) return fail("formula", "source shorter than 3 characters");
    return result.ok() ? 0 : 1;
}

int import(const Args& args) {
    if (args.positional().size() != 2) return usageError("formula", "import needs one FILE");
    const auto home = args.get("home");
    if (!home) return usageError("formula", "--home DIR is required");
    const auto text = readFile(args.positional()[1]);
    if (!text) return fail("formula", "cannot read " + args.positional()[1]);
    RecordingMessageWindows windows;
    windows.echo = [](const std::string& t) { std::cerr << t << "\n"; };
    // Log lines are stamped with wall-clock seconds.
    LogFile log(Installation(*home).logPath(), [] { return static_cast<std::int64_t>(std::time(nullptr)); });
    DiagnosticReporter reporter(&log, windows);
    formula::FormulaStore store(Installation(*home), &reporter);
    store.load();
    // Checked after load and before any formula is imported, so a read-only store is left as it
    // was.
    if (!store.writable()) return fail("formula", "the formula store of " + *home + " cannot be written");
    const auto r = formula::importFormulas(store, formula::importTextToGbk(*text));
    // The shown lines and the detail go to stderr, leaving the one summary line alone on stdout.
    for (const auto& s : r.shown) std::cerr << s << "\n";
    if (!r.detail.empty()) std::cerr << r.detail << "\n";
    std::cout << r.summary() << "\n";
    return r.error ? 1 : 0;
}

int list(const Args& args) {
    // positional() always holds the step word, so any size other than 1 means [1] exists.
    if (args.positional().size() != 1) return usageError("formula", "unexpected argument '" + args.positional()[1] + "'");
    const auto home = args.get("home");
    if (!home) return usageError("formula", "--home DIR is required");
    const Installation installation(*home);
    if (!fs::exists(installation.profilePath())) return fail("formula", installation.profilePath().string() + " 不存在!");
    // A store that cannot be read is a failure, not an empty list: the user's formulas are there.
    RecordingMessageWindows windows;
    DiagnosticReporter reporter(nullptr, windows);
    formula::FormulaStore store(installation, &reporter);
    // The first diagnostic gathered while loading is the reason shown, when there is one.
    if (!store.load())
        return fail("formula", windows.diagnostics.empty() ? "the formula store of " + *home + " cannot be read"
                                                          : windows.diagnostics.front());
    for (std::size_t i = 0; i < store.size(); ++i) {
        const auto& e = store.entry(i);
        std::cout << gbkToUtf8(e.name) << "\t" << int(e.type) << "\t" << int(e.flags) << "\t"
                  << gbkToUtf8(e.description) << (store.record(i) || !e.hasBlock() ? "" : "\t(damaged)") << "\n";
    }
    return 0;
}

int runFormula(const std::vector<std::string>& argv) {
    // Each step knows its own options.
    static const std::map<std::string, std::pair<OptionSpec, int (*)(const Args&)>, std::less<>> kSteps{
        {"check", {{{"type", "param"}, {"dump"}}, check}},
        {"import", {{{"home"}, {}}, import}},
        {"list", {{{"home"}, {}}, list}},
        {"eval", {{{"source", "file", "name", "home", "bars", "param", "decimals"}, {}}, formulaEval}},
    };
    // Without a step word there is nothing to choose.
    if (argv.empty()) return usageError("formula", "check, import, list or eval expected");
    const auto step = kSteps.find(argv.front());
    if (step == kSteps.end())
        return usageError("formula", "unknown sub-command '" + argv.front() + "' (check, import, list or eval)");
    std::string error;
    const auto args = Args::parse(argv, step->second.first, &error);
    if (!args) return usageError("formula", error);
    // The step's return value is the exit code.
    return step->second.second(*args);
}

LUQIAO_CLI_COMMAND("formula", "check formulas, import and list the formula store", kUsage, runFormula);

}  // namespace
}  // namespace lq::cli
