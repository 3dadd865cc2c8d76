// The TOC configuration applied to a real contact store and built back from it.
#include "aim/TocConfig.h"

#include "core/ItemKey.h"
#include "support/FakeStoreHost.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace corvid {
namespace {

class TocConfigTest : public ::testing::Test {
  protected:
    TocConfigTest() : store(host, links, std::filesystem::temp_directory_path() / "corvid-none") {
        store.ResetTree();
    }

    const ContactRecord* Aim(const std::string& name) const {
        return store.Find(MakeItemKey(ServiceKind::Aim, name));
    }
    std::vector<std::string> Under(const std::string& group) const {
        return store.Tree().ChildTexts(store.GroupNode(group));
    }

    FakeStoreHost host;
    ServiceLinks links;
    CContactStore store;
    TocConfigState state;
};

TEST_F(TocConfigTest, GroupsBuddiesAndDeniedNames) {
    ApplyTocConfig(store, "m 1\ng Buddies\nb Alice\nd Mallory\nb Mallory\n", state);

    EXPECT_EQ(state.permitDenyMode, 1);
    EXPECT_EQ(state.buddyNames, (std::vector<std::string>{"Alice", "Mallory"}));
    ASSERT_NE(Aim("alice"), nullptr);
    ASSERT_NE(Aim("mallory"), nullptr);
    EXPECT_FALSE(Aim("alice")->blocked);
    EXPECT_TRUE(Aim("mallory")->blocked);
    EXPECT_EQ(Aim("mallory")->listMark, 'd');
    EXPECT_TRUE(Aim("alice")->listed);
    EXPECT_EQ(Aim("alice")->info.str(), "AOL");
    EXPECT_EQ(Aim("alice")->status, StatusCode::Offline) << "offline until presence comes";
    EXPECT_EQ(store.GroupOfContact(MakeItemKey(ServiceKind::Aim, "Alice")), "Buddies");
    EXPECT_TRUE(store.IsKnownGroup("Buddies"));
    EXPECT_EQ(Under("Offline"), (std::vector<std::string>{"Alice", "Mallory"}));
    EXPECT_NE(store.GroupNode("Buddies"), 0u);
}

TEST_F(TocConfigTest, LinesAreReadWordByWord) {
    ApplyTocConfig(store,
                   "g ONLINE\nb   Bob   Smith \ng\nb Carl\np Carol\nd John Smith\nb John Doe\n"
                   "g Offline\nb Olga\nm\nm x7\nd\np\nb\nx what\nB Upper\n\n",
                   state);

    EXPECT_FALSE(store.IsKnownGroup("online")) << "the default group in another case";
    EXPECT_EQ(store.GroupOfContact(MakeItemKey(ServiceKind::Aim, "Bob Smith")), "ONLINE");
    ASSERT_NE(Aim("bob smith"), nullptr) << "runs of blanks collapse";
    EXPECT_EQ(Aim("bob smith")->displayName.str(), "Bob Smith");
    EXPECT_EQ(store.GroupOfContact(MakeItemKey(ServiceKind::Aim, "Carl")), "Online")
        << "a nameless group means no membership";
    EXPECT_EQ(store.GroupOfContact(MakeItemKey(ServiceKind::Aim, "Olga")), "Online")
        << "the offline group is no membership either";
    EXPECT_FALSE(store.IsKnownGroup("Offline"));

    ASSERT_NE(Aim("carol"), nullptr);
    EXPECT_FALSE(Aim("carol")->listed);
    EXPECT_FALSE(Aim("carol")->blocked);
    EXPECT_EQ(Aim("carol")->listMark, 'p');
    ASSERT_NE(Aim("john smith"), nullptr);
    EXPECT_TRUE(Aim("john smith")->blocked);
    EXPECT_FALSE(Aim("john smith")->listed);
    EXPECT_FALSE(Aim("john doe")->blocked) << "a denied name blocks only that name";

    EXPECT_EQ(state.permitDenyMode, 0) << "the last m line, x7 reads as 0";
    EXPECT_EQ(Aim("upper"), nullptr) << "letters are case-sensitive";
    EXPECT_EQ(state.buddyNames,
              (std::vector<std::string>{"Bob Smith", "Carl", "John Doe", "Olga"}));
}

TEST_F(TocConfigTest, ApplyingAgainKeepsPresenceAndNamesOnce) {
    ApplyTocConfig(store, "g Buddies\nb Alice\n", state);
    store.UpdateContact(MakeItemKey(ServiceKind::Aim, "alice"), StatusCode::Away, false);
    ApplyTocConfig(store, "g Pals\nb ALICE\nb Bob\n", state);

    EXPECT_EQ(Aim("alice")->status, StatusCode::Away);
    EXPECT_EQ(Under("Pals").size(), 1u) << "moved to its new group";
    EXPECT_EQ(Under("Buddies"), std::vector<std::string>{"None"}) << "the placeholder only";
    EXPECT_EQ(state.buddyNames, (std::vector<std::string>{"Alice", "Bob"}));
}

TEST_F(TocConfigTest, BuildWritesListsModeAndGroupsInOrder) {
    EXPECT_EQ(BuildTocConfig(store, -1), "g Online\n") << "the default group always";

    ApplyTocConfig(store, "m 3\ng Work\nb Zed\nb Amy\ng Online\nb Bob\nd Mallory\np Pat\n", state);
    store.PlaceItem(ServiceKind::Group, StatusCode::Group, false, "Empty Group", "");
    store.PlaceItem(ServiceKind::Home, StatusCode::Online, false, "homer", "");
    store.UpdateContact(MakeItemKey(ServiceKind::Aim, "amy"), StatusCode::Online, false);

    EXPECT_EQ(BuildTocConfig(store, state.permitDenyMode), "p Pat\n"
                                                           "d Mallory\n"
                                                           "m 3\n"
                                                           "g Online\nb Bob\n"
                                                           "g Work\nb Amy\nb Zed\n"
                                                           "g Empty Group\n");
    EXPECT_EQ(BuildTocConfig(store, -1).find("m "), std::string::npos);
}

TEST_F(TocConfigTest, BuiltConfigurationReadsBackToTheSameList) {
    const std::string text = "m 2\ng Buddies\nb Alice\nb Mallory\ng Work: late\nb Bob\n"
                             "d Mallory\np Pat\n";
    ApplyTocConfig(store, text, state);
    const std::string built = BuildTocConfig(store, state.permitDenyMode);

    FakeStoreHost otherHost;
    CContactStore other(otherHost, links, std::filesystem::temp_directory_path() / "corvid-none");
    other.ResetTree();
    TocConfigState otherState;
    ApplyTocConfig(other, built, otherState);
    EXPECT_EQ(BuildTocConfig(other, otherState.permitDenyMode), built);
    EXPECT_EQ(other.GroupOfContact(MakeItemKey(ServiceKind::Aim, "bob")), "Work: late");
    EXPECT_TRUE(other.Find(MakeItemKey(ServiceKind::Aim, "mallory"))->blocked);
    EXPECT_EQ(otherState.permitDenyMode, 2);
}

TEST_F(TocConfigTest, NamesCannotForgeLines) {
    store.PlaceItem(ServiceKind::Aim, StatusCode::Offline, false, "eve\nd alice", "AOL");
    EXPECT_EQ(BuildTocConfig(store, -1), "g Online\nb eved alice\n");
}

TEST_F(TocConfigTest, ControlCharactersCannotDisguiseTheOfflineGroup) {
    // Stored as written back: the group is the offline one from the start, and never
    // written out as a group of its own.
    ApplyTocConfig(store,
                   "g \x05\x0c"
                   "Offline\nb Ann\ng Pals\x07\nb Bob\n",
                   state);
    EXPECT_EQ(BuildTocConfig(store, -1), "g Online\nb Ann\ng Pals\nb Bob\n");
}

} // namespace
} // namespace corvid
