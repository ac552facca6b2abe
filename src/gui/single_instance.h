#pragma once
// One window per settings file: two windows on the same settings and shop
// records would overwrite each other's login, scan start and records.
//
// The first start on a settings file holds a lock file named after that
// file and listens on a local socket of the same name; a later start finds
// the lock held, asks the first window (through the socket) to come to the
// front, and ends. When the first does not answer, the later start says why
// it cannot open a window.

#include <QLocalServer>
#include <QLockFile>
#include <QObject>
#include <QString>
#include <memory>

namespace beanpod::gui {

class SingleInstance final : public QObject {
    Q_OBJECT
public:
    enum class Claim {
        First,        // this process holds the settings file: go on
        RaisedOther,  // another window holds it and was asked to come to the front
        Refused,      // another process holds it and did not answer: reason()
    };

    explicit SingleInstance(const QString& settings_path, QObject* parent = nullptr);
    ~SingleInstance() override;

    Claim claim();
    // Why the window cannot open (after Claim::Refused), for the user.
    QString reason() const { return reason_; }

    // The lock file's and the socket's name for a settings file: the same
    // for every spelling of its path.
    static QString key_for(const QString& settings_path);

signals:
    // A later start asked this window to come to the front.
    void raise_requested();

private:
    QString key_;
    QString lock_path_;
    QString socket_path_;
    std::unique_ptr<QLockFile> lock_;
    QLocalServer* server_ = nullptr;
    QString reason_;
};

}  // namespace beanpod::gui
