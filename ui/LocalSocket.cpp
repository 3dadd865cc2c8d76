#include "ui/LocalSocket.h"

#include <QElapsedTimer>
#include <QFile>
#include <QSocketNotifier>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace corvid {

namespace {

constexpr int kBacklog = 50;

bool AddressOf(const QString& path, sockaddr_un& address) {
    const QByteArray name = QFile::encodeName(path);
    if (name.isEmpty() || name.size() >= static_cast<qsizetype>(sizeof(address.sun_path)))
        return false;
    std::memset(&address, 0, sizeof(address));
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, name.constData(), static_cast<std::size_t>(name.size()));
    return true;
}

// Waits for the socket to become ready for `events`, within what is left of `waitMs`.
bool WaitFor(int fd, short events, const QElapsedTimer& clock, int waitMs) {
    for (;;) {
        const qint64 left = waitMs - clock.elapsed();
        if (left <= 0)
            return false;
        pollfd entry{fd, events, 0};
        const int ready = ::poll(&entry, 1, static_cast<int>(left));
        if (ready > 0)
            return true;
        if (ready == 0 || errno != EINTR)
            return false;
    }
}

} // namespace

LocalSendResult SendToLocalSocket(const QString& path, const QByteArray& bytes, int waitMs) {
    sockaddr_un address;
    if (!AddressOf(path, address))
        return LocalSendResult::Failed;
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0)
        return LocalSendResult::Failed;
    QElapsedTimer clock;
    clock.start();
    LocalSendResult result = LocalSendResult::Failed;
    // A full queue of connections answers "try again": so it is, until the time is up.
    int connected = -1;
    for (;;) {
        connected = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address));
        if (connected == 0 || (errno != EAGAIN && errno != EINTR) || clock.elapsed() >= waitMs)
            break;
        ::poll(nullptr, 0, 10);
    }
    if (connected != 0 && errno == ECONNREFUSED) {
        result = LocalSendResult::Refused;
    } else if (connected == 0 ||
               (errno == EINPROGRESS && WaitFor(fd, POLLOUT, clock, waitMs))) {
        qsizetype sent = 0;
        while (sent < bytes.size()) {
            const ssize_t n = ::send(fd, bytes.constData() + sent,
                                     static_cast<std::size_t>(bytes.size() - sent), MSG_NOSIGNAL);
            if (n > 0)
                sent += n;
            else if (n < 0 && errno == EINTR)
                continue;
            else if (n < 0 && errno == EAGAIN && WaitFor(fd, POLLOUT, clock, waitMs))
                continue;
            else
                break;
        }
        // Connected is what counts: the first instance takes what came, as a second start.
        result = LocalSendResult::Delivered;
    }
    ::close(fd);
    return result;
}

LocalConnection::LocalConnection(int fd, QObject* parent)
    : QObject(parent), fd_(fd), notifier_(new QSocketNotifier(fd, QSocketNotifier::Read, this)) {
    connect(notifier_, &QSocketNotifier::activated, this, &LocalConnection::Fill);
}

LocalConnection::~LocalConnection() {
    if (fd_ < 0)
        return;
    notifier_->setEnabled(false); // unwatched before its descriptor goes
    ::close(fd_);
}

void LocalConnection::Fill() {
    // Bounded, so that a peer that keeps writing cannot hold the event loop here.
    constexpr qsizetype kMostPending = 64 * 1024;
    char chunk[4096];
    while (pending_.size() < kMostPending) {
        const ssize_t n = ::read(fd_, chunk, sizeof(chunk));
        if (n > 0) {
            pending_.append(chunk, n);
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        const bool gone = n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK);
        if (!pending_.isEmpty())
            emit readyRead();
        if (gone)
            End();
        return;
    }
    emit readyRead();
}

void LocalConnection::End() {
    if (fd_ < 0)
        return;
    notifier_->setEnabled(false);
    ::close(fd_);
    fd_ = -1;
    emit ended();
}

QByteArray LocalConnection::Read(qsizetype limit) {
    const QByteArray taken = pending_.left(qMax<qsizetype>(limit, 0));
    pending_.remove(0, taken.size());
    return taken;
}

void LocalConnection::Abort() {
    End();
}

LocalServer::LocalServer(QObject* parent) : QObject(parent) {}

LocalServer::~LocalServer() {
    Close();
}

bool LocalServer::Listen(const QString& path) {
    Close();
    sockaddr_un address;
    if (!AddressOf(path, address))
        return false;
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0)
        return false;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0) {
        ::close(fd); // the path is someone's, or the file of one who ended: left as it is
        return false;
    }
    if (::listen(fd, kBacklog) != 0) {
        ::close(fd);
        Remove(path);
        return false;
    }
    fd_ = fd;
    path_ = path;
    notifier_ = new QSocketNotifier(fd, QSocketNotifier::Read, this);
    connect(notifier_, &QSocketNotifier::activated, this, &LocalServer::Accept);
    return true;
}

void LocalServer::Close() {
    if (fd_ < 0)
        return;
    delete notifier_;
    notifier_ = nullptr;
    ::close(fd_);
    fd_ = -1;
    Remove(path_);
    path_.clear();
}

void LocalServer::Remove(const QString& path) {
    ::unlink(QFile::encodeName(path).constData());
}

void LocalServer::Accept() {
    for (;;) {
        const int fd = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
        if (fd < 0) {
            if (errno == EINTR)
                continue;
            return;
        }
        emit newConnection(new LocalConnection(fd, this));
    }
}

} // namespace corvid
