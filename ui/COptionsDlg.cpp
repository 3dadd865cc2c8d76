#include "ui/COptionsDlg.h"

#include "aim/AimSettings.h"
#include "core/CommandLine.h"
#include "core/Text.h"
#include "desktop/Shortcuts.h"
#include "msn/CMsnClient.h"
#include "msn/MsnSettings.h"
#include "ui/FontConversion.h"
#include "ui/UiContext.h"

#include <QCheckBox>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTimer>
#include <QVBoxLayout>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <unistd.h>

namespace corvid {

namespace {

constexpr int kAwayMessageLength = 100; // characters
constexpr int kGeneralPage = 0;
constexpr int kHomePage = 1;
constexpr int kAimPage = 2;
constexpr int kMsnPage = 3;
constexpr int kMsnWatchMs = 500;
constexpr char kMsnSigningIn[] = "MSN is still signing in";
constexpr char kNextSignIn[] = "Changes are used from the next sign-in.";

// The first count characters (not bytes) of UTF-8 text.
std::string FirstCharacters(const std::string& text, std::size_t count) {
    std::size_t end = 0;
    for (std::size_t characters = 0; end < text.size() && characters < count; ++characters) {
        ++end;
        while (end < text.size() && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80)
            ++end;
    }
    return text.substr(0, end);
}

std::string FieldText(const QLineEdit* field) {
    return Trim(field->text().toStdString());
}

QString Q(const std::string& text) {
    return QString::fromStdString(text);
}

// Why a HOST:PORT field is refused; empty when it reads as an address.
std::string AddressProblem(const std::string& label, const std::string& text) {
    ServerAddress ignored;
    if (ParseServerAddress(text, ignored))
        return {};
    return label + ": \"" + text +
           "\" is not a server address. Write HOST:PORT with a port from 1 to 65535; an "
           "IPv6 address goes in brackets, as in [::1]:5190.";
}

std::string WordProblem(const std::string& label, const std::string& text) {
    if (IsOneWord(text))
        return {};
    return label + (text.empty() ? " is empty" : " holds a blank or a control character") +
           ": enter one word, or press \"Restore defaults\".";
}

std::string CaFileProblem(const std::string& text) {
    if (text.empty())
        return {}; // none beside the system's authorities
    std::error_code error;
    const std::filesystem::path file(text);
    if (!std::filesystem::exists(file, error))
        return "CA file: \"" + text + "\" does not exist.";
    if (!std::filesystem::is_regular_file(file, error))
        return "CA file: \"" + text + "\" is not a file.";
    if (::access(file.c_str(), R_OK) != 0)
        return "CA file: \"" + text + "\" cannot be read.";
    return {};
}

// The note under a server field that this run's value replaces; empty when nothing does.
std::string RunNote(const std::string& what, const std::optional<ServerAddress>& run,
                    const char* variable) {
    if (!run)
        return {};
    return "This run uses " + FormatServerAddress(*run) + " as the " + what +
           " (command line or " + variable + "); the saved one applies when the program is "
           "started without it.";
}

std::string VariableNote(const std::string& what, const char* variable) {
    const char* value = std::getenv(variable);
    if (!value || !*value)
        return {};
    return "This run uses " + std::string(value) + " as the " + what + " (" + variable +
           "); the saved one applies when the program is started without it.";
}

QLabel* NoteLabel(const std::string& text, const char* name, QWidget* parent) {
    auto* label = new QLabel(Q(text), parent);
    label->setObjectName(name);
    label->setWordWrap(true);
    label->setVisible(!text.empty());
    return label;
}

QLineEdit* Field(const char* name, QWidget* parent) {
    auto* field = new QLineEdit(parent);
    field->setObjectName(name);
    field->setMinimumWidth(260);
    return field;
}

// The saved form of a HOST:PORT field: empty when it is the built-in server.
std::string SavedAddress(const std::string& text, const ServerAddress& builtIn) {
    ServerAddress address;
    ParseServerAddress(text, address);
    return address == builtIn ? std::string() : FormatServerAddress(address);
}

std::string SavedText(const std::string& text, const std::string& builtIn) {
    return text == builtIn ? std::string() : text;
}

} // namespace

COptionsDlg::COptionsDlg(UiContext& ui, QWidget* parent) : QDialog(parent), ui_(ui) {
    auto text = [&](int slot) { return QString::fromStdString(ui.Texts().Text(slot)); };
    setWindowTitle(text(169));
    setModal(true);

    tabs_ = new QTabWidget(this);
    tabs_->setObjectName("tabs");
    tabs_->addTab(BuildGeneralPage(), text(170));
    tabs_->addTab(BuildHomePage(), "Home");
    tabs_->addTab(BuildAimPage(), "AIM");
    tabs_->addTab(BuildMsnPage(), "MSN");
    tabs_->setCurrentIndex(kGeneralPage);
    for (int page : {kHomePage, kAimPage, kMsnPage})
        ShowServerFields(false, page);

    auto* ok = new QPushButton(text(185), this);
    ok->setObjectName("ok");
    ok->setDefault(true);
    auto* cancel = new QPushButton(text(186), this);
    cancel->setObjectName("cancel");
    apply_ = new QPushButton(text(184), this);
    apply_->setObjectName("apply");
    apply_->setEnabled(false);
    connect(ok, &QPushButton::clicked, this, [this] {
        if (Apply())
            accept();
    });
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(apply_, &QPushButton::clicked, this, &COptionsDlg::Apply);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(ok);
    buttons->addWidget(cancel);
    buttons->addWidget(apply_);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(14, 14, 14, 12);
    layout->setSpacing(12);
    layout->addWidget(tabs_);
    layout->addLayout(buttons);
    layout->setSizeConstraint(QLayout::SetFixedSize);
    opened_ = true;
}

QWidget* COptionsDlg::BuildGeneralPage() {
    auto text = [&](int slot) { return QString::fromStdString(ui_.Texts().Text(slot)); };
    const Settings& settings = ui_.messenger.Settings();
    auto* page = new QWidget;
    auto* layout = new QVBoxLayout(page);
    layout->setContentsMargins(12, 12, 12, 12);
    layout->setSpacing(10);

    auto* general = new QGroupBox(text(170), page);
    auto* generalLayout = new QVBoxLayout(general);
    autoConnect_ = new QCheckBox(text(171), general);
    autoConnect_->setObjectName("autoConnect");
    autoConnect_->setChecked(settings.autoStartup);
    generalLayout->addWidget(autoConnect_);
    autoReconnect_ = new QCheckBox(tr("Reconnect automatically"), general);
    autoReconnect_->setObjectName("autoReconnect");
    autoReconnect_->setChecked(settings.autoReconnect);
    generalLayout->addWidget(autoReconnect_);
    layout->addWidget(general);

    // Shortcut buttons act at once, whatever "Apply" does later.
    auto* shortcuts = new QGroupBox(text(172), page);
    shortcuts->setObjectName("shortcuts");
    auto* shortcutLayout = new QGridLayout(shortcuts);
    const int labels[4] = {173, 174, 175, 176};
    const char* names[4] = {"startupShortcut", "deleteStartupShortcut", "desktopShortcut",
                            "deleteDesktopShortcut"};
    for (int i = 0; i < 4; ++i) {
        auto* button = new QPushButton(text(labels[i]), shortcuts);
        button->setObjectName(names[i]);
        const ShortcutPlace place = i < 2 ? ShortcutPlace::Startup : ShortcutPlace::Desktop;
        const bool create = i % 2 == 0;
        connect(button, &QPushButton::clicked, this,
                [this, place, create] { ChangeShortcut(place, create); });
        shortcutLayout->addWidget(button, i / 2, i % 2);
    }
    shortcutLayout->setColumnStretch(0, 2);
    shortcutLayout->setColumnStretch(1, 1);
    layout->addWidget(shortcuts);

    auto* notifications = new QGroupBox(text(177), page);
    auto* notificationLayout = new QVBoxLayout(notifications);
    beepOnline_ = new QCheckBox(text(178), notifications);
    beepOnline_->setObjectName("beepOnline");
    beepOnline_->setChecked(settings.beepOnline);
    beepMessage_ = new QCheckBox(text(179), notifications);
    beepMessage_->setObjectName("beepMessage");
    beepMessage_->setChecked(settings.beepMessage);
    notificationLayout->addWidget(beepOnline_);
    notificationLayout->addWidget(beepMessage_);
    layout->addWidget(notifications);

    auto* font = new QGroupBox(text(180), page);
    auto* fontLayout = new QHBoxLayout(font);
    auto* changeFont = new QPushButton(text(181), font);
    changeFont->setObjectName("changeFont");
    connect(changeFont, &QPushButton::clicked, this, [this] { ChooseChatFont(ui_, this); });
    fontLayout->addWidget(changeFont);
    fontLayout->addStretch();
    layout->addWidget(font);
    layout->addStretch();

    for (QCheckBox* box : {autoConnect_, autoReconnect_, beepOnline_, beepMessage_})
        connect(box, &QCheckBox::toggled, this, &COptionsDlg::Changed);
    return page;
}

namespace {

// A "Servers" group: the form rows, the notes of this run and "Restore defaults".
struct ServerGroup {
    QGroupBox* box;
    QFormLayout* form;
    QVBoxLayout* notes;
    QPushButton* restore;
};

ServerGroup MakeServerGroup(QWidget* page, const char* restoreName) {
    auto* box = new QGroupBox("Servers", page);
    auto* layout = new QVBoxLayout(box);
    auto* form = new QFormLayout;
    form->setFieldGrowthPolicy(QFormLayout::ExpandingFieldsGrow);
    layout->addLayout(form);
    auto* notes = new QVBoxLayout;
    layout->addLayout(notes);
    auto* bottom = new QHBoxLayout;
    auto* next = new QLabel(kNextSignIn, box);
    next->setObjectName("nextSignInNote");
    bottom->addWidget(next);
    bottom->addStretch();
    auto* restore = new QPushButton("Restore defaults", box);
    restore->setObjectName(restoreName);
    bottom->addWidget(restore);
    layout->addLayout(bottom);
    return {box, form, notes, restore};
}

} // namespace

COptionsDlg::~COptionsDlg() {
    if (shortcutWorker_.joinable())
        shortcutWorker_.join();
}

void COptionsDlg::ChangeShortcut(ShortcutPlace place, bool create) {
    if (shortcutWorker_.joinable())
        shortcutWorker_.join(); // done already: its answer is what re-enabled the buttons
    if (!shortcuts_)
        shortcuts_ = findChild<QGroupBox*>("shortcuts");
    shortcuts_->setEnabled(false);
    const CTextTable& texts = ui_.Texts();
    shortcutWorker_ = std::thread([this, place, create, link = ProgramLinkInfo(texts, ui_.paths),
                                   title = texts.Title()] {
        const XdgFolders folders = XdgFolders::FromEnvironment();
        const std::optional<int> message = create ? CreateShortcut(place, link, folders)
                                                  : DeleteShortcut(place, title, folders);
        // Queued to the dialog: the destructor joins this thread first, and a dialog that is
        // gone takes its queued calls with it.
        QMetaObject::invokeMethod(
            this, [this, message] { ShortcutChanged(message); }, Qt::QueuedConnection);
    });
}

void COptionsDlg::ShortcutChanged(std::optional<int> message) {
    shortcuts_->setEnabled(true);
    const CTextTable& texts = ui_.Texts();
    if (message)
        ui_.messenger.Feedback().ShowMessage(texts.Text(*message), texts.Title(),
                                             MessageKind::Notice);
}

QWidget* COptionsDlg::BuildHomePage() {
    auto* page = new QWidget;
    auto* layout = new QVBoxLayout(page);
    layout->setContentsMargins(12, 12, 12, 12);
    ServerGroup group = MakeServerGroup(page, "homeDefaults");
    homeServer_ = Field("homeServer", group.box);
    group.form->addRow("Home server (HOST:PORT):", homeServer_);
    group.notes->addWidget(NoteLabel(RunNote("home server", ui_.messenger.RunServers().home,
                                             "CORVID_HOME_SERVER"),
                                     "homeRunNote", group.box));
    connect(group.restore, &QPushButton::clicked, this, [this] {
        ShowServerFields(true, kHomePage);
        Changed();
    });
    connect(homeServer_, &QLineEdit::textEdited, this, &COptionsDlg::Changed);
    layout->addWidget(group.box);
    layout->addStretch();
    return page;
}

QWidget* COptionsDlg::BuildAimPage() {
    auto* page = new QWidget;
    auto* layout = new QVBoxLayout(page);
    layout->setContentsMargins(12, 12, 12, 12);
    auto* away = new QGroupBox(QString::fromStdString(ui_.Texts().Text(183)), page);
    auto* awayLayout = new QVBoxLayout(away);
    awayMessage_ = new QLineEdit(away);
    awayMessage_->setObjectName("awayMessage");
    awayMessage_->setText(QString::fromStdString(ui_.messenger.Settings().aimAway));
    // The away message is the AIM client's; without one there is nothing to
    // change.
    awayMessage_->setEnabled(ui_.messenger.Store().Links().aim != nullptr);
    connect(awayMessage_, &QLineEdit::textEdited, this, &COptionsDlg::Changed);
    awayLayout->addWidget(awayMessage_);
    layout->addWidget(away);

    ServerGroup group = MakeServerGroup(page, "aimDefaults");
    aimServer_ = Field("aimServer", group.box);
    aimAuthorizer_ = Field("aimAuthorizer", group.box);
    aimRoast_ = Field("aimRoast", group.box);
    group.form->addRow("TOC server (HOST:PORT):", aimServer_);
    group.form->addRow("Login authorizer (HOST:PORT):", aimAuthorizer_);
    group.form->addRow("Password roasting string:", aimRoast_);
    group.notes->addWidget(NoteLabel(
        RunNote("TOC server", ui_.messenger.RunServers().aim, "CORVID_AIM_SERVER"),
        "aimRunNote", group.box));
    connect(group.restore, &QPushButton::clicked, this, [this] {
        ShowServerFields(true, kAimPage);
        Changed();
    });
    for (QLineEdit* field : {aimServer_, aimAuthorizer_, aimRoast_})
        connect(field, &QLineEdit::textEdited, this, &COptionsDlg::Changed);
    layout->addWidget(group.box);
    layout->addStretch();
    return page;
}

QWidget* COptionsDlg::BuildMsnPage() {
    auto* page = new QWidget;
    auto* layout = new QVBoxLayout(page);
    layout->setContentsMargins(12, 12, 12, 12);
    auto* name = new QGroupBox(QString::fromStdString(ui_.Texts().Text(182)), page);
    auto* nameLayout = new QVBoxLayout(name);
    msnName_ = new QLineEdit(name);
    msnName_->setObjectName("msnName");
    msnNameNote_ = NoteLabel({}, "msnNameNote", name);
    connect(msnName_, &QLineEdit::textEdited, this, &COptionsDlg::Changed);
    nameLayout->addWidget(msnName_);
    nameLayout->addWidget(msnNameNote_);
    layout->addWidget(name);
    // While MSN signs in, the name is not known yet: the field waits for it.
    msnWatch_ = new QTimer(this);
    msnWatch_->setInterval(kMsnWatchMs);
    connect(msnWatch_, &QTimer::timeout, this, &COptionsDlg::ShowMsnNameState);
    ShowMsnNameState();

    ServerGroup group = MakeServerGroup(page, "msnDefaults");
    msnServer_ = Field("msnServer", group.box);
    msnNexus_ = Field("msnNexus", group.box);
    msnCaFile_ = Field("msnCaFile", group.box);
    msnCaFile_->setPlaceholderText("none beside the system's");
    msnQryId_ = Field("msnQryId", group.box);
    msnQryKey_ = Field("msnQryKey", group.box);
    group.form->addRow("Dispatch server (HOST:PORT):", msnServer_);
    group.form->addRow("Passport nexus (HOST[:PORT]):", msnNexus_);
    group.form->addRow("Extra CA file:", msnCaFile_);
    group.form->addRow("Challenge product id:", msnQryId_);
    group.form->addRow("Challenge product key:", msnQryKey_);
    group.notes->addWidget(NoteLabel(
        RunNote("dispatch server", ui_.messenger.RunServers().msn, "CORVID_MSN_SERVER"),
        "msnRunNote", group.box));
    group.notes->addWidget(NoteLabel(VariableNote("Passport nexus", MsnSettings::kNexusVariable),
                                     "msnNexusNote", group.box));
    group.notes->addWidget(NoteLabel(VariableNote("CA file", MsnSettings::kCaFileVariable),
                                     "msnCaFileNote", group.box));
    connect(group.restore, &QPushButton::clicked, this, [this] {
        ShowServerFields(true, kMsnPage);
        Changed();
    });
    for (QLineEdit* field : {msnServer_, msnNexus_, msnCaFile_, msnQryId_, msnQryKey_})
        connect(field, &QLineEdit::textEdited, this, &COptionsDlg::Changed);
    layout->addWidget(group.box);
    layout->addStretch();
    return page;
}

void COptionsDlg::ShowServerFields(bool builtIn, int page) {
    const Settings& settings = ui_.messenger.Settings();
    auto saved = [builtIn](const std::string& value) {
        return builtIn ? std::string_view() : std::string_view(value);
    };
    auto address = [&](ServiceKind kind, const std::string& value) {
        return Q(FormatServerAddress(
            ChooseServer(std::nullopt, saved(value), ui_.messenger.BuiltInServer(kind))));
    };
    auto textOr = [&](const std::string& value, const std::string& fallback) {
        return Q(saved(value).empty() ? fallback : value);
    };
    if (page == kHomePage) {
        homeServer_->setText(address(ServiceKind::Home, settings.homeServer));
    } else if (page == kAimPage) {
        const AimSettings defaults;
        aimServer_->setText(address(ServiceKind::Aim, settings.aimServer));
        const std::string host = textOr(settings.aimAuthHost, defaults.authorizerHost).toStdString();
        const std::string port = textOr(settings.aimAuthPort, defaults.authorizerPort).toStdString();
        aimAuthorizer_->setText(Q(FormatServerAddress({host, port})));
        aimRoast_->setText(textOr(settings.aimRoast, defaults.roastingString));
    } else if (page == kMsnPage) {
        const MsnSettings defaults;
        msnServer_->setText(address(ServiceKind::Msn, settings.msnServer));
        msnNexus_->setText(textOr(settings.msnNexus, defaults.nexusHost));
        msnCaFile_->setText(textOr(settings.msnCaFile, defaults.extraCaFile.value_or("")));
        msnQryId_->setText(textOr(settings.msnQryId, defaults.productId));
        msnQryKey_->setText(textOr(settings.msnQryKey, defaults.productKey));
    }
}

void COptionsDlg::ShowMsnNameState() {
    const bool client = ui_.messenger.MsnClient() != nullptr;
    const bool signedIn = client && ui_.messenger.MsnSignedIn();
    // The friendly name lives in the MSN client; it comes with the sign-in.
    msnName_->setEnabled(signedIn);
    if (signedIn && !msnNameFilled_) {
        msnName_->setText(Q(ui_.messenger.MsnFriendlyName()));
        msnNameFilled_ = true;
    }
    const bool signingIn = client && !signedIn;
    msnNameNote_->setText(signingIn ? kMsnSigningIn : "");
    msnNameNote_->setVisible(signingIn);
    if (signingIn)
        msnWatch_->start();
    else
        msnWatch_->stop();
}

void COptionsDlg::Changed() {
    if (opened_)
        apply_->setEnabled(true);
}

void COptionsDlg::Refuse(QLineEdit* field, const std::string& text) {
    for (int page = 0; page < tabs_->count(); ++page)
        if (tabs_->widget(page)->isAncestorOf(field))
            tabs_->setCurrentIndex(page);
    field->setFocus();
    field->selectAll();
    ui_.messenger.Feedback().ShowMessage(text, ui_.Texts().Text(169), MessageKind::Error);
}

std::string COptionsDlg::AwayMessageFrom(const QString& field) {
    return FirstCharacters(Trim(field.toStdString()), kAwayMessageLength);
}

bool COptionsDlg::Apply() {
    // Every server field is checked before anything is saved: a refused one keeps its text.
    const std::pair<QLineEdit*, std::string> problems[] = {
        {homeServer_, AddressProblem("Home server", FieldText(homeServer_))},
        {aimServer_, AddressProblem("AIM TOC server", FieldText(aimServer_))},
        {aimAuthorizer_, AddressProblem("AIM login authorizer", FieldText(aimAuthorizer_))},
        {aimRoast_, WordProblem("The AIM password roasting string", FieldText(aimRoast_))},
        {msnServer_, AddressProblem("MSN dispatch server", FieldText(msnServer_))},
        {msnNexus_, IsHostWithOptionalPort(FieldText(msnNexus_))
                        ? std::string()
                        : "Passport nexus: \"" + FieldText(msnNexus_) +
                              "\" is not a host. Write HOST or HOST:PORT with a port from 1 to "
                              "65535; an IPv6 address goes in brackets."},
        {msnCaFile_, CaFileProblem(FieldText(msnCaFile_))},
        {msnQryId_, WordProblem("The MSN challenge product id", FieldText(msnQryId_))},
        {msnQryKey_, WordProblem("The MSN challenge product key", FieldText(msnQryKey_))},
    };
    for (const auto& [field, problem] : problems) {
        if (!problem.empty()) {
            Refuse(field, problem);
            return false;
        }
    }

    // The chat font is already the messenger's (the font dialog sets it); it is
    // written first, then the three switches, then the away message.
    Settings settings = ui_.messenger.Settings();
    settings.autoStartup = autoConnect_->isChecked();
    settings.autoReconnect = autoReconnect_->isChecked();
    settings.beepOnline = beepOnline_->isChecked();
    settings.beepMessage = beepMessage_->isChecked();
    if (ui_.messenger.Store().Links().aim) {
        settings.aimAway = AwayMessageFrom(awayMessage_->text());
        awayMessage_->setText(QString::fromStdString(settings.aimAway));
    }
    // Server values equal to the built-in ones are saved as unset.
    const AimSettings aim;
    const MsnSettings msn;
    settings.homeServer = SavedAddress(FieldText(homeServer_),
                                       ui_.messenger.BuiltInServer(ServiceKind::Home));
    settings.aimServer =
        SavedAddress(FieldText(aimServer_), ui_.messenger.BuiltInServer(ServiceKind::Aim));
    ServerAddress authorizer;
    ParseServerAddress(FieldText(aimAuthorizer_), authorizer);
    settings.aimAuthHost = SavedText(authorizer.host, aim.authorizerHost);
    settings.aimAuthPort = SavedText(authorizer.port, aim.authorizerPort);
    settings.aimRoast = SavedText(FieldText(aimRoast_), aim.roastingString);
    settings.msnServer =
        SavedAddress(FieldText(msnServer_), ui_.messenger.BuiltInServer(ServiceKind::Msn));
    settings.msnNexus = SavedText(FieldText(msnNexus_), msn.nexusHost);
    settings.msnCaFile = FieldText(msnCaFile_);
    settings.msnQryId = SavedText(FieldText(msnQryId_), msn.productId);
    settings.msnQryKey = SavedText(FieldText(msnQryKey_), msn.productKey);
    ui_.settingsStore.SaveSettings(settings);
    ui_.messenger.SetSettings(settings);
    for (int page : {kHomePage, kAimPage, kMsnPage})
        ShowServerFields(false, page);

    // A new MSN name goes to the server ("REA"), a change of case too; the same name sends
    // nothing. While MSN signs in the field is off and nothing is sent.
    CMsnClient* client = ui_.messenger.MsnClient();
    if (client && msnName_->isEnabled()) {
        const std::string name = FirstCharacters(FieldText(msnName_), kAwayMessageLength);
        if (!name.empty() && name != ui_.messenger.MsnFriendlyName())
            client->Rename(name);
    }
    apply_->setEnabled(false);
    return true;
}

} // namespace corvid
