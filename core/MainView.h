// The visible side of the main window that the core drives: its state and the own status.
#pragma once

#include "core/ContactRecord.h"
#include "core/Status.h"

#include <string>

namespace corvid {

enum class UiState { SignedOut, SigningIn, SignedIn };

class MainView {
  public:
    virtual ~MainView() = default;
    virtual void ShowState(UiState state) = 0;
    // label: the home user name, " (", the status text, ")".
    virtual void ShowOwnStatus(const std::string& label, MyStatus status) = 0;

    // The contact submenus follow the rows (send and chat entries only while online).
    virtual void ContactListed(const ContactRecord&) {}
    virtual void ContactUnlisted(const ContactRecord&) {}
    virtual void ContactOnline(const ContactRecord&) {}
    virtual void ContactOffline(const ContactRecord&) {}
    virtual void BlockChanged(const ContactRecord&) {}
    // Every service was signed out: what acts on the list (open dialogs) goes with it.
    virtual void SessionEnded() {}
    // A service signed on or was lost: the menu entries of that service follow.
    virtual void ServicesChanged() {}
    // New e-mail for the MSN user: the popup notifier.
    virtual void ShowNewMail(const std::string& /*sender*/, const std::string& /*subject*/) {}
    // A page the program wrote into its data folder (the web-mail inbox), opened in a browser.
    virtual void OpenOwnPage(const std::string& /*path*/) {}
};

} // namespace corvid
