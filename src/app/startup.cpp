/*
 * Turns the command line into StartOptions and resolves the installation directory the terminal
 * runs from. For --demo, a demo installation is created first. The start ends unless the
 * installation contains the client settings file.
 */
#include "app/startup.h"

#include <cstdlib>

#include "platform/gbk.h"
#include "setup/installation_setup.h"

namespace lq {

std::optional<StartOptions> parseStartOptions(int argc, char** argv, std::string* error) {
    StartOptions o;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        // Consumes the next argument by advancing i, or reports that the option has no value.
        auto value = [&]() -> std::optional<std::string> {
            if (i + 1 >= argc) {
                *error = a + " needs a value";
                return std::nullopt;
            }
            return std::string(argv[++i]);
        };
        if (a == "--home") {
            auto v = value();
            if (!v) return std::nullopt;
            o.home = *v;
        } else if (a == "--demo") {
            o.demo = true;
        } else if (a == "--batch") {
            o.batch = true;
        } else if (a == "--screenshot") {
            auto v = value();
            if (!v) return std::nullopt;
            o.screenshot = *v;
        } else if (a == "--quit-after") {
            auto v = value();
            if (!v) return std::nullopt;
            // atoi yields 0 for a non-numeric value.
            o.quitAfterMs = std::atoi(v->c_str());
        } else if (a.rfind("-platform", 0) == 0 || a.rfind("-style", 0) == 0) {
            ++i;  // Qt's own options, already taken by QApplication
        } else {
            *error = "unknown option " + a + "\nusage: luqiao [--home DIR] [--demo] [--batch] [--screenshot FILE] "
                     "[--quit-after MS]";
            return std::nullopt;
        }
    }
    return o;
}

std::optional<Installation> prepareInstallation(const StartOptions& options, Prompts& prompts) {
    // --home takes priority over the demo and default roots.
    fs::path root = options.home ? *options.home : options.demo ? Installation::defaultDemoRoot() : Installation::defaultRoot();
    if (options.demo) {
        std::string message;
        SetupOptions setup;
        setup.user = "demo";
        // The demo installation is created with user "demo" before the settings file is checked.
        if (createInstallation(root, setup, &message) == SetupResult::Failed) {
            prompts.message(message, "鹭桥", Prompts::Icon::Error);
            return std::nullopt;
        }
    }
    Installation home(root);
    const fs::path cfg = home.file("wyClient.cfg");
    // Without the settings file the start ends, and the message names the missing path.
    if (!fs::exists(cfg)) {
        prompts.message(cfg.string() + " 不存在!", "鹭桥", Prompts::Icon::Error);
        return std::nullopt;
    }
    return home;
}

}  // namespace lq
