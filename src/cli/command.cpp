/*
 * Supplies what every sub-command shares: the command registry filled by static Registrar objects,
 * the option parser each command runs against its own OptionSpec, whole-number parsing, input
 * reading and the exit-code helpers. Args::parse fills a multimap, so a repeated option keeps each
 * value: get() returns the last one, all() every one in order.
 */
#include "cli/command.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <iostream>

#include "platform/paths.h"

namespace lq::cli {

std::vector<Command>& commands() {
    // A function-local static exists before its first use, so Registrar objects in any file can
    // add to it during static initialization.
    static std::vector<Command> list;
    return list;
}

std::optional<Args> Args::parse(const std::vector<std::string>& argv, const OptionSpec& known, std::string* error) {
    const auto refuse = [error](std::string why) -> std::optional<Args> {
        if (error) *error = std::move(why);
        return std::nullopt;
    };
    const auto listed = [](const std::vector<std::string>& list, const std::string& name) {
        return std::find(list.begin(), list.end(), name) != list.end();
    };
    Args a;
    for (std::size_t i = 0; i < argv.size(); ++i) {
        const std::string& w = argv[i];
        // Only words longer than "--" are options; "--" alone is refused by the next branch, while
        // "-" alone becomes a positional word.
        if (w.size() > 2 && w.rfind("--", 0) == 0) {
            std::string name = w.substr(2), value;
            std::optional<std::string> inlineValue;
            // Split at the first '=': "--count=5" gives name "count" and value "5", and "--count="
            // gives an empty value.
            if (const auto eq = name.find('='); eq != std::string::npos) {
                inlineValue = name.substr(eq + 1);
                name.resize(eq);
            }
            // A switch is stored with an empty value, so has() finds it.
            if (listed(known.flags, name)) {
                if (inlineValue) return refuse("--" + name + " takes no value");
            } else if (listed(known.values, name)) {
                if (inlineValue) {
                    value = std::move(*inlineValue);
                } else {
                    if (i + 1 >= argv.size()) return refuse("--" + name + " needs a value");
                    // The next word is taken whatever it looks like: "--code -x" gives the value
                    // "-x".
                    value = argv[++i];
                }
            } else {
                return refuse("unknown option --" + name + " (see --help)");
            }
            a.m_options.emplace(std::move(name), std::move(value));
        } else if (w.size() > 1 && w[0] == '-') {
            return refuse("unknown option " + w + " (see --help)");
        } else {
            a.m_positional.push_back(w);
        }
    }
    return a;
}

std::optional<long long> parseInteger(std::string_view text, long long min, long long max) {
    long long v = 0;
    const char* end = text.data() + text.size();
    const auto r = std::from_chars(text.data(), end, v);
    // from_chars takes no leading space or '+', so " 3" and "+3" are refused; so are "12x" and an
    // empty text.
    if (text.empty() || r.ec != std::errc() || r.ptr != end || v < min || v > max) return std::nullopt;
    return v;
}

std::optional<long long> Args::integer(std::string_view name, long long min, long long max, long long def,
                                       std::string* error) const {
    const auto text = get(name);
    if (!text) return def;
    if (auto v = parseInteger(*text, min, max)) return v;
    if (error)
        *error = "--" + std::string(name) + " must be a whole number from " + std::to_string(min) + " to " +
                 std::to_string(max) + ", not '" + *text + "'";
    return std::nullopt;
}

bool Args::has(std::string_view name) const { return m_options.find(name) != m_options.end(); }

std::optional<std::string> Args::get(std::string_view name) const {
    auto [b, e] = m_options.equal_range(name);
    if (b == e) return std::nullopt;
    // A multimap keeps equal keys in insertion order, so the element before the range's end is the
    // value given last.
    return std::prev(e)->second;
}

std::vector<std::string> Args::all(std::string_view name) const {
    std::vector<std::string> out;
    auto [b, e] = m_options.equal_range(name);
    for (; b != e; ++b) out.push_back(b->second);
    return out;
}

std::string Args::get(std::string_view name, std::string_view def) const {
    auto v = get(name);
    return v ? *v : std::string(def);
}

std::optional<std::string> readInput(const std::string& name) {
    if (name == "-") {
        std::string text;
        char buf[4096];
        std::size_t n;
        while ((n = std::fread(buf, 1, sizeof buf, stdin)) > 0) text.append(buf, n);
        return text;
    }
    return readFile(name);
}

int fail(std::string_view command, std::string_view reason) {
    std::cerr << "luqiao-cli " << command << ": " << reason << "\n";
    return 1;
}

int usageError(std::string_view command, std::string_view reason) {
    fail(command, reason);
    // Prints the same line as fail and changes only the exit code.
    return 2;
}

int helpRequested(const Command& c, const std::vector<std::string>& argv) {
    for (const auto& a : argv) {
        // The whole argv is scanned, so --help anywhere wins, even where it would be the value of
        // another option.
        if (a == "--help" || a == "-h") {
            std::cout << c.usage;
            return 0;
        }
    }
    return -1;
}

}  // namespace lq::cli
