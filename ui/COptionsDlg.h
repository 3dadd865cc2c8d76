// "Options": automatic connection, shortcuts, notification beeps and the chat
// font; the servers of each service; the AIM away message and the MSN screen
// name. OK and Apply check the server fields and save; Cancel saves nothing.
#pragma once

#include "desktop/Shortcuts.h"

#include <QDialog>

#include <optional>
#include <string>
#include <thread>

class QCheckBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QTabWidget;
class QTimer;

namespace corvid {

struct UiContext;

class COptionsDlg : public QDialog {
    Q_OBJECT
  public:
    COptionsDlg(UiContext& ui, QWidget* parent);
    ~COptionsDlg() override;

    // Checks the server fields; a bad one is named in a message box, its page is shown and
    // nothing is saved (false). Otherwise saves the settings and disables "Apply".
    bool Apply();
    // The away message as saved: trimmed, then its first 100 characters.
    static std::string AwayMessageFrom(const QString& field);

  private:
    QWidget* BuildGeneralPage();
    QWidget* BuildHomePage();
    QWidget* BuildAimPage();
    QWidget* BuildMsnPage();
    // Each page's server fields: from the settings, or the built-in values.
    void ShowServerFields(bool builtIn, int page);
    // The name field follows the MSN sign-in: off with a note while it is under way.
    void ShowMsnNameState();
    // Tells the user about a refused field and puts the cursor in it.
    void Refuse(QLineEdit* field, const std::string& text);
    void Changed();
    // Creates or deletes a shortcut on a worker (finding the desktop folder may run a
    // program) and says what came of it when done; the buttons rest meanwhile.
    void ChangeShortcut(ShortcutPlace place, bool create);
    void ShortcutChanged(std::optional<int> message);

    UiContext& ui_;
    QTabWidget* tabs_ = nullptr;
    QCheckBox* autoConnect_ = nullptr;
    QCheckBox* autoReconnect_ = nullptr;
    QCheckBox* beepOnline_ = nullptr;
    QCheckBox* beepMessage_ = nullptr;
    QLineEdit* homeServer_ = nullptr;
    QLineEdit* aimServer_ = nullptr;
    QLineEdit* aimAuthorizer_ = nullptr;
    QLineEdit* aimRoast_ = nullptr;
    QLineEdit* awayMessage_ = nullptr;
    QLineEdit* msnServer_ = nullptr;
    QLineEdit* msnNexus_ = nullptr;
    QLineEdit* msnCaFile_ = nullptr;
    QLineEdit* msnQryId_ = nullptr;
    QLineEdit* msnQryKey_ = nullptr;
    QLineEdit* msnName_ = nullptr;
    QLabel* msnNameNote_ = nullptr;
    QTimer* msnWatch_ = nullptr;
    bool msnNameFilled_ = false;
    QPushButton* apply_ = nullptr;
    QGroupBox* shortcuts_ = nullptr;
    std::thread shortcutWorker_; // bounded by the desktop folder look-up's time limit
    bool opened_ = false; // edits while filling the fields do not count as changes
};

} // namespace corvid
