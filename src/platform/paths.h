#pragma once
// The installation directory and the files in it.
//
// The terminal's file names come in the Windows form ("data\QhChn\day\", "LqTrade\x.dat").
// Here they map to '/' with every folder in one lower-case spelling, so a name written with
// different case in two places still finds the same folder; the file name keeps its spelling.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace lq {

namespace fs = std::filesystem;

// A name that came from outside (instrument code, formula name, account id, block id) may become
// one component of a path only when this holds: not empty, no separator, no "." or "..", no
// control character, no ':' and at most 128 bytes.
bool isSafeFileName(std::string_view name);

class Installation {
public:
    explicit Installation(fs::path root) : m_root(std::move(root)) {}

    const fs::path& root() const { return m_root; }

    // Maps an installation-relative Windows-style name; refuses absolute names and "..".
    std::optional<fs::path> resolve(std::string_view relative) const;
    // The same for names written in the code, which are always valid.
    fs::path file(std::string_view relative) const;

    // The program's own profile file (named after the program) and the log.
    fs::path profilePath() const { return m_root / "luqiao.ini"; }
    fs::path logPath() const { return m_root / "log.txt"; }

    // The installation directory for --home, else $LUQIAO_HOME, else ~/.local/share/luqiao.
    static fs::path defaultRoot();
    static fs::path defaultDemoRoot();

private:
    fs::path m_root;
};

// Writes a file whole through a temporary file and a rename, so that a crash leaves either the old
// or the new content (the folder is synced too, so the rename itself survives a power cut).
// The temporary file is made with `mode` (before the umask) and not guessable; a file holding a
// secret passes 0600. Returns an error text, empty on success.
inline constexpr unsigned kSecretFileMode = 0600;
std::string writeFileAtomic(const fs::path& path, std::string_view content, unsigned mode = 0644);
// Reads a whole file; nullopt when it cannot be read.
std::optional<std::string> readFile(const fs::path& path);

}  // namespace lq
