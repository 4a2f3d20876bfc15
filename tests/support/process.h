#pragma once
// Runs the real programs from end-to-end tests: start with arguments and environment, read what
// they print, wait with a time limit, stop them.

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace lq::test {

// build/bin/<name>, from LUQIAO_BIN set by ctest.
std::filesystem::path binary(const std::string& name);

// A fresh, empty folder under the system's temporary folder, removed by the destructor.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::filesystem::path& path() const { return m_path; }
    std::filesystem::path operator/(const std::string& name) const { return m_path / name; }

private:
    std::filesystem::path m_path;
};

class Process {
public:
    // Starts the program; stdout and stderr are captured. With `input`, standard input gets it and
    // is closed; without, it stays open for send() until the process object goes.
    Process(const std::filesystem::path& program, const std::vector<std::string>& args,
            const std::map<std::string, std::string>& env = {}, std::optional<std::string> input = std::nullopt);
    ~Process();  // kills the process when it still runs
    Process(const Process&) = delete;
    Process& operator=(const Process&) = delete;

    // Waits for the exit; nullopt when it did not end in time. The exit code, or 128+signal.
    std::optional<int> wait(std::chrono::milliseconds limit);
    // Waits until stdout holds `text` (or the process ends, or the limit passes).
    bool waitForOutput(const std::string& text, std::chrono::milliseconds limit);
    void send(const std::string& text);  // to standard input
    void terminate();  // SIGTERM
    pid_t pid() const { return m_pid; }
    const std::string& out();  // everything read so far from stdout
    const std::string& err();

private:
    void pump(int timeoutMs);
    pid_t m_pid = -1;
    int m_out = -1, m_err = -1, m_in = -1;
    std::string m_outText, m_errText;
    std::optional<int> m_status;
};

// Runs to the end (limit 60 s) and returns exit code, stdout and stderr.
struct RunResult {
    int code = -1;
    std::string out, err;
};
RunResult run(const std::filesystem::path& program, const std::vector<std::string>& args,
              const std::map<std::string, std::string>& env = {}, std::optional<std::string> input = std::nullopt);

// A program's CSV output as rows of cells (no quoting: the trade commands print none).
std::vector<std::vector<std::string>> csvRows(const std::string& out);

}  // namespace lq::test
