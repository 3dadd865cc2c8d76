#include "desktop/Shortcuts.h"

#include "core/CTextTable.h"
#include "support/DesktopExec.h"
#include "support/XdgSandbox.h"

#include <gtest/gtest.h>

namespace corvid {
namespace {

namespace fs = std::filesystem;

class ShortcutsTest : public ::testing::Test {
  protected:
    ShortcutsTest() {
        texts_.SetProgramFolder("/opt/My Corvid/");
        texts_.SetExecutableName("corvid");
        link_ = ProgramLinkInfo(texts_, AppPaths{"/opt/My Corvid", "/data", "/settings"});
        desktop_ = sandbox_.Home() / "Arbeitsfläche";
        sandbox_.AddProgram("xdg-user-dir", "echo '" + desktop_.string() + "'");
        fs::create_directories(desktop_);
    }
    XdgFolders Folders() const { return XdgFolders::FromEnvironment(); }

    test::XdgSandbox sandbox_;
    CTextTable texts_;
    CShellLinkInfo link_;
    fs::path desktop_;
};

TEST_F(ShortcutsTest, StartupShortcutGoesToTheAutostartFolder) {
    const fs::path file = sandbox_.ConfigHome() / "autostart" / "Instant Messenger.desktop";
    ASSERT_FALSE(fs::exists(file.parent_path())); // made when needed
    EXPECT_EQ(CreateShortcut(ShortcutPlace::Startup, link_, Folders()), 115);
    const std::string text = test::XdgSandbox::Read(file);
    EXPECT_EQ(test::ExecCommand(text, ""), std::vector<std::string>{"/opt/My Corvid/corvid"});
    EXPECT_NE(text.find("\nName=Instant Messenger\n"), std::string::npos) << text;
    EXPECT_NE(text.find("\nComment=Instant Messenger\n"), std::string::npos) << text;
    EXPECT_NE(text.find("\nPath=/opt/My Corvid/\n"), std::string::npos) << text;
    EXPECT_NE(text.find("\nIcon=/opt/My Corvid/images/icons/im_form.ico\n"), std::string::npos);

    // Twice: the file is replaced and the same message comes again.
    test::XdgSandbox::Write(file, "stale");
    EXPECT_EQ(CreateShortcut(ShortcutPlace::Startup, link_, Folders()), 115);
    EXPECT_EQ(test::XdgSandbox::Read(file), text);

    EXPECT_EQ(DeleteShortcut(ShortcutPlace::Startup, "Instant Messenger", Folders()), 118);
    EXPECT_FALSE(fs::exists(file));
    // Nothing left to delete: no message.
    EXPECT_EQ(DeleteShortcut(ShortcutPlace::Startup, "Instant Messenger", Folders()), std::nullopt);
}

TEST_F(ShortcutsTest, DesktopShortcutGoesWhereXdgUserDirSays) {
    EXPECT_EQ(CreateShortcut(ShortcutPlace::Desktop, link_, Folders()), 113);
    const fs::path file = desktop_ / "Instant Messenger.desktop";
    ASSERT_TRUE(fs::exists(file));
    // File managers start a launcher on the desktop only when it is executable.
    EXPECT_NE(fs::status(file).permissions() & fs::perms::owner_exec, fs::perms::none);
    EXPECT_EQ(DeleteShortcut(ShortcutPlace::Desktop, "Instant Messenger", Folders()), 117);
    EXPECT_FALSE(fs::exists(file));

    // A desktop folder that is not there is not made up.
    fs::remove(desktop_);
    EXPECT_EQ(CreateShortcut(ShortcutPlace::Desktop, link_, Folders()), 114);
    EXPECT_EQ(DeleteShortcut(ShortcutPlace::Desktop, "Instant Messenger", Folders()), std::nullopt);
}

TEST_F(ShortcutsTest, TitleNamesOneFileInTheFolder) {
    link_.name = "../../evil/name";
    EXPECT_EQ(CreateShortcut(ShortcutPlace::Desktop, link_, Folders()), 113);
    std::vector<fs::path> files;
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(sandbox_.Root()))
        if (entry.path().extension() == ".desktop")
            files.push_back(entry.path());
    ASSERT_EQ(files.size(), 1u);
    EXPECT_EQ(files[0].parent_path(), desktop_);
    EXPECT_EQ(DeleteShortcut(ShortcutPlace::Desktop, link_.name, Folders()), 117);
}

} // namespace
} // namespace corvid
