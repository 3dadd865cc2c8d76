// The main window's banner and web pages against the real corvid-server with its web side.
#include "MainWindowFixture.h"

#include "desktop/BannerRules.h"
#include "net/CWebFetcher.h"
#include "ui/CBanner.h"
#include "ui/CTextLink.h"
#include "ui/SafeUrlOpener.h"

#include <QBuffer>
#include <QImage>
#include <QTest>

#include <fstream>
#include <iterator>

namespace corvid {
namespace test {
namespace {

std::string PictureBytes(QSize size, const char* format, QColor colour) {
    QImage image(size, QImage::Format_RGB32);
    image.fill(colour);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format);
    return bytes.toStdString();
}

std::string ReadFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

class BannerTest : public MainWindowFixture {
  protected:
    BannerTest() {
        SafeUrlOpener::SetHandler([this](const QUrl& url) {
            opened_.push_back(url.toString().toStdString());
            return true;
        });
    }
    ~BannerTest() override { SafeUrlOpener::SetHandler({}); }

    void WriteBanner(const std::string& name, const std::string& bytes,
                     const std::string& link = {}) {
        std::filesystem::create_directories(home_ / "banners");
        std::ofstream(home_ / "banners" / name, std::ios::binary) << bytes;
        if (!link.empty())
            std::ofstream(home_ / "banners" / (name.substr(0, name.find('.')) + ".url")) << link;
    }
    void StartWebServer() {
        std::filesystem::create_directories(home_ / "banners");
        server_ = std::make_unique<ServerProcess>(
            home_ / "server.db", std::vector<std::string>{"--web", "127.0.0.1:0", "--banners",
                                                          (home_ / "banners").string()});
        ASSERT_TRUE(server_->Running());
        ASSERT_FALSE(server_->WebPort().empty());
        site_ = "http://127.0.0.1:" + server_->WebPort();
        Register("alice");
    }
    // The main window with every web address on the test server's web side (the picture
    // address may point elsewhere on it), signed in: the banner lives in the signed-in view.
    CBuddyListDlg& WebWindow(const std::string& picturePath = "/imscripts/imbanner.php?newbanner") {
        CTextTable texts;
        texts.SetText(1, "127.0.0.1");
        texts.SetText(2, server_->Port());
        texts.SetText(7, site_ + "/imscripts/members.php");
        texts.SetText(8, site_ + "/help.html");
        texts.SetText(9, site_);
        texts.SetText(10, site_ + "/email.html");
        texts.SetText(221, site_ + picturePath);
        texts.SetText(222, site_ + "/imscripts/imbanner.php?newurl");
        app_ = std::make_unique<AppContext>(AppContext{dispatcher_, *settings_, paths_, texts, {}});
        window_ = std::make_unique<CBuddyListDlg>(*app_);
        window_->show();
        // Nothing of the banner before its view first shows.
        EXPECT_FALSE(window_->Banner().RefreshStarted());
        EXPECT_FALSE(window_->Banner().Fetching());
        EXPECT_FALSE(window_->Banner().PictureSize().isValid());
        window_->Messenger().SetHomeCredentials("alice", "pw");
        window_->RunCommand(kCmdSignIn);
        EXPECT_TRUE(WaitFor([&] { return window_->Messenger().State() == UiState::SignedIn; }));
        EXPECT_TRUE(window_->Banner().RefreshStarted());
        return *window_;
    }
    // Waits until the window's first banner fetch has been handled.
    bool FirstFetchHandled(CBanner& banner) {
        return WaitFor([&] { return !banner.Fetching(); }, 30000);
    }
    static int Fetch(const std::string& url) {
        CWebFetcher fetcher;
        std::string body;
        return fetcher.Fetch(url, body) ? static_cast<int>(fetcher.StatusCode()) : 0;
    }

    std::string site_;
    std::vector<std::string> opened_;
};

TEST_F(BannerTest, ShowsThePictureAndOpensItsLink) {
    const std::string picture = PictureBytes(QSize(234, 60), "PNG", Qt::darkBlue);
    WriteBanner("a.png", picture, "/help.html");
    StartWebServer();
    CBuddyListDlg& window = WebWindow();
    CBanner& banner = window.Banner();
    ASSERT_TRUE(WaitFor([&] { return banner.PictureSize() == QSize(234, 60); }, 30000));
    EXPECT_EQ(ReadFile(BannerFile(home_)), picture); // stored byte for byte
    EXPECT_EQ(banner.Data(), picture);
    EXPECT_EQ(banner.Link(), site_ + "/help.html");
    EXPECT_EQ(banner.pixmap().size(), QSize(234, 60));
    EXPECT_FALSE(banner.isHidden());

    QTest::mouseClick(&banner, Qt::LeftButton);
    ASSERT_EQ(opened_.size(), 1u);
    EXPECT_EQ(opened_[0], site_ + "/help.html");
    EXPECT_EQ(Fetch(opened_[0]), 200);
}

TEST_F(BannerTest, ErrorPagesAndUndecodablePicturesKeepTheOldBanner) {
    // The banner of an earlier run, in the banner file.
    const std::string old = PictureBytes(QSize(100, 40), "PNG", Qt::darkGreen);
    ASSERT_TRUE(StoreBannerFile(BannerFile(home_), old));
    // A body that passes the text test but is no picture.
    WriteBanner("junk.png", "\x89PNG\r\n\x1a\n broken picture, no image data", "/email.html");
    StartWebServer();

    struct Case {
        const char* picturePath;
        const char* why;
        bool stored; // pages are refused before they reach the file
    };
    for (const Case& c : {Case{"/no/such/picture", "a Not Found page", false},
                          Case{"/help.html", "an HTML page", false},
                          Case{"/imscripts/imbanner.php?newbanner", "not a picture", true}}) {
        CBuddyListDlg& window = WebWindow(c.picturePath);
        CBanner& banner = window.Banner();
        EXPECT_EQ(banner.PictureSize(), QSize(100, 40)) << "the stored banner shows once signed in";
        ASSERT_TRUE(FirstFetchHandled(banner)) << c.why;
        EXPECT_EQ(banner.PictureSize(), QSize(100, 40)) << c.why;
        EXPECT_EQ(banner.pixmap().size(), QSize(100, 40)) << c.why;
        // The link follows the server even so.
        EXPECT_EQ(banner.Link(), site_ + "/email.html") << c.why;
        EXPECT_EQ(ReadFile(BannerFile(home_)) != old, c.stored) << c.why;
        EXPECT_EQ(banner.Data().empty(), !c.stored) << c.why;
        window_.reset();
    }
}

TEST_F(BannerTest, OnlyHttpLinksAreOpened) {
    struct Case {
        const char* link;
        bool opened;
    };
    const Case cases[] = {
        {"http://example.org/x", true},      {"https://example.org/", true},
        {"mailto:bob@example.org", false},   {"file:///etc/passwd", false},
        {"javascript:alert(1)", false},      {"corvid:alice", false},
        {"http://", false},                  {"", false},
    };
    for (const Case& c : cases) {
        opened_.clear();
        EXPECT_EQ(SafeUrlOpener::OpenHttp(QString::fromLatin1(c.link)), c.opened) << c.link;
        EXPECT_EQ(opened_.size(), c.opened ? 1u : 0u) << c.link;
    }
}

TEST_F(BannerTest, MenusAndLinksOpenPagesTheWebSideServes) {
    StartWebServer();
    CBuddyListDlg& window = WebWindow();
    ASSERT_TRUE(FirstFetchHandled(window.Banner()));
    window.RunCommand(kCmdSiteHome);
    window.RunCommand(kCmdEmailHome);
    window.RunCommand(kCmdSeekHelp);
    auto* mail = window.findChild<CTextLink*>("emailLink");
    ASSERT_NE(mail, nullptr);
    // "check your email", clicked on its first letters
    QTest::mouseClick(mail, Qt::LeftButton, {}, QPoint(3, mail->height() / 2));
    const std::vector<std::string> expected = {site_, site_ + "/email.html", site_ + "/help.html",
                                               site_ + "/email.html"};
    EXPECT_EQ(opened_, expected);
    for (const std::string& page : opened_)
        EXPECT_EQ(Fetch(page), 200) << page;
    EXPECT_EQ(Fetch(site_ + "/imscripts/members.php"), 200);
}

} // namespace
} // namespace test
} // namespace corvid
