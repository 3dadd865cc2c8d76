#include "core/LoginForm.h"

#include "core/Text.h"

#include <algorithm>

namespace corvid {

namespace {

void TidyPair(std::string& name, std::string& password) {
    name = Trim(name);
    password = Trim(password);
    if (name.empty() || password.empty()) {
        name.clear();
        password.clear();
    }
}

} // namespace

LoginForm::Opening LoginForm::Open(const SavedCredentials& held, bool signInAs) {
    Opening opening;
    if (signInAs)
        return opening;
    // A password is shown only with the name it belongs to.
    auto take = [](const std::string& name, const std::string& password, std::string& shownName,
                   std::string& shownPassword) {
        if (name.empty())
            return false;
        shownName = name;
        shownPassword = password;
        return true;
    };
    opening.remember = take(held.homeUser, held.homePassword, opening.fields.homeUser,
                            opening.fields.homePassword);
    opening.aim =
        take(held.aimUser, held.aimPassword, opening.fields.aimUser, opening.fields.aimPassword);
    opening.msn =
        take(held.msnUser, held.msnPassword, opening.fields.msnUser, opening.fields.msnPassword);
    return opening;
}

void LoginForm::OpenSection(LoginSection section) {
    if (!IsOpen(section))
        open_.push_back(section);
}

void LoginForm::CloseSection(LoginSection section) {
    open_.erase(std::remove(open_.begin(), open_.end(), section), open_.end());
}

bool LoginForm::IsOpen(LoginSection section) const {
    return std::find(open_.begin(), open_.end(), section) != open_.end();
}

int LoginForm::ClientHeight(bool homeOnly) const {
    if (homeOnly)
        return kHomeOnlyHeight;
    switch (open_.size()) {
    case 0:
        return kClosedHeight;
    case 1:
        return kOneSectionHeight;
    default:
        return kTwoSectionsHeight;
    }
}

int LoginForm::SectionTop(LoginSection section) const {
    auto found = std::find(open_.begin(), open_.end(), section);
    if (found == open_.end())
        return -1;
    return found == open_.begin() ? kFirstSectionTop : kSecondSectionTop;
}

void LoginForm::Tidy(SavedCredentials& typed) {
    TidyPair(typed.homeUser, typed.homePassword);
    TidyPair(typed.aimUser, typed.aimPassword);
    TidyPair(typed.msnUser, typed.msnPassword);
}

LoginForm::Check LoginForm::SignIn(SavedCredentials& typed, bool remember, CSettingsStore& store) {
    if (Trim(typed.homeUser).empty() || Trim(typed.homePassword).empty())
        return Check::MissingFields;
    Tidy(typed);
    store.SaveCredentials(typed, remember);
    return Check::Ok;
}

SavedCredentials LoginForm::Close(SavedCredentials typed, bool remember, CSettingsStore& store) {
    Tidy(typed);
    store.SaveCredentials(typed, remember);
    return remember ? typed : SavedCredentials{};
}

} // namespace corvid
