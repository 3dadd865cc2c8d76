/*
 * Checks the contact configuration text and its file. In the text, "g" lines open groups and "b"
 * lines record Home memberships, without making any contacts. BuildContactConfig writes the
 * default group first, then the groups that have members, then the empty ones. When signed in at
 * home it also sends the same text in a SETCONFIG line, with "*|" in place of each line end.
 * Per-user files are named inside the data folder, written whole, and can be loaded back, and a
 * received home configuration is both saved and applied.
 */
#include "StoreFixture.h"

#include <algorithm>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace corvid {
namespace {

using Texts = std::vector<std::string>;

class ContactConfig : public StoreFixture {
  protected:
    // Reads the file's raw bytes, so CRLF line ends are compared exactly.
    std::string ReadFile(const std::filesystem::path& path) {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    // Reports a Home contact whose info is the name followed by "@x".
    void AddHome(const std::string& name, StatusCode status) {
        store.AddOrUpdateContact(ServiceKind::Home, status, false, name, name + "@x");
    }
};

// Each "g" line makes a group right after the default group, so Work, read later, stands above
// Friends. Each "b" line maps a Home key to the group opened last.
TEST_F(ContactConfig, FileTextMakesGroupsAndMembershipButNoContacts) {
    store.ParseContactConfig("g Friends\r\nb alice\r\nb bob\r\ng Work\r\n");
    EXPECT_EQ(store.Tree().RootTexts(), (Texts{"Online", "Work", "Friends", "Offline"}));
    EXPECT_EQ(Under("Work"), (Texts{"None"}));
    EXPECT_EQ(Under("Friends"), (Texts{"None"}));
    EXPECT_EQ(store.groupOf().at(Key(ServiceKind::Home, "alice")), "Friends");
    EXPECT_EQ(store.groupOf().at(Key(ServiceKind::Home, "bob")), "Friends");
    EXPECT_EQ(store.groupOf().size(), 2u);
    EXPECT_TRUE(store.IsKnownGroup("friends"));
    EXPECT_TRUE(store.IsKnownGroup("WORK"));
    for (const auto& [key, record] : store.items())
        EXPECT_EQ(record->service, ServiceKind::Group) << key;
    EXPECT_TRUE(host.calls.empty());

    // The contact shows in its group once the home server reports it.
    AddHome("Alice", StatusCode::Online);
    EXPECT_EQ(Under("Friends"), (Texts{"Alice"}));
}

TEST_F(ContactConfig, LineRules) {
    const struct {
        const char* text;
        Texts knownGroups;
        std::vector<std::pair<std::string, std::string>> members; // name, group
    } cases[] = {
        // The default group in any case is no extra group; its members are recorded.
        {"g online\r\nb amy\r\n", {}, {{"amy", "online"}}},
        {"g ONLINE\r\n", {}, {}},
        // A buddy before any group has no group to go to.
        {"b amy\r\ng Work\r\nb ben\r\n", {"work"}, {{"ben", "Work"}}},
        // Other lines and empty lines are ignored; names keep their inner blanks.
        {"x y\r\n\r\ngroup z\r\ng My  Pals\r\nb Ann Lee\r\nbb q\r\n",
         {"my  pals"},
         {{"ann lee", "My  Pals"}}},
        // Members parked in the offline group, and a nameless group, mean no group.
        {"g Offline\r\nb amy\r\ng \r\nb ben\r\n", {}, {}},
        // Without a final line end the last line still counts.
        {"g Work\r\nb ben", {"work"}, {{"ben", "Work"}}},
    };
    // ResetTree must also clear known groups and memberships, or the counts from earlier cases
    // would add up.
    for (const auto& c : cases) {
        store.ResetTree();
        store.ParseContactConfig(c.text);
        Texts known;
        // Known groups are stored under lowercased names, and membership values keep the group as
        // written.
        for (const auto& [name, marked] : store.knownGroups())
            known.push_back(name);
        std::sort(known.begin(), known.end());
        EXPECT_EQ(known, c.knownGroups) << c.text;
        EXPECT_EQ(store.groupOf().size(), c.members.size()) << c.text;
        for (const auto& [name, group] : c.members) {
            auto it = store.groupOf().find(Key(ServiceKind::Home, name));
            ASSERT_NE(it, store.groupOf().end()) << c.text << " " << name;
            EXPECT_EQ(it->second, group) << c.text;
        }
    }
}

// carl and Dana have no membership and sit under Online; bob is written under Friends even though
// he is offline. Empty stands above Work because it was read later. Aim and MSN contacts and the
// rowless stranger are not written.
TEST_F(ContactConfig, BuiltTextListsDefaultGroupFirstThenMemberGroupsThenEmptyGroups) {
    store.ParseContactConfig("g Friends\r\nb alice\r\nb bob\r\ng Work\r\ng Empty\r\n");
    AddHome("bob", StatusCode::Offline);
    AddHome("alice", StatusCode::Online);
    AddHome("carl", StatusCode::Online);
    AddHome("Dana", StatusCode::Away);
    store.AddOrUpdateContact(ServiceKind::Aim, StatusCode::Online, false, "aimy", "AOL");
    store.AddOrUpdateContact(ServiceKind::Msn, StatusCode::Online, false, "M", "m@hotmail.com");
    // A stranger without a row is no buddy.
    store.AddUnlisted(ServiceKind::Home, StatusCode::Online, false, "stranger", "");

    const std::string expected = "g Online\r\nb carl\r\nb Dana\r\n"
                                 "g Friends\r\nb alice\r\nb bob\r\n"
                                 "g Empty\r\ng Work\r\n";
    EXPECT_EQ(store.BuildContactConfig(), expected);
    EXPECT_TRUE(home.lines.empty()); // not signed in at home: nothing sent

    SignInAll();
    EXPECT_EQ(store.BuildContactConfig(), expected);
    // The same text is sent once, after sign-in, with each CRLF turned into "*|".
    EXPECT_EQ(home.lines, (Texts{"SETCONFIG:g Online*|b carl*|b Dana*|g Friends*|b alice*|"
                                 "b bob*|g Empty*|g Work*|"}));
}

// The saved text keeps "*|" inside a group name, but the sent line strips it. The CR and LF inside
// a name are removed in both, so "b evil" cannot become a line of its own.
TEST_F(ContactConfig, SentConfigurationCannotCarryForeignSeparatorsOrLines) {
    SignInAll();
    store.PlaceItem(ServiceKind::Group, StatusCode::Group, false, "A*|B", "");
    store.PlaceItem(ServiceKind::Group, StatusCode::Group, false, "C\r\nb evil", "");
    const std::string text = store.BuildContactConfig();
    EXPECT_EQ(text, "g Online\r\ng A*|B\r\ng Cb evil\r\n");
    EXPECT_EQ(home.lines.back(), "SETCONFIG:g Online*|g AB*|g Cb evil*|");
}

// A second store that parses the built text and gets the same contacts must build the same text
// and order its roots the same way.
TEST_F(ContactConfig, BuiltTextReadsBackToTheSameLayout) {
    store.ParseContactConfig("g Friends\r\nb alice\r\ng Work\r\nb zed\r\ng Spare\r\n");
    AddHome("alice", StatusCode::Online);
    AddHome("zed", StatusCode::Offline);
    const std::string first = store.BuildContactConfig();

    FakeStoreHost otherHost;
    ServiceLinks none;
    CContactStore other(otherHost, none, Folder() / "other");
    other.ResetTree();
    other.ParseContactConfig(first);
    other.AddOrUpdateContact(ServiceKind::Home, StatusCode::Online, false, "alice", "");
    other.AddOrUpdateContact(ServiceKind::Home, StatusCode::Offline, false, "zed", "");
    EXPECT_EQ(other.BuildContactConfig(), first);
    EXPECT_EQ(other.Tree().RootTexts(), store.Tree().RootTexts());
}

// Without a user there is no path and a save fails. The user name is trimmed and lowercased into
// data/alice.cvd, and each save replaces the whole file.
TEST_F(ContactConfig, FileIsNamedAfterTheUserAndWrittenWhole) {
    EXPECT_TRUE(store.ContactFilePath().empty());
    EXPECT_FALSE(store.SaveContactFile("g X\r\n")); // no user yet

    store.SetContactFileUser("  Alice ");
    EXPECT_EQ(store.ContactFilePath(), Folder() / "data" / "alice.cvd");
    ASSERT_TRUE(store.SaveContactFile("g Friends\r\nb bob\r\n"));
    EXPECT_EQ(ReadFile(Folder() / "data" / "alice.cvd"), "g Friends\r\nb bob\r\n");
    ASSERT_TRUE(store.SaveContactFile("g Work\r\n"));
    EXPECT_EQ(ReadFile(store.ContactFilePath()), "g Work\r\n");

    store.LoadContactFile();
    EXPECT_EQ(store.Tree().RootTexts(), (Texts{"Online", "Work", "Offline"}));

    // A missing file reads as empty and changes nothing.
    store.SetContactFileUser("nobody");
    // Loading a file that does not exist leaves the groups already loaded in place.
    store.LoadContactFile();
    EXPECT_EQ(store.Tree().RootTexts(), (Texts{"Online", "Work", "Offline"}));
}

// Each name, even one with "..", slashes, backslashes or a tab, must map to a .cvd file directly
// inside the data folder.
TEST_F(ContactConfig, UnsafeUserNamesStayInsideTheDataFolder) {
    const std::filesystem::path data = Folder() / "data";
    for (const char* user : {"../../escape", "a/b", "..", "x\\y", "tab\tname"}) {
        store.SetContactFileUser(user);
        const std::filesystem::path path = store.ContactFilePath();
        EXPECT_EQ(path.parent_path(), data) << user;
        EXPECT_EQ(path.extension(), ".cvd") << user;
        ASSERT_TRUE(store.SaveContactFile("g X\r\n")) << user;
        EXPECT_TRUE(std::filesystem::exists(path)) << user;
    }
    EXPECT_FALSE(std::filesystem::exists(Folder() / "escape.cvd"));
    EXPECT_FALSE(std::filesystem::exists(data / "a" / "b.cvd"));
}

TEST_F(ContactConfig, FailedWriteKeepsTheOldFile) {
    store.SetContactFileUser("alice");
    ASSERT_TRUE(store.SaveContactFile("g Old\r\n"));
    // A directory where the temporary file would go makes the write fail.
    std::filesystem::path blocker = store.ContactFilePath();
    blocker += ".new";
    std::filesystem::create_directory(blocker);
    // The save must fail and leave the earlier content whole.
    EXPECT_FALSE(store.SaveContactFile("g New\r\n"));
    EXPECT_EQ(ReadFile(store.ContactFilePath()), "g Old\r\n");
}

// The "*|" form is turned into CRLF lines before being saved and parsed, and "BOB" finds bob's
// membership because keys ignore case.
TEST_F(ContactConfig, HomeConfigurationIsSavedAndApplied) {
    store.SetContactFileUser("alice");
    store.ReceiveHomeConfig("g Friends*|b bob*|g Work*|");
    EXPECT_EQ(ReadFile(store.ContactFilePath()), "g Friends\r\nb bob\r\ng Work\r\n");
    EXPECT_EQ(store.Tree().RootTexts(), (Texts{"Online", "Work", "Friends", "Offline"}));
    EXPECT_EQ(store.GroupOfContact(Key(ServiceKind::Home, "BOB")), "Friends");
    // Text already converted by the client reads the same.
    store.ReceiveHomeConfig("g Friends\r\nb carl\r\n");
    EXPECT_EQ(store.GroupOfContact(Key(ServiceKind::Home, "carl")), "Friends");
}

} // namespace
} // namespace corvid
