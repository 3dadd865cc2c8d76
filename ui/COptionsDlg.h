// "Options": automatic connection, shortcuts, notification beeps and the chat
// font, the AIM away message and the MSN screen name. OK and Apply save; Cancel
// saves nothing.
#pragma once

#include <QDialog>

#include <string>

class QCheckBox;
class QLineEdit;
class QPushButton;
class QTabWidget;

namespace corvid {

struct UiContext;

class COptionsDlg : public QDialog {
    Q_OBJECT
  public:
    COptionsDlg(UiContext& ui, QWidget* parent);

    // Saves the settings and disables "Apply".
    void Apply();
    // The away message as saved: trimmed, then its first 100 characters.
    static std::string AwayMessageFrom(const QString& field);

  private:
    QWidget* BuildGeneralPage();
    QWidget* BuildAimPage();
    QWidget* BuildMsnPage();
    void Changed();

    UiContext& ui_;
    QTabWidget* tabs_ = nullptr;
    QCheckBox* autoConnect_ = nullptr;
    QCheckBox* beepOnline_ = nullptr;
    QCheckBox* beepMessage_ = nullptr;
    QLineEdit* awayMessage_ = nullptr;
    QLineEdit* msnName_ = nullptr;
    QPushButton* apply_ = nullptr;
    bool opened_ = false; // edits while filling the fields do not count as changes
};

} // namespace corvid
