#pragma once
// One terminal per installation directory: a second start asks the running one to come to the
// front and ends. "System"/"LqMultiRun" = 43051 in the profile allows more than one.

#include <QLocalServer>
#include <QObject>
#include <QString>
#include <functional>
#include <memory>
#include <string>

#include "platform/paths.h"

namespace lq {

constexpr long long kMultiRunAllowed = 43051;

class SingleInstance {
public:
    explicit SingleInstance(const fs::path& home);
    ~SingleInstance();

    enum class Start { First, AlreadyRunning, LockError };
    // AlreadyRunning: another terminal of this installation runs; it has been asked to raise its
    // window. First makes this process the running one: it holds the installation's lock until it
    // ends. LockError: the lock file cannot be opened or locked for another reason than a running
    // terminal (error() says why); nothing is known about other terminals.
    Start raiseRunning();
    const std::string& error() const { return m_error; }
    // The lock file: under $XDG_RUNTIME_DIR (private to the user by its definition), else in a
    // folder of the user's own made 0700; never in the shared temporary folder, where another
    // user could take the name first.
    static fs::path lockDirectory(std::string* error);
    // Starts listening for later starts; onRaise runs on the user-interface thread for each.
    bool listen(std::function<void()> onRaise);

    const QString& name() const { return m_name; }

private:
    QString m_name;
    std::string m_error;
    int m_lock = -1;  // flock held by the running terminal; the system drops it when the process ends
    std::unique_ptr<QLocalServer> m_server;
};

}  // namespace lq
