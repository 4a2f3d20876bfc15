#include "app/single_instance.h"

#include <QCryptographicHash>
#include <QLocalSocket>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <QDir>
#include <QThread>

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

bool SingleInstance::raiseRunning() {
    // The lock decides who runs; the socket only carries the request. Deciding by the socket alone
    // would let two starts at the same moment both believe they are first.
    const QString lockPath = QDir::temp().filePath(m_name + QStringLiteral(".lock"));
    m_lock = ::open(lockPath.toLocal8Bit().constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (m_lock >= 0 && ::flock(m_lock, LOCK_EX | LOCK_NB) == 0) return false;
    if (m_lock >= 0) ::close(m_lock);
    m_lock = -1;
    // The running terminal may still be starting: give its listener a moment to appear.
    for (int attempt = 0; attempt < 30; ++attempt) {
        QLocalSocket socket;
        socket.connectToServer(m_name);
        if (socket.waitForConnected(500)) {
            socket.write("raise\n");
            socket.waitForBytesWritten(500);
            socket.waitForReadyRead(1000);  // the running one answers once it has raised its window
            return true;
        }
        QThread::msleep(100);
    }
    return true;  // it holds the lock, so it runs, even if it did not answer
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
