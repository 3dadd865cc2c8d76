// What the contact store asks of the main window: message boxes, conversation windows and
// the contact submenus that follow the rows.
#pragma once

#include "core/ContactRecord.h"
#include "core/MessageKind.h"

#include <string>

namespace corvid {

// Only the message box must be given; the other hooks are notices a host may ignore.
class StoreHost {
  public:
    virtual ~StoreHost() = default;
    virtual void ShowMessage(const std::string& text, const std::string& caption,
                             MessageKind kind) = 0;
    // Sends UM_CONTACT_STATE to the record's open conversation window.
    virtual void TellConversation(const ContactRecord&) {}
    // Closes the record's conversation window before the record goes away.
    virtual void CloseConversation(const ContactRecord&) {}
    // The contact got a row (submenu entries; send and chat ones only while online).
    virtual void ContactListed(const ContactRecord&) {}
    // The contact's row is gone; the record may go right after this returns.
    virtual void ContactUnlisted(const ContactRecord&) {}
    virtual void ContactOnline(const ContactRecord&) {}
    virtual void ContactOffline(const ContactRecord&) {}
    // Block check mark and the conversation's block button follow record.blocked.
    virtual void BlockChanged(const ContactRecord&) {}
};

} // namespace corvid
