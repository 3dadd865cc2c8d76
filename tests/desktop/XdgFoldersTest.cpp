#include "desktop/XdgFolders.h"

#include "support/XdgSandbox.h"

#include <gtest/gtest.h>

namespace corvid {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

TEST(XdgFoldersTest, VariablesOrTheirDefaults) {
    test::XdgSandbox sandbox;
    XdgFolders folders = XdgFolders::FromEnvironment();
    EXPECT_EQ(folders.Autostart(), sandbox.ConfigHome() / "autostart");
    EXPECT_EQ(folders.Applications(), sandbox.DataHome() / "applications");
    EXPECT_EQ(folders.MimeAppsList(), sandbox.ConfigHome() / "mimeapps.list");
    EXPECT_EQ(folders.dataDirs, std::vector<fs::path>{sandbox.SystemData()});

    // Unset or relative: the defaults below HOME.
    ::unsetenv("XDG_DATA_HOME");
    ::setenv("XDG_CONFIG_HOME", "relative/config", 1);
    ::setenv("XDG_DATA_DIRS", "/one:relative:/two", 1);
    folders = XdgFolders::FromEnvironment();
    EXPECT_EQ(folders.dataHome, sandbox.Home() / ".local" / "share");
    EXPECT_EQ(folders.Autostart(), sandbox.Home() / ".config" / "autostart");
    EXPECT_EQ(folders.dataDirs, (std::vector<fs::path>{"/one", "/two"}));
}

TEST(XdgFoldersTest, DesktopFolderAsXdgUserDirAnswers) {
    test::XdgSandbox sandbox;
    const XdgFolders folders = XdgFolders::FromEnvironment();
    const fs::path fallback = sandbox.Home() / "Desktop";
    // No such program.
    EXPECT_EQ(DesktopFolder(folders), fallback);

    struct Row {
        const char* body;
        fs::path folder;
    };
    const Row rows[] = {
        {"[ \"$1\" = DESKTOP ] && echo '/home/jo/Schreibtisch'", "/home/jo/Schreibtisch"},
        {"echo 'relative/Desktop'", fallback},
        {"echo ''", fallback},
        {"echo '/home/jo/Bureau'; exit 1", fallback},
    };
    for (const Row& row : rows) {
        sandbox.AddProgram("xdg-user-dir", row.body);
        EXPECT_EQ(DesktopFolder(folders, 10s), row.folder) << row.body;
    }
    // One that does not answer in time is killed, and the default taken.
    sandbox.AddProgram("xdg-user-dir", "echo '/home/jo/Desktop2'; exec /bin/sleep 30");
    EXPECT_EQ(DesktopFolder(folders, 200ms), fallback);
}

} // namespace
} // namespace corvid
