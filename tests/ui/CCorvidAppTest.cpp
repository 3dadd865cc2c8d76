#include "ui/CCorvidApp.h"

#include "contacts/CSettingsStore.h"
#include "core/CStreamCipher.h"
#include "core/ItemKey.h"
#include "home/Registration.h"
#include "support/DesktopExec.h"
#include "support/ServerProcess.h"
#include "support/XdgSandbox.h"
#include "ui/CBuddyListDlg.h"

#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QImageReader>
#include <QProcess>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

namespace corvid {
namespace {

namespace fs = std::filesystem;

std::string Enciphered(const std::vector<std::string>& lines) {
    std::string text;
    for (std::size_t i = 0; i < lines.size(); ++i)
        text += (i > 0 ? "\xB1\xB1" : "") + lines[i];
    return CStreamCipher::TransformedText("QUILLSTAR", text);
}

std::string Line(int slot, const std::string& value) {
    return std::to_string(slot) + "\xA4\xA4" + value;
}

// Runs the event loop until the condition holds or the time-out passes. (A failing QTRY_ macro
// only returns from a GoogleTest test, which then passes.)
bool Eventually(const std::function<bool()>& condition, int timeoutMs = 20000) {
    QElapsedTimer clock;
    clock.start();
    while (!condition()) {
        if (clock.elapsed() > timeoutMs)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    return true;
}

// A folder of its own for each test: CORVID_HOME (settings, data) and the runtime folder
// where the instance sockets live; every app gets a key no other test uses.
class CCorvidAppTest : public ::testing::Test {
  protected:
    void SetUp() override {
        static std::atomic<int> counter{0};
        const std::string id = std::to_string(getpid()) + "-" + std::to_string(++counter);
        root_ = fs::temp_directory_path() / ("corvid-app-test-" + id);
        fs::remove_all(root_);
        fs::create_directories(root_ / "home");
        fs::create_directories(root_ / "run");
        // No automatic sign-in: without credentials it would open the login dialog.
        std::ofstream(root_ / "home" / "corvid.conf") << "[CORVID3]\nautostartup=0\n";
        fs::permissions(root_ / "run", fs::perms::owner_all, fs::perm_options::replace);
        savedHome_ = qgetenv("CORVID_HOME");
        savedRuntime_ = qgetenv("XDG_RUNTIME_DIR");
        qputenv("CORVID_HOME", QByteArray::fromStdString((root_ / "home").string()));
        qputenv("XDG_RUNTIME_DIR", QByteArray::fromStdString((root_ / "run").string()));
        key_ = QString::fromStdString("test-instance-" + id);
    }
    void TearDown() override {
        qputenv("CORVID_HOME", savedHome_);
        qputenv("XDG_RUNTIME_DIR", savedRuntime_);
        if (savedRuntime_.isEmpty())
            qunsetenv("XDG_RUNTIME_DIR");
        std::error_code ignored;
        fs::remove_all(root_, ignored);
    }
    fs::path Executable() const { return root_ / "bin" / "corvid"; }

    // The server knows ann and bob; the home remembers ann's password and signs in at start.
    void AnnSignsInAtStart(test::ServerProcess& server) {
        ASSERT_TRUE(server.Running());
        ASSERT_EQ(Register("127.0.0.1", server.Port(), "ann", "secret1", "ann@example.org"), "OK");
        ASSERT_EQ(Register("127.0.0.1", server.Port(), "bob", "secret2", "bob@example.org"), "OK");
        const fs::path home = root_ / "home";
        fs::create_directories(home / "data");
        std::ofstream(home / "corvid.conf") << "[CORVID3]\nautostartup=1\n";
        CSettingsStore(home / "corvid.conf", MachineNumber(home))
            .SaveCredentials({"ann", "secret1", "", "", "", ""}, true);
    }
    static bool ConversationWithBobShows(CMessenger& messenger) {
        const auto open = messenger.Conversations().WithContact(MakeItemKey(ServiceKind::Home, "bob"));
        return open.size() == 1 && open[0]->window != 0;
    }

    fs::path root_;
    QByteArray savedHome_;
    QByteArray savedRuntime_;
    QString key_;
};

TEST_F(CCorvidAppTest, TextTableTakesTheBranding) {
    const CTextTable defaults;
    const CTextTable plain = CCorvidApp::BuildTextTable("", "/opt/corvid/corvid", "1234");
    for (int slot : {1, 2, 99, 121, 227})
        EXPECT_EQ(plain.Text(slot), defaults.Text(slot)) << slot;
    EXPECT_EQ(plain.ProgramFolder(), "/opt/corvid/");
    EXPECT_EQ(plain.ExecutableName(), "corvid");
    EXPECT_EQ(plain.VolumeSerial(), "1234");

    const std::string branding =
        Enciphered({Line(121, "Home is resting, try later"), Line(227, "raven"),
                    Line(1, "im.example.org"), Line(2, "5000"), Line(3, "aim.example.org")});
    const CTextTable branded = CCorvidApp::BuildTextTable(branding, "/a/b/corvid", "7");
    EXPECT_EQ(branded.HomeServerDown(), "Home is resting, try later");
    EXPECT_EQ(branded.ProductWord(), "raven");
    // The branding's servers are the built-in ones; the command line's beat them (and the
    // saved ones) at sign-in, in the messenger.
    EXPECT_EQ(branded.HomeHost(), "im.example.org");
    EXPECT_EQ(branded.HomePort(), "5000");
    EXPECT_EQ(branded.AimHost(), "aim.example.org");
    EXPECT_EQ(branded.Text(120), defaults.Text(120));

    // One line is no branding at all.
    const CTextTable oneLine =
        CCorvidApp::BuildTextTable(Enciphered({Line(121, "changed")}), "/x/corvid", "1");
    EXPECT_EQ(oneLine.HomeServerDown(), defaults.HomeServerDown());
}

TEST_F(CCorvidAppTest, CompiledBrandingIsTheShippedFile) {
    std::ifstream file(fs::path(CORVID_TEST_SOURCE_DIR) / ".." / "ui" / "branding" / "branding.bin",
                       std::ios::binary);
    ASSERT_TRUE(file.good());
    const std::string shipped((std::istreambuf_iterator<char>(file)),
                              std::istreambuf_iterator<char>());
    const QByteArray compiled = CCorvidApp::CompiledBranding();
    EXPECT_EQ(compiled.toStdString(), shipped);
    // Whatever it holds, the program starts with a usable scheme word.
    EXPECT_NE(CCorvidApp::Usage().find(":NAME"), std::string::npos);
}

TEST_F(CCorvidAppTest, BadCommandLineEndsWithoutClaimingTheInstance) {
    CCorvidApp bad(key_);
    EXPECT_EQ(bad.Start({"--home", "nowhere"}, Executable()), CCorvidApp::Outcome::Exit);
    EXPECT_EQ(bad.ExitCode(), 2);
    CCorvidApp help(key_);
    EXPECT_EQ(help.Start({"--help"}, Executable()), CCorvidApp::Outcome::Exit);
    EXPECT_EQ(help.ExitCode(), 0);
    EXPECT_EQ(help.MainWindow(), nullptr);

    CCorvidApp first(key_);
    EXPECT_EQ(first.Start({}, Executable()), CCorvidApp::Outcome::Run);
    ASSERT_NE(first.MainWindow(), nullptr);
    EXPECT_TRUE(first.MainWindow()->isVisible());
}

TEST_F(CCorvidAppTest, SecondStartHandsItsArgumentToTheFirst) {
    CCorvidApp first(key_);
    ASSERT_EQ(first.Start({}, Executable()), CCorvidApp::Outcome::Run);
    QSignalSpy spy(&first, &CCorvidApp::handedOver);

    CCorvidApp second(key_);
    EXPECT_EQ(second.Start({"some-file.txt"}, Executable()), CCorvidApp::Outcome::HandedOver);
    EXPECT_EQ(second.ExitCode(), 0);
    EXPECT_EQ(second.MainWindow(), nullptr);
    ASSERT_TRUE(Eventually([&] { return spy.count() == 1; }, 10000));
    EXPECT_EQ(spy.at(0).at(0).toString(), "some-file.txt");

    // A start without an argument still reaches the first, which comes to the front.
    first.MainWindow()->hide();
    CCorvidApp third(key_);
    EXPECT_EQ(third.Start({}, Executable()), CCorvidApp::Outcome::HandedOver);
    ASSERT_TRUE(Eventually([&] { return spy.count() == 2; }, 10000));
    EXPECT_EQ(spy.at(1).at(0).toString(), "");
    EXPECT_TRUE(first.MainWindow()->isVisible());

    // A long argument arrives cut to what a hand-over carries.
    CCorvidApp fourth(key_);
    EXPECT_EQ(fourth.Start({QString(400, 'x')}, Executable()), CCorvidApp::Outcome::HandedOver);
    ASSERT_TRUE(Eventually([&] { return spy.count() == 3; }, 10000));
    EXPECT_EQ(spy.at(2).at(0).toString(), QString(255, 'x'));
}

TEST_F(CCorvidAppTest, OtherKeysAndPortableFoldersAreInstancesOfTheirOwn) {
    CCorvidApp first(key_);
    ASSERT_EQ(first.Start({}, Executable()), CCorvidApp::Outcome::Run);
    CCorvidApp otherKey(key_ + "-other");
    EXPECT_EQ(otherKey.Start({}, Executable()), CCorvidApp::Outcome::Run);

    fs::create_directories(root_ / "portable");
    qputenv("CORVID_HOME", QByteArray::fromStdString((root_ / "portable").string()));
    CCorvidApp portable(key_);
    EXPECT_EQ(portable.Start({}, Executable()), CCorvidApp::Outcome::Run);
    EXPECT_NE(portable.InstanceName().toStdString(), first.InstanceName().toStdString());
}

TEST_F(CCorvidAppTest, PicturesComeFromBesideTheProgramUntilThePortableFolderHasItsOwn) {
    fs::create_directories(root_ / "bin" / "images" / "tree");
    // The banner the program stored itself is no picture set of the folder's.
    fs::create_directories(root_ / "home" / "images" / "banner");
    {
        CCorvidApp app(key_);
        ASSERT_EQ(app.Start({}, Executable()), CCorvidApp::Outcome::Run);
        EXPECT_EQ(app.Paths().assetRoot, root_ / "bin");
    }
    fs::create_directories(root_ / "home" / "images" / "tree");
    CCorvidApp app(key_);
    ASSERT_EQ(app.Start({}, Executable()), CCorvidApp::Outcome::Run);
    EXPECT_EQ(app.Paths().assetRoot, root_ / "home");
}

TEST_F(CCorvidAppTest, SocketLeftByACrashedInstanceIsTakenOver) {
    CCorvidApp app(key_);
    const std::string path = app.InstanceName().toStdString();
    ASSERT_TRUE(path.starts_with((root_ / "run").string())) << path;
    // Bound and closed without removing the file, as a killed process leaves it.
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(fd, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, path.c_str(), sizeof(address.sun_path) - 1);
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
    ::close(fd);
    ASSERT_TRUE(fs::exists(path));

    EXPECT_EQ(app.Start({}, Executable()), CCorvidApp::Outcome::Run);
    CCorvidApp second(key_);
    EXPECT_EQ(second.Start({}, Executable()), CCorvidApp::Outcome::HandedOver);
}

TEST_F(CCorvidAppTest, InstanceSocketGoesWithTheInstance) {
    std::string path;
    {
        CCorvidApp first(key_);
        ASSERT_EQ(first.Start({}, Executable()), CCorvidApp::Outcome::Run);
        path = first.InstanceName().toStdString();
        EXPECT_TRUE(fs::exists(path));
    }
    EXPECT_FALSE(fs::exists(path));
    CCorvidApp next(key_);
    EXPECT_EQ(next.Start({}, Executable()), CCorvidApp::Outcome::Run);
}

// Peers that do not speak as a second start does: what reaches the first instance.
TEST_F(CCorvidAppTest, HandOverTakesWhatAPeerSaysUntilItEndsOrFallsSilent) {
    CCorvidApp first(key_);
    ASSERT_EQ(first.Start({}, Executable()), CCorvidApp::Outcome::Run);
    QSignalSpy spy(&first, &CCorvidApp::handedOver);
    const std::string path = first.InstanceName().toStdString();
    const auto connected = [&] {
        const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::strncpy(address.sun_path, path.c_str(), sizeof(address.sun_path) - 1);
        EXPECT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
        return fd;
    };
    struct Case {
        std::string sent;
        bool closes; // else the peer stays connected and says no more
        QString arrives;
    };
    const std::vector<Case> cases = {
        {"abc", true, "abc"},            // ended without a newline: taken as it is
        {"", true, ""},                  // said nothing and left: a plain second start
        {"one\ntwo\n", true, "one"},     // the first line only
        {"abc", false, "abc"},           // fell silent without a newline: let go at the time-out
        {"", false, ""},                 // connected and silent: let go, a plain second start
        // filled the limit without a line end: taken as far as the main window takes it
        {std::string(1100, 'a'), false, QString(255, 'a')},
    };
    for (const Case& c : cases) {
        const int before = static_cast<int>(spy.count());
        const int fd = connected();
        if (!c.sent.empty()) {
            ASSERT_EQ(::write(fd, c.sent.data(), c.sent.size()), static_cast<ssize_t>(c.sent.size()));
        }
        if (c.closes)
            ::close(fd);
        ASSERT_TRUE(Eventually([&] { return spy.count() > before; }, 10000)) << c.sent;
        EXPECT_EQ(spy.count(), before + 1) << c.sent;
        EXPECT_EQ(spy.last().at(0).toString(), c.arrives) << c.sent;
        if (!c.closes)
            ::close(fd);
    }

    // A peer that stays is let go: its end of the socket sees the close.
    const int fd = connected();
    char byte = 0;
    EXPECT_TRUE(Eventually([&] { return ::recv(fd, &byte, 1, MSG_DONTWAIT) == 0; }, 10000));
    ::close(fd);
}

// Through the real server: the first instance signs in by itself with remembered credentials,
// and a second start with "corvid:bob" opens the conversation with bob there.
TEST_F(CCorvidAppTest, SchemeArgumentOfASecondStartOpensAConversation) {
    test::ServerProcess server(root_ / "server.db", {"--kdf-iterations", "10000", "--quiet"});
    ASSERT_NO_FATAL_FAILURE(AnnSignsInAtStart(server));

    CCorvidApp first(key_);
    const QString address = QString::fromStdString("127.0.0.1:" + server.Port());
    ASSERT_EQ(first.Start({"--home", address}, Executable()), CCorvidApp::Outcome::Run);
    CMessenger& messenger = first.MainWindow()->Messenger();
    ASSERT_TRUE(Eventually([&] { return messenger.State() == UiState::SignedIn; }, 20000));

    CCorvidApp second(key_);
    ASSERT_EQ(second.Start({"corvid:bob"}, Executable()), CCorvidApp::Outcome::HandedOver);
    EXPECT_TRUE(Eventually([&] { return ConversationWithBobShows(messenger); }));
}

#ifdef CORVID_CLIENT_PATH
// A click on "corvid://bob/" in a browser: the desktop runs the command of the handler entry
// that the running program registered at its start; that start hands the URL over and ends,
// and the running program opens the conversation with bob.
TEST_F(CCorvidAppTest, SchemeUrlThroughTheDesktopReachesTheRunningProgram) {
    test::XdgSandbox sandbox;
    test::ServerProcess server(root_ / "server.db", {"--kdf-iterations", "10000", "--quiet"});
    ASSERT_NO_FATAL_FAILURE(AnnSignsInAtStart(server));

    // The program's own key, so that the client started below finds it.
    CCorvidApp first;
    const QString address = QString::fromStdString("127.0.0.1:" + server.Port());
    ASSERT_EQ(first.Start({"--home", address}, CORVID_CLIENT_PATH), CCorvidApp::Outcome::Run);
    CMessenger& messenger = first.MainWindow()->Messenger();
    ASSERT_TRUE(Eventually([&] { return messenger.State() == UiState::SignedIn; }, 20000));
    QSignalSpy spy(&first, &CCorvidApp::handedOver);

    const std::string entry =
        test::XdgSandbox::Read(sandbox.DataHome() / "applications" / "corvid-url-handler.desktop");
    EXPECT_NE(test::XdgSandbox::Read(sandbox.ConfigHome() / "mimeapps.list")
                  .find("x-scheme-handler/corvid=corvid-url-handler.desktop;"),
              std::string::npos);
    const std::vector<std::string> command = test::ExecCommand(entry, "corvid://bob/");
    ASSERT_EQ(command, (std::vector<std::string>{CORVID_CLIENT_PATH, "corvid://bob/"})) << entry;

    QProcess click;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("QT_QPA_PLATFORM", "offscreen");
    click.setProcessEnvironment(environment);
    click.start(QString::fromStdString(command[0]), {QString::fromStdString(command[1])});
    ASSERT_TRUE(Eventually([&] { return click.state() == QProcess::NotRunning; }, 30000));
    EXPECT_EQ(click.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(click.exitCode(), 0);

    ASSERT_TRUE(Eventually([&] { return spy.count() == 1; }, 10000));
    EXPECT_EQ(spy.at(0).at(0).toString(), "corvid://bob/");
    EXPECT_TRUE(Eventually([&] { return ConversationWithBobShows(messenger); }));
}
#endif

// The pictures, icons and sounds drawn at build time beside the program, by the names the
// windows load them with. Skipped when the corvid target was not built.
TEST(CorvidArtworkTest, EveryNamedFileLoadsAtItsSize) {
    const fs::path folder = fs::read_symlink("/proc/self/exe").parent_path().parent_path() / "ui";
    if (!fs::exists(folder / "artwork.stamp"))
        GTEST_SKIP() << "build the corvid target to draw the artwork";
    const auto load = [&](const std::string& name) {
        return QImage(QString::fromStdString((folder / name).string()));
    };

    const std::vector<std::string> tree = {
        "UP.BMP",         "DOWN.BMP",       "aolbusy.bmp",    "aoloffline.bmp",
        "aolonline.bmp",  "msnbusy.bmp",    "msnoffline.bmp", "msnonline.bmp",
        "CORVID_A.BMP",   "CORVID_B.BMP",   "CORVID_OF.BMP",  "CORVID_ON.BMP",
        "msnblocked.bmp", "aolblocked.bmp", "blank.bmp",      "email.bmp"};
    for (const std::string& name : tree) {
        const QImage image = load("images/tree/" + name);
        EXPECT_EQ(image.size(), QSize(16, 16)) << name;
        EXPECT_TRUE(image.hasAlphaChannel()) << name << ": antialiased edges need alpha";
        const std::string twice =
            name.substr(0, name.rfind('.')) + "@2x" + name.substr(name.rfind('.'));
        EXPECT_EQ(load("images/tree/" + twice).size(), QSize(32, 32)) << twice;
    }
    EXPECT_EQ(qAlpha(load("images/tree/blank.bmp").pixel(8, 8)), 0);
    EXPECT_EQ(qAlpha(load("images/tree/CORVID_ON.BMP").pixel(8, 8)), 255);

    const std::vector<std::string> pictures = {
        "images/status/online.bmp",    "images/status/offline.bmp",   "images/status/busy.bmp",
        "images/status/topstat.bmp",   "images/logon/loginbar.bmp",   "images/logon/loginbot.bmp",
        "images/buttons/addbud.bmp",   "images/buttons/addbud_p.bmp", "images/buttons/addgrp.bmp",
        "images/buttons/addgrp_p.bmp", "images/buttons/logonb.bmp",   "images/buttons/logonb_p.bmp",
        "images/buttons/regb.bmp",     "images/buttons/regb_p.bmp",   "images/logos/logo.bmp",
        "images/logos/sm_logo.bmp",    "images/send_bu/send.bmp",     "images/send_bu/sendroll.bmp",
        "images/send_bu/send_ina.bmp", "images/toolbar/info.bmp",     "images/toolbar/block.bmp",
        "images/toolbar/block_r.bmp",  "images/toolbar/ublock.bmp",   "images/toolbar/ublock_r.bmp",
        "images/toolbar/font.bmp",     "images/toolbar/font_r.bmp",   "images/toolbar/emocon.bmp",
        "images/toolbar/emocon_r.bmp"};
    for (const std::string& name : pictures)
        EXPECT_FALSE(load(name).isNull()) << name;
    // Each face of a button pair has the size of the other.
    EXPECT_EQ(load("images/buttons/logonb.bmp").size(), load("images/buttons/logonb_p.bmp").size());
    EXPECT_EQ(load("images/send_bu/send.bmp").size(), load("images/send_bu/send_ina.bmp").size());

    // The notifier skin is cut out by its magenta corners.
    const QImage skin = load("images/skins/notifier.bmp");
    ASSERT_FALSE(skin.isNull());
    EXPECT_EQ(skin.pixel(0, 0), qRgb(255, 0, 255));
    EXPECT_NE(skin.pixel(skin.width() / 2, skin.height() / 2), qRgb(255, 0, 255));

    for (const char* icon : {"im_form.ico", "im_tray.ico", "im_trayo.ico"}) {
        QImageReader reader(QString::fromStdString((folder / "images/icons" / icon).string()));
        EXPECT_GE(reader.imageCount(), 3) << icon << ": several sizes";
        EXPECT_FALSE(reader.read().isNull()) << icon;
    }

    for (const char* sound : {"buddyin.wav", "buddyout.wav", "imin.wav", "imout.wav"}) {
        std::ifstream file(folder / "sounds" / sound, std::ios::binary);
        std::string header(44, '\0');
        file.read(header.data(), 44);
        ASSERT_TRUE(file.good()) << sound;
        EXPECT_EQ(header.substr(0, 4), "RIFF") << sound;
        EXPECT_EQ(header.substr(8, 8), "WAVEfmt ") << sound;
        EXPECT_EQ(header[20], 1) << sound << ": PCM";
        EXPECT_EQ(header[34], 16) << sound << ": 16-bit";
        EXPECT_GT(fs::file_size(folder / "sounds" / sound), 4000u) << sound;
    }
    EXPECT_GT(fs::file_size(folder / "terms" / "tos.txt"), 500u);
}

} // namespace
} // namespace corvid
