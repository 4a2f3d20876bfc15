#include "cli/command.h"

#include <algorithm>
#include <cstdio>
#include <iostream>

#include "platform/paths.h"

namespace lq::cli {

std::vector<Command>& commands() {
    static std::vector<Command> list;
    return list;
}

std::optional<Args> Args::parse(const std::vector<std::string>& argv, const std::vector<std::string>& flags,
                                std::string* error) {
    Args a;
    for (std::size_t i = 0; i < argv.size(); ++i) {
        const std::string& w = argv[i];
        if (w.size() > 2 && w.rfind("--", 0) == 0) {
            std::string name = w.substr(2), value;
            if (const auto eq = name.find('='); eq != std::string::npos) {
                value = name.substr(eq + 1);
                name.resize(eq);
            } else if (std::find(flags.begin(), flags.end(), name) == flags.end()) {
                if (i + 1 >= argv.size()) {
                    if (error) *error = "--" + name + " needs a value";
                    return std::nullopt;
                }
                value = argv[++i];
            }
            a.m_options.emplace(std::move(name), std::move(value));
        } else {
            a.m_positional.push_back(w);
        }
    }
    return a;
}

bool Args::has(std::string_view name) const { return m_options.find(name) != m_options.end(); }

std::optional<std::string> Args::get(std::string_view name) const {
    auto [b, e] = m_options.equal_range(name);
    if (b == e) return std::nullopt;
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

int helpRequested(const Command& c, const std::vector<std::string>& argv) {
    for (const auto& a : argv) {
        if (a == "--help" || a == "-h") {
            std::cout << c.usage;
            return 0;
        }
    }
    return -1;
}

}  // namespace lq::cli
