#pragma once
// luqiao-cli sub-commands. Each lives in its own file and registers itself with one
// LUQIAO_CLI_COMMAND line, so adding a command touches no other file but CMakeLists.txt.

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace lq::cli {

// The options one command knows: those that take a value ("--name value" or "--name=value") and
// the switches that take none. No default: a command must list its options, even when it has none
// (`OptionSpec({}, {})`).
struct OptionSpec {
    OptionSpec(std::vector<std::string> valueOptions, std::vector<std::string> flagOptions = {})
        : values(std::move(valueOptions)), flags(std::move(flagOptions)) {}
    std::vector<std::string> values;
    std::vector<std::string> flags;
};

// Parsed arguments of one sub-command: "--name value" options (repeatable), "--flag" switches and
// positional words, in order. Every command parses against the options it knows, so a mistyped
// name is refused instead of being silently ignored.
class Args {
public:
    // Nothing (with a one-line *error) for an option not in `known`, a switch given a value, an
    // option without its value or a word like "-x" ("-" alone is a positional word: standard input).
    static std::optional<Args> parse(const std::vector<std::string>& argv, const OptionSpec& known,
                                     std::string* error);

    bool has(std::string_view name) const;
    std::optional<std::string> get(std::string_view name) const;  // last value given
    std::vector<std::string> all(std::string_view name) const;    // every value given
    std::string get(std::string_view name, std::string_view def) const;
    const std::vector<std::string>& positional() const { return m_positional; }
    // --name as a whole decimal number from `min` to `max`; `def` when not given. Nothing (with
    // *error naming the option and the range) for anything else: "12x", "", " 3", out of range.
    std::optional<long long> integer(std::string_view name, long long min, long long max, long long def,
                                     std::string* error) const;

private:
    std::multimap<std::string, std::string, std::less<>> m_options;
    std::vector<std::string> m_positional;
};

struct Command {
    const char* name;
    const char* summary;
    const char* usage;  // the full --help text
    // Returns the exit code. Failures print one line "luqiao-cli NAME: reason" on stderr.
    std::function<int(const std::vector<std::string>& argv)> run;
};

std::vector<Command>& commands();
struct Registrar {
    explicit Registrar(Command c) { commands().push_back(std::move(c)); }
};

// Prints "luqiao-cli <command>: <reason>" on stderr and returns 1 (for `return fail(...)`).
int fail(std::string_view command, std::string_view reason);
// The same for a wrong call (unknown option, bad or missing value, unknown code): returns 2.
int usageError(std::string_view command, std::string_view reason);
// `text` as a whole decimal number from `min` to `max`; nothing otherwise.
std::optional<long long> parseInteger(std::string_view text, long long min, long long max);
// The whole of a file, or of standard input for "-"; nothing when the file cannot be read.
std::optional<std::string> readInput(const std::string& name);
// Prints the usage on stdout and returns 0 when --help/-h is among the arguments; -1 otherwise.
int helpRequested(const Command& c, const std::vector<std::string>& argv);

}  // namespace lq::cli

#define LQ_CLI_CAT2(a, b) a##b
#define LQ_CLI_CAT(a, b) LQ_CLI_CAT2(a, b)
#define LUQIAO_CLI_COMMAND(...) \
    static ::lq::cli::Registrar LQ_CLI_CAT(lq_cli_registrar_, __LINE__)(::lq::cli::Command{__VA_ARGS__})
