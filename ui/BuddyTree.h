// The buddy tree: a Qt tree that mirrors the contact store's tree model node by node, shows
// the tree pictures, and reports double clicks, right clicks and drops of a contact.
#pragma once

#include "contacts/TreeModel.h"

#include <QIcon>
#include <QTreeWidget>

#include <array>
#include <functional>
#include <unordered_map>

namespace corvid {

class BuddyTree : public QTreeWidget {
    Q_OBJECT

  public:
    static constexpr int kImageCount = 15;
    static constexpr int kCollapsedImage = 0; // UP.BMP
    static constexpr int kExpandedImage = 1;  // DOWN.BMP
    static constexpr const char* kNodeMime = "application/x-corvid-tree-node";

    // imageFolder: images/tree/ with the 15 pictures; a missing one shows nothing.
    BuddyTree(const TreeModel& model, const QString& imageFolder, QWidget* parent = nullptr);

    // Inserts every node of the model that is not mirrored yet, in the model's order.
    void MirrorModel();

    // TreeObserver calls, forwarded by the main window.
    void Inserted(TreeNodeId node, TreeNodeId parent, std::size_t index);
    void Removed(TreeNodeId node);
    void Changed(TreeNodeId node);

    QTreeWidgetItem* Item(TreeNodeId node) const;
    static TreeNodeId NodeOf(const QTreeWidgetItem* item);
    // The image index an item shows (-1 for none).
    static int ImageOf(const QTreeWidgetItem* item);
    const QIcon& Image(int index) const;
    std::size_t MirroredCount() const { return items_.size(); }

    // Which nodes may be dragged (contacts only); all when unset.
    void SetDragFilter(std::function<bool(TreeNodeId)> filter) { canDrag_ = std::move(filter); }

  signals:
    void nodeActivated(quint64 node);
    void contextRequested(quint64 node, const QPoint& globalPos);
    void contactDropped(quint64 contact, quint64 group);

  protected:
    void startDrag(Qt::DropActions supportedActions) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

  private:
    void ApplyImage(QTreeWidgetItem* item, int image);
    void ApplyGroupImage(QTreeWidgetItem* item);
    void Forget(QTreeWidgetItem* item);
    void MirrorNode(TreeNodeId node, TreeNodeId parent, std::size_t index);
    // The group (root node) under a point of the viewport, 0 when there is none.
    TreeNodeId GroupAt(const QPoint& pos) const;

    const TreeModel& model_;
    std::array<QIcon, kImageCount> images_;
    std::unordered_map<TreeNodeId, QTreeWidgetItem*> items_;
    std::function<bool(TreeNodeId)> canDrag_;
};

} // namespace corvid
