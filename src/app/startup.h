#pragma once
// The terminal's start, in its fixed order: installation directory and paths, single instance,
// the client settings file, then the frame.

#include <optional>
#include <string>

#include "platform/paths.h"
#include "platform/prompts.h"

namespace lq {

struct StartOptions {
    std::optional<fs::path> home;  // --home
    bool demo = false;             // --demo
    bool batch = false;            // --batch: no dialogs, messages on stderr
    std::string screenshot;        // --screenshot FILE: save the window, then end
    int quitAfterMs = -1;          // --quit-after MS
};

// Parses the command line; nullopt with *error on a bad option.
std::optional<StartOptions> parseStartOptions(int argc, char** argv, std::string* error);

// Steps before the frame exists. Returns the installation directory, or nullopt when the start
// must end (the reason has been told through `prompts`).
std::optional<Installation> prepareInstallation(const StartOptions& options, Prompts& prompts);

}  // namespace lq
