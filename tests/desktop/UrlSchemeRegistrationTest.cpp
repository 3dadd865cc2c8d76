#include "desktop/UrlSchemeRegistration.h"

#include "support/DesktopExec.h"
#include "support/XdgSandbox.h"

#include <gtest/gtest.h>

namespace corvid {
namespace {

namespace fs = std::filesystem;
using test::XdgSandbox;

class UrlSchemeRegistrationTest : public ::testing::Test {
  protected:
    UrlSchemeRegistrationTest() {
        link_.targetPath = "/opt/corvid/corvid";
        link_.name = "Instant Messenger";
        link_.iconLocation = "/opt/corvid/images/icons/im_form.ico";
    }
    SchemeRegistration Register() {
        return RegisterUrlScheme("corvid", link_, XdgFolders::FromEnvironment());
    }
    fs::path Entry() const {
        return sandbox_.DataHome() / "applications" / "corvid-url-handler.desktop";
    }
    fs::path MimeApps() const { return sandbox_.ConfigHome() / "mimeapps.list"; }

    XdgSandbox sandbox_;
    CShellLinkInfo link_;
};

TEST_F(UrlSchemeRegistrationTest, FirstStartRegistersAndNamesTheDefault) {
    EXPECT_EQ(Register(), SchemeRegistration::Registered);
    const std::string entry = XdgSandbox::Read(Entry());
    EXPECT_EQ(test::ExecCommand(entry, "corvid:bob"),
              (std::vector<std::string>{"/opt/corvid/corvid", "corvid:bob"}));
    EXPECT_NE(entry.find("\nMimeType=x-scheme-handler/corvid;\n"), std::string::npos) << entry;
    EXPECT_NE(entry.find("\nComment=URL:IM Protocol\n"), std::string::npos) << entry;
    EXPECT_NE(entry.find("\nNoDisplay=true\n"), std::string::npos) << entry;
    EXPECT_EQ(XdgSandbox::Read(MimeApps()),
              "[Default Applications]\nx-scheme-handler/corvid=corvid-url-handler.desktop;\n");

    // Every later start finds it in place and changes nothing.
    const auto written = fs::last_write_time(Entry());
    EXPECT_EQ(Register(), SchemeRegistration::Registered);
    EXPECT_EQ(fs::last_write_time(Entry()), written);
    EXPECT_EQ(XdgSandbox::Read(MimeApps()),
              "[Default Applications]\nx-scheme-handler/corvid=corvid-url-handler.desktop;\n");

    // A program that moved brings its entry up to date.
    link_.targetPath = "/home/jo/new place/corvid";
    EXPECT_EQ(Register(), SchemeRegistration::Registered);
    EXPECT_EQ(test::ExecCommand(XdgSandbox::Read(Entry()), "corvid:bob")[0],
              "/home/jo/new place/corvid");
}

TEST_F(UrlSchemeRegistrationTest, OtherAssociationsStayAsTheyWere) {
    const std::string before = "[Added Associations]\ntext/html=firefox.desktop;\n\n"
                               "[Default Applications]\nx-scheme-handler/http=firefox.desktop;\n";
    XdgSandbox::Write(MimeApps(), before);
    EXPECT_EQ(Register(), SchemeRegistration::Registered);
    EXPECT_EQ(XdgSandbox::Read(MimeApps()), "[Added Associations]\ntext/html=firefox.desktop;\n\n"
                                            "[Default Applications]\n"
                                            "x-scheme-handler/corvid=corvid-url-handler.desktop;\n"
                                            "x-scheme-handler/http=firefox.desktop;\n");
}

// Any sign of another program handling the scheme leaves every file as it was.
TEST_F(UrlSchemeRegistrationTest, AnotherProgramsHandlerIsNeverReplaced) {
    struct Row {
        const char* what;
        fs::path file;
        std::string text;
    };
    const std::string otherEntry = "[Desktop Entry]\nType=Application\nName=Other\nExec=other %u\n"
                                   "MimeType=text/plain;X-Scheme-Handler/Corvid;\n";
    const Row rows[] = {
        {"user default", sandbox_.ConfigHome() / "mimeapps.list",
         "[Default Applications]\nx-scheme-handler/corvid=other.desktop;\n"},
        {"user association", sandbox_.ConfigHome() / "mimeapps.list",
         "[Added Associations]\nx-scheme-handler/corvid=other.desktop;\n"},
        {"user entry", sandbox_.DataHome() / "applications" / "other.desktop", otherEntry},
        {"user entry in a subfolder", sandbox_.DataHome() / "applications" / "wine" / "o.desktop",
         otherEntry},
        {"system default", sandbox_.Root() / "system-config" / "mimeapps.list",
         "[Default Applications]\nx-scheme-handler/corvid=other.desktop;\n"},
        {"system cache", sandbox_.SystemData() / "applications" / "mimeinfo.cache",
         "[MIME Cache]\nx-scheme-handler/corvid=other.desktop;\n"},
        {"system entry without a cache", sandbox_.SystemData() / "applications" / "other.desktop",
         otherEntry},
    };
    for (const Row& row : rows) {
        XdgSandbox::Write(row.file, row.text);
        EXPECT_EQ(Register(), SchemeRegistration::LeftToOther) << row.what;
        EXPECT_FALSE(fs::exists(Entry())) << row.what;
        EXPECT_EQ(XdgSandbox::Read(row.file), row.text) << row.what;
        if (row.file != MimeApps()) {
            EXPECT_FALSE(fs::exists(MimeApps())) << row.what;
        }
        fs::remove(row.file);
    }
    // Handlers of other schemes do not count.
    XdgSandbox::Write(MimeApps(), "[Default Applications]\nx-scheme-handler/corvidx=o.desktop;\n");
    EXPECT_EQ(Register(), SchemeRegistration::Registered);
}

TEST_F(UrlSchemeRegistrationTest, OnlyAWordThatCanBeASchemeIsRegistered) {
    for (const char* word : {"", "1corvid", "cor vid", "corvid/../x", "cor:vid"})
        EXPECT_FALSE(IsUrlScheme(word)) << word;
    for (const char* word : {"corvid", "Raven", "im+x", "a.b-c9"})
        EXPECT_TRUE(IsUrlScheme(word)) << word;
    EXPECT_EQ(RegisterUrlScheme("../x", link_, XdgFolders::FromEnvironment()),
              SchemeRegistration::NotAScheme);
    EXPECT_FALSE(fs::exists(sandbox_.DataHome()));
}

} // namespace
} // namespace corvid
