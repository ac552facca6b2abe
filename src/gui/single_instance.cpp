#include "single_instance.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>
#include <QLocalSocket>
#include <QStandardPaths>

namespace beanpod::gui {
namespace {

constexpr QByteArrayView kRaise = "raise\n";
constexpr int kAnswerMs = 2000;

QString runtime_folder() {
    QString folder = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (folder.isEmpty()) folder = QDir::tempPath();
    QDir().mkpath(folder);
    return folder;
}

}  // namespace

QString SingleInstance::key_for(const QString& settings_path) {
    // The folder's canonical path (the file itself may not exist yet), so
    // that "./config.ini" and its absolute path, or a link to its folder,
    // name the same file.
    const QFileInfo file(settings_path);
    QString folder = QFileInfo(file.absolutePath()).canonicalFilePath();
    if (folder.isEmpty()) folder = file.absolutePath();
    const QString path = folder + QLatin1Char('/') + file.fileName();
    return QStringLiteral("beanpod-") +
           QString::fromLatin1(QCryptographicHash::hash(path.toUtf8(), QCryptographicHash::Sha256)
                                   .toHex()
                                   .left(24));
}

SingleInstance::SingleInstance(const QString& settings_path, QObject* parent)
    : QObject(parent), key_(key_for(settings_path)) {
    const QString folder = runtime_folder();
    lock_path_ = folder + QLatin1Char('/') + key_ + QStringLiteral(".lock");
    socket_path_ = folder + QLatin1Char('/') + key_ + QStringLiteral(".socket");
}

SingleInstance::~SingleInstance() {
    if (server_) server_->close();
}

SingleInstance::Claim SingleInstance::claim() {
    lock_ = std::make_unique<QLockFile>(lock_path_);
    // A lock left by a process that is gone (a crash) is taken over: QLockFile
    // checks whether its process still runs.
    lock_->setStaleLockTime(0);
    if (lock_->tryLock(0)) {
        // A socket file left by a crashed first window would refuse the listen.
        QLocalServer::removeServer(socket_path_);
        server_ = new QLocalServer(this);
        server_->setSocketOptions(QLocalServer::UserAccessOption);
        connect(server_, &QLocalServer::newConnection, this, [this] {
            while (QLocalSocket* peer = server_->nextPendingConnection()) {
                connect(peer, &QLocalSocket::disconnected, peer, &QObject::deleteLater);
                connect(peer, &QLocalSocket::readyRead, this, [this, peer] {
                    if (peer->readAll().contains("raise")) emit raise_requested();
                    peer->write("ok\n");
                    peer->flush();
                });
            }
        });
        // Without the socket the window still opens; only raising it fails.
        server_->listen(socket_path_);
        return Claim::First;
    }

    qint64 pid = 0;
    QString host;
    QString app;
    lock_->getLockInfo(&pid, &host, &app);
    lock_.reset();
    QLocalSocket socket;
    socket.connectToServer(socket_path_);
    if (socket.waitForConnected(kAnswerMs)) {
        socket.write(kRaise.data(), kRaise.size());
        if (socket.waitForBytesWritten(kAnswerMs) && socket.waitForReadyRead(kAnswerMs))
            return Claim::RaisedOther;
    }
    reason_ = QStringLiteral(
                  "该设置文件已由另一个beanpod窗口（进程 %1）使用，"
                  "它没有响应，无法将其显示到前台。请先关闭它再启动。")
                  .arg(pid);
    return Claim::Refused;
}

}  // namespace beanpod::gui
