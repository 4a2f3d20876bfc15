#pragma once
// One terminal per installation directory: a second start asks the running one to come to the
// front and ends. "System"/"LqMultiRun" = 43051 in the profile allows more than one.

#include <QLocalServer>
#include <QObject>
#include <QString>
#include <functional>
#include <memory>

#include "platform/paths.h"

namespace lq {

constexpr long long kMultiRunAllowed = 43051;

class SingleInstance {
public:
    explicit SingleInstance(const fs::path& home);
    ~SingleInstance();

    // True when another terminal of this installation runs; it has been asked to raise its window.
    // False makes this process the running one: it holds the installation's lock until it ends.
    bool raiseRunning();
    // Starts listening for later starts; onRaise runs on the user-interface thread for each.
    bool listen(std::function<void()> onRaise);

    const QString& name() const { return m_name; }

private:
    QString m_name;
    int m_lock = -1;  // flock held by the running terminal; the system drops it when the process ends
    std::unique_ptr<QLocalServer> m_server;
};

}  // namespace lq
