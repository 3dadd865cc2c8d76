/*
 * Tests the rules behind the buddy list window: which menu entries are enabled in each sign-in
 * state, status menu texts and pictures, the signing-in text, a contact's context menu, the
 * numeric ids given to per-contact submenu entries, and checks on names passed in from outside.
 * The last tests run on a real CContactStore through StoreFixture to decide what a double click
 * opens and which groups may be deleted.
 */
#include "core/BuddyListRules.h"

#include "contacts/StoreFixture.h"

#include <gtest/gtest.h>

#include <set>

namespace corvid {
namespace {

TEST(BuddyListRulesTest, MenusFollowTheStateTable) {
    struct Row {
        UiState state;
        bool aim, msn;
        MenuEnabling expected;
    };
    // myStatus, cancel, signInAs, signIn, signOut, contacts, joinAim, hotmail
    const Row rows[] = {
        {UiState::SignedOut, false, false, {false, false, true, true, false, false, false, false}},
        {UiState::SignedOut, true, true, {false, false, true, true, false, false, false, false}},
        {UiState::SigningIn, true, true, {false, true, false, false, false, false, false, false}},
        {UiState::SignedIn, false, false, {true, false, false, false, true, true, false, false}},
        {UiState::SignedIn, true, false, {true, false, false, false, true, true, true, false}},
        {UiState::SignedIn, false, true, {true, false, false, false, true, true, false, true}},
    };
    // Rows show myStatus, sign-out and contact entries opening only once signed in, cancel only
    // while signing in, and the AIM chat and Hotmail entries each needing their own service flag
    // on top of SignedIn.
    for (const Row& row : rows) {
        const MenuEnabling got = MenusFor(row.state, row.aim, row.msn);
        // Tags any failure with the row's state, since the loop gives no other way to tell rows
        // apart.
        SCOPED_TRACE(static_cast<int>(row.state));
        EXPECT_EQ(got.myStatus, row.expected.myStatus);
        EXPECT_EQ(got.cancelSignIn, row.expected.cancelSignIn);
        EXPECT_EQ(got.signInAs, row.expected.signInAs);
        EXPECT_EQ(got.signIn, row.expected.signIn);
        EXPECT_EQ(got.signOut, row.expected.signOut);
        EXPECT_EQ(got.contactEntries, row.expected.contactEntries);
        EXPECT_EQ(got.joinAimChat, row.expected.joinAimChat);
        EXPECT_EQ(got.hotmailInbox, row.expected.hotmailInbox);
    }
}

TEST(BuddyListRulesTest, StatusMenuTextsComeInMenuOrder) {
    const CTextTable texts;
    const char* expected[kMyStatusCount] = {"Online",       "Busy",         "Be Right Back", "Away",
                                            "On The Phone", "Out To Lunch", "Appear Offline"};
    // StatusMenuSlot maps each MyStatus, taken as its integer in menu order, to the table slot
    // holding its text.
    for (int i = 0; i < kMyStatusCount; ++i)
        EXPECT_EQ(texts.Text(StatusMenuSlot(static_cast<MyStatus>(i))), expected[i]) << i;
}

TEST(BuddyListRulesTest, StatusPictureOnlineOfflineOrBusy) {
    EXPECT_EQ(StatusPictureFile(StatusPictureFor(MyStatus::Online)), "online.bmp");
    EXPECT_EQ(StatusPictureFile(StatusPictureFor(MyStatus::AppearOffline)), "offline.bmp");
    // Every status other than Online and AppearOffline shares the busy picture.
    for (MyStatus busy : {MyStatus::Busy, MyStatus::BeRightBack, MyStatus::Away,
                          MyStatus::OnThePhone, MyStatus::OutToLunch})
        EXPECT_EQ(StatusPictureFile(StatusPictureFor(busy)), "busy.bmp");
}

TEST(BuddyListRulesTest, SigningInDotsCycleFromNoneToFive) {
    const std::string text = "signing in";
    // The dot count is the count argument modulo 6: 13 leaves one dot, 6 leaves none.
    EXPECT_EQ(SigningInText(text, 0), "signing in");
    EXPECT_EQ(SigningInText(text, 3), "signing in...");
    EXPECT_EQ(SigningInText(text, 5), "signing in.....");
    EXPECT_EQ(SigningInText(text, 6), "signing in");
    EXPECT_EQ(SigningInText(text, 13), "signing in.");
}

TEST(BuddyListRulesTest, ContactMenuCaptionsAndGrays) {
    const CTextTable texts;
    struct Row {
        ServiceKind service;
        StatusCode status;
        bool blocked;
        const char* info;
        bool send, email, meeting;
        const char* caption;
    };
    const Row rows[] = {
        {ServiceKind::Home, StatusCode::Online, false, "bob@example.org", true, true, true,
         "Send Email (bob@example.org)"},
        {ServiceKind::Home, StatusCode::Offline, true, "bob@example.org", false, true, false,
         "Send Email (bob@example.org)"},
        {ServiceKind::Home, StatusCode::Away, false, "", true, true, true, "Send Email ()"},
        {ServiceKind::Msn, StatusCode::Online, false, "amy@hotmail.com", true, true, false,
         "Send Email (amy@hotmail.com)"},
        {ServiceKind::Aim, StatusCode::Online, false, "AOL", true, false, false, "Send Email"},
    };
    // Per the rows, send and meeting gray out for an offline blocked contact, meeting is Home
    // only, and email is off for AIM, whose caption carries no address in parentheses.
    for (const Row& row : rows) {
        ContactRecord record;
        record.service = row.service;
        record.status = row.status;
        record.blocked = row.blocked;
        record.info = row.info;
        const ContactMenu menu = ContactMenuFor(record, texts);
        SCOPED_TRACE(row.caption);
        EXPECT_EQ(menu.sendEnabled, row.send);
        EXPECT_EQ(menu.emailEnabled, row.email);
        EXPECT_EQ(menu.meetingEnabled, row.meeting);
        EXPECT_EQ(menu.blockChecked, row.blocked);
        EXPECT_EQ(menu.emailCaption, row.caption);
    }
}

TEST(BuddyListRulesTest, SubmenuIdsStayInTheirRangesAndLookBack) {
    ContactMenuIds ids;
    // Each submenu numbers from its own base, and the first key gets the base id.
    const int send = ids.Assign(ContactSubmenu::Send, "1¦bob");
    const int meeting = ids.Assign(ContactSubmenu::Meeting, "1¦bob");
    const int del = ids.Assign(ContactSubmenu::Delete, "1¦bob");
    const int block = ids.Assign(ContactSubmenu::Block, "1¦bob");
    EXPECT_EQ(send, 20000);
    EXPECT_EQ(meeting, 22500);
    EXPECT_EQ(del, 25000);
    EXPECT_EQ(block, 27500);
    EXPECT_EQ(ids.Assign(ContactSubmenu::Send, "1¦bob"), send) << "one id per contact";
    EXPECT_EQ(ids.Assign(ContactSubmenu::Send, "3¦amy"), 20001);
    for (int id : {send, meeting, del, block})
        EXPECT_EQ(ids.KeyOf(id), "1¦bob");
    // Send ids end at 22449 and 22450 belongs to no submenu, so MenuOf reads the submenu back from
    // an id alone.
    EXPECT_EQ(ContactMenuIds::MenuOf(22449), ContactSubmenu::Send);
    EXPECT_EQ(ContactMenuIds::MenuOf(22450), std::nullopt);
    EXPECT_EQ(ContactMenuIds::MenuOf(24999), ContactSubmenu::Meeting);
    EXPECT_EQ(ContactMenuIds::MenuOf(27500), ContactSubmenu::Block);
    EXPECT_EQ(ContactMenuIds::MenuOf(30000), std::nullopt);
    EXPECT_EQ(ContactMenuIds::MenuOf(kCmdExit), std::nullopt);

    // Release hands back the freed id, and 0 once nothing is held; only the named submenu's id
    // goes.
    EXPECT_EQ(ids.Release(ContactSubmenu::Send, "1¦bob"), send);
    EXPECT_EQ(ids.KeyOf(send), "");
    EXPECT_EQ(ids.IdOf(ContactSubmenu::Send, "1¦bob"), 0);
    EXPECT_EQ(ids.KeyOf(meeting), "1¦bob") << "other submenus keep theirs";
    EXPECT_EQ(ids.Release(ContactSubmenu::Send, "1¦bob"), 0);
    EXPECT_EQ(ids.Assign(ContactSubmenu::Send, "1¦cat"), send) << "freed ids are reused";
    // Given lists every key currently holding an id in one submenu, with that id.
    const std::unordered_map<std::string, int> given{{"1¦cat", send}, {"3¦amy", 20001}};
    EXPECT_EQ(ids.Given(ContactSubmenu::Send), given);
    EXPECT_TRUE(ids.Given(ContactSubmenu::Meeting).count("1¦bob"));
}

TEST(BuddyListRulesTest, SubmenuIdsRunOutWithoutLeavingTheirRange) {
    ContactMenuIds ids;
    std::set<int> given;
    // 2450 keys fill Send's whole range, 20000 to 22449, each with its own id.
    for (int i = 0; i < 2450; ++i) {
        const int id = ids.Assign(ContactSubmenu::Send, "1¦c" + std::to_string(i));
        ASSERT_GE(id, 20000);
        ASSERT_LE(id, 22449);
        given.insert(id);
    }
    EXPECT_EQ(given.size(), 2450u);
    // Keys are still found by id after the table has grown many times.
    EXPECT_EQ(ids.KeyOf(20000), "1¦c0");
    EXPECT_EQ(ids.KeyOf(22449), "1¦c2449");
    // With the range full Assign returns 0, and 0 maps back to no key.
    EXPECT_EQ(ids.Assign(ContactSubmenu::Send, "1¦one-too-many"), 0);
    EXPECT_EQ(ids.KeyOf(0), "");
    ids.Release(ContactSubmenu::Send, "1¦c7");
    // The id freed by c7, 20007, goes to the next request.
    EXPECT_EQ(ids.Assign(ContactSubmenu::Send, "1¦one-too-many"), 20007);
}

TEST(BuddyListRulesTest, HandedOverNamesAreCheckedBeforeUse) {
    struct Row {
        const char* argument;
        std::optional<std::string> name;
    };
    const Row rows[] = {
        {"corvid:bob", "bob"},
        {"CORVID:Bob Smith", "Bob Smith"},
        {"  corvid: bob  ", "bob"},
        {"corvid:", std::nullopt},
        {"other:bob", std::nullopt},
        {"bob", std::nullopt},
        {"corvid:bob:F", std::nullopt}, // would add fields to a protocol line
        {"corvid:bob\r\nLOGIN", std::nullopt},
        {"corvid:a~b", std::nullopt},
        // The forms a browser passes on.
        {"corvid://bob", "bob"},
        {"corvid://bob/", "bob"},
        {"corvid:Bob%20Smith", "Bob Smith"},
        {"corvid://%C3%A9mile/", "\xC3\xA9mile"},
        {"corvid:bob%3AF", std::nullopt}, // an escaped separator is still one
        {"corvid:bob%0D%0ALOGIN", std::nullopt},
        {"corvid:bob%", std::nullopt}, // broken escapes
        {"corvid:bob%4", std::nullopt},
        {"corvid:bob%zz", std::nullopt},
        {"corvid://", std::nullopt},
    };
    // The scheme matches without regard to case; surrounding spaces, a leading // and one trailing
    // / are dropped, and %XX escapes are decoded before checking; a name is refused if empty, if
    // it holds ':' or CR LF, escaped or not, if it holds '~', or if an escape is broken.
    for (const Row& row : rows)
        EXPECT_EQ(HandedOverName(row.argument, "corvid"), row.name) << row.argument;
    // IsSafeContactName allows up to 254 characters: 254 passes, 255 fails.
    EXPECT_FALSE(IsSafeContactName(std::string(255, 'a')));
    EXPECT_TRUE(IsSafeContactName(std::string(254, 'a')));
}

class BuddyListStoreRulesTest : public StoreFixture {
  protected:
    // Returns the contact's row, or 0 when the key has no record.
    TreeNodeId Node(const std::string& key) {
        const ContactRecord* record = store.Find(key);
        return record ? record->treeItem : 0;
    }
};

TEST_F(BuddyListStoreRulesTest, DoubleClickOpensOnlyOnlineContactsWithoutAWindow) {
    SignInAll();
    // Placing an empty group gives it one placeholder row, None, checked below.
    store.PlaceItem(ServiceKind::Group, StatusCode::Group, false, "Friends", "");
    store.PlaceItem(ServiceKind::Home, StatusCode::Online, false, "bob", "bob@example.org");
    store.PlaceItem(ServiceKind::Home, StatusCode::Offline, false, "olga", "");
    store.PlaceItem(ServiceKind::Aim, StatusCode::Away, false, "amy", "AOL");
    const std::string bob = Key(ServiceKind::Home, "bob");

    // Online contacts of any service give back their own record.
    EXPECT_EQ(DoubleClickTarget(store, Node(bob)), store.Find(bob));
    EXPECT_NE(DoubleClickTarget(store, Node(Key(ServiceKind::Aim, "amy"))), nullptr);
    // Group nodes, the placeholder of an empty group, offline contacts: nothing.
    EXPECT_EQ(DoubleClickTarget(store, store.GroupNode("Online")), nullptr);
    EXPECT_EQ(DoubleClickTarget(store, store.GroupNode("Offline")), nullptr);
    EXPECT_EQ(DoubleClickTarget(store, store.GroupNode("Friends")), nullptr);
    const auto& friends = store.Tree().Children(store.GroupNode("Friends"));
    ASSERT_EQ(friends.size(), 1u);
    EXPECT_EQ(store.Tree().Text(friends[0]), "None");
    EXPECT_EQ(DoubleClickTarget(store, friends[0]), nullptr);
    EXPECT_EQ(DoubleClickTarget(store, Node(Key(ServiceKind::Home, "olga"))), nullptr);
    // An id that no node has also gives null.
    EXPECT_EQ(DoubleClickTarget(store, 987654), nullptr);
}

TEST_F(BuddyListStoreRulesTest, OnlyOwnGroupsCanBeDeleted) {
    store.PlaceItem(ServiceKind::Group, StatusCode::Group, false, "Friends", "");
    // Online and Offline, which exist after the fixture's ResetTree, can't be deleted; a group
    // added with PlaceItem can.
    EXPECT_FALSE(CanDeleteGroup(store, *store.Find(GroupKey("Online"))));
    EXPECT_FALSE(CanDeleteGroup(store, *store.Find(GroupKey("Offline"))));
    EXPECT_TRUE(CanDeleteGroup(store, *store.Find(GroupKey("Friends"))));
}

} // namespace
} // namespace corvid
