// What the contact store asks of the main window: message boxes, conversation windows and
// the contact submenus that follow the rows.
#pragma once

#include "core/ContactRecord.h"
#include "core/MessageKind.h"

#include <string>

namespace corvid {

class StoreHost {
  public:
    virtual ~StoreHost() = default;
    virtual void ShowMessage(const std::string& text, const std::string& caption,
                             MessageKind kind) = 0;
    // Sends UM_CONTACT_STATE to the record's open conversation window.
    virtual void TellConversation(const ContactRecord& record) = 0;
    // Closes the record's conversation window before the record goes away.
    virtual void CloseConversation(const ContactRecord& record) = 0;
    // The contact got a row (submenu entries; send and chat ones only while online).
    virtual void ContactListed(const ContactRecord& record) = 0;
    // The contact's row is gone; the record may go right after this returns.
    virtual void ContactUnlisted(const ContactRecord& record) = 0;
    virtual void ContactOnline(const ContactRecord& record) = 0;
    virtual void ContactOffline(const ContactRecord& record) = 0;
    // Block check mark and the conversation's block button follow record.blocked.
    virtual void BlockChanged(const ContactRecord& record) = 0;
};

} // namespace corvid
