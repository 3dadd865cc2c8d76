// Unix stream sockets at a path for the single-instance hand-over, on Qt Core alone: Qt
// Network's local sockets would bring the whole network module and its libraries (Kerberos,
// proxy lookup, resolver) into every start for this one socket.
#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>

class QSocketNotifier;

namespace corvid {

// What became of a line sent to the socket at a path.
enum class LocalSendResult {
    Delivered,
    Refused, // a socket file that no one listens on: left by an instance that ended
    Failed,  // none there, or it did not take the line in time
};
// Connects, writes all of `bytes` and closes, waiting at most `waitMs` for each step.
LocalSendResult SendToLocalSocket(const QString& path, const QByteArray& bytes, int waitMs);

// One accepted connection, read from the event loop.
class LocalConnection : public QObject {
    Q_OBJECT

  public:
    LocalConnection(int fd, QObject* parent);
    ~LocalConnection() override;

    // What has come, at most `limit` bytes of it.
    QByteArray Read(qsizetype limit);
    // Closes it; ended() follows as when the peer closes.
    void Abort();

  signals:
    void readyRead();
    void ended();

  private:
    void Fill();
    void End();

    int fd_;
    QSocketNotifier* notifier_;
    QByteArray pending_;
};

// Listens at a path; the socket file goes when the listener does.
class LocalServer : public QObject {
    Q_OBJECT

  public:
    explicit LocalServer(QObject* parent = nullptr);
    ~LocalServer() override;

    // False when the path is taken (even by a socket no one answers on) or cannot be made.
    bool Listen(const QString& path);
    void Close();
    // Removes a socket file left behind.
    static void Remove(const QString& path);

  signals:
    void newConnection(corvid::LocalConnection* connection);

  private:
    void Accept();

    int fd_ = -1;
    QString path_;
    QSocketNotifier* notifier_ = nullptr;
};

} // namespace corvid
