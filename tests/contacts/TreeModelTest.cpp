/*
 * Exercises TreeModel, the ordered tree behind the contact list: how roots and children are
 * placed, how removal and ids behave, what an attached observer is told, and which image
 * ContactImage picks for a contact. RecordingObserver turns each notice into a short string so
 * whole sequences can be compared at once.
 */
#include "contacts/TreeModel.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace corvid {
namespace {

using Texts = std::vector<std::string>;

// Logs insertions as +node@parent:index, removals as -node and changes as ~node.
class RecordingObserver : public TreeObserver {
  public:
    void inserted(TreeNodeId node, TreeNodeId parent, std::size_t index) override {
        log.push_back("+" + std::to_string(node) + "@" + std::to_string(parent) + ":" +
                      std::to_string(index));
    }
    void removed(TreeNodeId node) override { log.push_back("-" + std::to_string(node)); }
    void changed(TreeNodeId node) override { log.push_back("~" + std::to_string(node)); }
    std::vector<std::string> log;
};

TEST(TreeModel, RootsAreSortedUntilAnAnchorExistsThenGoRightBelowIt) {
    TreeModel tree;
    tree.InsertRoot("beta", -1);
    tree.InsertRoot("Alpha", -1);
    tree.InsertRoot("gamma", -1);
    EXPECT_EQ(tree.RootTexts(), (Texts{"Alpha", "beta", "gamma"}));

    tree.Clear();
    // With an anchor, each new root goes directly below it, so later roots come out first:
    // Aardvarks, inserted last, sits right under Online.
    const TreeNodeId online = tree.InsertRoot("Online", -1);
    tree.SetAnchor(online);
    tree.InsertRoot("Offline", -1);
    tree.InsertRoot("Friends", -1);
    tree.InsertRoot("Zoo", -1);
    tree.InsertRoot("Aardvarks", -1);
    EXPECT_EQ(tree.RootTexts(), (Texts{"Online", "Aardvarks", "Zoo", "Friends", "Offline"}));

    // Without its anchor the tree goes back to sorted insertion.
    tree.Remove(online);
    EXPECT_EQ(tree.Anchor(), 0u);
    // Middle is expected at index 1, right after Aardvarks, which sorts before it.
    tree.InsertRoot("Middle", -1);
    EXPECT_EQ(tree.RootTexts()[1], "Middle");
}

TEST(TreeModel, ChildrenSortCaseInsensitivelyAndEqualTextsKeepInsertionOrder) {
    TreeModel tree;
    const TreeNodeId group = tree.InsertRoot("g", -1);
    const TreeNodeId first = tree.InsertChild(group, "bob", 11);
    tree.InsertChild(group, "Carol", 11);
    tree.InsertChild(group, "alice", 10);
    const TreeNodeId second = tree.InsertChild(group, "BOB", 8);
    tree.InsertChild(group, "Bobby", 8);
    // Order ignores case and images: bob and BOB compare equal and keep their insertion order, and
    // Bobby follows as the longer text.
    EXPECT_EQ(tree.ChildTexts(group), (Texts{"alice", "bob", "BOB", "Bobby", "Carol"}));
    EXPECT_EQ(tree.Children(group)[1], first);
    EXPECT_EQ(tree.Children(group)[2], second);

    // Removing one of two equal texts takes exactly that node.
    tree.Remove(second);
    EXPECT_EQ(tree.ChildTexts(group), (Texts{"alice", "bob", "Bobby", "Carol"}));
    EXPECT_TRUE(tree.Exists(first));
    EXPECT_EQ(tree.Parent(first), group);
    // A parent id that doesn't exist makes InsertChild return 0.
    EXPECT_EQ(tree.InsertChild(12345, "orphan", 1), 0u);
}

TEST(TreeModel, RemovingAGroupTakesItsChildrenAndIdsAreNeverReused) {
    TreeModel tree;
    const TreeNodeId group = tree.InsertRoot("g", -1);
    const TreeNodeId child = tree.InsertChild(group, "a", 1);
    EXPECT_TRUE(tree.Remove(group));
    EXPECT_FALSE(tree.Exists(child));
    EXPECT_EQ(tree.Size(), 0u);
    EXPECT_FALSE(tree.Remove(group));
    // A fresh node gets an id above every earlier one, even after the tree was emptied.
    const TreeNodeId again = tree.InsertRoot("g", -1);
    EXPECT_GT(again, child);
}

TEST(TreeModel, ObserverSeesEveryChangeWithPositions) {
    TreeModel tree;
    RecordingObserver observer;
    tree.SetObserver(&observer);
    const TreeNodeId group = tree.InsertRoot("g", -1);    // 1
    const TreeNodeId b = tree.InsertChild(group, "b", 3); // 2
    const TreeNodeId a = tree.InsertChild(group, "a", 3); // 3, before b
    tree.SetImage(a, 4);
    tree.SetImage(a, 4); // unchanged: no notice
    tree.SetExpanded(group, true);
    // Clear reports only the remaining root 1; its child 3 gets no removal notice of its own.
    tree.Remove(b);
    tree.Clear();
    EXPECT_EQ(observer.log,
              (std::vector<std::string>{"+1@0:0", "+2@1:0", "+3@1:0", "~3", "~1", "-2", "-1"}));
    // A removed node reads back as kNoImage.
    EXPECT_EQ(tree.Image(a), TreeModel::kNoImage);
}

struct ImageCase {
    ServiceKind service;
    StatusCode status;
    bool blocked;
    int image;
};

// Each service has its own offline, online and away-type images, and a block replaces the status
// image whatever the status: Home Online and Home Offline, both blocked, give 9.
TEST(TreeModel, ContactImagesFollowServiceStatusAndBlock) {
    const ImageCase cases[] = {
        {ServiceKind::Home, StatusCode::Offline, false, 10},
        {ServiceKind::Home, StatusCode::Online, false, 11},
        {ServiceKind::Home, StatusCode::Away, false, 8},
        {ServiceKind::Home, StatusCode::OutToLunch, false, 8},
        {ServiceKind::Home, StatusCode::Online, true, 9},
        {ServiceKind::Home, StatusCode::Offline, true, 9},
        {ServiceKind::Msn, StatusCode::Offline, false, 6},
        {ServiceKind::Msn, StatusCode::Online, false, 7},
        {ServiceKind::Msn, StatusCode::Busy, false, 5},
        {ServiceKind::Msn, StatusCode::Online, true, 12},
        {ServiceKind::Aim, StatusCode::Offline, false, 3},
        {ServiceKind::Aim, StatusCode::Online, false, 4},
        {ServiceKind::Aim, StatusCode::BeRightBack, false, 2},
        {ServiceKind::Aim, StatusCode::Away, true, 13},
        {ServiceKind::Group, StatusCode::Group, false, TreeModel::kNoImage},
    };
    for (const ImageCase& c : cases)
        EXPECT_EQ(TreeModel::ContactImage(c.service, c.status, c.blocked), c.image)
            << "service " << static_cast<int>(c.service) << " status " << static_cast<int>(c.status)
            << " blocked " << c.blocked;
}

} // namespace
} // namespace corvid
