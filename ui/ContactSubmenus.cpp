#include "ui/ContactSubmenus.h"

#include <QAction>
#include <QMenu>

#include <algorithm>
#include <vector>

namespace corvid {

ContactSubmenus::ContactSubmenus(std::array<QMenu*, kContactSubmenuCount> menus,
                                 QString placeholder, std::function<void(int)> command,
                                 Lookup lookup, QObject* parent)
    : QObject(parent), menus_(menus), placeholderText_(std::move(placeholder)),
      command_(std::move(command)), lookup_(std::move(lookup)) {
    for (int i = 0; i < kContactSubmenuCount; ++i) {
        const auto submenu = static_cast<ContactSubmenu>(i);
        connect(Menu(submenu), &QMenu::aboutToShow, this, [this, submenu] { Build(submenu); });
        // One connection per submenu rather than one per entry.
        connect(Menu(submenu), &QMenu::triggered, this, [this](QAction* action) {
            if (const int id = action->data().toInt())
                command_(id);
        });
    }
}

void ContactSubmenus::Build(ContactSubmenu submenu) {
    bool& built = built_[static_cast<std::size_t>(submenu)];
    if (built)
        return;
    struct Entry {
        QString sortKey;
        int id;
        QString caption;
        bool blocked;
    };
    std::vector<Entry> entries;
    const auto& given = ids_.Given(submenu);
    entries.reserve(given.size());
    for (const auto& [key, id] : given) {
        const ContactRecord* record = lookup_(key);
        if (!record)
            continue;
        // "&" would mark a shortcut letter in a menu: doubled, it shows as itself.
        QString caption =
            QString::fromStdString(record->displayName.str()).replace(QLatin1Char('&'), "&&");
        entries.push_back({caption.toLower(), id, std::move(caption), record->blocked});
    }
    // Sorted by the shown name, as in the tree.
    std::sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) {
        return a.sortKey != b.sortKey ? a.sortKey < b.sortKey : a.id < b.id;
    });
    QMenu* menu = Menu(submenu);
    if (entries.empty()) {
        menu->addAction(placeholderText_)->setEnabled(false);
    } else {
        QList<QAction*> actions;
        actions.reserve(static_cast<qsizetype>(entries.size()));
        for (const Entry& entry : entries) {
            auto* action = new QAction(entry.caption, menu);
            action->setData(entry.id);
            if (submenu == ContactSubmenu::Block) {
                action->setCheckable(true);
                action->setChecked(entry.blocked);
            }
            actions.append(action);
        }
        menu->addActions(actions);
    }
    built = true;
}

void ContactSubmenus::Drop(ContactSubmenu submenu) {
    QMenu* menu = Menu(submenu);
    const QList<QAction*> actions = menu->actions();
    for (auto it = actions.rbegin(); it != actions.rend(); ++it) {
        menu->removeAction(*it);
        // Later: the change may come from inside one of these entries' own signal.
        (*it)->deleteLater();
    }
    built_[static_cast<std::size_t>(submenu)] = false;
}

void ContactSubmenus::Changed(ContactSubmenu submenu) {
    const auto index = static_cast<std::size_t>(submenu);
    if (!built_[index])
        return;
    if (!Menu(submenu)->isVisible()) {
        Drop(submenu);
        return;
    }
    // Open: made again once, after the changes of this turn (a list arriving is thousands).
    if (remakePending_[index])
        return;
    remakePending_[index] = true;
    QMetaObject::invokeMethod(
        this,
        [this, submenu, index] {
            remakePending_[index] = false;
            if (!built_[index])
                return;
            Drop(submenu);
            if (Menu(submenu)->isVisible())
                Build(submenu);
        },
        Qt::QueuedConnection);
}

QAction* ContactSubmenus::Action(int id) {
    const std::optional<ContactSubmenu> submenu = ContactMenuIds::MenuOf(id);
    if (!submenu || ids_.KeyOf(id).empty())
        return nullptr;
    Build(*submenu);
    for (QAction* action : Menu(*submenu)->actions())
        if (action->data().toInt() == id)
            return action;
    return nullptr;
}

void ContactSubmenus::Add(ContactSubmenu submenu, const ContactRecord& record) {
    ids_.Assign(submenu, record.key); // none when the submenu's id range is used up
    Changed(submenu);
}

void ContactSubmenus::Remove(ContactSubmenu submenu, const std::string& key) {
    if (ids_.Release(submenu, key))
        Changed(submenu);
}

void ContactSubmenus::Listed(const ContactRecord& record) {
    Add(ContactSubmenu::Delete, record);
    Add(ContactSubmenu::Block, record);
    if (record.status > StatusCode::Offline)
        Online(record);
}

void ContactSubmenus::Unlisted(const ContactRecord& record) {
    for (int i = 0; i < kContactSubmenuCount; ++i)
        Remove(static_cast<ContactSubmenu>(i), record.key);
}

void ContactSubmenus::Online(const ContactRecord& record) {
    Add(ContactSubmenu::Send, record);
    if (record.service == ServiceKind::Home)
        Add(ContactSubmenu::Meeting, record);
}

void ContactSubmenus::Offline(const ContactRecord& record) {
    Remove(ContactSubmenu::Send, record.key);
    Remove(ContactSubmenu::Meeting, record.key);
}

void ContactSubmenus::BlockChanged(const ContactRecord& record) {
    if (ids_.IdOf(ContactSubmenu::Block, record.key))
        Changed(ContactSubmenu::Block);
}

} // namespace corvid
