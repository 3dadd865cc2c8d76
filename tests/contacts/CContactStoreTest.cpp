/*
 * Exercises the contact store through the fixture's fake host, checking the tree of group and
 * contact rows, the record keys, and the calls the host records. Each test starts from a tree that
 * holds only the default group and the offline group, each with a "None" placeholder row. It then
 * places groups and contacts and checks the result with Under, GroupShowing, ImageOf and Find. A
 * contact's membership, as GroupOfContact reports it, is kept apart from the row it shows under,
 * so status changes move rows without changing the chosen group. The last tests rebuild the tree
 * from observer notices alone and cut long names.
 */
#include "StoreFixture.h"

#include "core/Text.h"

#include <algorithm>
#include <map>
#include <string>
#include <vector>

namespace corvid {
namespace {

using Texts = std::vector<std::string>;

// Only gives the tests a name; store, host and the helpers Under, Key, GroupShowing and ImageOf
// come from StoreFixture.
class ContactStore : public StoreFixture {};

// One call of the fake host as it records it: "listed 1¦amy".
std::string C(const char* what, const char* service, const char* name) {
    // Service and name are joined with the same two-byte separator the record keys use, so each
    // recorded call reads as a verb followed by the contact's key.
    return std::string(what) + " " + service + "\xC2\xA6" + name;
}

// A fresh default group record keeps the lowercased name in displayName and the shown text in
// loginName, and its row starts expanded.
TEST_F(ContactStore, ResetTreeGivesDefaultThenOfflineEachWithAPlaceholder) {
    EXPECT_EQ(store.Tree().RootTexts(), (Texts{"Online", "Offline"}));
    EXPECT_EQ(Under("Online"), (Texts{"None"}));
    EXPECT_EQ(Under("Offline"), (Texts{"None"}));
    const TreeNodeId placeholder = store.Tree().Children(store.GroupNode("Online"))[0];
    EXPECT_EQ(store.Tree().Image(placeholder), TreeModel::kPlaceholderImage);
    const ContactRecord* group = store.Find(GroupKey("online"));
    ASSERT_NE(group, nullptr);
    EXPECT_EQ(group->displayName, "online");
    EXPECT_EQ(group->loginName, "Online");
    EXPECT_TRUE(store.Tree().Node(group->treeItem)->expanded);
}

// Each new group is inserted right after the default group, so the latest one stands first:
// Friends and then Work give Online, Work, Friends, Offline.
TEST_F(ContactStore, NewGroupsStandRightBelowTheDefaultGroup) {
    EXPECT_NE(store.PlaceItem(ServiceKind::Group, StatusCode::Group, false, "Friends", ""), 0u);
    EXPECT_NE(store.PlaceItem(ServiceKind::Group, StatusCode::Group, false, "Work", ""), 0u);
    EXPECT_EQ(store.Tree().RootTexts(), (Texts{"Online", "Work", "Friends", "Offline"}));
    // A group of that name in any case exists already.
    EXPECT_EQ(store.PlaceItem(ServiceKind::Group, StatusCode::Group, false, " FRIENDS ", ""), 0u);
    // A name of blanks only trims to nothing and is refused with 0 like a duplicate, so the root
    // count stays at four.
    EXPECT_EQ(store.PlaceItem(ServiceKind::Group, StatusCode::Group, false, "  ", ""), 0u);
    EXPECT_EQ(store.Tree().Roots().size(), 4u);
}

// "Bob " and "bob" on Home collapse to the one key "1¦bob", while Aim's "bob" gets its own key.
// For MSN the key comes from the info text, trimmed and lowercased, and not from the name.
TEST_F(ContactStore, KeysIgnoreCaseAndBlanksButNotTheService) {
    store.AddOrUpdateContact(ServiceKind::Home, StatusCode::Online, false, "Bob ", "bob@x");
    store.AddOrUpdateContact(ServiceKind::Home, StatusCode::Online, false, "bob", "bob@x");
    store.AddOrUpdateContact(ServiceKind::Aim, StatusCode::Online, false, "bob", "AOL");
    store.AddOrUpdateContact(ServiceKind::Msn, StatusCode::Online, false, "Bobby B",
                             " Bob@Example.COM");
    // In these cases the rows stand in alphabetical order without regard to case: "bob" < "bob " <
    // "bobby b".
    EXPECT_EQ(Under("Online"), (Texts{"bob", "Bob ", "Bobby B"}));
    const struct {
        std::string key;
        ServiceKind service;
    } expected[] = {
        {"1\xC2\xA6"
         "bob",
         ServiceKind::Home},
        {"3\xC2\xA6"
         "bob",
         ServiceKind::Aim},
        {"2\xC2\xA6"
         "bob@example.com",
         ServiceKind::Msn},
    };
    // The key, the record and its row must agree in all three directions: Find, record->key and
    // KeyOfNode of the record's row.
    for (const auto& e : expected) {
        const ContactRecord* record = store.Find(e.key);
        ASSERT_NE(record, nullptr) << e.key;
        EXPECT_EQ(record->service, e.service);
        EXPECT_EQ(record->key, e.key);
        EXPECT_EQ(store.KeyOfNode(record->treeItem), e.key);
    }
    // The first report named the row; the second updated it in place.
    EXPECT_EQ(store.Find(Key(ServiceKind::Home, "bob"))->loginName, "Bob ");
}

// The first contact placed in Friends removes the group's placeholder record. Removing the last
// one brings a new placeholder back under a key built from "None" and the lowercased group name.
TEST_F(ContactStore, PlaceholderLeavesWithTheFirstContactAndComesBackAfterTheLast) {
    store.PlaceItem(ServiceKind::Group, StatusCode::Group, false, "Friends", "");
    store.SetGroupOf(Key(ServiceKind::Home, "amy"), "Friends");
    store.PlaceItem(ServiceKind::Home, StatusCode::Online, false, "amy", "");
    EXPECT_EQ(Under("Friends"), (Texts{"amy"}));
    EXPECT_EQ(store.Find(MakePlaceholderKey("None", "friends")), nullptr);

    store.RemoveItem(Key(ServiceKind::Home, "amy"));
    EXPECT_EQ(Under("Friends"), (Texts{"None"}));
    EXPECT_NE(store.Find(MakePlaceholderKey("None", "friends")), nullptr);
    EXPECT_EQ(store.Find(Key(ServiceKind::Home, "amy")), nullptr);
    // A placement records "listed"; a removal records "unlisted" and then "close".
    EXPECT_EQ(host.calls, (Texts{C("listed", "1", "amy"), C("unlisted", "1", "amy"),
                                 C("close", "1", "amy")}));
    // An unknown key must be ignored without failing; nothing else is checked after it.
    store.RemoveItem("no such key");
}

// Offline moves the row to the Offline group and gives Friends its placeholder back, while the
// membership stays "Friends". Away counts as online and moves the row back. The host gets
// "offline" or "online" only when the row crosses between them, and gets "tell" on every
// UpdateContact.
TEST_F(ContactStore, GoingOfflineAndOnlineMovesTheRowAndKeepsTheMembership) {
    store.PlaceItem(ServiceKind::Group, StatusCode::Group, false, "Friends", "");
    const std::string bob = Key(ServiceKind::Home, "bob");
    store.SetGroupOf(bob, "Friends");
    store.AddOrUpdateContact(ServiceKind::Home, StatusCode::Online, false, "bob", "");
    EXPECT_EQ(GroupShowing(bob), "Friends");
    EXPECT_EQ(ImageOf(bob), 11);

    store.UpdateContact(bob, StatusCode::Offline, false);
    EXPECT_EQ(GroupShowing(bob), "Offline");
    EXPECT_EQ(Under("Friends"), (Texts{"None"}));
    EXPECT_EQ(store.GroupOfContact(bob), "Friends");
    EXPECT_EQ(ImageOf(bob), 10);

    store.UpdateContact(bob, StatusCode::Away, false);
    EXPECT_EQ(GroupShowing(bob), "Friends");
    EXPECT_EQ(Under("Offline"), (Texts{"None"}));
    EXPECT_EQ(ImageOf(bob), 8);

    // Keep leaves the status; the block flag still applies.
    store.UpdateContact(bob, StatusCode::Keep, true);
    EXPECT_EQ(store.Find(bob)->status, StatusCode::Away);
    // The block flag alone changes the image, here from 8 to 9, without moving the row. "blocked"
    // is recorded after that update's "tell", whereas "offline" and "online" come before it.
    EXPECT_EQ(ImageOf(bob), 9);
    // Every change is told to the contact's conversations too ("tell").
    EXPECT_EQ(host.calls,
              (Texts{C("listed", "1", "bob"), C("offline", "1", "bob"), C("tell", "1", "bob"),
                     C("online", "1", "bob"), C("tell", "1", "bob"), C("tell", "1", "bob"),
                     C("blocked", "1", "bob")}));
}

// A membership naming a group that has no row falls back to the default group for display.
// GroupOfContact still returns the stored name, and returns "Online" for a key with no membership.
TEST_F(ContactStore, ContactsOfAMissingGroupShowInTheDefaultGroup) {
    const std::string amy = Key(ServiceKind::Home, "amy");
    store.SetGroupOf(amy, "Nowhere");
    store.AddOrUpdateContact(ServiceKind::Home, StatusCode::Online, false, "amy", "");
    EXPECT_EQ(GroupShowing(amy), "Online");
    EXPECT_EQ(store.GroupOfContact(amy), "Nowhere");
    EXPECT_EQ(store.GroupOfContact("1\xC2\xA6unknown"), "Online");
}

// AddUnlisted makes a record with no row. An update of it stores the status and block flag and
// records only "tell", with no "offline" or "blocked" call. UpdateContact returns true for it and
// false for an unknown key.
TEST_F(ContactStore, StatusUpdateOfAnUnlistedRecordOnlyStoresAndTellsItsConversation) {
    ContactRecord& stranger =
        store.AddUnlisted(ServiceKind::Home, StatusCode::Online, false, "Eve", "eve@x");
    EXPECT_FALSE(stranger.listed);
    EXPECT_EQ(stranger.treeItem, 0u);
    EXPECT_TRUE(store.UpdateContact(stranger.key, StatusCode::Offline, true));
    EXPECT_EQ(stranger.status, StatusCode::Offline);
    EXPECT_TRUE(stranger.blocked);
    EXPECT_EQ(stranger.treeItem, 0u);
    EXPECT_EQ(host.calls, (Texts{C("tell", "1", "eve")}));
    EXPECT_FALSE(store.UpdateContact("1\xC2\xA6nobody", StatusCode::Online, false));
    // A second AddUnlisted hands back the same record untouched.
    EXPECT_EQ(&store.AddUnlisted(ServiceKind::Home, StatusCode::Online, false, "eve", ""),
              &stranger);
    // The second call, with "eve" in another case and empty info, leaves the stored info as it
    // was.
    EXPECT_EQ(stranger.info, "eve@x");
}

// The buddy report adopts the unlisted record at the same address. It marks the record listed and
// replaces its info, but the false block argument does not clear the stored block.
TEST_F(ContactStore, AddOrUpdateKeepsABlockedContactBlockedAndTellsItsConversation) {
    // BLOCKS before BUDDIES: an unlisted blocked record, then the buddy list lists it.
    ContactRecord& mallory =
        store.AddUnlisted(ServiceKind::Home, StatusCode::Offline, true, "mallory", "UNKNOWN");
    ContactRecord* listed =
        store.AddOrUpdateContact(ServiceKind::Home, StatusCode::Online, false, "mallory", "m@x");
    ASSERT_EQ(listed, &mallory);
    EXPECT_TRUE(mallory.listed);
    EXPECT_TRUE(mallory.blocked);
    EXPECT_EQ(mallory.info, "m@x");
    EXPECT_EQ(ImageOf(mallory.key), 9);
    EXPECT_EQ(GroupShowing(mallory.key), "Online");

    // Reported again while listed: updated in place, home info replaced, still blocked.
    const TreeNodeId row = mallory.treeItem;
    // A repeat report that differs only in case keeps the same row and its text "mallory". It
    // updates status and info, and each report after the first records only "tell".
    store.AddOrUpdateContact(ServiceKind::Home, StatusCode::Busy, false, "Mallory", "new@x");
    EXPECT_EQ(mallory.treeItem, row);
    EXPECT_EQ(mallory.status, StatusCode::Busy);
    EXPECT_EQ(mallory.info, "new@x");
    EXPECT_TRUE(mallory.blocked);
    EXPECT_EQ(Under("Online"), (Texts{"mallory"}));
    EXPECT_EQ(host.calls, (Texts{C("listed", "1", "mallory"), C("tell", "1", "mallory"),
                                 C("tell", "1", "mallory")}));
}

// Placing a listed key again drops its Offline row and makes a new one under Online. treeItems
// then holds the new row id, and the host gets "online" rather than a second "listed".
TEST_F(ContactStore, PlacingAListedContactAgainReplacesItsRow) {
    const std::string key = Key(ServiceKind::Aim, "ann");
    store.PlaceItem(ServiceKind::Aim, StatusCode::Offline, false, "ann", "AOL");
    store.PlaceItem(ServiceKind::Aim, StatusCode::Online, false, "ann", "AOL");
    EXPECT_EQ(Under("Offline"), (Texts{"None"}));
    EXPECT_EQ(Under("Online"), (Texts{"ann"}));
    EXPECT_EQ(store.treeItems().at(key), store.Find(key)->treeItem);
    EXPECT_EQ(host.calls, (Texts{C("listed", "3", "ann"), C("online", "3", "ann")}));
}

// MSN rows show the friendly name while the key holds the address, so a rename re-sorts the row:
// Zed renamed to Adam moves above Kim.
TEST_F(ContactStore, MsnRowsShowTheFriendlyNameAndFollowRenames) {
    store.PlaceItem(ServiceKind::Msn, StatusCode::Online, false, "Zed", "zed@hotmail.com");
    store.PlaceItem(ServiceKind::Msn, StatusCode::Online, false, "Kim", "kim@hotmail.com");
    EXPECT_EQ(Under("Online"), (Texts{"Kim", "Zed"}));
    EXPECT_TRUE(store.RenameContact(Key(ServiceKind::Msn, "zed@hotmail.com"), "Adam"));
    EXPECT_EQ(Under("Online"), (Texts{"Adam", "Kim"}));
    // A new placement of a known MSN record keeps the shown name it has.
    store.PlaceItem(ServiceKind::Msn, StatusCode::Online, false, "Other", "zed@hotmail.com");
    EXPECT_EQ(Under("Online"), (Texts{"Adam", "Kim"}));
}

// Moving to Work changes both the row and the membership. Moving to the offline group, in any case
// or with blanks, moves only the row and leaves the membership at Work.
TEST_F(ContactStore, MovingToTheOfflineGroupKeepsTheMembership) {
    store.PlaceItem(ServiceKind::Group, StatusCode::Group, false, "Work", "");
    const std::string key = Key(ServiceKind::Home, "ann");
    store.AddOrUpdateContact(ServiceKind::Home, StatusCode::Online, false, "ann", "");
    store.MoveContactToGroup("Work", key);
    EXPECT_EQ(GroupShowing(key), "Work");
    EXPECT_EQ(store.GroupOfContact(key), "Work");
    for (const char* offline : {"Offline", " offline"}) {
        store.MoveContactToGroup(offline, key);
        EXPECT_EQ(store.GroupOfContact(key), "Work") << offline;
    }
    EXPECT_EQ(GroupShowing(key), "Offline");
    EXPECT_EQ(Under("Work"), (Texts{"None"}));
}

// Removing a group by its key drops its row, its placeholder record and its known-group entry, and
// moves its contact rows to the default group.
TEST_F(ContactStore, RemovingAGroupMovesItsRowsToTheDefaultGroup) {
    store.PlaceItem(ServiceKind::Group, StatusCode::Group, false, "Work", "");
    store.AddKnownGroup("Work");
    const std::string key = Key(ServiceKind::Home, "ann");
    store.SetGroupOf(key, "Work");
    store.AddOrUpdateContact(ServiceKind::Home, StatusCode::Online, false, "ann", "");
    store.RemoveItem(GroupKey("work"));
    EXPECT_EQ(store.Tree().RootTexts(), (Texts{"Online", "Offline"}));
    EXPECT_EQ(GroupShowing(key), "Online");
    EXPECT_EQ(store.Find(MakePlaceholderKey("None", "work")), nullptr);
    EXPECT_FALSE(store.IsKnownGroup("work"));
    // Nothing of the group is left in the tables.
    for (const auto& [k, record] : store.items())
        EXPECT_EQ(store.treeItems().count(k), record->listed ? 1u : 0u) << k;
}

// RemoveService removes every Aim record, listed or not. Each gets "close", and only the listed
// ones also get "unlisted". The groups stay, and the offline group gets its placeholder back once
// ann's row is gone.
TEST_F(ContactStore, SigningOutOfOneServiceRemovesOnlyItsRecords) {
    store.PlaceItem(ServiceKind::Group, StatusCode::Group, false, "Friends", "");
    store.AddOrUpdateContact(ServiceKind::Home, StatusCode::Online, false, "hal", "");
    store.AddOrUpdateContact(ServiceKind::Aim, StatusCode::Offline, false, "ann", "AOL");
    store.AddOrUpdateContact(ServiceKind::Aim, StatusCode::Online, false, "art", "AOL");
    store.AddUnlisted(ServiceKind::Aim, StatusCode::Online, false, "x", "");
    host.calls.clear();

    store.RemoveService(ServiceKind::Aim);
    EXPECT_EQ(Under("Online"), (Texts{"hal"}));
    EXPECT_EQ(Under("Offline"), (Texts{"None"}));
    EXPECT_EQ(store.Tree().RootTexts(), (Texts{"Online", "Friends", "Offline"}));
    for (const auto& [key, record] : store.items())
        EXPECT_NE(record->service, ServiceKind::Aim) << key;
    std::vector<std::string> calls = host.calls;
    // The calls are sorted before the comparison, so the order in which the store visits records
    // does not matter.
    std::sort(calls.begin(), calls.end());
    EXPECT_EQ(calls,
              (Texts{C("close", "3", "ann"), C("close", "3", "art"), C("close", "3", "x"),
                     C("unlisted", "3", "ann"), C("unlisted", "3", "art")}));

    // RemoveAll clears both tables and the whole tree, including the default groups and their
    // placeholders.
    store.RemoveAll();
    EXPECT_TRUE(store.items().empty());
    EXPECT_TRUE(store.treeItems().empty());
    EXPECT_EQ(store.Tree().Size(), 0u);
}

// Rebuilds the tree from nothing but the change notices, as a view would.
class MirrorObserver : public TreeObserver {
  public:
    // Keeps each parent's children in notice order at the given index. Parent 0 stands for the
    // root level, and an index past the end fails the test.
    void inserted(TreeNodeId node, TreeNodeId parent, std::size_t index) override {
        std::vector<TreeNodeId>& siblings = children[parent];
        ASSERT_LE(index, siblings.size());
        siblings.insert(siblings.begin() + static_cast<std::ptrdiff_t>(index), node);
        parentOf[node] = parent;
    }
    // A node the mirror does not hold is ignored. Otherwise the node is unhooked from its parent
    // and its whole subtree is forgotten, so one notice for a group is enough for its rows too.
    void removed(TreeNodeId node) override {
        auto it = parentOf.find(node);
        if (it == parentOf.end())
            return;
        std::erase(children[it->second], node);
        Forget(node);
    }
    // A change notice may only name a node that was announced and not yet removed.
    void changed(TreeNodeId node) override { EXPECT_TRUE(parentOf.count(node)) << node; }

    // Recurses into the children first, then drops the node's own list and parent entry.
    void Forget(TreeNodeId node) {
        for (TreeNodeId child : children[node])
            Forget(child);
        children.erase(node);
        parentOf.erase(node);
    }
    std::map<TreeNodeId, std::vector<TreeNodeId>> children; // 0 holds the roots
    // Maps each mirrored node to its parent, so its size is the number of nodes the mirror holds.
    std::map<TreeNodeId, TreeNodeId> parentOf;
};

TEST_F(ContactStore, ChangeNoticesAreEnoughToMirrorTheTree) {
    MirrorObserver mirror;
    // The observer is set before ResetTree, so the mirror sees the roots being created from
    // nothing.
    store.SetTreeObserver(&mirror);
    store.ResetTree();
    store.ParseContactConfig("g Friends\r\nb amy\r\nb ben\r\ng Work\r\nb cy\r\n");
    for (const char* name : {"amy", "ben", "cy", "dee"})
        store.AddOrUpdateContact(ServiceKind::Home, StatusCode::Online, false, name, "");
    store.AddOrUpdateContact(ServiceKind::Aim, StatusCode::Offline, false, "al", "AOL");
    store.UpdateContact(Key(ServiceKind::Home, "ben"), StatusCode::Offline, false);
    store.MoveContactToGroup("Work", Key(ServiceKind::Home, "amy"));
    store.RemoveItem(Key(ServiceKind::Home, "cy"));
    store.RemoveItem(GroupKey("friends"));
    store.RemoveService(ServiceKind::Aim);
    store.PlaceItem(ServiceKind::Group, StatusCode::Group, false, "Late", "");

    // The expected layout is two levels deep: 0 lists the roots, each root lists its rows, and
    // each row has an empty list.
    std::map<TreeNodeId, std::vector<TreeNodeId>> expected{{0, store.Tree().Roots()}};
    for (TreeNodeId root : store.Tree().Roots()) {
        expected[root] = store.Tree().Children(root);
        for (TreeNodeId child : store.Tree().Children(root))
            expected[child] = {};
    }
    // Empty lists are dropped on both sides, because std::map operator[] in inserted and removed
    // leaves empty entries in the mirror.
    std::erase_if(mirror.children, [](const auto& entry) { return entry.second.empty(); });
    std::erase_if(expected, [](const auto& entry) { return entry.second.empty(); });
    EXPECT_EQ(mirror.children, expected);
    EXPECT_EQ(mirror.parentOf.size(), store.Tree().Size());
    // Unhooked so that the store keeps no pointer to the mirror once it goes out of scope at the
    // end of the body.
    store.SetTreeObserver(nullptr);
}

// The name is "a" plus 200 two-byte characters, 401 bytes in all. Cut to 254 bytes it keeps "a"
// and 126 characters, 253 bytes, because a 127th character would make 255. Both loginName and info
// are cut this way.
TEST_F(ContactStore, LongNamesAreCutOnACharacterBoundary) {
    std::string name = "a";
    for (int i = 0; i < 200; ++i)
        name += "\xC3\xA9"; // é
    store.AddOrUpdateContact(ServiceKind::Home, StatusCode::Online, false, name, name);
    const ContactRecord* record = store.Find(Key(ServiceKind::Home, CutToWidth(name, 254)));
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(record->loginName.str().size(), 253u);
    EXPECT_EQ(record->info.str().size(), 253u);
    EXPECT_EQ(record->loginName.str(), CutToWidth(name, 254));
}

} // namespace
} // namespace corvid
