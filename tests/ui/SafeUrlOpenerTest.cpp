#include "ui/SafeUrlOpener.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace corvid {
namespace {

TEST(SafeUrlOpenerTest, OnlyWebAndMailAddressesAreOpened) {
    struct Case {
        const char* address;
        bool allowed;
    };
    const Case cases[] = {
        {"http://example.org", true},
        {"https://example.org/a?b=c#d", true},
        {"HTTPS://EXAMPLE.ORG", true},
        {"mailto:bob@example.org", true},
        {"MAILTO:Bob.Smith@Example.org", true},
        {"mailto:bob@example.org?subject=hi", false},
        {"mailto:bob@example.org?attach=/etc/passwd", false},
        {"mailto:?to=bob@example.org", false},
        {"mailto:bob@example.org%3Fbody=x", false},
        {"mailto:bob@example.org#x", false},
        {"mailto:nobody", false},
        {"http://", false},
        {"https:///path-without-host", false},
        {"mailto:", false},
        {"file:///etc/passwd", false},
        {"javascript:alert(1)", false},
        {"ftp://example.org", false},
        {"smb://server/share", false},
        {"corvid:alice", false},
        {"/etc/passwd", false},
        {"www.example.org", false}, // a bare name: the rich-text sink adds http:// itself
        {"", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(SafeUrlOpener::IsWebAddress(QUrl(QString::fromLatin1(c.address))), c.allowed)
            << c.address;
        if (!c.allowed) { // refused before anything is handed to the desktop
            EXPECT_FALSE(SafeUrlOpener::Open(QString::fromLatin1(c.address))) << c.address;
        }
    }
}

TEST(SafeUrlOpenerTest, OwnFilesOnlyInsideTheirFolder) {
    QTemporaryDir root;
    ASSERT_TRUE(root.isValid());
    QDir dir(root.path());
    ASSERT_TRUE(dir.mkpath(QStringLiteral("data")));
    ASSERT_TRUE(dir.mkpath(QStringLiteral("data-other")));
    const QString data = dir.filePath(QStringLiteral("data"));
    auto touch = [](const QString& path) {
        QFile file(path);
        return file.open(QIODevice::WriteOnly);
    };
    ASSERT_TRUE(touch(data + QStringLiteral("/temp.htm")));
    ASSERT_TRUE(touch(dir.filePath(QStringLiteral("secret.txt"))));
    ASSERT_TRUE(touch(dir.filePath(QStringLiteral("data-other/x.htm"))));
    ASSERT_TRUE(QFile::link(dir.filePath(QStringLiteral("secret.txt")),
                            data + QStringLiteral("/link.htm")));

    EXPECT_EQ(SafeUrlOpener::OwnFilePath(data + QStringLiteral("/temp.htm"), data),
              QFileInfo(data + QStringLiteral("/temp.htm")).canonicalFilePath());
    const QString refused[] = {
        data + QStringLiteral("/../secret.txt"),          // climbs out
        data + QStringLiteral("/link.htm"),               // leads out through a link
        dir.filePath(QStringLiteral("data-other/x.htm")), // a folder that only starts alike
        data + QStringLiteral("/missing.htm"),
        data, // a folder, not a file
    };
    for (const QString& path : refused) {
        EXPECT_TRUE(SafeUrlOpener::OwnFilePath(path, data).isEmpty()) << path.toStdString();
        EXPECT_FALSE(SafeUrlOpener::OpenOwnFile(path, data)) << path.toStdString();
    }
    EXPECT_TRUE(SafeUrlOpener::OwnFilePath(data + QStringLiteral("/temp.htm"),
                                           dir.filePath(QStringLiteral("nowhere")))
                    .isEmpty());
}

} // namespace
} // namespace corvid
