#include "app/single_instance.h"

#include <QCryptographicHash>
#include <QLocalSocket>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/file.h>
#include <unistd.h>

#include <QDir>
#include <QThread>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace lq {

SingleInstance::SingleInstance(const fs::path& home) {
    std::error_code ec;
    const fs::path canonical = fs::weakly_canonical(home, ec);
    const QByteArray digest = QCryptographicHash::hash(QByteArray::fromStdString((ec ? home : canonical).string()),
                                                       QCryptographicHash::Sha256)
                                  .toHex()
                                  .left(16);
    // The user id keeps two users of one machine apart; the digest keeps installations apart.
    m_name = QStringLiteral("luqiao-%1-%2").arg(::getuid()).arg(QString::fromLatin1(digest));
}

SingleInstance::~SingleInstance() {
    m_server.reset();
    if (m_lock >= 0) ::close(m_lock);
}

fs::path SingleInstance::lockDirectory(std::string* error) {
    if (const char* run = std::getenv("XDG_RUNTIME_DIR"); run && *run && fs::is_directory(run)) return run;
    fs::path dir;
    if (const char* cache = std::getenv("XDG_CACHE_HOME"); cache && *cache) dir = fs::path(cache) / "luqiao";
    else if (const char* home = std::getenv("HOME"); home && *home) dir = fs::path(home) / ".cache/luqiao";
    else {
        *error = "neither XDG_RUNTIME_DIR nor HOME is set";
        return {};
    }
    std::error_code ec;
    fs::create_directories(dir, ec);
    // The folder must be ours and closed to others, or someone else could hold our lock.
    struct stat st {};
    if (::lstat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::geteuid()) {
        *error = dir.string() + " is not a folder of this user";
        return {};
    }
    if ((st.st_mode & 077) != 0 && ::chmod(dir.c_str(), 0700) != 0) {
        *error = dir.string() + ": " + std::strerror(errno);
        return {};
    }
    return dir;
}

SingleInstance::Start SingleInstance::raiseRunning() {
    // The lock decides who runs; the socket only carries the request. Deciding by the socket alone
    // would let two starts at the same moment both believe they are first.
    const fs::path dir = lockDirectory(&m_error);
    if (dir.empty()) return Start::LockError;
    const fs::path lockPath = dir / (m_name.toStdString() + ".lock");
    m_lock = ::open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (m_lock < 0) {
        m_error = lockPath.string() + ": " + std::strerror(errno);
        return Start::LockError;
    }
    if (::flock(m_lock, LOCK_EX | LOCK_NB) == 0) return Start::First;
    const int why = errno;
    ::close(m_lock);
    m_lock = -1;
    if (why != EWOULDBLOCK) {
        m_error = lockPath.string() + ": " + std::strerror(why);
        return Start::LockError;
    }
    // The running terminal may still be starting: give its listener a moment to appear.
    for (int attempt = 0; attempt < 30; ++attempt) {
        QLocalSocket socket;
        socket.connectToServer(m_name);
        if (socket.waitForConnected(500)) {
            socket.write("raise\n");
            socket.waitForBytesWritten(500);
            socket.waitForReadyRead(1000);  // the running one answers once it has raised its window
            return Start::AlreadyRunning;
        }
        QThread::msleep(100);
    }
    return Start::AlreadyRunning;  // it holds the lock, so it runs, even if it did not answer
}

bool SingleInstance::listen(std::function<void()> onRaise) {
    m_server = std::make_unique<QLocalServer>();
    m_server->setSocketOptions(QLocalServer::UserAccessOption);
    // Holding the lock, any socket of that name was left behind by a terminal that crashed.
    QLocalServer::removeServer(m_name);
    if (!m_server->listen(m_name)) return false;
    QObject::connect(m_server.get(), &QLocalServer::newConnection, m_server.get(), [this, onRaise] {
        while (QLocalSocket* s = m_server->nextPendingConnection()) {
            QObject::connect(s, &QLocalSocket::readyRead, s, [s, onRaise] {
                if (s->readAll().startsWith("raise")) {
                    onRaise();
                    s->write("ok\n");
                    s->flush();
                }
                s->disconnectFromServer();
            });
            QObject::connect(s, &QLocalSocket::disconnected, s, &QObject::deleteLater);
        }
    });
    return true;
}

}  // namespace lq
