#include "ui/SafeUrlOpener.h"

#include <QDesktopServices>
#include <QFileInfo>

namespace corvid {

namespace {
SafeUrlOpener::Handler& CurrentHandler() {
    static SafeUrlOpener::Handler handler;
    return handler;
}
} // namespace

void SafeUrlOpener::SetHandler(Handler handler) {
    CurrentHandler() = std::move(handler);
}

bool SafeUrlOpener::HandOver(const QUrl& url) {
    const Handler& handler = CurrentHandler();
    return handler ? handler(url) : QDesktopServices::openUrl(url);
}

bool SafeUrlOpener::IsWebAddress(const QUrl& url) {
    if (!url.isValid())
        return false;
    const QString scheme = url.scheme().toLower();
    if (scheme == QLatin1String("http") || scheme == QLatin1String("https"))
        return !url.host().isEmpty();
    if (scheme == QLatin1String("mailto")) {
        // An address and nothing more: a "?" part could fill in a subject, a body, further
        // receivers or files to attach, chosen by whoever sent the link.
        const QString address = url.path(QUrl::FullyDecoded);
        return !address.isEmpty() && !url.hasQuery() && !url.hasFragment() &&
               !address.contains(QLatin1Char('?')) && address.contains(QLatin1Char('@'));
    }
    return false;
}

bool SafeUrlOpener::IsHttpAddress(const QUrl& url) {
    const QString scheme = url.scheme().toLower();
    return url.isValid() && !url.host().isEmpty() &&
           (scheme == QLatin1String("http") || scheme == QLatin1String("https"));
}

bool SafeUrlOpener::OpenHttp(const QString& address) {
    const QUrl url(address.trimmed(), QUrl::StrictMode);
    return IsHttpAddress(url) && HandOver(url);
}

bool SafeUrlOpener::Open(const QUrl& url) {
    return IsWebAddress(url) && HandOver(url);
}

bool SafeUrlOpener::Open(const QString& address) {
    return Open(QUrl(address.trimmed(), QUrl::StrictMode));
}

QString SafeUrlOpener::OwnFilePath(const QString& file, const QString& ownFolder) {
    // Canonical paths, so that neither ".." nor a link can lead outside the folder.
    const QString path = QFileInfo(file).canonicalFilePath();
    const QString folder = QFileInfo(ownFolder).canonicalFilePath();
    if (path.isEmpty() || folder.isEmpty() || !QFileInfo(path).isFile())
        return {};
    const QString prefix = folder.endsWith(QLatin1Char('/')) ? folder : folder + QLatin1Char('/');
    return path.startsWith(prefix) ? path : QString();
}

bool SafeUrlOpener::OpenOwnFile(const QString& file, const QString& ownFolder) {
    const QString path = OwnFilePath(file, ownFolder);
    return !path.isEmpty() && HandOver(QUrl::fromLocalFile(path));
}

} // namespace corvid
