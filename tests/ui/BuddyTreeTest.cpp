// The buddy tree made after its model already holds nodes: it mirrors them all, in order.
#include "contacts/TreeModel.h"
#include "ui/BuddyTree.h"

#include <QTreeWidgetItem>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace corvid {
namespace {

// The texts of the tree's items, a group's contacts indented under it.
std::vector<std::string> Shown(const BuddyTree& tree) {
    std::vector<std::string> lines;
    for (int g = 0; g < tree.topLevelItemCount(); ++g) {
        const QTreeWidgetItem* group = tree.topLevelItem(g);
        lines.push_back(group->text(0).toStdString());
        for (int c = 0; c < group->childCount(); ++c)
            lines.push_back("  " + group->child(c)->text(0).toStdString());
    }
    return lines;
}

std::vector<std::string> Modelled(const TreeModel& model) {
    std::vector<std::string> lines;
    for (TreeNodeId group : model.Roots()) {
        lines.push_back(model.Text(group));
        for (TreeNodeId contact : model.Children(group))
            lines.push_back("  " + model.Text(contact));
    }
    return lines;
}

TEST(BuddyTreeTest, MirrorsAModelFilledBeforeItAndFollowsItAfter) {
    TreeModel model;
    const TreeNodeId online = model.InsertRoot("Online", BuddyTree::kCollapsedImage);
    model.SetAnchor(online);
    const TreeNodeId offline = model.InsertRoot("Offline", BuddyTree::kCollapsedImage);
    const TreeNodeId work = model.InsertRoot("Work", BuddyTree::kCollapsedImage);
    model.SetExpanded(work, true);
    for (const char* name : {"zed", "Amy", "bob"})
        model.InsertChild(online, name, 4);
    model.InsertChild(work, "carol", 7);
    const TreeNodeId dave = model.InsertChild(offline, "dave", 3);

    BuddyTree tree(model, QString()); // no pictures
    EXPECT_EQ(tree.MirroredCount(), 0u);
    tree.MirrorModel();
    EXPECT_EQ(Shown(tree), Modelled(model));
    EXPECT_EQ(Shown(tree), (std::vector<std::string>{"Online", "  Amy", "  bob", "  zed", "Work",
                                                     "  carol", "Offline", "  dave"}));
    EXPECT_EQ(tree.MirroredCount(), model.Size());
    EXPECT_TRUE(tree.Item(work)->isExpanded());
    EXPECT_FALSE(tree.Item(online)->isExpanded());
    EXPECT_EQ(BuddyTree::ImageOf(tree.Item(dave)), 3);

    // Once more changes nothing; later nodes come through the observer calls as before.
    tree.MirrorModel();
    EXPECT_EQ(tree.MirroredCount(), model.Size());
    const TreeNodeId erin = model.InsertChild(work, "erin", 7);
    tree.Inserted(erin, work, 1);
    EXPECT_EQ(Shown(tree), Modelled(model));
}

} // namespace
} // namespace corvid
