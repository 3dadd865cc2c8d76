/*
 * Keeps a QTreeWidget in step with the contact store's TreeModel. items_ maps each mirrored node
 * id to its item. Top-level items are groups: they are bold, accept drops and show the expand or
 * collapse picture. Their children are contacts: they can be dragged and show the model's image
 * index. Inserted, Removed and Changed follow the model's notices. MirrorModel fills in whatever
 * those notices have not covered. A drag carries the node id as decimal text in kNodeMime. A drop
 * only emits contactDropped and leaves the actual move to the store. Throughout, node id 0 means
 * "no node".
 */
#include "ui/BuddyTree.h"

#include "ui/BmpPicture.h"

#include <QContextMenuEvent>
#include <QDir>
#include <QDrag>
#include <QDragEnterEvent>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QHeaderView>
#include <QMimeData>
#include <QPixmap>

namespace corvid {

namespace {
// Both values live on column 0. kImageRole stores the index that was applied, so ImageOf can
// report what an item shows.
constexpr int kNodeRole = Qt::UserRole;
constexpr int kImageRole = Qt::UserRole + 1;

// The order of the tree image list: the store's image numbers index it.
constexpr const char* kImageFiles[BuddyTree::kImageCount] = {
    "UP.BMP",        "DOWN.BMP",       "aolbusy.bmp",    "aoloffline.bmp", "aolonline.bmp",
    "msnbusy.bmp",   "msnoffline.bmp", "msnonline.bmp",  "CORVID_A.BMP",   "CORVID_B.BMP",
    "CORVID_OF.BMP", "CORVID_ON.BMP",  "msnblocked.bmp", "aolblocked.bmp", "blank.bmp"};

// Returns 0 when there is no mime data, the format is wrong, or the text is not a number. For
// example, "42" gives 42 and "abc" gives 0.
TreeNodeId NodeFromMime(const QMimeData* mime) {
    if (!mime || !mime->hasFormat(BuddyTree::kNodeMime))
        return 0;
    bool ok = false;
    const qulonglong node = mime->data(BuddyTree::kNodeMime).toULongLong(&ok);
    return ok ? node : 0;
}
} // namespace

BuddyTree::BuddyTree(const TreeModel& model, const QString& imageFolder, QWidget* parent)
    : QTreeWidget(parent), model_(model) {
    const QDir folder(imageFolder);
    for (int i = 0; i < kImageCount; ++i) {
        const QPixmap picture = BmpPixmap(folder.filePath(QString::fromLatin1(kImageFiles[i])));
        // A picture that fails to load leaves an empty QIcon in its slot, so that image index
        // draws nothing.
        if (!picture.isNull())
            images_[static_cast<std::size_t>(i)] = QIcon(picture);
    }
    setHeaderHidden(true);
    setColumnCount(1);
    // Groups show their own expand and collapse pictures.
    setRootIsDecorated(false);
    setIndentation(14);
    setIconSize(QSize(16, 16));
    setUniformRowHeights(true);
    setFrameShape(QFrame::NoFrame);
    setSelectionMode(QAbstractItemView::SingleSelection);
    // A double click is kept for nodeActivated; groups open and close on a single click instead.
    setExpandsOnDoubleClick(false);
    setDragEnabled(true);
    setAcceptDrops(true);
    setDropIndicatorShown(false);
    setDragDropMode(QAbstractItemView::DragDrop);

    // Expanding or collapsing a group, whether by the user or through setExpanded, swaps in the
    // matching group picture.
    connect(this, &QTreeWidget::itemExpanded, this,
            [this](QTreeWidgetItem* item) { ApplyGroupImage(item); });
    connect(this, &QTreeWidget::itemCollapsed, this,
            [this](QTreeWidgetItem* item) { ApplyGroupImage(item); });
    // A click on a group opens or closes it; a double click on anything else activates it.
    connect(this, &QTreeWidget::itemClicked, this, [](QTreeWidgetItem* item, int) {
        if (!item->parent())
            item->setExpanded(!item->isExpanded());
    });
    connect(this, &QTreeWidget::itemDoubleClicked, this,
            [this](QTreeWidgetItem* item, int) { emit nodeActivated(NodeOf(item)); });
}

// Any index outside the table, such as the negative "no image" value, gets a static empty icon, so
// a reference can always be returned.
const QIcon& BuddyTree::Image(int index) const {
    static const QIcon kNone;
    if (index < 0 || index >= kImageCount)
        return kNone;
    return images_[static_cast<std::size_t>(index)];
}

QTreeWidgetItem* BuddyTree::Item(TreeNodeId node) const {
    auto it = items_.find(node);
    return it == items_.end() ? nullptr : it->second;
}

// An item that never had a node id stored yields 0, the same as a null item.
TreeNodeId BuddyTree::NodeOf(const QTreeWidgetItem* item) {
    return item ? item->data(0, kNodeRole).toULongLong() : 0;
}

int BuddyTree::ImageOf(const QTreeWidgetItem* item) {
    if (!item)
        return TreeModel::kNoImage;
    const QVariant image = item->data(0, kImageRole);
    return image.isValid() ? image.toInt() : TreeModel::kNoImage;
}

void BuddyTree::ApplyImage(QTreeWidgetItem* item, int image) {
    item->setData(0, kImageRole, image);
    item->setIcon(0, Image(image));
}

void BuddyTree::ApplyGroupImage(QTreeWidgetItem* item) {
    if (item && !item->parent())
        ApplyImage(item, item->isExpanded() ? kExpandedImage : kCollapsedImage);
}

// Unknown nodes and nodes already in items_ are skipped, so notices and MirrorModel can overlap
// without making duplicates.
void BuddyTree::Inserted(TreeNodeId node, TreeNodeId parent, std::size_t index) {
    const TreeNode* entry = model_.Node(node);
    if (!entry || items_.count(node))
        return;
    QTreeWidgetItem* parentItem = parent ? Item(parent) : nullptr;
    if (parent && !parentItem)
        return; // the parent was never mirrored: nothing sensible to hang it on
    auto* item = new QTreeWidgetItem;
    item->setText(0, QString::fromStdString(entry->text));
    item->setData(0, kNodeRole, QVariant::fromValue<qulonglong>(node));
    item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable |
                   (parent ? Qt::ItemIsDragEnabled : Qt::ItemIsDropEnabled));
    // The position is clamped to the current count. For example, index 5 among 3 children inserts
    // at 3, the end.
    const int at = static_cast<int>(index);
    if (parentItem) {
        parentItem->insertChild(std::min(at, parentItem->childCount()), item);
        ApplyImage(item, entry->image);
    } else {
        QFont bold = font();
        bold.setBold(true);
        item->setFont(0, bold);
        insertTopLevelItem(std::min(at, topLevelItemCount()), item);
        // This runs only after the item is in the tree, because setExpanded acts on a tree item.
        // The explicit ApplyGroupImage covers a group that starts collapsed, since no expand
        // signal fires for it.
        item->setExpanded(entry->expanded);
        ApplyGroupImage(item);
    }
    // Recorded only after a successful insert; the early returns leave items_ unchanged.
    items_.emplace(node, item);
}

void BuddyTree::MirrorModel() {
    const std::vector<TreeNodeId>& roots = model_.Roots();
    for (std::size_t i = 0; i < roots.size(); ++i)
        MirrorNode(roots[i], 0, i);
}

// Walks the tree depth first, parent before children, so each child's parent is already mirrored
// when Inserted needs it.
void BuddyTree::MirrorNode(TreeNodeId node, TreeNodeId parent, std::size_t index) {
    Inserted(node, parent, index);
    const std::vector<TreeNodeId>& children = model_.Children(node);
    for (std::size_t i = 0; i < children.size(); ++i)
        MirrorNode(children[i], node, i);
}

// Drops the whole subtree's ids from items_ before the items are deleted. Otherwise the map would
// keep pointers to deleted children.
void BuddyTree::Forget(QTreeWidgetItem* item) {
    items_.erase(NodeOf(item));
    for (int i = 0; i < item->childCount(); ++i)
        Forget(item->child(i));
}

void BuddyTree::Removed(TreeNodeId node) {
    QTreeWidgetItem* item = Item(node);
    if (!item)
        return;
    Forget(item);
    delete item; // takes its children and leaves its parent
}

// Contacts take the model's image. Groups take the model's expanded state, and their picture
// follows from that.
void BuddyTree::Changed(TreeNodeId node) {
    QTreeWidgetItem* item = Item(node);
    const TreeNode* entry = model_.Node(node);
    if (!item || !entry)
        return;
    if (item->parent()) {
        ApplyImage(item, entry->image);
    } else {
        item->setExpanded(entry->expanded);
        ApplyGroupImage(item);
    }
}

// Climbs from a contact to its group, so a drop on any row of a group counts for that group. Empty
// space gives 0.
TreeNodeId BuddyTree::GroupAt(const QPoint& pos) const {
    QTreeWidgetItem* item = itemAt(pos);
    while (item && item->parent())
        item = item->parent();
    return NodeOf(item);
}

void BuddyTree::startDrag(Qt::DropActions) {
    QTreeWidgetItem* item = currentItem();
    const TreeNodeId node = NodeOf(item);
    // Only child rows, that is contacts, can be dragged, and only those the filter allows.
    if (!item || !item->parent() || (canDrag_ && !canDrag_(node)))
        return;
    auto* mime = new QMimeData;
    mime->setData(kNodeMime, QByteArray::number(static_cast<qulonglong>(node)));
    QDrag drag(this);
    drag.setMimeData(mime);
    drag.setPixmap(item->icon(0).pixmap(iconSize()));
    // The drag runs as a move, but the item itself is never moved here; dropEvent only reports the
    // drop.
    drag.exec(Qt::MoveAction);
}

void BuddyTree::dragEnterEvent(QDragEnterEvent* event) {
    // Entry is accepted for any node data, so dragMoveEvent can judge each position.
    if (NodeFromMime(event->mimeData()))
        event->acceptProposedAction();
    else
        event->ignore();
}

void BuddyTree::dragMoveEvent(QDragMoveEvent* event) {
    if (NodeFromMime(event->mimeData()) && GroupAt(event->position().toPoint()))
        event->acceptProposedAction();
    else
        event->ignore();
}

void BuddyTree::dropEvent(QDropEvent* event) {
    const TreeNodeId contact = NodeFromMime(event->mimeData());
    const TreeNodeId group = GroupAt(event->position().toPoint());
    // Refuses a drop outside every group and a node dropped onto itself.
    if (!contact || !group || contact == group) {
        event->ignore();
        return;
    }
    // The store moves the row; the tree follows its notices, never Qt's own move.
    event->acceptProposedAction();
    emit contactDropped(contact, group);
}

void BuddyTree::contextMenuEvent(QContextMenuEvent* event) {
    QTreeWidgetItem* item = itemAt(event->pos());
    if (!item)
        return;
    // The right-clicked row becomes current before the menu is requested, so that row is what the
    // menu acts on. Clicking empty space opens nothing.
    setCurrentItem(item);
    emit contextRequested(NodeOf(item), event->globalPos());
}

} // namespace corvid
