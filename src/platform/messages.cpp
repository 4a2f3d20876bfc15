/*
 * Holds the terminal's log, diagnostic and system-message rules. Log lines are written by opening,
 * appending and closing the file for each line under a mutex. DiagnosticReporter builds its line
 * in GBK, shows it in UTF-8 and logs the GBK bytes, dropping repeats while the diagnostic window
 * is visible. SystemMessages keeps its own list of open windows in opening order, which stays
 * correct only if the desktop calls closed() when the user shuts one.
 */
#include "platform/messages.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>

#include "platform/chinatime.h"
#include "platform/gbk.h"

namespace lq {

LogFile::LogFile(std::filesystem::path path, Clock clock) : m_path(std::move(path)), m_clock(std::move(clock)) {}

void LogFile::append(std::string line) {
    std::lock_guard lock(m_mutex);
    // Reopening for each line means a log file removed between writes is created again; new files
    // get mode 0644, less the umask.
    const int fd = ::open(m_path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (fd < 0) return;  // a log that cannot be written must not stop the terminal
    const char* p = line.data();
    std::size_t left = line.size();
    while (left > 0) {
        const ssize_t n = ::write(fd, p, left);
        // Short writes continue from where they stopped; an error or zero-byte write drops the
        // rest of the line.
        if (n <= 0) break;
        p += n;
        left -= static_cast<std::size_t>(n);
    }
    ::close(fd);
}

void LogFile::write(std::string_view text) {
    append(formatLogStamp(m_clock()) + ", " + std::string(text) + "\r\n");
}

void LogFile::writeAskRecord(unsigned askType, ByteView raw) {
    char head[48];
    // The ask type is printed in hex; the raw bytes follow unescaped.
    std::snprintf(head, sizeof head, ", AskType:%x, Code:", askType);
    append(formatLogStamp(m_clock()) + head + std::string(asChars(raw)) + "\r\n");
}

void LogFile::writeBinRecord(ByteView raw) {
    append(formatLogStamp(m_clock()) + ", BinCode:" + std::string(asChars(raw)) + "\r\n");
}

// ---------------------------------------------------------------------------------------------

void RecordingMessageWindows::showDiagnostic(const std::string& text) {
    diagnostics.push_back(text);
    // Only setDiagnosticVisible clears this, so tests control when repeats show again.
    m_diagnosticVisible = true;
    if (echo) echo(text);
}

int RecordingMessageWindows::openSystemMessage(const std::string& text) {
    const int id = m_next++;
    open.emplace_back(id, text);
    opened.push_back(text);
    if (echo) echo(text);
    return id;
}

void RecordingMessageWindows::closeSystemMessage(int id) {
    // Removes from the open list only; opened keeps the full history.
    std::erase_if(open, [id](const auto& w) { return w.first == id; });
}

// ---------------------------------------------------------------------------------------------

std::string DiagnosticReporter::format(int level, int area, int position, std::string_view text) {
    char buf[96];
    // The labels are converted to GBK so the whole line is GBK, like the text appended to it.
    std::snprintf(buf, sizeof buf, "%s:%d, %s:%d/%d", gbk("程度").c_str(), level, gbk("位置").c_str(), area, position);
    std::string out = buf;
    if (!text.empty()) {
        out += ", ";
        out += text;
    }
    return out;
}

void DiagnosticReporter::report(int level, int area, int position, std::string_view text) {
    const auto triple = std::make_tuple(level, area, position);
    // The same level, area and position is dropped while the window is visible, even with
    // different text; once hidden it shows again.
    if (m_last == triple && m_windows.diagnosticVisible()) return;
    m_last = triple;
    const std::string line = format(level, area, position, text);
    m_windows.showDiagnostic(gbkToUtf8(line));
    if (m_log) m_log->write(line);
}

// ---------------------------------------------------------------------------------------------

bool SystemMessages::show(const std::string& text) {
    // Only windows still open count as repeats; a text whose window was closed can show again.
    if (std::any_of(m_open.begin(), m_open.end(), [&](const auto& w) { return w.second == text; })) return false;
    // With three open, a fourth text first closes the oldest window, then opens its own.
    while (m_open.size() >= kMaxOpen) {
        m_windows.closeSystemMessage(m_open.front().first);
        m_open.pop_front();
    }
    m_open.emplace_back(m_windows.openSystemMessage(text), text);
    return true;
}

void SystemMessages::closed(int id) {
    // An id not in the list, such as one already closed for space, is ignored.
    std::erase_if(m_open, [id](const auto& w) { return w.first == id; });
}

}  // namespace lq
