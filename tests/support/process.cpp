#include "support/process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <random>
#include <sstream>
#include <stdexcept>

extern char** environ;

namespace lq::test {

std::filesystem::path binary(const std::string& name) {
    return std::filesystem::path(LUQIAO_BIN_DIR) / name;
}

TempDir::TempDir() {
    std::random_device rd;
    m_path = std::filesystem::temp_directory_path() /
             ("luqiao-test-" + std::to_string(::getpid()) + "-" + std::to_string(rd()));
    std::filesystem::create_directories(m_path);
}

TempDir::~TempDir() {
    std::error_code ec;
    std::filesystem::remove_all(m_path, ec);
}

Process::Process(const std::filesystem::path& program, const std::vector<std::string>& args,
                 const std::map<std::string, std::string>& env, std::optional<std::string> input) {
    ::signal(SIGPIPE, SIG_IGN);  // a program that ended must not take the test with it
    int outPipe[2], errPipe[2], inPipe[2];
    if (::pipe2(outPipe, O_CLOEXEC) != 0 || ::pipe2(errPipe, O_CLOEXEC) != 0 || ::pipe2(inPipe, O_CLOEXEC) != 0)
        throw std::runtime_error("pipe failed");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, inPipe[0], 0);
    posix_spawn_file_actions_adddup2(&actions, outPipe[1], 1);
    posix_spawn_file_actions_adddup2(&actions, errPipe[1], 2);

    std::vector<std::string> argStore{program.string()};
    argStore.insert(argStore.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& a : argStore) argv.push_back(a.data());
    argv.push_back(nullptr);

    std::map<std::string, std::string> merged;
    for (char** e = environ; *e; ++e) {
        const char* eq = std::strchr(*e, '=');
        if (eq) merged[std::string(*e, static_cast<std::size_t>(eq - *e))] = eq + 1;
    }
    // Programs with windows run on the offscreen platform unless a test says otherwise.
    merged.emplace("QT_QPA_PLATFORM", "offscreen");
    for (const auto& [k, v] : env) merged[k] = v;
    std::vector<std::string> envStore;
    for (const auto& [k, v] : merged) envStore.push_back(k + "=" + v);
    std::vector<char*> envp;
    for (auto& e : envStore) envp.push_back(e.data());
    envp.push_back(nullptr);

    const int rc = posix_spawn(&m_pid, program.c_str(), &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    ::close(outPipe[1]);
    ::close(errPipe[1]);
    ::close(inPipe[0]);
    if (rc != 0) {
        ::close(outPipe[0]);
        ::close(errPipe[0]);
        ::close(inPipe[1]);
        throw std::runtime_error("cannot start " + program.string() + ": " + std::strerror(rc));
    }
    m_in = inPipe[1];
    if (input) {
        send(*input);
        ::close(m_in);
        m_in = -1;
    }
    m_out = outPipe[0];
    m_err = errPipe[0];
}

Process::~Process() {
    if (!m_status && m_pid > 0) {
        ::kill(m_pid, SIGKILL);
        int st = 0;
        ::waitpid(m_pid, &st, 0);
    }
    if (m_out >= 0) ::close(m_out);
    if (m_err >= 0) ::close(m_err);
    if (m_in >= 0) ::close(m_in);
}

void Process::pump(int timeoutMs) {
    pollfd fds[2] = {{m_out, POLLIN, 0}, {m_err, POLLIN, 0}};
    if (::poll(fds, 2, timeoutMs) <= 0) return;
    char buf[65536];
    for (int i = 0; i < 2; ++i) {
        if (!(fds[i].revents & (POLLIN | POLLHUP))) continue;
        const ssize_t n = ::read(fds[i].fd, buf, sizeof buf);
        if (n > 0) (i == 0 ? m_outText : m_errText).append(buf, static_cast<std::size_t>(n));
        else if (n == 0) {
            ::close(fds[i].fd);
            (i == 0 ? m_out : m_err) = -1;
        }
    }
}

std::optional<int> Process::wait(std::chrono::milliseconds limit) {
    const auto until = std::chrono::steady_clock::now() + limit;
    while (!m_status) {
        int st = 0;
        const pid_t r = ::waitpid(m_pid, &st, WNOHANG);
        if (r == m_pid) {
            m_status = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
            break;
        }
        if (std::chrono::steady_clock::now() >= until) return std::nullopt;
        if (m_out >= 0 || m_err >= 0) {
            pump(20);  // poll() skips a pipe already closed (fd -1)
        } else {
            ::usleep(10'000);
        }
    }
    // Drain what is left in the pipes.
    for (int i = 0; i < 50 && (m_out >= 0 || m_err >= 0); ++i) pump(20);
    return m_status;
}

bool Process::waitForOutput(const std::string& text, std::chrono::milliseconds limit) {
    const auto until = std::chrono::steady_clock::now() + limit;
    while (m_outText.find(text) == std::string::npos) {
        if (std::chrono::steady_clock::now() >= until) return false;
        if (m_out < 0) return m_outText.find(text) != std::string::npos;
        pump(50);
    }
    return true;
}

void Process::send(const std::string& text) {
    const char* p = text.data();
    std::size_t left = text.size();
    while (m_in >= 0 && left > 0) {
        const ssize_t n = ::write(m_in, p, left);
        if (n <= 0) break;
        p += n;
        left -= static_cast<std::size_t>(n);
    }
}

void Process::terminate() {
    if (!m_status && m_pid > 0) ::kill(m_pid, SIGTERM);
}

const std::string& Process::out() {
    pump(0);
    return m_outText;
}

const std::string& Process::err() {
    pump(0);
    return m_errText;
}

RunResult run(const std::filesystem::path& program, const std::vector<std::string>& args,
              const std::map<std::string, std::string>& env, std::optional<std::string> input) {
    Process p(program, args, env, std::move(input));
    RunResult r;
    const auto code = p.wait(std::chrono::seconds(60));
    r.code = code ? *code : -1;
    r.out = p.out();
    r.err = p.err();
    return r;
}

std::vector<std::vector<std::string>> csvRows(const std::string& out) {
    std::vector<std::vector<std::string>> rows;
    std::stringstream lines(out);
    for (std::string line; std::getline(lines, line);) {
        std::vector<std::string> cells;
        std::stringstream cs(line);
        for (std::string c; std::getline(cs, c, ',');) cells.push_back(c);
        rows.push_back(cells);
    }
    return rows;
}

}  // namespace lq::test
