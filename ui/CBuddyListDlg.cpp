#include "ui/CBuddyListDlg.h"

#include "ui/CNoticeBar.h"

#include "core/Text.h"
#include "desktop/BannerRules.h"
#include "home/CHomeClient.h"
#include "msn/CMsnClient.h"
#include "ui/BmpPicture.h"
#include "ui/BuddyTree.h"
#include "ui/CAboutDlg.h"
#include "ui/CAddContactDlg.h"
#include "ui/CAddGroupDlg.h"
#include "ui/CBanner.h"
#include "ui/CImWindow.h"
#include "ui/CJoinChatDlg.h"
#include "ui/CLoginDlg.h"
#include "ui/CNoticeBar.h"
#include "ui/COptionsDlg.h"
#include "ui/CRegisterDlg.h"
#include "ui/CSystemTray.h"
#include "ui/CTaskbarNotifier.h"
#include "ui/CTermsDlg.h"
#include "ui/CTextLink.h"
#include "ui/ContactSubmenus.h"
#include "ui/FileIcon.h"
#include "ui/NetworkWatch.h"
#include "ui/SafeUrlOpener.h"
#include "ui/StretchedPicture.h"
#include "ui/WhenOnScreen.h"

#include <QActionGroup>
#include <QApplication>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenuBar>
#include <QMouseEvent>
#include <QStackedWidget>
#include <QSystemTrayIcon>
#include <QTimer>
#include <QUrl>
#include <QVBoxLayout>

#include <filesystem>

namespace corvid {

namespace {
QString Q(const std::string& text) {
    return QString::fromStdString(text);
}

QLabel* Picture(const QString& file, QWidget* parent) {
    auto* label = new QLabel(parent);
    const QPixmap picture = BmpPixmap(file);
    if (picture.isNull())
        label->hide(); // artwork is optional: the window works without it
    else
        label->setPixmap(picture);
    return label;
}
} // namespace

CBuddyListDlg::CBuddyListDlg(AppContext& app)
    : app_(app), sounds_(Q((app.paths.assetRoot / "sounds").string())), feedback_(this, sounds_) {
    feedback_.SetNoticeSink([this](const Notice& notice) { ShowNotice(notice); });
    messenger_ = std::make_unique<CMessenger>(
        MessengerContext{app.dispatcher, app.dispatcher, *this, *this, feedback_, launcher_,
                         app.paths.assetRoot, app.paths.DataFolder(),
                         [&settings = app.settingsStore] { return settings.LoadCredentials(); },
                         &chatRooms_, app.runServers},
        app.texts);
    ui_ = std::make_unique<UiContext>(
        UiContext{*messenger_, app.dispatcher, app.settingsStore, app.paths, this});
    chatRooms_.Attach(*ui_);
    target_ = app.dispatcher.addTarget(*this);

    const CTextTable& texts = ui_->Texts();
    setWindowTitle(Q(texts.Title()));
    setObjectName("buddyList");

    views_ = new QStackedWidget(this);
    signedOutPanel_ = BuildSignedOutPanel();
    views_->addWidget(signedOutPanel_);
    setCentralWidget(views_);

    BuildMenus();
    tray_ = std::make_unique<CSystemTray>(FileIcon(ui_->Asset("images/icons/im_tray.ico")),
                                          FileIcon(ui_->Asset("images/icons/im_trayo.ico")),
                                          Q(texts.Title()));
    tray_->SetMenu(trayMenu_, Action(kCmdOpen));
    resize(280, 540);

    // The tree follows the store from here on.
    CContactStore& store = messenger_->Store();
    store.SetTreeObserver(this);
    store.ResetTree();

    messenger_->SetSettings(app.settingsStore.LoadSettings(texts));
    messenger_->SetCredentials(app.settingsStore.LoadCredentials());
    ShowState(UiState::SignedOut);
    ShowOwnStatus({}, MyStatus::Online);

    const bool pending = IsSafeContactName(app.pendingConversation);
    if (pending)
        messenger_->HandOver(app.pendingConversation);
    // The window icon (this window's and the dialogs', sent to the display in every size), the
    // tray icon, and "Sign In" (with remembered credentials, or the login dialog) when it runs at
    // start, wait until this window is on screen: they do not hold back its first paint.
    const bool signIn = messenger_->Settings().autoStartup || pending;
    QTimer::singleShot(0, this, [this, signIn] {
        WhenOnScreen(*this, [this, signIn] {
            QApplication::setWindowIcon(FileIcon(ui_->Asset("images/icons/im_form.ico")));
            tray_->Show();
            if (signIn)
                RunCommand(kCmdSignIn);
        });
    });
}

CBuddyListDlg::~CBuddyListDlg() {
    networkWatch_.reset(); // it calls the messenger
    delete banner_; // its worker goes before the dispatcher target and the texts
    banner_ = nullptr;
    app_.dispatcher.stopTimer(kSigningInTimer);
    chatRooms_.Detach(); // the rooms' windows use this window's context
    // Conversation windows use this window's context: they go first.
    for (auto& [key, window] : conversations_)
        delete window.data();
    conversations_.clear();
    messenger_->Store().SetTreeObserver(nullptr);
    messenger_.reset();
    app_.dispatcher.removeTarget(target_);
}

void CBuddyListDlg::ShowNotice(const Notice& notice) {
    if (!notices_) {
        if (notice.text.empty())
            return;
        // The views move into a column below the notice lines.
        auto* column = new QWidget(this);
        auto* layout = new QVBoxLayout(column);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(0);
        notices_ = new CNoticeBar(column);
        layout->addWidget(notices_);
        takeCentralWidget();
        layout->addWidget(views_, 1);
        setCentralWidget(column);
        // Taken out of a window on screen, the views were hidden; the column comes after it.
        views_->show();
        column->show();
    }
    notices_->Show(notice);
    // Hidden in the tray, the window shows nothing: the tray says it once.
    if (!notice.text.empty() && !isVisible() && tray_ && tray_->Shown())
        tray_->Icon().showMessage(Q(notice.caption.empty() ? ui_->Texts().Title() : notice.caption),
                                  Q(notice.text),
                                  notice.kind == MessageKind::Error ? QSystemTrayIcon::Warning
                                                                    : QSystemTrayIcon::Information);
}

CAddGroupDlg* CBuddyListDlg::AddGroupDialog() const {
    return addGroupDlg_;
}

CTextLink* CBuddyListDlg::MakeLink(const QString& text, const char* name) {
    auto* link = new CTextLink(text);
    link->setObjectName(name);
    return link;
}

QWidget* CBuddyListDlg::BuildSignedOutPanel() {
    const CTextTable& texts = ui_->Texts();
    auto* panel = new QWidget;
    auto* layout = new QVBoxLayout(panel);
    layout->setContentsMargins(16, 16, 16, 16);
    layout->setSpacing(8);
    layout->addStretch(2);
    QLabel* bar = Picture(ui_->Asset("images/logon/loginbar.bmp"), panel);
    layout->addWidget(bar, 0, Qt::AlignHCenter);
    bar->setCursor(Qt::PointingHandCursor);
    bar->setObjectName("signInBar");
    bar->installEventFilter(this);

    userNameLabel_ = new QLabel;
    userNameLabel_->setObjectName("userNameLabel");
    userNameLabel_->setTextFormat(Qt::PlainText); // a user name is never markup
    userNameLabel_->setAlignment(Qt::AlignCenter);
    userNameLabel_->setCursor(Qt::PointingHandCursor);
    QFont nameFont = userNameLabel_->font();
    nameFont.setBold(true);
    nameFont.setPointSizeF(nameFont.pointSizeF() * 1.25);
    userNameLabel_->setFont(nameFont);
    userNameLabel_->installEventFilter(this);
    // Shown with a remembered name only; hidden from the start, a first run never loads the
    // bold face for it.
    userNameLabel_->hide();
    layout->addWidget(userNameLabel_);

    CTextLink* signIn = MakeLink(Q(texts.Text(197)), "signInLink");
    connect(signIn, &CTextLink::activated, this, [this] { RunCommand(kCmdSignIn); });
    layout->addWidget(signIn, 0, Qt::AlignHCenter);
    layout->addSpacing(18);

    CTextLink* other = MakeLink(Q(texts.Text(198)), "otherNameLabel");
    other->setAlignment(Qt::AlignCenter);
    other->setWordWrap(true);
    connect(other, &CTextLink::activated, this, [this] { RunCommand(kCmdSignInAs); });
    layout->addWidget(other);
    CTextLink* clickHere = MakeLink(Q(texts.Text(199)), "signInAsLink");
    connect(clickHere, &CTextLink::activated, this, [this] { RunCommand(kCmdSignInAs); });
    layout->addWidget(clickHere, 0, Qt::AlignHCenter);
    layout->addStretch(3);
    layout->addWidget(Picture(ui_->Asset("images/logon/loginbot.bmp"), panel), 0, Qt::AlignHCenter);
    return panel;
}

// Made when first needed: a start with remembered credentials shows it at once, most starts
// show the signed-out panel first. It is never larger than that panel, so the window's size
// does not depend on it.
void CBuddyListDlg::MakeSigningInPanel() {
    signingInPanel_ = new QWidget;
    auto* layout = new QVBoxLayout(signingInPanel_);
    layout->setContentsMargins(16, 16, 16, 16);
    layout->addStretch(2);
    layout->addWidget(Picture(ui_->Asset("images/logon/loginbar.bmp"), signingInPanel_), 0,
                      Qt::AlignHCenter);
    signingInLabel_ = new QLabel;
    signingInLabel_->setObjectName("signingInLabel");
    signingInLabel_->setAlignment(Qt::AlignCenter);
    layout->addWidget(signingInLabel_);
    layout->addStretch(3);
    views_->addWidget(signingInPanel_);
}

QWidget* CBuddyListDlg::BuildSignedInPanel() {
    const CTextTable& texts = ui_->Texts();
    auto* panel = new QWidget;
    auto* layout = new QVBoxLayout(panel);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    const QString topPicture = ui_->Asset("images/status/topstat.bmp");
    const bool pictured = QFileInfo::exists(topPicture);
    QWidget* strip = pictured ? new StretchedPicture(topPicture) : new QWidget;
    strip->setObjectName("statusStrip");
    if (pictured) {
        // Light text only on the dark strip picture; without it the palette's colours stay.
        QPalette light = strip->palette();
        light.setColor(QPalette::WindowText, Qt::white);
        strip->setPalette(light);
    }
    auto* stripLayout = new QHBoxLayout(strip);
    stripLayout->setContentsMargins(10, 8, 10, 8);
    stripLayout->setSpacing(6);
    statusPicture_ = new QLabel;
    statusPicture_->setObjectName("statusPicture");
    stripLayout->addWidget(statusPicture_);
    auto* myStatus = new QLabel(Q(texts.Text(202)));
    myStatus->setObjectName("myStatusLabel");
    stripLayout->addWidget(myStatus);
    statusLabel_ = new QLabel;
    statusLabel_->setObjectName("statusLabel");
    statusLabel_->setTextFormat(Qt::PlainText);
    statusLabel_->setCursor(Qt::PointingHandCursor);
    QFont bold = statusLabel_->font();
    bold.setBold(true);
    statusLabel_->setFont(bold);
    statusLabel_->installEventFilter(this);
    stripLayout->addWidget(statusLabel_, 1);
    layout->addWidget(strip);

    auto* mailRow = new QHBoxLayout;
    mailRow->setContentsMargins(8, 4, 8, 4);
    mailRow->setSpacing(6);
    mailRow->addWidget(Picture(ui_->Asset("images/tree/email.bmp"), panel));
    CTextLink* mail = MakeLink(Q(texts.Text(201)), "emailLink");
    connect(mail, &CTextLink::activated, this, [this] { RunCommand(kCmdEmailHome); });
    mailRow->addWidget(mail, 1);
    layout->addLayout(mailRow);
    signedInLayout_ = layout;
    treeIndex_ = layout->count();
    banner_ = new CBanner(app_.dispatcher, texts, BannerFile(app_.paths.dataRoot), panel);
    layout->addSpacing(4);
    layout->addWidget(banner_, 0, Qt::AlignHCenter);
    layout->addSpacing(4);
    return panel;
}

BuddyTree& CBuddyListDlg::Tree() {
    if (!signedInPanel_)
        MakeSignedInPanel();
    return *tree_;
}

CBanner& CBuddyListDlg::Banner() {
    if (!signedInPanel_)
        MakeSignedInPanel();
    return *banner_;
}

void CBuddyListDlg::MakeSignedInPanel() {
    signedInPanel_ = BuildSignedInPanel();
    views_->addWidget(signedInPanel_);
    // The banner area is as wide as the banner at least.
    connect(banner_, &CBanner::pictureSizeChanged, this,
            [this](QSize size) { signedInPanel_->setMinimumWidth(size.width()); });
    MakeTree();
    ShowStripStatus();
}

void CBuddyListDlg::MakeTree() {
    tree_ = new BuddyTree(messenger_->Store().Tree(), ui_->Asset("images/tree"));
    tree_->setObjectName("buddyTree");
    tree_->SetDragFilter([this](TreeNodeId node) {
        const ContactRecord* record = messenger_->Store().Find(messenger_->Store().KeyOfNode(node));
        return record && record->service != ServiceKind::Group && !record->placeholder;
    });
    connect(tree_, &BuddyTree::nodeActivated, this, [this](quint64 node) { ActivateNode(node); });
    connect(tree_, &BuddyTree::contextRequested, this,
            [this](quint64 node, const QPoint& pos) { ShowContextMenu(node, pos); });
    connect(tree_, &BuddyTree::contactDropped, this, [this](quint64 contact, quint64 group) {
        CContactStore& store = messenger_->Store();
        messenger_->Operations().DropContact(store.KeyOfNode(contact), store.KeyOfNode(group));
    });
    signedInLayout_->insertWidget(treeIndex_, tree_, 1);
    tree_->MirrorModel();
}

QAction* CBuddyListDlg::AddCommand(QMenu* menu, int id, int slot) {
    QAction* action = menu->addAction(Q(ui_->Texts().Text(slot)));
    action->setData(id);
    connect(action, &QAction::triggered, this, [this, id] { RunCommand(id); });
    actions_[id] = action;
    return action;
}

void CBuddyListDlg::BuildMenus() {
    const CTextTable& texts = ui_->Texts();
    QMenuBar* bar = menuBar();

    fileMenu_ = bar->addMenu(Q(texts.Text(36)));
    AddCommand(fileMenu_, kCmdSiteHome, 37);
    AddCommand(fileMenu_, kCmdEmailHome, 38);
    fileMenu_->addSeparator();
    statusMenu_ = fileMenu_->addMenu(Q(texts.Text(39)));
    auto* statusGroup = new QActionGroup(statusMenu_);
    for (int i = 0; i < kMyStatusCount; ++i) {
        QAction* action =
            AddCommand(statusMenu_, kCmdStatusFirst + i, StatusMenuSlot(static_cast<MyStatus>(i)));
        action->setCheckable(true);
        statusGroup->addAction(action);
    }
    AddCommand(fileMenu_, kCmdCancelSignIn, 40);
    AddCommand(fileMenu_, kCmdSignInAs, 41);
    AddCommand(fileMenu_, kCmdSignIn, 42);
    AddCommand(fileMenu_, kCmdSignOut, 43);
    fileMenu_->addSeparator();
    AddCommand(fileMenu_, kCmdOpen, 44);
    AddCommand(fileMenu_, kCmdExit, 45)->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_X));

    QMenu* actions = bar->addMenu(Q(texts.Text(46)));
    sendMenu_ = actions->addMenu(Q(texts.Text(47)));
    meetingMenu_ = actions->addMenu(Q(texts.Text(48)));
    actions->addSeparator();
    AddCommand(actions, kCmdJoinAimChat, 49);
    actions->addSeparator();
    AddCommand(actions, kCmdHotmailInbox, 50);

    QMenu* tools = bar->addMenu(Q(texts.Text(51)));
    AddCommand(tools, kCmdAddContact, 52);
    tools->addSeparator();
    deleteMenu_ = tools->addMenu(Q(texts.Text(53)));
    blockMenu_ = tools->addMenu(Q(texts.Text(54)));
    tools->addSeparator();
    AddCommand(tools, kCmdAlwaysOnTop, 55)->setCheckable(true);
    AddCommand(tools, kCmdOptions, 56);
    submenus_ = new ContactSubmenus(
        {sendMenu_, meetingMenu_, deleteMenu_, blockMenu_}, Q(texts.Placeholder()),
        [this](int id) { RunCommand(id); },
        [this](const std::string& key) -> const ContactRecord* {
            return messenger_->Store().Find(key);
        },
        this);

    QMenu* help = bar->addMenu(Q(texts.Text(57)));
    AddCommand(help, kCmdSeekHelp, 58);
    AddCommand(help, kCmdAbout, 59);

    // The tray menu is the File menu: the same entries, so they enable together.
    trayMenu_ = new QMenu(this);
    trayMenu_->addActions(fileMenu_->actions());

    contactMenu_ = new QMenu(this);
    AddCommand(contactMenu_, kCmdSendMessage, 60);
    AddCommand(contactMenu_, kCmdSendEmail, 61);
    AddCommand(contactMenu_, kCmdStartMeeting, 62);
    AddCommand(contactMenu_, kCmdToggleBlock, 63)->setCheckable(true);
    AddCommand(contactMenu_, kCmdDeleteContact, 64);
    groupMenu_ = new QMenu(this);
    AddCommand(groupMenu_, kCmdCreateGroup, 65);
    AddCommand(groupMenu_, kCmdDeleteGroup, 66);
}

QAction* CBuddyListDlg::Action(int id) const {
    if (auto it = actions_.find(id); it != actions_.end())
        return it->second;
    return submenus_->Action(id);
}

void CBuddyListDlg::ServicesChanged() {
    ApplyMenus(messenger_->State());
    // A service waits to try again: from now on the system's word that the network is back
    // makes it try at once.
    const bool waiting = messenger_->StateOf(ServiceKind::Home) == ConnectionState::Reconnecting ||
                         messenger_->StateOf(ServiceKind::Msn) == ConnectionState::Reconnecting ||
                         messenger_->StateOf(ServiceKind::Aim) == ConnectionState::Reconnecting;
    if (waiting && !networkWatchTried_) {
        networkWatchTried_ = true;
        networkWatch_ = WatchNetwork([this] { messenger_->NetworkBack(); });
    }
}

void CBuddyListDlg::ApplyMenus(UiState state) {
    const MenuEnabling menus = MenusFor(state, messenger_->AimChatAvailable(),
                                        messenger_->MsnSignedIn(), messenger_->AnyServiceDown());
    statusMenu_->menuAction()->setEnabled(menus.myStatus);
    Action(kCmdCancelSignIn)->setEnabled(menus.cancelSignIn);
    Action(kCmdSignInAs)->setEnabled(menus.signInAs);
    Action(kCmdSignIn)->setEnabled(menus.signIn);
    Action(kCmdSignOut)->setEnabled(menus.signOut);
    for (QMenu* submenu : {sendMenu_, meetingMenu_, deleteMenu_, blockMenu_})
        submenu->menuAction()->setEnabled(menus.contactEntries);
    Action(kCmdAddContact)->setEnabled(menus.contactEntries);
    Action(kCmdJoinAimChat)->setEnabled(menus.joinAimChat);
    Action(kCmdHotmailInbox)->setEnabled(menus.hotmailInbox);
}

void CBuddyListDlg::ShowState(UiState state) {
    ApplyMenus(state);
    switch (state) {
    case UiState::SignedOut: {
        app_.dispatcher.stopTimer(kSigningInTimer);
        const std::string& user = messenger_->Credentials().homeUser;
        userNameLabel_->setText(Q(user));
        userNameLabel_->setVisible(!user.empty());
        views_->setCurrentWidget(signedOutPanel_);
        tray_->SetOnline(false);
        break;
    }
    case UiState::SigningIn:
        if (!signingInPanel_)
            MakeSigningInPanel();
        signingInTick_ = 0;
        AnimateSigningIn();
        app_.dispatcher.startTimer(kSigningInTimer, std::chrono::milliseconds(kSigningInPeriodMs),
                                   [this] { AnimateSigningIn(); });
        views_->setCurrentWidget(signingInPanel_);
        break;
    case UiState::SignedIn:
        app_.dispatcher.stopTimer(kSigningInTimer);
        // The status strip, the tree, the banner's picture, its fetches and their HTTP library
        // belong to the signed-in view: they wait until it first shows.
        if (!signedInPanel_)
            MakeSignedInPanel();
        if (!banner_->RefreshStarted())
            banner_->StartRefresh();
        views_->setCurrentWidget(signedInPanel_);
        tray_->SetOnline(true);
        break;
    }
}

void CBuddyListDlg::AnimateSigningIn() {
    signingInLabel_->setText(Q(SigningInText(ui_->Texts().Text(200), signingInTick_++)));
}

void CBuddyListDlg::ShowOwnStatus(const std::string&, MyStatus status) {
    ownStatus_ = status;
    Action(kCmdStatusFirst + static_cast<int>(status))->setChecked(true);
    if (statusLabel_)
        ShowStripStatus();
}

void CBuddyListDlg::ShowStripStatus() {
    // Built from the text table, so that the branding's status names show here too.
    const CTextTable& texts = ui_->Texts();
    statusLabel_->setText(Q(messenger_->Credentials().homeUser + " (" +
                            texts.Text(StatusMenuSlot(ownStatus_)) + ")"));
    const std::string file(StatusPictureFile(StatusPictureFor(ownStatus_)));
    statusPicture_->setPixmap(BmpPixmap(ui_->Asset(Q("images/status/" + file))));
}

void CBuddyListDlg::ContactListed(const ContactRecord& record) {
    submenus_->Listed(record);
}

void CBuddyListDlg::ContactUnlisted(const ContactRecord& record) {
    submenus_->Unlisted(record);
}

void CBuddyListDlg::ContactOnline(const ContactRecord& record) {
    submenus_->Online(record);
}

void CBuddyListDlg::ContactOffline(const ContactRecord& record) {
    submenus_->Offline(record);
}

void CBuddyListDlg::BlockChanged(const ContactRecord& record) {
    submenus_->BlockChanged(record);
}

CTaskbarNotifier& CBuddyListDlg::Notifier() {
    if (!notifier_) {
        notifier_ = new CTaskbarNotifier(this);
        notifier_->ApplyDefaultSetup(ui_->Asset("images/skins/notifier.bmp"));
        connect(notifier_, &CTaskbarNotifier::clicked, this, [this] {
            if (CMsnClient* msn = messenger_->MsnClient())
                msn->OpenNewMailPage();
        });
    }
    return *notifier_;
}

void CBuddyListDlg::ShowNewMail(const std::string& sender, const std::string&) {
    // Slides out for half a second, stays three, slides back in half a second.
    Notifier().Show(Q(ui_->Texts().Text(133) + " " + sender), 500, 3000, 500, 1);
}

void CBuddyListDlg::OpenOwnPage(const std::string& path) {
    SafeUrlOpener::OpenOwnFile(Q(path), Q(app_.paths.DataFolder().string()));
}

void CBuddyListDlg::SessionEnded() {
    // The dialog acts on the list of the session that has ended.
    if (addGroupDlg_)
        addGroupDlg_->reject();
}

void CBuddyListDlg::inserted(TreeNodeId node, TreeNodeId parent, std::size_t index) {
    if (tree_) // else it mirrors the whole model when made
        tree_->Inserted(node, parent, index);
}

void CBuddyListDlg::removed(TreeNodeId node) {
    if (tree_) // else it mirrors the whole model when made
        tree_->Removed(node);
}

void CBuddyListDlg::changed(TreeNodeId node) {
    if (tree_) // else it mirrors the whole model when made
        tree_->Changed(node);
}

void CBuddyListDlg::Open(Conversation& conversation) {
    auto it = conversations_.find(conversation.id);
    if (it != conversations_.end() && it->second) {
        conversation.window = it->second->Target();
        it->second->show();
        it->second->raise();
        return;
    }
    auto* window = new CImWindow(*ui_, conversation);
    conversations_[conversation.id] = window;
    window->show();
}

void CBuddyListDlg::Close(ConversationId id) {
    auto it = conversations_.find(id);
    if (it == conversations_.end())
        return;
    QPointer<CImWindow> window = it->second;
    conversations_.erase(it);
    if (window)
        window->CloseForRemoval();
}

void CBuddyListDlg::handleEvent(Event event, WParam, LParam) {
    if (event == UM_GROUP_DIALOG_CLOSED)
        addGroupDlg_ = nullptr;
}

void CBuddyListDlg::ActivateNode(TreeNodeId node) {
    if (ContactRecord* record = DoubleClickTarget(messenger_->Store(), node))
        OpenConversationWith(record->key);
}

void CBuddyListDlg::OpenConversationWith(const std::string& key) {
    ContactRecord* record = messenger_->Store().Find(key);
    if (!record || !CanOpenConversation(*record))
        return;
    messenger_->OpenConversationWith(key);
}

void CBuddyListDlg::RunCommand(int id) {
    const CTextTable& texts = ui_->Texts();
    if (ContactMenuIds::MenuOf(id)) {
        RunContactCommand(id);
        return;
    }
    if (id >= kCmdStatusFirst && id < kCmdStatusFirst + kMyStatusCount) {
        if (messenger_->State() == UiState::SignedIn)
            messenger_->SetMyStatus(static_cast<MyStatus>(id - kCmdStatusFirst));
        return;
    }
    CContactOperations& operations = messenger_->Operations();
    switch (id) {
    case kCmdSiteHome:
        OpenAddress(texts.SiteHome());
        break;
    case kCmdEmailHome:
        OpenAddress(texts.EmailPage());
        break;
    case kCmdSeekHelp:
        OpenAddress(texts.HelpPage());
        break;
    case kCmdAbout:
        CAboutDlg(*ui_, this).exec();
        break;
    case kCmdCancelSignIn:
    case kCmdSignOut:
        SignOut();
        break;
    case kCmdSignIn:
        SignIn();
        break;
    case kCmdSignInAs:
        SignInAs();
        break;
    case kCmdOpen:
        CSystemTray::MaximiseFromTray(this);
        break;
    case kCmdExit:
        Exit();
        break;
    case kCmdAddContact:
        if (messenger_->State() == UiState::SignedIn)
            CAddContactDlg(*ui_, this).exec();
        break;
    case kCmdAlwaysOnTop:
        ToggleAlwaysOnTop();
        break;
    case kCmdOptions:
        COptionsDlg(*ui_, this).exec();
        break;
    case kCmdSendMessage:
        OpenConversationWith(menuKey_);
        break;
    case kCmdSendEmail:
        SendEmail(menuKey_);
        break;
    case kCmdStartMeeting:
        messenger_->RequestMeeting(menuKey_);
        break;
    case kCmdToggleBlock:
        operations.ToggleBlock(menuKey_);
        break;
    case kCmdDeleteContact:
        operations.DeleteContact(menuKey_);
        break;
    case kCmdCreateGroup:
        CreateGroup();
        break;
    case kCmdDeleteGroup:
        operations.DeleteGroup(menuKey_);
        break;
    case kCmdJoinAimChat:
        if (messenger_->AimChatAvailable())
            CJoinChatDlg(*ui_, this).exec();
        break;
    case kCmdHotmailInbox:
        if (CMsnClient* msn = messenger_->MsnClient())
            msn->RequestInbox();
        break;
    default:
        break;
    }
}

void CBuddyListDlg::RunContactCommand(int id) {
    const std::string key = submenus_->KeyOf(id);
    const std::optional<ContactSubmenu> submenu = ContactMenuIds::MenuOf(id);
    if (key.empty() || !submenu)
        return;
    switch (*submenu) {
    case ContactSubmenu::Send:
        OpenConversationWith(key);
        break;
    case ContactSubmenu::Meeting:
        messenger_->RequestMeeting(key);
        break;
    case ContactSubmenu::Delete:
        messenger_->Operations().DeleteContact(key);
        break;
    case ContactSubmenu::Block:
        messenger_->Operations().ToggleBlock(key);
        break;
    }
}

void CBuddyListDlg::SignIn() {
    if (messenger_->State() == UiState::SignedIn) {
        // The services that are down sign in again; the others go on as they are.
        messenger_->StartSignIn();
        return;
    }
    if (messenger_->State() != UiState::SignedOut)
        return;
    const SavedCredentials& credentials = messenger_->Credentials();
    if (!credentials.homeUser.empty() && !credentials.homePassword.empty())
        messenger_->StartSignIn();
    else
        RunLogin(false);
}

void CBuddyListDlg::SignInAs() {
    if (messenger_->State() == UiState::SignedOut)
        RunLogin(true);
}

void CBuddyListDlg::RunLogin(bool signInAs) {
    LoginResult result = LoginResult::Closed;
    {
        CLoginDlg login(*ui_, signInAs, this);
        login.exec();
        result = login.Result();
    }
    switch (result) {
    case LoginResult::SignIn:
        messenger_->StartSignIn();
        break;
    case LoginResult::Register: {
        CTermsDlg terms(*ui_, this);
        if (terms.exec() == QDialog::Accepted)
            CRegisterDlg(*ui_, this).exec();
        break;
    }
    case LoginResult::Closed:
        break;
    }
    if (messenger_->State() == UiState::SignedOut)
        ShowState(UiState::SignedOut); // the user-name label follows the dialog's fields
}

void CBuddyListDlg::SignOut() {
    messenger_->SignOut();
    messenger_->SetCredentials(app_.settingsStore.LoadCredentials());
    ShowState(messenger_->State());
}

void CBuddyListDlg::Exit() {
    exiting_ = true;
    chatRooms_.CloseAll();
    for (auto& [key, window] : conversations_)
        if (window)
            window->CloseForRemoval();
    conversations_.clear();
    messenger_->Exit();
    std::error_code ignored;
    std::filesystem::remove(app_.paths.DataFolder() / "temp.htm", ignored);
    tray_->Remove();
    close();
    QCoreApplication::quit();
}

void CBuddyListDlg::OpenAddress(const std::string& address) {
    SafeUrlOpener::Open(Q(Trim(address)));
}

void CBuddyListDlg::SendEmail(const std::string& key) {
    const ContactRecord* record = messenger_->Store().Find(key);
    // AIM contacts have no address; MSN's is written through the web-mail compose page.
    if (!record || record->service == ServiceKind::Aim || Trim(record->info.str()).empty())
        return;
    CMsnClient* msn = messenger_->MsnClient();
    if (record->service == ServiceKind::Msn && msn && msn->RequestCompose(record->info.str()))
        return;
    QUrl mail;
    mail.setScheme("mailto");
    mail.setPath(Q(Trim(record->info.str())));
    SafeUrlOpener::Open(mail);
}

void CBuddyListDlg::ToggleAlwaysOnTop() {
    alwaysOnTop_ = !alwaysOnTop_;
    const bool visible = isVisible();
    setWindowFlag(Qt::WindowStaysOnTopHint, alwaysOnTop_);
    if (visible)
        show(); // changing the flags hides the window
    Action(kCmdAlwaysOnTop)->setChecked(alwaysOnTop_);
}

void CBuddyListDlg::CreateGroup() {
    if (addGroupDlg_) {
        addGroupDlg_->show();
        addGroupDlg_->raise();
        addGroupDlg_->activateWindow();
        return;
    }
    auto* dialog = new CAddGroupDlg(*ui_, this);
    addGroupDlg_ = dialog;
    connect(dialog, &CAddGroupDlg::closed, this, [this] { addGroupDlg_ = nullptr; });
    if (!menuPos_.isNull())
        dialog->move(menuPos_ - QPoint(90, 35));
    dialog->show();
}

QMenu* CBuddyListDlg::PrepareContextMenu(TreeNodeId node) {
    CContactStore& store = messenger_->Store();
    const ContactRecord* record = store.Find(store.KeyOfNode(node));
    if (!record || record->placeholder)
        return nullptr;
    menuKey_ = record->key;
    if (record->service == ServiceKind::Group) {
        Action(kCmdCreateGroup)->setEnabled(true);
        Action(kCmdDeleteGroup)->setEnabled(CanDeleteGroup(store, *record));
        return groupMenu_;
    }
    const corvid::ContactMenu menu = ContactMenuFor(*record, ui_->Texts());
    Action(kCmdSendMessage)->setEnabled(menu.sendEnabled);
    Action(kCmdSendEmail)->setEnabled(menu.emailEnabled);
    Action(kCmdSendEmail)->setText(Q(menu.emailCaption));
    Action(kCmdStartMeeting)->setEnabled(menu.meetingEnabled);
    Action(kCmdToggleBlock)->setChecked(menu.blockChecked);
    Action(kCmdDeleteContact)->setEnabled(true);
    return contactMenu_;
}

void CBuddyListDlg::ShowContextMenu(TreeNodeId node, const QPoint& globalPos) {
    QMenu* menu = PrepareContextMenu(node);
    if (!menu)
        return;
    if (menu == groupMenu_)
        menuPos_ = globalPos;
    menu->popup(globalPos);
}

void CBuddyListDlg::ShowStatusMenu(const QPoint& globalPos) {
    if (statusMenu_->menuAction()->isEnabled())
        statusMenu_->popup(globalPos);
}

void CBuddyListDlg::HandOver(const QString& argument) {
    CSystemTray::MaximiseFromTray(this);
    const std::optional<std::string> name =
        HandedOverName(argument.toStdString(), ui_->Texts().ProductWord());
    if (!name)
        return;
    // Signed in: it opens now; signing in: once signed in; signed out: after signing in.
    messenger_->HandOver(*name);
    if (messenger_->State() == UiState::SignedOut)
        RunCommand(kCmdSignIn);
}

void CBuddyListDlg::closeEvent(QCloseEvent* event) {
    if (exiting_) {
        event->accept();
        return;
    }
    // Only "Exit" ends the program; closing hides to the tray.
    event->ignore();
    tray_->MinimiseToTray(this);
}

bool CBuddyListDlg::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() != QEvent::MouseButtonPress)
        return QMainWindow::eventFilter(watched, event);
    const auto* mouse = static_cast<QMouseEvent*>(event);
    if (watched == statusLabel_) {
        ShowStatusMenu(mouse->globalPosition().toPoint());
        return true;
    }
    if (mouse->button() == Qt::LeftButton &&
        (watched == userNameLabel_ || watched->objectName() == "signInBar")) {
        RunCommand(kCmdSignIn);
        return true;
    }
    return QMainWindow::eventFilter(watched, event);
}

} // namespace corvid
