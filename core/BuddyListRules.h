// The main window's decisions that need no window: command ids, which menu entries are
// enabled in which state, the context-menu rules, the contact-submenu ids, the double-click
// rules, the status picture and the signing-in animation.
#pragma once

#include "core/CTextTable.h"
#include "core/ContactRecord.h"
#include "core/MainView.h"
#include "core/Status.h"

#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace corvid {

class CContactStore;

// Command ids of the main window's menus.
enum BuddyCommand : int {
    kCmdSiteHome = 32780,
    kCmdEmailHome = 32781,
    kCmdCancelSignIn = 32783,
    kCmdSignInAs = 32784,
    kCmdSignIn = 32785,
    kCmdSignOut = 32786,
    kCmdOpen = 32787,
    kCmdExit = 32788,
    kCmdJoinAimChat = 32791,
    kCmdAddContact = 32792,
    kCmdAlwaysOnTop = 32795,
    kCmdOptions = 32796,
    kCmdSeekHelp = 32798,
    kCmdAbout = 32799,
    kCmdStatusFirst = 32800, // 32800 + MyStatus index, to 32806
    kCmdSendMessage = 32815,
    kCmdSendEmail = 32816,
    kCmdStartMeeting = 32817,
    kCmdToggleBlock = 32818,
    kCmdDeleteContact = 32819,
    kCmdHotmailInbox = 32845,
    kCmdCreateGroup = 32846,
    kCmdDeleteGroup = 32847,
};

// Text-table slot of each own-status menu entry, in menu order.
int StatusMenuSlot(MyStatus status);

// Which entries of the menu bar can be chosen in a state.
struct MenuEnabling {
    bool myStatus = false;
    bool cancelSignIn = false;
    bool signInAs = false;
    bool signIn = false;
    bool signOut = false;
    bool contactEntries = false; // send/chat/delete/block submenus and "Add Contact..."
    bool joinAimChat = false;
    bool hotmailInbox = false;
};
// `serviceDown`: signed in, with a service that has a name to sign in with and is signed out,
// refused or waiting to try again ("Sign In" signs in that one, leaving the others).
MenuEnabling MenusFor(UiState state, bool aimSignedIn, bool msnSignedIn,
                      bool serviceDown = false);

// The contact context menu for one record.
struct ContactMenu {
    bool sendEnabled = false;
    bool emailEnabled = false;
    std::string emailCaption;
    bool meetingEnabled = false;
    bool blockChecked = false;
};
ContactMenu ContactMenuFor(const ContactRecord& record, const CTextTable& texts);

// "Delete Group" is grayed on the default and the offline group.
bool CanDeleteGroup(const CContactStore& store, const ContactRecord& group);

// The contact a double click on a node opens a conversation with, if any.
ContactRecord* DoubleClickTarget(CContactStore& store, TreeNodeId node);
// Whether a conversation may be opened with the record: a listed contact that is online (one
// that is open already stays as it is).
bool CanOpenConversation(const ContactRecord& record);

// The four contact submenus and the command ids of their entries.
enum class ContactSubmenu { Send, Meeting, Delete, Block };
inline constexpr int kContactSubmenuCount = 4;

class ContactMenuIds {
  public:
    ContactMenuIds() = default;
    // The tables point into themselves.
    ContactMenuIds(const ContactMenuIds&) = delete;
    ContactMenuIds& operator=(const ContactMenuIds&) = delete;
    static int FirstId(ContactSubmenu menu);
    static int LastId(ContactSubmenu menu);
    // Which submenu an id belongs to, if any.
    static std::optional<ContactSubmenu> MenuOf(int id);

    // The id of the key in that submenu, given once; 0 when the range is used up.
    int Assign(ContactSubmenu menu, const std::string& key);
    // Frees the key's id (for later contacts); returns it, 0 when it had none.
    int Release(ContactSubmenu menu, const std::string& key);
    int IdOf(ContactSubmenu menu, const std::string& key) const;
    // The contact of a command id, empty when the id is not given out.
    std::string KeyOf(int id) const;
    // The keys given an id in that submenu, with their ids.
    const std::unordered_map<std::string, int>& Given(ContactSubmenu menu) const {
        return TableOf(menu).ids;
    }
    void Clear();

  private:
    struct Table {
        std::unordered_map<std::string, int> ids;
        // By id from the start of the range: the key it was given to, as held in `ids` (whose
        // entries never move), or null. A long list has thousands: no second copy of each key.
        std::vector<const std::string*> keys;
        std::vector<int> freed;
        int next = 0; // ids handed out so far from the start of the range
    };
    Table& TableOf(ContactSubmenu menu) { return tables_[static_cast<int>(menu)]; }
    const Table& TableOf(ContactSubmenu menu) const { return tables_[static_cast<int>(menu)]; }

    Table tables_[kContactSubmenuCount];
};

// The top strip's status picture.
enum class StatusPicture { Online, Offline, Busy };
StatusPicture StatusPictureFor(MyStatus status);
// File name under images/status/.
std::string_view StatusPictureFile(StatusPicture picture);

// The signing-in animation: the text followed by 0 to 5 dots, cycling with the tick.
inline constexpr int kSigningInTimer = 4;
inline constexpr int kSigningInPeriodMs = 200;
std::string SigningInText(std::string_view text, unsigned tick);

// A contact name that came from outside (command line, a second start) and may go into a
// protocol line: not empty, no field separator, no control character, not too long.
bool IsSafeContactName(std::string_view name);
// The name of a second start's argument, a URL of the scheme <word> (SchemeUrlName);
// nullopt for any other argument or an unsafe name.
std::optional<std::string> HandedOverName(std::string_view argument, std::string_view word);

} // namespace corvid
