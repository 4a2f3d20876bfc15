#include <iostream>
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
    if (args.positional().size() != 2) return fail("formula", "check needs one FILE or -");
    const auto text = readInput(args.positional()[1]);
    if (!text) return fail("formula", "cannot read " + args.positional()[1]);
    formula::FormulaRecord rec;
    const auto params = args.all("param");
    if (params.size() > formula::kMaxParams) return fail("formula", "at most 6 parameters");
    for (std::size_t i = 0; i < params.size(); ++i) rec.params[i].name = utf8ToGbk(params[i]);
    const int type = std::stoi(args.get("type", "1"));
    const std::string source = formula::importTextToGbk(*text);
    const auto result = formula::compileFormula(source, rec, type);
    for (const auto& m : result.messages) std::cout << "line " << m.line << ": " << m.text << "\n";
    if (result.ok() && args.has("dump")) std::cout << gbkToUtf8(formula::dumpRecord(rec));
    if (!result.ok() && result.messages.empty()) return fail("formula", "source shorter than 3 characters");
    return result.ok() ? 0 : 1;
}

int import(const Args& args) {
    if (args.positional().size() != 2) return fail("formula", "import needs one FILE");
    const auto home = args.get("home");
    if (!home) return fail("formula", "--home DIR is required");
    const auto text = readFile(args.positional()[1]);
    if (!text) return fail("formula", "cannot read " + args.positional()[1]);
    RecordingMessageWindows windows;
    windows.echo = [](const std::string& t) { std::cerr << t << "\n"; };
    LogFile log(Installation(*home).logPath(), [] { return static_cast<std::int64_t>(std::time(nullptr)); });
    DiagnosticReporter reporter(&log, windows);
    formula::FormulaStore store(Installation(*home), &reporter);
    store.load();
    if (!store.writable()) return fail("formula", "the formula store of " + *home + " cannot be written");
    const auto r = formula::importFormulas(store, formula::importTextToGbk(*text));
    for (const auto& s : r.shown) std::cerr << s << "\n";
    if (!r.detail.empty()) std::cerr << r.detail << "\n";
    std::cout << r.summary() << "\n";
    return r.error ? 1 : 0;
}

int list(const Args& args) {
    const auto home = args.get("home");
    if (!home) return fail("formula", "--home DIR is required");
    formula::FormulaStore store{Installation(*home)};
    store.load();
    for (std::size_t i = 0; i < store.size(); ++i) {
        const auto& e = store.entry(i);
        std::cout << gbkToUtf8(e.name) << "\t" << int(e.type) << "\t" << int(e.flags) << "\t"
                  << gbkToUtf8(e.description) << (store.record(i) || !e.hasBlock() ? "" : "\t(damaged)") << "\n";
    }
    return 0;
}

int runFormula(const std::vector<std::string>& argv) {
    std::string error;
    const auto args = Args::parse(argv, {"dump"}, &error);
    if (!args) return fail("formula", error);
    if (args->positional().empty()) return fail("formula", "check, import, list or eval expected");
    const std::string& what = args->positional()[0];
    if (what == "check") return check(*args);
    if (what == "import") return import(*args);
    if (what == "list") return list(*args);
    if (what == "eval") return formulaEval(*args);
    return fail("formula", "unknown sub-command '" + what + "'");
}

LUQIAO_CLI_COMMAND("formula", "check formulas, import and list the formula store", kUsage, runFormula);

}  // namespace
}  // namespace lq::cli
