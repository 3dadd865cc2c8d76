// The main window against the real corvid-server, with a second user on a headless client:
// the fixture of the main-window suites.
#pragma once

#include "core/ItemKey.h"
#include "home/Registration.h"
#include "support/ServerProcess.h"
#include "support/TestClient.h"
#include "ui/BuddyTree.h"
#include "ui/CBuddyListDlg.h"
#include "ui/CImWindow.h"

#include <QApplication>
#include <QDialog>
#include <QMenu>
#include <QMessageBox>
#include <QMimeData>
#include <QPointer>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace corvid {
namespace test {

inline bool WaitFor(const std::function<bool()>& condition, int ms = 10000) {
    return QTest::qWaitFor(condition, ms);
}

// Hands every modal dialog that opens to a function (which must close it), and remembers
// the class of each.
class ModalWatcher {
  public:
    explicit ModalWatcher(std::function<void(QDialog&)> handle) : handle_(std::move(handle)) {
        timer_.setInterval(20);
        QObject::connect(&timer_, &QTimer::timeout, [this] {
            auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
            if (!dialog || dialog == last_)
                return;
            last_ = dialog;
            seen.push_back(dialog->metaObject()->className());
            handle_(*dialog);
        });
        timer_.start();
    }
    std::vector<std::string> seen;

  private:
    std::function<void(QDialog&)> handle_;
    QPointer<QDialog> last_; // a dialog made later may reuse the address of one gone
    QTimer timer_;
};

// A port that takes connections and never answers: sign-in stays in "signing
// in".
class SilentListener {
  public:
    SilentListener() {
        fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        ::bind(fd_, reinterpret_cast<sockaddr*>(&address), length);
        ::listen(fd_, 4);
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length);
        port_ = std::to_string(ntohs(address.sin_port));
    }
    ~SilentListener() { ::close(fd_); }
    const std::string& Port() const { return port_; }

  private:
    int fd_ = -1;
    std::string port_;
};

class MainWindowFixture : public ::testing::Test {
  protected:
    MainWindowFixture()
        : home_(std::filesystem::temp_directory_path() /
                ("corvid-main-" + std::to_string(::getpid()) + "-" +
                 ::testing::UnitTest::GetInstance()->current_test_info()->name())) {
        std::filesystem::remove_all(home_);
        std::filesystem::create_directories(home_ / "app");
        paths_ = AppPaths{home_ / "app", home_, home_};
        settings_ = std::make_unique<CSettingsStore>(paths_.SettingsFile(), "1234");
        // Tests sign in themselves; an automatic sign-in without credentials would open the
        // login dialog.
        Settings settings = settings_->LoadSettings(CTextTable());
        settings.autoStartup = false;
        settings_->SaveSettings(settings);
    }
    ~MainWindowFixture() override {
        window_.reset();
        bob_.reset();
        server_.reset();
        std::filesystem::remove_all(home_);
    }

    void StartServer() {
        server_ = std::make_unique<ServerProcess>(home_ / "server.db");
        ASSERT_TRUE(server_->Running());
    }
    void Register(const std::string& user) {
        ASSERT_EQ(corvid::Register("127.0.0.1", server_->Port(), user, "pw", user + "@example.org"),
                  "OK");
    }
    CBuddyListDlg& Window(const std::string& port, std::string pending = {}) {
        CTextTable texts;
        texts.SetText(1, "127.0.0.1");
        texts.SetText(2, port);
        app_ = std::make_unique<AppContext>(
            AppContext{dispatcher_, *settings_, paths_, texts, std::move(pending)});
        window_ = std::make_unique<CBuddyListDlg>(*app_);
        window_->show();
        return *window_;
    }
    // Alice in the window, bob on a headless client; both on each other's list.
    void Friends() {
        StartServer();
        Register("alice");
        Register("bob");
        bob_ = std::make_unique<TestClient>(server_->Port(), home_ / "bob");
        ASSERT_TRUE(bob_->SignIn("bob", "pw"));
        bob_->Run([](CMessenger& m) { m.Operations().AddContact("alice", ServiceKind::Home); });
        CBuddyListDlg& window = Window(server_->Port());
        window.Messenger().SetHomeCredentials("alice", "pw");
        window.RunCommand(kCmdSignIn);
        ASSERT_TRUE(WaitFor([&] { return window.Messenger().State() == UiState::SignedIn; }));
        window.Messenger().Operations().AddContact("bob", ServiceKind::Home);
        ASSERT_TRUE(WaitFor([&] { return Status("bob") == StatusCode::Online; }));
    }

    CContactStore& Store() { return window_->Messenger().Store(); }
    static std::string Key(const std::string& name) { return MakeItemKey(ServiceKind::Home, name); }
    StatusCode Status(const std::string& name) {
        const ContactRecord* record = Store().Find(Key(name));
        return record && record->listed ? record->status : StatusCode::Group;
    }
    QTreeWidgetItem* ItemOf(const std::string& name) {
        const ContactRecord* record = Store().Find(Key(name));
        return record ? window_->Tree().Item(record->treeItem) : nullptr;
    }
    QTreeWidgetItem* GroupItem(const std::string& group) {
        return window_->Tree().Item(Store().GroupNode(group));
    }
    // The Qt tree as text: "Group[child,child]" for each root, in order.
    std::string TreeText() {
        std::string out;
        BuddyTree& tree = window_->Tree();
        for (int i = 0; i < tree.topLevelItemCount(); ++i) {
            QTreeWidgetItem* group = tree.topLevelItem(i);
            out += (i ? " " : "") + group->text(0).toStdString() + "[";
            for (int c = 0; c < group->childCount(); ++c)
                out += (c ? "," : "") + group->child(c)->text(0).toStdString();
            out += "]";
        }
        return out;
    }
    QStringList Entries(QMenu* menu) {
        QStringList texts;
        for (QAction* action : menu->actions())
            if (!action->isSeparator())
                texts << action->text() + (action->isEnabled() ? "" : "-");
        return texts;
    }
    QMenu* SubmenuOf(int slot) {
        const QString title = QString::fromStdString(window_->Ui().Texts().Text(slot));
        for (QMenu* menu : window_->findChildren<QMenu*>())
            if (menu->title() == title) {
                emit menu->aboutToShow(); // as opening it does: the contact submenus fill then
                return menu;
            }
        return nullptr;
    }
    static int EntryId(QMenu* menu, const QString& text) {
        for (QAction* action : menu->actions())
            if (action->text() == text)
                return action->data().toInt();
        return 0;
    }
    bool Enabled(int id) { return window_->Action(id)->isEnabled(); }
    static int Conversations() {
        int count = 0;
        for (QWidget* widget : QApplication::topLevelWidgets())
            if (qobject_cast<CImWindow*>(widget))
                ++count;
        return count;
    }
    void DoubleClick(QTreeWidgetItem* item) {
        BuddyTree& tree = window_->Tree();
        tree.scrollToItem(item);
        const QPoint at = tree.visualItemRect(item).center();
        QTest::mousePress(tree.viewport(), Qt::LeftButton, {}, at);
        QTest::mouseRelease(tree.viewport(), Qt::LeftButton, {}, at);
        QTest::mouseDClick(tree.viewport(), Qt::LeftButton, {}, at);
    }
    void Drop(quint64 node, QTreeWidgetItem* onto) {
        BuddyTree& tree = window_->Tree();
        QMimeData mime;
        mime.setData(BuddyTree::kNodeMime, QByteArray::number(node));
        const QPointF at = tree.visualItemRect(onto).center();
        QDragEnterEvent enter(at.toPoint(), Qt::MoveAction, &mime, Qt::LeftButton, {});
        QApplication::sendEvent(tree.viewport(), &enter);
        QDropEvent drop(at, Qt::MoveAction, &mime, Qt::LeftButton, {});
        QApplication::sendEvent(tree.viewport(), &drop);
    }

    std::filesystem::path home_;
    AppPaths paths_;
    QtDispatcher dispatcher_;
    std::unique_ptr<CSettingsStore> settings_;
    std::unique_ptr<ServerProcess> server_;
    std::unique_ptr<TestClient> bob_;
    std::unique_ptr<AppContext> app_;
    std::unique_ptr<CBuddyListDlg> window_;
};

} // namespace test
} // namespace corvid
