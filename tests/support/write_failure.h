#pragma once
// Makes every file write of this process fail while it lives, root or not: the file size limit
// drops to one byte and the signal that would end the process is ignored, so write() answers
// EFBIG. Tests that must see a save fail use it instead of guessing a temporary file's name.

#include <sys/resource.h>

#include <csignal>

namespace lq::test {

class WritesFail {
public:
    WritesFail() {
        ::getrlimit(RLIMIT_FSIZE, &m_old);
        m_oldHandler = std::signal(SIGXFSZ, SIG_IGN);
        rlimit tight = m_old;
        tight.rlim_cur = 1;
        ::setrlimit(RLIMIT_FSIZE, &tight);
    }
    ~WritesFail() {
        ::setrlimit(RLIMIT_FSIZE, &m_old);
        std::signal(SIGXFSZ, m_oldHandler);
    }
    WritesFail(const WritesFail&) = delete;
    WritesFail& operator=(const WritesFail&) = delete;

private:
    rlimit m_old{};
    void (*m_oldHandler)(int) = nullptr;
};

}  // namespace lq::test
