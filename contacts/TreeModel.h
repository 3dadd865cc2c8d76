// The contact tree as plain data: groups as root nodes, contacts and placeholders below.
#pragma once

#include "contacts/TreeObserver.h"
#include "core/ContactRecord.h"
#include "core/Status.h"

#include <string>
#include <unordered_map>
#include <vector>

namespace corvid {

struct TreeNode {
    TreeNodeId id = 0;
    TreeNodeId parent = 0; // 0 for a root node
    std::string text;
    std::string sortKey; // text lower-cased: children sort by it
    int image = -1;
    bool expanded = false;
    std::vector<TreeNodeId> children;
};

class TreeModel {
  public:
    static constexpr int kNoImage = -1;
    static constexpr int kPlaceholderImage = 14;

    // Index into the tree image list; the blocked picture wins over the status.
    static int ContactImage(ServiceKind service, StatusCode status, bool blocked);

    void SetObserver(TreeObserver* observer) { observer_ = observer; }

    // Removes every node and forgets the anchor. Node ids are never reused.
    void Clear();
    // A root node: directly after the anchor, or in sorted place while there is none.
    TreeNodeId InsertRoot(const std::string& text, int image);
    void SetAnchor(TreeNodeId node) { anchor_ = node; }
    TreeNodeId Anchor() const { return anchor_; }
    // A child in sorted place (case-insensitive; equal texts keep insertion order).
    // 0 when the parent does not exist.
    TreeNodeId InsertChild(TreeNodeId parent, const std::string& text, int image);
    // Removes the node with everything below it; false when it does not exist.
    bool Remove(TreeNodeId node);
    void SetImage(TreeNodeId node, int image);
    void SetExpanded(TreeNodeId node, bool expanded);

    const TreeNode* Node(TreeNodeId node) const;
    bool Exists(TreeNodeId node) const { return nodes_.count(node) != 0; }
    TreeNodeId Parent(TreeNodeId node) const;
    int Image(TreeNodeId node) const;
    std::string Text(TreeNodeId node) const;
    const std::vector<TreeNodeId>& Children(TreeNodeId node) const;
    const std::vector<TreeNodeId>& Roots() const { return roots_; }
    std::vector<std::string> ChildTexts(TreeNodeId node) const;
    std::vector<std::string> RootTexts() const;
    std::size_t Size() const { return nodes_.size(); }

  private:
    std::size_t SortedPosition(const std::vector<TreeNodeId>& siblings,
                               const std::string& sortKey) const;
    std::vector<TreeNodeId>* SiblingsOf(const TreeNode& node);
    void Forget(TreeNodeId node);
    TreeNodeId Create(TreeNodeId parent, const std::string& text, int image);

    std::unordered_map<TreeNodeId, TreeNode> nodes_;
    std::vector<TreeNodeId> roots_;
    TreeNodeId anchor_ = 0;
    TreeNodeId nextId_ = 1;
    TreeObserver* observer_ = nullptr;
};

} // namespace corvid
