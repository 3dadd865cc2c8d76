// Opens addresses and files with the desktop's handlers, but only harmless ones: web and
// mail addresses, and files the program itself wrote. Anything else is refused.
#pragma once

#include <QString>
#include <QUrl>

#include <functional>

namespace corvid {

class SafeUrlOpener {
  public:
    // http or https with a host, or mailto with an address and nothing after it (no "?"
    // part: no subject, body, further receivers or attachments).
    static bool IsWebAddress(const QUrl& url);
    // http or https with a host: the only addresses a web server may make us open (the banner).
    static bool IsHttpAddress(const QUrl& url);
    static bool OpenHttp(const QString& address);
    // False (and nothing opened) for any other address.
    static bool Open(const QUrl& url);
    static bool Open(const QString& address);
    // The file's real path when it is a file inside ownFolder (links and ".." resolved),
    // else empty.
    static QString OwnFilePath(const QString& file, const QString& ownFolder);
    // A file that the program wrote into ownFolder, opened as a local file.
    static bool OpenOwnFile(const QString& file, const QString& ownFolder);

    // Receives what passed the checks instead of the desktop (tests); empty: the desktop.
    using Handler = std::function<bool(const QUrl&)>;
    static void SetHandler(Handler handler);

  private:
    static bool HandOver(const QUrl& url);
};

} // namespace corvid
