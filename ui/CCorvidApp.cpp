#include "ui/CCorvidApp.h"

#include "core/Branding.h"
#include "core/Text.h"
#include "desktop/Shortcuts.h"
#include "desktop/UrlSchemeRegistration.h"
#include "net/DebugLog.h"
#include "ui/AppContext.h"
#include "ui/CBuddyListDlg.h"
#include "ui/QtDispatcher.h"
#include "ui/WhenOnScreen.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QTimer>
#include <QWindow>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <sys/stat.h>
#include <system_error>
#include <utility>
#include <unistd.h>

// The branding lives in a resource of the static Qt library; naming it keeps it linked in.
static void InitBrandingResource() {
    Q_INIT_RESOURCE(branding);
}

namespace corvid {

namespace {

constexpr int kHandOverLimit = 1024; // bytes a second start may send
constexpr int kHandOverBytes = 255;  // what the main window is given, as an atom held
constexpr int kHandOverWaitMs = 2000;

std::vector<std::string> ToStd(const QStringList& list) {
    std::vector<std::string> result;
    for (const QString& item : list)
        result.push_back(item.toStdString());
    return result;
}

// Nanoseconds since the epoch, for start-up timing against a clock read by another process.
long long WallClockNs() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

// Prints one probe line the first time the window reaches the screen.
class ExposeProbe : public QObject {
  public:
    explicit ExposeProbe(QObject* parent) : QObject(parent) {}
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Expose && !printed_) {
            auto* window = qobject_cast<QWindow*>(watched);
            if (window && window->isExposed()) {
                printed_ = true;
                std::printf("corvid-probe shown %lld\n", WallClockNs());
                std::fflush(stdout);
            }
        }
        return QObject::eventFilter(watched, event);
    }

  private:
    bool printed_ = false;
};

// Only the user may reach the socket: the runtime folder is the user's own (mode 0700);
// without one, a folder of our own in the temporary folder, checked before it is trusted.
QString PrivateSocketFolder() {
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (!runtime.isEmpty())
        return runtime;
    const QString folder = QDir::tempPath() + QString("/corvid-%1").arg(getuid());
    const QByteArray path = QFile::encodeName(folder);
    ::mkdir(path.constData(), 0700);
    struct stat info {};
    if (::lstat(path.constData(), &info) == 0 && S_ISDIR(info.st_mode) && info.st_uid == getuid() &&
        (info.st_mode & 077) == 0)
        return folder;
    return QDir::tempPath(); // someone else's folder: the name alone, as Qt places it
}

} // namespace

CCorvidApp::CCorvidApp(QString instanceKey) : instanceKey_(std::move(instanceKey)) {
    InitBrandingResource();
}

CCorvidApp::~CCorvidApp() {
    window_.reset(); // before the context, settings store and dispatcher it uses
    server_.Close();
}

QByteArray CCorvidApp::CompiledBranding() {
    QFile file(":/branding/branding.bin");
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

std::string CCorvidApp::Usage() {
    const QByteArray branding = CompiledBranding();
    return UsageText("corvid",
                     BrandingWord(std::string_view(branding.constData(), branding.size())));
}

CTextTable CCorvidApp::BuildTextTable(std::string_view branding,
                                      const std::filesystem::path& executable,
                                      const std::string& machineNumber) {
    // The servers of the command line stay out: they beat the saved settings at each sign-in,
    // and the table keeps the built-in ones that Options restores.
    CTextTable texts;
    ApplyBranding(texts, branding);
    std::string folder = executable.parent_path().string();
    if (folder.empty() || folder.back() != '/')
        folder += '/';
    texts.SetProgramFolder(folder);
    texts.SetExecutableName(executable.filename().string());
    texts.SetVolumeSerial(machineNumber);
    return texts;
}

QString CCorvidApp::InstanceName() const {
    if (!instanceName_.isEmpty())
        return instanceName_; // the one this instance claimed or handed over to
    // Named from the key and the user; a portable folder (CORVID_HOME) is an instance of its
    // own, so that a copy started from it never hands over to the installed program.
    QByteArray seed = instanceKey_.toUtf8();
    if (const char* home = std::getenv("CORVID_HOME"); home && *home)
        seed += QByteArray("\n") + home;
    const QString digest = QString::fromLatin1(
        QCryptographicHash::hash(seed, QCryptographicHash::Sha256).toHex().left(16));
    return PrivateSocketFolder() + QString("/corvid-%1-%2").arg(getuid()).arg(digest);
}

CCorvidApp::Outcome CCorvidApp::Start(const QStringList& arguments,
                                      const std::filesystem::path& executable) {
    const std::filesystem::path executableDir = executable.parent_path();
    const QByteArray branding = CompiledBranding();
    const std::string_view brandingText(branding.constData(), branding.size());
    CommandLine line = ParseCommandLine(ToStd(arguments));
    ApplyEnvironment(line, [](const char* name) -> const char* { return std::getenv(name); });
    if (!line.error.empty() || line.help) {
        const std::string usage = Usage();
        if (line.help) {
            std::fputs(usage.c_str(), stdout);
        } else {
            std::fprintf(stderr, "corvid: %s\n%s", line.error.c_str(), usage.c_str());
            exitCode_ = 2;
        }
        return Outcome::Exit;
    }

    if (!ClaimInstance(QString::fromStdString(line.argument))) {
        DebugLog("corvid: handed over to the running instance\n");
        exitCode_ = 0;
        return Outcome::HandedOver;
    }

    paths_ = AppPaths::Resolve(executableDir);
    // A portable folder without pictures still shows the pictures built beside the program.
    if (!HoldsPictures(paths_.assetRoot) && HoldsPictures(executableDir))
        paths_.assetRoot = executableDir;
    std::error_code ignored;
    std::filesystem::create_directories(paths_.DataFolder(), ignored);
    std::filesystem::create_directories(paths_.settingsDir, ignored);
    // The folder must exist first: its file-system id keys the remembered credentials.
    const std::string machineNumber = MachineNumber(paths_.dataRoot);

    CTextTable texts = BuildTextTable(brandingText, executable, machineNumber);
    std::string pending = PendingConversationName(line.argument, texts.ProductWord());
    // A browser's "corvid:NAME" link starts this program, unless another one handles them.
    // Registering reads the desktop's lists of handlers: it waits until the window is up.
    auto registerScheme = [word = texts.ProductWord(), link = ProgramLinkInfo(texts, paths_)] {
        RegisterUrlScheme(word, link, XdgFolders::FromEnvironment());
    };
    DebugLog("corvid: assets " + paths_.assetRoot.string() + ", data " + paths_.dataRoot.string() +
             ", settings " + paths_.SettingsFile().string() + ", built-in home server " +
             texts.HomeHost() + ":" + texts.HomePort() +
             (line.home ? ", home server for this run " + FormatServerAddress(*line.home) : "") +
             "\n");

    dispatcher_ = std::make_unique<QtDispatcher>();
    settingsStore_ = std::make_unique<CSettingsStore>(paths_.SettingsFile(), machineNumber);
    context_.reset(new AppContext{*dispatcher_, *settingsStore_, paths_, std::move(texts),
                                  std::move(pending), line});
    window_ = std::make_unique<CBuddyListDlg>(*context_);
    if (qEnvironmentVariableIsSet("CORVID_STARTUP_PROBE"))
        WatchStartup();
    window_->show();
    WhenOnScreen(*window_, std::move(registerScheme));
    return Outcome::Run;
}

bool CCorvidApp::ClaimInstance(const QString& argument) {
    const QString name = InstanceName();
    instanceName_ = name;
    // Ask first, then listen: listening never replaces a socket that someone answers on.
    for (int attempt = 0; attempt < 3; ++attempt) {
        // The first instance reads it from its event loop; the kernel keeps the bytes.
        const QByteArray text = argument.toUtf8().left(kHandOverLimit - 1) + '\n';
        const LocalSendResult sent = SendToLocalSocket(name, text, kHandOverWaitMs);
        if (sent == LocalSendResult::Delivered)
            return false;
        // Refused: a previous instance ended without removing its socket.
        if (sent == LocalSendResult::Refused)
            LocalServer::Remove(name);
        if (server_.Listen(name)) {
            connect(&server_, &LocalServer::newConnection, this, &CCorvidApp::AcceptHandOver);
            return true;
        }
        // Another first start got there in between: hand over to it on the next round.
    }
    // Neither first nor second: run anyway rather than not at all.
    DebugLog("corvid: cannot claim the single-instance socket\n");
    return true;
}

void CCorvidApp::AcceptHandOver(LocalConnection* socket) {
    auto buffer = std::make_shared<QByteArray>();
    const auto finish = [this, socket, buffer] {
        if (socket->property("done").toBool())
            return;
        socket->setProperty("done", true);
        socket->disconnect(this);
        socket->deleteLater();
        // A peer that filled the limit without a line end is taken as far as it came.
        const qsizetype end = buffer->indexOf('\n');
        const QByteArray line = end < 0 ? *buffer : buffer->left(end);
        const QString argument =
            QString::fromStdString(CutToWidth(line.toStdString(), kHandOverBytes));
        if (window_)
            window_->HandOver(argument);
        emit handedOver(argument);
    };
    const auto read = [socket, buffer, finish] {
        *buffer += socket->Read(kHandOverLimit - buffer->size());
        if (buffer->contains('\n') || buffer->size() >= kHandOverLimit)
            finish();
    };
    connect(socket, &LocalConnection::readyRead, this, read);
    connect(socket, &LocalConnection::ended, this, [socket, buffer, finish] {
        *buffer += socket->Read(kHandOverLimit - buffer->size());
        if (!buffer->contains('\n'))
            buffer->append('\n'); // ended without one: take what came
        finish();
    });
    // A peer that falls silent is let go at the time-out: what it sent counts, as on closing.
    QTimer::singleShot(kHandOverWaitMs, socket, [socket] { socket->Abort(); });
}

void CCorvidApp::WatchStartup() {
    window_->winId(); // makes the native window so that its exposure can be watched
    if (QWindow* handle = window_->windowHandle())
        handle->installEventFilter(new ExposeProbe(this));
    // Once signed in: when the number of records last changed, and what it settled on.
    auto* poll = new QTimer(this);
    auto stable = std::make_shared<int>(0);
    auto last = std::make_shared<std::size_t>(0);
    auto changedAt = std::make_shared<long long>(0);
    connect(poll, &QTimer::timeout, this, [this, poll, stable, last, changedAt] {
        if (!window_ || window_->Messenger().State() != UiState::SignedIn)
            return;
        const std::size_t count = window_->Messenger().Store().items().size();
        if (count != *last || *changedAt == 0) {
            *last = count;
            *changedAt = WallClockNs();
            *stable = 0;
            return;
        }
        if (++*stable < 25) // half a second without change
            return;
        poll->stop();
        std::printf("corvid-probe signed-in %lld records %zu\n", *changedAt, count);
        std::fflush(stdout);
    });
    poll->start(20);
}

} // namespace corvid
