#include "desktop/DesktopEntryText.h"
#include "desktop/CShellLink.h"

#include "support/DesktopExec.h"

#include <gtest/gtest.h>

namespace corvid {
namespace {

TEST(DesktopEntryTextTest, ValuesAndExecWordsAreEscaped) {
    EXPECT_EQ(EscapeEntryValue("Instant Messenger"), "Instant Messenger");
    EXPECT_EQ(EscapeEntryValue(" a\\b\nc\td"), "\\sa\\\\b\\nc\\td");
    EXPECT_EQ(QuoteExecArgument("/opt/corvid/corvid"), "\"/opt/corvid/corvid\"");
    EXPECT_EQ(QuoteExecArgument("/My Apps/100%/corvid"), "\"/My Apps/100%%/corvid\"");
    EXPECT_EQ(QuoteExecArgument("/a\"b`c$d\\e"), "\"/a\\\"b\\`c\\$d\\\\e\"");
}

// Whatever the program's path holds, the desktop starts that program with the URL as its one
// argument.
TEST(DesktopEntryTextTest, DesktopRunsTheProgramWithTheUrl) {
    for (const char* path :
         {"/usr/bin/corvid", "/home/jo/My Programs/corvid", "/home/jo/100% sure/%u/corvid",
          "/tmp/a\"b`c$d\\e f/corvid", "/tmp/ leading blank/corvid"}) {
        CShellLinkInfo link;
        link.targetPath = path;
        link.arguments = "%u";
        link.name = "Instant Messenger";
        const std::string text = CShellLink::EntryText(link);
        std::vector<std::string> expected = {path, "corvid://bob%20smith/"};
        if (std::string(path).find('%') != std::string::npos)
            expected.insert(expected.begin(), "env"); // see CShellLink::EntryText
        EXPECT_EQ(test::ExecCommand(text, "corvid://bob%20smith/"), expected) << text;
    }
}

TEST(DesktopEntryTextTest, EntryHoldsEveryField) {
    CShellLinkInfo link;
    link.targetPath = "/opt/corvid/corvid";
    link.arguments = "%u";
    link.name = "Instant Messenger";
    link.description = "URL:IM Protocol";
    link.iconLocation = "/opt/corvid/images/icons/im_form.ico";
    link.workingDirectory = "/opt/corvid/";
    link.mimeType = "x-scheme-handler/corvid";
    link.hidden = true;
    EXPECT_EQ(CShellLink::EntryText(link), "[Desktop Entry]\n"
                                           "Type=Application\n"
                                           "Version=1.0\n"
                                           "Name=Instant Messenger\n"
                                           "Comment=URL:IM Protocol\n"
                                           "Exec=\"/opt/corvid/corvid\" %u\n"
                                           "Path=/opt/corvid/\n"
                                           "Icon=/opt/corvid/images/icons/im_form.ico\n"
                                           "MimeType=x-scheme-handler/corvid;\n"
                                           "NoDisplay=true\n"
                                           "Terminal=false\n");
}

} // namespace
} // namespace corvid
