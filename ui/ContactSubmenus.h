// The main window's four contact submenus (send, audio/video chat, delete, block): one entry
// per contact, sorted by the shown name, each with its command id.
//
// With thousands of contacts the entries are the biggest thing the window holds, so a submenu
// only keeps which contacts it lists (their command ids); its entries are made when it opens
// and dropped again when its contacts change, to be made from the current list next time.
#pragma once

#include "core/BuddyListRules.h"
#include "core/ContactRecord.h"

#include <QObject>
#include <QString>

#include <array>
#include <functional>
#include <string>

class QAction;
class QMenu;

namespace corvid {

class ContactSubmenus : public QObject {
  public:
    using Lookup = std::function<const ContactRecord*(const std::string& key)>;

    // menus in the order of ContactSubmenu; an empty submenu shows one disabled placeholder;
    // a chosen entry runs `command` with its id; `lookup` finds a listed contact's record.
    ContactSubmenus(std::array<QMenu*, kContactSubmenuCount> menus, QString placeholder,
                    std::function<void(int)> command, Lookup lookup, QObject* parent);

    // The contact got a row: delete and block entries, and the online ones when online.
    void Listed(const ContactRecord& record);
    void Unlisted(const ContactRecord& record);
    // Send entries while online; audio/video chat entries for home contacts only.
    void Online(const ContactRecord& record);
    void Offline(const ContactRecord& record);
    void BlockChanged(const ContactRecord& record);

    // Makes the submenu's entries from the current list, as opening it does.
    void Build(ContactSubmenu submenu);
    // The entry of a command id (its submenu made if need be), nullptr when it is not given out.
    QAction* Action(int id);
    // The contact of a command id, empty when the id is not given out.
    std::string KeyOf(int id) const { return ids_.KeyOf(id); }

  private:
    void Add(ContactSubmenu submenu, const ContactRecord& record);
    void Remove(ContactSubmenu submenu, const std::string& key);
    // The submenu's entries no longer match the list: dropped, or made again while it shows.
    void Changed(ContactSubmenu submenu);
    void Drop(ContactSubmenu submenu);
    QMenu* Menu(ContactSubmenu submenu) const { return menus_[static_cast<std::size_t>(submenu)]; }

    std::array<QMenu*, kContactSubmenuCount> menus_;
    QString placeholderText_;
    std::function<void(int)> command_;
    Lookup lookup_;
    ContactMenuIds ids_;
    std::array<bool, kContactSubmenuCount> built_{};
    std::array<bool, kContactSubmenuCount> remakePending_{};
};

} // namespace corvid
