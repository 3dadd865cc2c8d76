/*
 * Checks the settings store against a real file in a temporary folder for this process, which the
 * fixture's destructor removes. The tests cover defaults when nothing is stored and settings that
 * come back after a save. They also cover server fields written only when not empty, credentials
 * that are enciphered with the constructor's second argument and saved with mode 0600, and
 * credentials erased when not remembered. A last test checks that a file that cannot be read is
 * never overwritten.
 */
#include "contacts/CSettingsStore.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sys/stat.h>
#include <unistd.h>

namespace corvid {
namespace {

class CSettingsStoreTest : public ::testing::Test {
  protected:
    // The process id in the folder name keeps test processes that run at the same time from
    // sharing a file.
    std::filesystem::path dir_ =
        std::filesystem::temp_directory_path() / ("corvid-settings-" + std::to_string(::getpid()));
    std::filesystem::path file_ = dir_ / "corvid.conf";
    CTextTable texts_;
    ~CSettingsStoreTest() override { std::filesystem::remove_all(dir_); }
    // Reads the file's raw bytes, so the tests can look for exact "key=value" lines.
    std::string FileText() {
        std::ifstream in(file_, std::ios::binary);
        return std::string((std::istreambuf_iterator<char>(in)), {});
    }
};

// With no file, the three flags are true, the away text has its built-in default, the chat font
// comes from the text table, and every credential is empty.
TEST_F(CSettingsStoreTest, DefaultsWhenNothingIsStored) {
    CSettingsStore store(file_, "1234");
    Settings settings = store.LoadSettings(texts_);
    EXPECT_TRUE(settings.autoStartup);
    EXPECT_TRUE(settings.beepOnline);
    EXPECT_TRUE(settings.beepMessage);
    EXPECT_EQ(settings.aimAway, "I am away from my computer");
    EXPECT_EQ(settings.chatFont, texts_.ChatFont());
    EXPECT_EQ(store.LoadCredentials(), SavedCredentials{});
}

TEST_F(CSettingsStoreTest, SettingsSurviveASaveAndLoad) {
    CSettingsStore store(file_, "1234");
    Settings settings;
    settings.chatFont.faceName = "DejaVu Sans";
    settings.chatFont.color = MakeColor(1, 2, 3);
    settings.chatFont.effects = CharFormat::kItalic;
    settings.chatFont.height = 240;
    settings.autoStartup = false;
    settings.beepMessage = false;
    // Holds a backslash and a line break, and must come back unchanged.
    settings.aimAway = "back soon\\ really\nlater";
    ASSERT_TRUE(store.SaveSettings(settings));
    // Reading through a new store object shows that the values come from the file.
    Settings loaded = CSettingsStore(file_, "1234").LoadSettings(texts_);
    EXPECT_EQ(loaded.chatFont.faceName.str(), "DejaVu Sans");
    EXPECT_EQ(loaded.chatFont.color, MakeColor(1, 2, 3));
    EXPECT_EQ(loaded.chatFont.height, 240);
    EXPECT_FALSE(loaded.autoStartup);
    // A field the test never set reads back at its default, true.
    EXPECT_TRUE(loaded.beepOnline);
    EXPECT_FALSE(loaded.beepMessage);
    EXPECT_EQ(loaded.aimAway, "back soon\\ really\nlater");
}

// Absent server fields load as empty strings. Each set field is written as its own "key=value"
// line, and saving an empty value drops that line while the other lines stay.
TEST_F(CSettingsStoreTest, ServerValuesSurviveASaveAndAnEmptyOneLeavesTheFile) {
    CSettingsStore store(file_, "1234");
    Settings settings = store.LoadSettings(texts_);
    EXPECT_EQ(settings.homeServer, "") << "absent: the built-in server";
    settings.homeServer = "10.0.0.1:2002";
    settings.aimServer = "[::1]:5190";
    settings.msnServer = "127.0.0.1:1863";
    settings.aimRoast = "Tic/Toc";
    settings.aimAuthHost = "auth.test";
    settings.aimAuthPort = "5160";
    settings.msnQryId = "ID@1";
    settings.msnQryKey = "KEY@2";
    settings.msnNexus = "127.0.0.1:1864";
    settings.msnCaFile = "/tmp/ca.pem";
    ASSERT_TRUE(store.SaveSettings(settings));
    const std::string file = FileText();
    for (const char* line :
         {"homeserver=10.0.0.1:2002\n", "aimserver=[::1]:5190\n", "msnserver=127.0.0.1:1863\n",
          "aimroast=Tic/Toc\n", "aimauthhost=auth.test\n", "aimauthport=5160\n",
          "msnqryid=ID@1\n", "msnqrykey=KEY@2\n", "msnnexus=127.0.0.1:1864\n",
          "msncafile=/tmp/ca.pem\n"})
        EXPECT_NE(file.find(line), std::string::npos) << line;
    Settings loaded = CSettingsStore(file_, "1234").LoadSettings(texts_);
    EXPECT_EQ(loaded.homeServer, "10.0.0.1:2002");
    EXPECT_EQ(loaded.aimServer, "[::1]:5190");
    EXPECT_EQ(loaded.msnServer, "127.0.0.1:1863");
    EXPECT_EQ(loaded.aimRoast, "Tic/Toc");
    EXPECT_EQ(loaded.aimAuthHost, "auth.test");
    EXPECT_EQ(loaded.aimAuthPort, "5160");
    EXPECT_EQ(loaded.msnQryId, "ID@1");
    EXPECT_EQ(loaded.msnQryKey, "KEY@2");
    EXPECT_EQ(loaded.msnNexus, "127.0.0.1:1864");
    EXPECT_EQ(loaded.msnCaFile, "/tmp/ca.pem");

    // Back to the defaults: the values go, the other settings stay.
    loaded.homeServer.clear();
    loaded.aimRoast.clear();
    loaded.msnCaFile.clear();
    ASSERT_TRUE(store.SaveSettings(loaded));
    EXPECT_EQ(FileText().find("homeserver="), std::string::npos);
    EXPECT_EQ(FileText().find("aimroast="), std::string::npos);
    EXPECT_EQ(FileText().find("msncafile="), std::string::npos);
    Settings again = store.LoadSettings(texts_);
    EXPECT_EQ(again.homeServer, "");
    EXPECT_EQ(again.aimServer, "[::1]:5190");
    EXPECT_EQ(again.msnQryKey, "KEY@2");
}

// All 95 printable characters from ' ' to '~' go into one password and must come back unchanged.
TEST_F(CSettingsStoreTest, CredentialsAreEncipheredAndSurviveEveryPrintableCharacter) {
    std::string printable;
    for (char c = ' '; c <= '~'; ++c)
        printable += c;
    SavedCredentials credentials{"alice", printable, "aimname", "", "me@example.org", "m=s\\n"};
    CSettingsStore store(file_, "987654321");
    ASSERT_TRUE(store.SaveCredentials(credentials, true));
    EXPECT_EQ(CSettingsStore(file_, "987654321").LoadCredentials(), credentials);
    // The user name must not appear as plain text in the file, though an empty value is written as
    // an empty "pwa=" line.
    EXPECT_EQ(FileText().find("alice"), std::string::npos) << "no credential in plain text";
    EXPECT_NE(FileText().find("pwa=\n"), std::string::npos) << "an empty value stays empty";
    struct stat info {};
    ASSERT_EQ(::stat(file_.c_str(), &info), 0);
    // Only the owner's read and write bits may be set.
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    // Another machine's key reads other text.
    EXPECT_NE(CSettingsStore(file_, "1").LoadCredentials().homePassword, printable);
}

// Saving with remember false erases all six credential fields, and the earlier beepOnline choice
// survives it.
TEST_F(CSettingsStoreTest, NotRememberingErasesAllSixAndKeepsSettings) {
    CSettingsStore store(file_, "42");
    Settings settings;
    settings.beepOnline = false;
    store.SaveSettings(settings);
    store.SaveCredentials({"alice", "pw", "a", "b", "c", "d"}, true);
    store.SaveCredentials({"alice", "pw", "a", "b", "c", "d"}, false);
    EXPECT_EQ(store.LoadCredentials(), SavedCredentials{});
    EXPECT_FALSE(store.LoadSettings(texts_).beepOnline);
}

} // namespace
} // namespace corvid

namespace corvid {
namespace {

// A settings file that exists but cannot be read is never replaced by one that holds only
// the values of a later save: it stays, and the save says it failed.
TEST(CSettingsStoreUnreadable, ASaveNeverReplacesAFileItCouldNotRead) {
    // The folder name uses the process id, like the fixture's folder.
    const std::filesystem::path dir = std::filesystem::temp_directory_path() /
                                      ("corvid-unreadable-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    const std::filesystem::path file = dir / "corvid.conf";
    // A link to itself cannot be opened, not even by root, for whom modes do not count.
    std::filesystem::create_symlink(file.filename(), file);
    CSettingsStore store(file, "1234");
    // Loading from the unreadable path gives the defaults rather than failing.
    Settings settings = store.LoadSettings(CTextTable());
    EXPECT_TRUE(settings.autoStartup) << "defaults while it cannot be read";
    settings.beepOnline = false;
    // Both kinds of save must report failure and leave the self-link in place.
    EXPECT_FALSE(store.SaveSettings(settings));
    EXPECT_FALSE(store.SaveCredentials({"alice", "pw", "", "", "", ""}, true));
    EXPECT_TRUE(std::filesystem::is_symlink(file)) << "the file is left as it was";
    std::filesystem::remove_all(dir);
}

} // namespace
} // namespace corvid
