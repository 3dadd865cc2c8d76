/*
 * Writes the fixed terms-of-use text that registration shows into a file under an output root. The
 * text is a single raw string literal kept in an anonymous namespace, and WriteTerms is the only
 * way to reach it. WriteTerms creates the terms folder, replaces any earlier file, and reports
 * success only when every byte of the text reached the file.
 */
#include "Terms.h"

#include <QDir>
#include <QFile>

namespace corvid::artgen {

namespace {

// Raw string literal, so quotes, apostrophes and line breaks are kept exactly as typed. The file
// therefore starts with the title line and ends with a newline.
constexpr const char* kTerms = R"(Corvid Terms of Use

Please read these terms before you create an account. By ticking the box below you accept them.

1. Your account
You choose a user name and a password. Keep the password to yourself; whatever is done with your account is done in your name. One person may hold more than one account, but no account may pretend to be someone else.

2. How you use the service
Be decent to the people you talk to. Do not send messages that are unlawful, threatening, harassing or hateful, do not send unsolicited advertising or chain messages, and do not try to overload, probe or break into the service or other people's accounts. Flooding the server with messages gets you slowed down, and repeated abuse gets your account closed.

3. What we keep
The server keeps your user name, a salted hash of your password (never the password itself), the e-mail address you give, your contact list and groups, the contacts you block, and messages sent to you while you were offline until you sign in to receive them. Your e-mail address is shown to the people who add you as a contact. We do not sell any of it.

4. What you keep
Your messages belong to you and the people you send them to. We do not read them except as needed to deliver them or to stop abuse reported to us.

5. No warranty
The service is offered as it is, without warranty of any kind. It may be interrupted for maintenance or fail now and then; messages can be lost. Do not rely on it for anything where a lost or late message could cause harm.

6. Ending
You may stop using the service at any time. We may close an account that breaks these terms. These terms may change; the version shown here when you register is the one you accept.
)";

} // namespace

bool WriteTerms(const QString& root) {
    // The result of mkpath is ignored; if the folder cannot be made, the open below fails and the
    // function returns false.
    QDir().mkpath(root + "/terms");
    QFile file(root + "/terms/tos.txt");
    const QByteArray text(kTerms);
    // Truncate keeps a longer earlier file from leaving its tail behind. A short write also counts
    // as failure, not only a failed open.
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(text) == text.size();
}

} // namespace corvid::artgen
