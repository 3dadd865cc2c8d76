// The login dialog's rules without the dialog: what it shows when it opens, how
// its sections open and size it, and what signing in or closing makes of the
// six typed values.
#pragma once

#include "contacts/CSettingsStore.h"

#include <vector>

namespace corvid {

enum class LoginSection { Aim, Msn };

class LoginForm {
  public:
    // Client heights: no section open, one, two; the home-only window.
    static constexpr int kClosedHeight = 186;
    static constexpr int kOneSectionHeight = 260;
    static constexpr int kTwoSectionsHeight = 325;
    static constexpr int kHomeOnlyHeight = 114;
    // Tops of the first and second open section.
    static constexpr int kFirstSectionTop = 193;
    static constexpr int kSecondSectionTop = 263;

    struct Opening {
        SavedCredentials fields;
        bool remember = false;
        bool aim = false; // "Log into AIM" ticked
        bool msn = false;
    };
    // held: the main window's credentials; signInAs: "Sign In as..." starts from
    // nothing.
    static Opening Open(const SavedCredentials& held, bool signInAs);

    // The section goes to the end of the opening order; closing it moves the
    // later one up.
    void OpenSection(LoginSection section);
    void CloseSection(LoginSection section);
    bool IsOpen(LoginSection section) const;
    int ClientHeight(bool homeOnly) const;
    // -1 while the section is closed.
    int SectionTop(LoginSection section) const;

    enum class Check { Ok, MissingFields };
    // The sign-in button: every value trimmed; an AIM or MSN section lacking its
    // name or password is dropped. MissingFields (and nothing changed in the
    // store) when the home name or password is empty; otherwise the values are
    // saved (erased unless remember).
    static Check SignIn(SavedCredentials& typed, bool remember, CSettingsStore& store);
    // Closing by the frame: the same reading and saving, an incomplete home pair
    // cleared. Returns what the main window holds afterwards: the values, or
    // nothing unless remember.
    static SavedCredentials Close(SavedCredentials typed, bool remember, CSettingsStore& store);

    // Trims every value and empties a pair that lacks its name or password.
    static void Tidy(SavedCredentials& typed);

  private:
    std::vector<LoginSection> open_; // in the order the sections were opened
};

} // namespace corvid
