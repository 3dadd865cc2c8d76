#include "contacts/TreeModel.h"

#include "core/Text.h"

#include <algorithm>

namespace corvid {

namespace {
const std::vector<TreeNodeId> kNoChildren;
}

int TreeModel::ContactImage(ServiceKind service, StatusCode status, bool blocked) {
    struct Row {
        int offline, online, away, blocked;
    };
    static constexpr Row kHome{10, 11, 8, 9};
    static constexpr Row kMsn{6, 7, 5, 12};
    static constexpr Row kAim{3, 4, 2, 13};
    const Row* row = nullptr;
    switch (service) {
    case ServiceKind::Home:
        row = &kHome;
        break;
    case ServiceKind::Msn:
        row = &kMsn;
        break;
    case ServiceKind::Aim:
        row = &kAim;
        break;
    case ServiceKind::Group:
        return kNoImage;
    }
    if (!row)
        return kNoImage;
    if (blocked)
        return row->blocked;
    if (status <= StatusCode::Offline)
        return row->offline;
    return status == StatusCode::Online ? row->online : row->away;
}

void TreeModel::Clear() {
    const std::vector<TreeNodeId> roots = roots_;
    nodes_.clear();
    roots_.clear();
    anchor_ = 0;
    if (observer_)
        for (TreeNodeId root : roots)
            observer_->removed(root);
}

TreeNodeId TreeModel::Create(TreeNodeId parent, const std::string& text, int image) {
    TreeNode node;
    node.id = nextId_++;
    node.parent = parent;
    node.text = text;
    node.sortKey = ToLower(text);
    node.image = image;
    const TreeNodeId id = node.id;
    nodes_.emplace(id, std::move(node));
    return id;
}

std::size_t TreeModel::SortedPosition(const std::vector<TreeNodeId>& siblings,
                                      const std::string& sortKey) const {
    // After every sibling that sorts equal, so that insertion keeps order among equals.
    auto it = std::upper_bound(siblings.begin(), siblings.end(), sortKey,
                               [this](const std::string& key, TreeNodeId sibling) {
                                   return key < nodes_.at(sibling).sortKey;
                               });
    return static_cast<std::size_t>(it - siblings.begin());
}

TreeNodeId TreeModel::InsertRoot(const std::string& text, int image) {
    const TreeNodeId id = Create(0, text, image);
    std::size_t index = 0;
    auto anchor = std::find(roots_.begin(), roots_.end(), anchor_);
    if (anchor_ != 0 && anchor != roots_.end())
        index = static_cast<std::size_t>(anchor - roots_.begin()) + 1;
    else // before the first greater text: roots need not be sorted once an anchor was used
        index = static_cast<std::size_t>(std::find_if(roots_.begin(), roots_.end(),
                                                      [&](TreeNodeId root) {
                                                          return nodes_.at(id).sortKey <
                                                                 nodes_.at(root).sortKey;
                                                      }) -
                                         roots_.begin());
    roots_.insert(roots_.begin() + static_cast<std::ptrdiff_t>(index), id);
    if (observer_)
        observer_->inserted(id, 0, index);
    return id;
}

TreeNodeId TreeModel::InsertChild(TreeNodeId parent, const std::string& text, int image) {
    if (!Exists(parent))
        return 0;
    const TreeNodeId id = Create(parent, text, image);
    std::vector<TreeNodeId>& children = nodes_.at(parent).children;
    const std::size_t index = SortedPosition(children, nodes_.at(id).sortKey);
    children.insert(children.begin() + static_cast<std::ptrdiff_t>(index), id);
    if (observer_)
        observer_->inserted(id, parent, index);
    return id;
}

std::vector<TreeNodeId>* TreeModel::SiblingsOf(const TreeNode& node) {
    if (node.parent == 0)
        return &roots_;
    auto parent = nodes_.find(node.parent);
    return parent == nodes_.end() ? nullptr : &parent->second.children;
}

void TreeModel::Forget(TreeNodeId node) {
    auto it = nodes_.find(node);
    if (it == nodes_.end())
        return;
    const std::vector<TreeNodeId> children = std::move(it->second.children);
    nodes_.erase(it);
    for (TreeNodeId child : children)
        Forget(child);
}

bool TreeModel::Remove(TreeNodeId node) {
    auto it = nodes_.find(node);
    if (it == nodes_.end())
        return false;
    if (std::vector<TreeNodeId>* siblings = SiblingsOf(it->second)) {
        // Siblings are sorted, so the search starts where equal texts begin.
        const std::string& key = it->second.sortKey;
        // Root order follows the anchor rule, not the texts: search those from the start.
        auto from = siblings->begin();
        if (siblings != &roots_)
            from = std::lower_bound(siblings->begin(), siblings->end(), key,
                                    [this](TreeNodeId sibling, const std::string& k) {
                                        return nodes_.at(sibling).sortKey < k;
                                    });
        auto hit = std::find(from, siblings->end(), node);
        if (hit == siblings->end())
            hit = std::find(siblings->begin(), siblings->end(), node);
        if (hit != siblings->end())
            siblings->erase(hit);
    }
    if (node == anchor_)
        anchor_ = 0;
    Forget(node);
    if (observer_)
        observer_->removed(node);
    return true;
}

void TreeModel::SetImage(TreeNodeId node, int image) {
    auto it = nodes_.find(node);
    if (it == nodes_.end() || it->second.image == image)
        return;
    it->second.image = image;
    if (observer_)
        observer_->changed(node);
}

void TreeModel::SetExpanded(TreeNodeId node, bool expanded) {
    auto it = nodes_.find(node);
    if (it == nodes_.end() || it->second.expanded == expanded)
        return;
    it->second.expanded = expanded;
    if (observer_)
        observer_->changed(node);
}

const TreeNode* TreeModel::Node(TreeNodeId node) const {
    auto it = nodes_.find(node);
    return it == nodes_.end() ? nullptr : &it->second;
}

TreeNodeId TreeModel::Parent(TreeNodeId node) const {
    const TreeNode* n = Node(node);
    return n ? n->parent : 0;
}

int TreeModel::Image(TreeNodeId node) const {
    const TreeNode* n = Node(node);
    return n ? n->image : kNoImage;
}

std::string TreeModel::Text(TreeNodeId node) const {
    const TreeNode* n = Node(node);
    return n ? n->text : std::string();
}

const std::vector<TreeNodeId>& TreeModel::Children(TreeNodeId node) const {
    const TreeNode* n = Node(node);
    return n ? n->children : kNoChildren;
}

std::vector<std::string> TreeModel::ChildTexts(TreeNodeId node) const {
    std::vector<std::string> texts;
    for (TreeNodeId child : Children(node))
        texts.push_back(Text(child));
    return texts;
}

std::vector<std::string> TreeModel::RootTexts() const {
    std::vector<std::string> texts;
    for (TreeNodeId root : roots_)
        texts.push_back(Text(root));
    return texts;
}

} // namespace corvid
