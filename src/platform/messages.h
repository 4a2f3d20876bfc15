#pragma once
// What the terminal tells its user outside of message boxes: the log file, the diagnostic reporter
// and the system-message windows. The desktop implements MessageWindows with real windows; tests
// and the command-line program use RecordingMessageWindows.

#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/bytes.h"

namespace lq {

// log.txt: appended lines "MM-DD hh:mm:ss, text\r\n" (China time). Safe from any thread.
class LogFile {
public:
    using Clock = std::function<std::int64_t()>;  // wall seconds
    LogFile(std::filesystem::path path, Clock clock);

    void write(std::string_view text);                         // text as stored bytes (GBK)
    void writeAskRecord(unsigned askType, ByteView raw);       // "…, AskType:%x, Code:" + bytes
    void writeBinRecord(ByteView raw);                         // "…, BinCode:" + bytes
    const std::filesystem::path& path() const { return m_path; }

private:
    void append(std::string line);
    std::filesystem::path m_path;
    Clock m_clock;
    std::mutex m_mutex;
};

// The windows the desktop shows for the two rules below. Texts are UTF-8.
class MessageWindows {
public:
    virtual ~MessageWindows() = default;
    virtual void showDiagnostic(const std::string& text) = 0;
    virtual bool diagnosticVisible() const = 0;
    // Opens a modeless "系统消息" window; returns its id.
    virtual int openSystemMessage(const std::string& text) = 0;
    virtual void closeSystemMessage(int id) = 0;
};

// Records what would be shown; tests inspect it, the command-line program prints it to stderr.
class RecordingMessageWindows : public MessageWindows {
public:
    void showDiagnostic(const std::string& text) override;
    bool diagnosticVisible() const override { return m_diagnosticVisible; }
    int openSystemMessage(const std::string& text) override;
    void closeSystemMessage(int id) override;

    void setDiagnosticVisible(bool v) { m_diagnosticVisible = v; }
    std::vector<std::string> diagnostics;         // every text shown, in order
    std::vector<std::pair<int, std::string>> open;  // system-message windows open now
    std::vector<std::string> opened;              // every system message opened, in order
    std::function<void(const std::string&)> echo;   // also called for every text, when set

private:
    bool m_diagnosticVisible = false;
    int m_next = 1;
};

// "程度:%d, 位置:%d/%d, %s": one call per fault found in local data or formulas. A repeat of the
// same level/area/position while the diagnostic window is still visible is dropped.
class DiagnosticReporter {
public:
    DiagnosticReporter(LogFile* log, MessageWindows& windows) : m_log(log), m_windows(windows) {}
    // `text` is GBK (stored bytes); may be empty.
    void report(int level, int area, int position, std::string_view text = {});

    static std::string format(int level, int area, int position, std::string_view text);

private:
    LogFile* m_log;
    MessageWindows& m_windows;
    std::optional<std::tuple<int, int, int>> m_last;
};

// Short texts for the user (local data errors, history limits): at most three windows open, the
// oldest closes first, and a text equal to one on show is not shown again.
class SystemMessages {
public:
    static constexpr std::size_t kMaxOpen = 3;
    explicit SystemMessages(MessageWindows& windows) : m_windows(windows) {}
    // `text` is UTF-8. Returns false when it was dropped as a repeat.
    bool show(const std::string& text);
    // The desktop calls this when the user closes a window.
    void closed(int id);

private:
    MessageWindows& m_windows;
    std::deque<std::pair<int, std::string>> m_open;
};

}  // namespace lq
