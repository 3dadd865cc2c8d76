// The program's start: folders, text table and branding, command line, the one-instance rule
// with the hand-over of a second start's argument, the settings store and the main window.
#pragma once

#include "contacts/CSettingsStore.h"
#include "core/AppPaths.h"
#include "core/CTextTable.h"
#include "core/CommandLine.h"
#include "ui/LocalSocket.h"

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QStringList>

#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

namespace corvid {

struct AppContext;
class CBuddyListDlg;
class QtDispatcher;

class CCorvidApp : public QObject {
    Q_OBJECT

  public:
    // One instance per user (and per portable CORVID_HOME folder) for this key.
    static constexpr std::string_view kInstanceKey = "{6BDD1XXPORLXXFC6-...CORVID 3}";

    enum class Outcome {
        Run,        // first instance: the main window is up
        HandedOver, // a first instance took the argument; this one ends with 0
        Exit,       // --help or a bad command line; ExitCode() says which
    };

    explicit CCorvidApp(QString instanceKey = QString::fromUtf8(kInstanceKey.data(),
                                                                kInstanceKey.size()));
    ~CCorvidApp() override;

    // arguments: without the program name (Qt's own options already taken out);
    // executable: the running program, whose folder holds the built-in pictures and sounds.
    Outcome Start(const QStringList& arguments, const std::filesystem::path& executable);
    int ExitCode() const { return exitCode_; }

    CBuddyListDlg* MainWindow() const { return window_.get(); }
    const AppPaths& Paths() const { return paths_; }
    // The local socket a second start talks to.
    QString InstanceName() const;

    // The branding compiled into the program (may be empty).
    static QByteArray CompiledBranding();
    // What --help prints, with the scheme word of the branding.
    static std::string Usage();
    // Defaults, then the branding, then the values of this run that the branding cannot
    // change. The servers of the command line go to the messenger instead (RunServers).
    static CTextTable BuildTextTable(std::string_view branding,
                                     const std::filesystem::path& executable,
                                     const std::string& machineNumber);

  signals:
    // A second start's argument arrived (after the main window was told).
    void handedOver(const QString& argument);

  private:
    // True when this is the first instance; otherwise the argument went to the first.
    bool ClaimInstance(const QString& argument);
    void AcceptHandOver(LocalConnection* socket);
    void WatchStartup();

    QString instanceKey_;
    QString instanceName_;
    LocalServer server_;
    AppPaths paths_;
    int exitCode_ = 0;
    std::unique_ptr<QtDispatcher> dispatcher_;
    std::unique_ptr<CSettingsStore> settingsStore_;
    std::unique_ptr<AppContext> context_;
    std::unique_ptr<CBuddyListDlg> window_;
};

} // namespace corvid
