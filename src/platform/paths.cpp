/*
 * Maps installation-relative names onto a root directory, checks single path components taken from
 * outside input, picks the default installation and demo roots from the environment, and reads and
 * writes whole files. resolve does the mapping, and file wraps it for names that must be valid,
 * throwing when they are not. writeFileAtomic writes a temporary file next to the target, renames
 * it over the target and then syncs the folder; readFile is its reading counterpart.
 */
#include "platform/paths.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <vector>

namespace lq {

bool isSafeFileName(std::string_view name) {
    // Rejects the empty name and the two names for the current and parent folder; 128 counts
    // bytes, so a multi-byte character counts once per byte.
    if (name.empty() || name.size() > 128 || name == "." || name == "..") return false;
    for (char c : name) {
        const auto u = static_cast<unsigned char>(c);
        // The cast keeps bytes of 0x80 and above allowed; only ASCII control bytes, DEL, both
        // separators and ':' are refused.
        if (u < 0x20 || u == 0x7F || c == '/' || c == '\\' || c == ':') return false;
    }
    return true;
}

std::optional<fs::path> Installation::resolve(std::string_view relative) const {
    fs::path out = m_root;
    std::string part;
    std::vector<std::string> parts;
    // Splits on either separator; repeated separators leave empty parts, which the loop below
    // skips. Example: "data\QhChn\day\" gives "data", "QhChn", "day" and "".
    for (char c : relative) {
        if (c == '\\' || c == '/') {
            parts.push_back(std::move(part));
            part.clear();
        } else {
            part += c;
        }
    }
    // A trailing separator makes the last real part a folder too, so it is lower-cased like the
    // others.
    const bool endsWithFolder = part.empty();
    parts.push_back(std::move(part));
    // A leading separator or a drive form such as "C:" makes the name absolute, so it is refused.
    if (!relative.empty() && (relative[0] == '\\' || relative[0] == '/')) return std::nullopt;
    if (relative.size() >= 2 && relative[1] == ':') return std::nullopt;
    for (std::size_t i = 0; i < parts.size(); ++i) {
        std::string& p = parts[i];
        if (p.empty() || p == ".") continue;
        if (p == "..") return std::nullopt;
        // Every part but the last is a folder; the last keeps its spelling unless the name ended
        // with a separator. Example: "LqTrade\X.dat" becomes root/lqtrade/X.dat, with only ASCII
        // A–Z folded.
        const bool isFolder = i + 1 < parts.size() || endsWithFolder;
        if (isFolder) {
            for (char& c : p) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
        }
        out /= p;
    }
    return out;
}

fs::path Installation::file(std::string_view relative) const {
    auto p = resolve(relative);
    if (!p) throw std::invalid_argument("not an installation-relative name: " + std::string(relative));
    return *p;
}

fs::path Installation::defaultRoot() {
    // $LUQIAO_HOME wins when set and not empty and is used as is; next comes
    // $XDG_DATA_HOME/luqiao; last comes $HOME/.local/share/luqiao, with /tmp used when HOME is
    // unset or empty.
    if (const char* env = std::getenv("LUQIAO_HOME"); env && *env) return env;
    if (const char* data = std::getenv("XDG_DATA_HOME"); data && *data) return fs::path(data) / "luqiao";
    const char* home = std::getenv("HOME");
    return fs::path(home && *home ? home : "/tmp") / ".local/share/luqiao";
}

fs::path Installation::defaultDemoRoot() {
    // Follows the same order as defaultRoot without the LUQIAO_HOME step, so the result ends in
    // luqiao/demo.
    if (const char* data = std::getenv("XDG_DATA_HOME"); data && *data) return fs::path(data) / "luqiao/demo";
    const char* home = std::getenv("HOME");
    return fs::path(home && *home ? home : "/tmp") / ".local/share/luqiao/demo";
}

std::string writeFileAtomic(const fs::path& path, std::string_view content, unsigned mode) {
    std::error_code ec;
    // A failure to create the folders is ignored here; mkostemp below then fails and reports the
    // error.
    if (path.has_parent_path()) fs::create_directories(path.parent_path(), ec);
    // mkstemp picks a name nobody can have prepared and creates the file 0600; a file meant for
    // others to read gets its mode afterwards (as given: the umask is process-wide state that
    // cannot be read without changing it under other threads).
    std::string pattern = path.string() + ".tmpXXXXXX";
    const int fd = ::mkostemp(pattern.data(), O_CLOEXEC);
    // The message names the target plus ".tmp", since no random suffix exists when creation fails.
    if (fd < 0) return path.string() + ".tmp: " + std::strerror(errno);
    const fs::path tmp = pattern;
    // Builds the message before close and unlink, so errno still comes from the failed call, and
    // then removes the temporary file.
    const auto failWith = [&](const std::string& what) {
        const std::string err = what + ": " + std::strerror(errno);
        ::close(fd);
        ::unlink(tmp.c_str());
        return err;
    };
    // Only the permission bits of mode are applied.
    if (::fchmod(fd, static_cast<mode_t>(mode) & 0777) != 0) return failWith(tmp.string());
    const char* p = content.data();
    std::size_t left = content.size();
    while (left > 0) {
        const ssize_t n = ::write(fd, p, left);
        if (n < 0) {
            // A write interrupted by a signal is retried; a short write advances the pointer and
            // loops for the rest.
            if (errno == EINTR) continue;
            return failWith(tmp.string());
        }
        p += n;
        left -= static_cast<std::size_t>(n);
    }
    // The content must reach the disk before the rename can make the target name point at it.
    if (::fsync(fd) != 0) return failWith(tmp.string());
    if (::close(fd) != 0) {
        const std::string err = tmp.string() + ": " + std::strerror(errno);
        ::unlink(tmp.c_str());
        return err;
    }
    if (::rename(tmp.c_str(), path.c_str()) != 0) {
        const std::string err = path.string() + ": " + std::strerror(errno);
        ::unlink(tmp.c_str());
        return err;
    }
    // The rename lives in the folder: sync it, or a power cut may bring back the old file.
    const fs::path dir = path.has_parent_path() ? path.parent_path() : fs::path(".");
    const int dfd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dfd < 0) return dir.string() + ": " + std::strerror(errno);
    const int rc = ::fsync(dfd);
    // errno is saved first because close may overwrite it.
    const int saved = errno;
    ::close(dfd);
    if (rc != 0) return dir.string() + ": " + std::strerror(saved);
    return {};
}

std::optional<std::string> readFile(const fs::path& path) {
    // Binary mode passes "\r\n" through unchanged. bad() after the copy catches a read error
    // partway through, while an empty file gives an empty string.
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    std::ostringstream ss;
    ss << in.rdbuf();
    if (in.bad()) return std::nullopt;
    return std::move(ss).str();
}

}  // namespace lq
