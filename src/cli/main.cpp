// luqiao-cli: the terminal's core without windows, for scripts, checks and headless use.

#include <algorithm>
#include <iostream>

#include "cli/command.h"

namespace {

void usage(std::ostream& out) {
    out << "usage: luqiao-cli <command> [options]   (luqiao-cli <command> --help for its options)\n\ncommands:\n";
    auto list = lq::cli::commands();
    // The registry list is copied and sorted by name, so the help lists commands alphabetically.
    std::sort(list.begin(), list.end(), [](const auto& a, const auto& b) { return std::string(a.name) < b.name; });
    // Pads each name to a twelve-column field with at least one space. "init" gets 8 spaces; a
    // name of 11 or more characters gets just 1.
    for (const auto& c : list) out << "  " << c.name << std::string(12 - std::min<size_t>(11, std::string(c.name).size()), ' ') << c.summary << "\n";
}

}  // namespace

int main(int argc, char** argv) {
    // With no command, usage goes to stderr with exit code 2. An explicit --help or -h prints it
    // to stdout with 0.
    if (argc < 2 || std::string(argv[1]) == "--help" || std::string(argv[1]) == "-h") {
        usage(argc < 2 ? std::cerr : std::cout);
        return argc < 2 ? 2 : 0;
    }
    const std::string name = argv[1];
    for (const auto& c : lq::cli::commands()) {
        if (name != c.name) continue;
        std::vector<std::string> rest(argv + 2, argv + argc);
        // helpRequested returns a negative value when the command should run, and otherwise the
        // exit code to end with.
        if (const int rc = lq::cli::helpRequested(c, rest); rc >= 0) return rc;
        try {
            return c.run(rest);
        } catch (const std::exception& e) {
            // An exception escaping a command is turned into that command's ordinary failure line.
            return lq::cli::fail(name, e.what());
        }
    }
    std::cerr << "luqiao-cli: unknown command '" << name << "'\n";
    usage(std::cerr);
    return 2;
}
