// The plugins the client loads on first use, loaded here by their built paths.
#include "net/CFetchCancel.h"
#include "net/IFetchSession.h"
#include "net/TlsTunnel.h"
#include "support/PeerProcess.h"
#include "ui/HistoryPrintJob.h"
#include "ui/NetworkWatch.h"
#include "ui/PluginLibrary.h"
#include "ui/SoundOutput.h"

#include <QApplication>
#include <QDialog>
#include <QTextDocument>
#include <QTimer>

#include <gtest/gtest.h>

#include <dlfcn.h>
#include <sys/socket.h>
#include <unistd.h>

#include <functional>
#include <memory>
#include <string>

namespace corvid {
namespace {

void* Entry(const char* path, const char* entry) {
    void* library = ::dlopen(path, RTLD_NOW | RTLD_LOCAL);
    return library ? ::dlsym(library, entry) : nullptr;
}

// The reachability watch: made where Qt has a backend that tells reachability (GLib's network
// monitor is one of Qt's own on Linux), quiet until the network comes back.
TEST(PluginsTest, TheNetworkWatchPluginWatchesReachability) {
    using Make = NetworkWatch* (*)(std::function<void()>*);
    const auto make = reinterpret_cast<Make>(Entry(CORVID_NETWATCH_PLUGIN, "corvid_watch_network"));
    ASSERT_TRUE(make) << ::dlerror();
    EXPECT_EQ(make(nullptr), nullptr) << "nothing to call, nothing made";
    int calls = 0;
    std::function<void()> back = [&] { ++calls; };
    std::unique_ptr<NetworkWatch> watch(make(&back));
    ASSERT_TRUE(watch) << "no reachability backend";
    QCoreApplication::processEvents();
    EXPECT_EQ(calls, 0) << "no change, no call";
}

std::unique_ptr<IFetchSession> PluginSession() {
    using Make = IFetchSession* (*)(const FetchOptions&);
    const auto make =
        reinterpret_cast<Make>(Entry(CORVID_FETCH_PLUGIN, "corvid_make_fetch_session"));
    return std::unique_ptr<IFetchSession>(make ? make(FetchOptions{}) : nullptr);
}

TEST(PluginsTest, TheFetchPluginsSessionFetchesOverLoopback) {
    test::PeerProcess peer("http_server.py");
    ASSERT_TRUE(peer.Running());
    std::unique_ptr<IFetchSession> session = PluginSession();
    ASSERT_TRUE(session) << ::dlerror();
    CFetchCancel cancel;
    std::string body;
    const IFetchSession::Outcome outcome = session->Perform(
        {"http://" + peer.Address("http") + "/status?code=201", {}, {}, false}, body, cancel);
    EXPECT_EQ(outcome.failure, FetchFailure::None) << outcome.message;
    EXPECT_EQ(outcome.statusCode, 201u);
    EXPECT_EQ(body, "status 201");
    EXPECT_EQ(outcome.headers.rfind("HTTP/1.", 0), 0u) << outcome.headers;
}

TEST(PluginsTest, TheFetchPluginsSessionHonoursACancelMadeByTheProgram) {
    std::unique_ptr<IFetchSession> session = PluginSession();
    ASSERT_TRUE(session);
    CFetchCancel cancel;
    cancel.Cancel();
    std::string body;
    const IFetchSession::Outcome outcome =
        session->Perform({"http://127.0.0.1:9/", {}, {}, false}, body, cancel);
    EXPECT_EQ(outcome.failure, FetchFailure::Cancelled);
}

TEST(PluginsTest, TheTlsPluginRefusesAPeerThatSpeaksNoTls) {
    using Start = int (*)(int, const TlsTrust&, const DialLimits&, std::string*);
    const auto start =
        reinterpret_cast<Start>(Entry(CORVID_TLS_PLUGIN, "corvid_start_tls_tunnel"));
    ASSERT_TRUE(start) << ::dlerror();
    int pair[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
    const char notTls[] = "HELLO this is no TLS server\r\n";
    ASSERT_EQ(::write(pair[1], notTls, sizeof notTls - 1), static_cast<ssize_t>(sizeof notTls - 1));
    ::close(pair[1]);
    std::string failure;
    EXPECT_EQ(start(pair[0], TlsTrust{"localhost", ""}, DialLimits{}, &failure), -1);
    EXPECT_FALSE(failure.empty());
}

TEST(PluginsTest, TheSoundPluginMakesAnOutput) {
    using Make = SoundOutput* (*)();
    const auto make =
        reinterpret_cast<Make>(Entry(CORVID_SOUND_PLUGIN, "corvid_make_sound_output"));
    ASSERT_TRUE(make) << ::dlerror();
    std::unique_ptr<SoundOutput> output(make());
    ASSERT_TRUE(output);
    output->Play(7, QString()); // a slot out of range plays nothing
}

TEST(PluginsTest, ThePrintPluginShowsItsDialogAndPrintsNothingWhenItIsCancelled) {
    using Print = bool (*)(QWidget*, const HistoryPrintJob&);
    const auto print = reinterpret_cast<Print>(Entry(CORVID_PRINT_PLUGIN, "corvid_print_history"));
    ASSERT_TRUE(print) << ::dlerror();
    QTextDocument document(QStringLiteral("a line"));
    HistoryPrintJob job;
    job.document = &document;
    bool dialogShown = false;
    QTimer closer;
    QObject::connect(&closer, &QTimer::timeout, [&] {
        if (auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget())) {
            dialogShown = true;
            dialog->reject();
        }
    });
    closer.start(20);
    EXPECT_FALSE(print(nullptr, job));
    EXPECT_TRUE(dialogShown);
}

TEST(PluginsTest, APluginMissingFromTheProgramsFolderGivesNoEntry) {
    EXPECT_EQ(PluginEntry("corvid-missing.so", "corvid_make_fetch_session"), nullptr);
}

} // namespace
} // namespace corvid
