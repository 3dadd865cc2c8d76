#include "core/LoginForm.h"

#include <gtest/gtest.h>

#include <unistd.h>

namespace corvid {
namespace {

SavedCredentials All(std::string home, std::string homePw, std::string aim, std::string aimPw,
                     std::string msn, std::string msnPw) {
    return {std::move(home),  std::move(homePw), std::move(aim),
            std::move(aimPw), std::move(msn),    std::move(msnPw)};
}

class LoginFormTest : public ::testing::Test {
  protected:
    std::filesystem::path dir_ = std::filesystem::temp_directory_path() /
                                 ("corvid-loginform-" + std::to_string(::getpid()) + "-" +
                                  ::testing::UnitTest::GetInstance()->current_test_info()->name());
    CSettingsStore store_{dir_ / "corvid.conf", "4711"};
    const SavedCredentials stored_ = All("ann", "pw", "annaim", "apw", "ann@msn", "mpw");
    ~LoginFormTest() override { std::filesystem::remove_all(dir_); }
};

TEST_F(LoginFormTest, OpeningShowsWhatTheMainWindowHolds) {
    struct Case {
        const char* what;
        SavedCredentials held;
        bool signInAs;
        SavedCredentials shown;
        bool remember, aim, msn;
    };
    const Case cases[] = {
        {"everything held", All("ann", "pw", "a", "ap", "m", "mp"), false,
         All("ann", "pw", "a", "ap", "m", "mp"), true, true, true},
        {"sign in as starts empty", All("ann", "pw", "a", "ap", "m", "mp"), true,
         SavedCredentials{}, false, false, false},
        {"home only", All("ann", "pw", "", "", "", ""), false, All("ann", "pw", "", "", "", ""),
         true, false, false},
        {"password without its name is not shown", All("", "pw", "", "ap", "m", "mp"), false,
         All("", "", "", "", "m", "mp"), false, false, true},
        {"nothing held", SavedCredentials{}, false, SavedCredentials{}, false, false, false},
    };
    for (const Case& c : cases) {
        LoginForm::Opening opening = LoginForm::Open(c.held, c.signInAs);
        EXPECT_EQ(opening.fields, c.shown) << c.what;
        EXPECT_EQ(opening.remember, c.remember) << c.what;
        EXPECT_EQ(opening.aim, c.aim) << c.what;
        EXPECT_EQ(opening.msn, c.msn) << c.what;
    }
}

TEST_F(LoginFormTest, SectionsGrowTheWindowInTheOrderTheyOpened) {
    LoginForm form;
    EXPECT_EQ(form.ClientHeight(false), 186);
    EXPECT_EQ(form.SectionTop(LoginSection::Aim), -1);

    form.OpenSection(LoginSection::Msn);
    EXPECT_EQ(form.ClientHeight(false), 260);
    EXPECT_EQ(form.SectionTop(LoginSection::Msn), 193);

    form.OpenSection(LoginSection::Aim);
    form.OpenSection(LoginSection::Aim); // ticking twice opens it once
    EXPECT_EQ(form.ClientHeight(false), 325);
    EXPECT_EQ(form.SectionTop(LoginSection::Msn), 193);
    EXPECT_EQ(form.SectionTop(LoginSection::Aim), 263);

    // Closing the first moves the other one up.
    form.CloseSection(LoginSection::Msn);
    EXPECT_FALSE(form.IsOpen(LoginSection::Msn));
    EXPECT_EQ(form.SectionTop(LoginSection::Aim), 193);
    EXPECT_EQ(form.ClientHeight(false), 260);

    // The home-only window has one size whatever is ticked.
    EXPECT_EQ(form.ClientHeight(true), 114);
}

TEST_F(LoginFormTest, SignInTrimsAndDropsIncompleteServices) {
    struct Case {
        const char* what;
        SavedCredentials typed;
        SavedCredentials signedIn;
    };
    const Case cases[] = {
        {"trimmed", All(" ann ", "\tpw ", " a ", " ap", "m ", " mp"),
         All("ann", "pw", "a", "ap", "m", "mp")},
        {"aim name without password", All("ann", "pw", "annaim", "", "m", "mp"),
         All("ann", "pw", "", "", "m", "mp")},
        {"msn password without name", All("ann", "pw", "a", "ap", "  ", "mp"),
         All("ann", "pw", "a", "ap", "", "")},
    };
    for (const Case& c : cases) {
        SavedCredentials typed = c.typed;
        ASSERT_EQ(LoginForm::SignIn(typed, true, store_), LoginForm::Check::Ok) << c.what;
        EXPECT_EQ(typed, c.signedIn) << c.what;
        EXPECT_EQ(store_.LoadCredentials(), c.signedIn) << c.what;
    }
}

TEST_F(LoginFormTest, SignInWithoutHomeNameOrPasswordSavesNothing) {
    ASSERT_TRUE(store_.SaveCredentials(stored_, true));
    for (SavedCredentials typed : {All("ann", "   ", "a", "ap", "", ""),
                                   All("", "pw", "", "", "", ""), All(" ", " ", "", "", "", "")}) {
        const SavedCredentials before = typed;
        EXPECT_EQ(LoginForm::SignIn(typed, false, store_), LoginForm::Check::MissingFields);
        EXPECT_EQ(typed, before);
    }
    EXPECT_EQ(store_.LoadCredentials(), stored_);
}

TEST_F(LoginFormTest, SignInWithoutRememberErasesStoredCredentials) {
    ASSERT_TRUE(store_.SaveCredentials(stored_, true));
    SavedCredentials typed = All("bob", "secret", "", "", "", "");
    ASSERT_EQ(LoginForm::SignIn(typed, false, store_), LoginForm::Check::Ok);
    EXPECT_EQ(typed.homeUser, "bob"); // still signs in with what was typed
    EXPECT_EQ(store_.LoadCredentials(), SavedCredentials{});
}

TEST_F(LoginFormTest, ClosingKeepsValuesOnlyWhenRemembered) {
    // Remembered: saved and held, an incomplete home pair cleared instead of
    // refused.
    SavedCredentials held = LoginForm::Close(All("ann", " ", " a ", "ap", "m", ""), true, store_);
    EXPECT_EQ(held, All("", "", "a", "ap", "", ""));
    EXPECT_EQ(store_.LoadCredentials(), held);

    // Not remembered: the store is erased and the main window holds nothing.
    held = LoginForm::Close(All("ann", "pw", "", "", "", ""), false, store_);
    EXPECT_EQ(held, SavedCredentials{});
    EXPECT_EQ(store_.LoadCredentials(), SavedCredentials{});
}

} // namespace
} // namespace corvid
