// The login dialog: names and passwords of the home service and, in sections
// that open under their check boxes, AIM and MSN. It saves the credentials and
// hands them to the messenger itself; Result() tells the main window what to do
// next.
#pragma once

#include "core/LoginForm.h"

#include <QDialog>

class QCheckBox;
class QLineEdit;

namespace corvid {

struct UiContext;
class CPictureButton;
class CLinkLabel;

enum class LoginResult { Closed, SignIn, Register };

class CLoginDlg : public QDialog {
    Q_OBJECT
  public:
    // signInAs: "Sign In as..." opens with every field empty.
    CLoginDlg(UiContext& ui, bool signInAs, QWidget* parent);

    LoginResult Result() const { return result_; }
    void done(int result) override;

  public slots:
    // The sign-in button.
    void OnDialogButton();

  private:
    struct Section {
        QCheckBox* box = nullptr;
        QWidget* panel = nullptr;
        QLineEdit* user = nullptr;
        QLineEdit* password = nullptr;
    };
    QWidget* BuildPanel(const QString& picture, int userSlot, int passwordSlot, QLineEdit*& user,
                        QLineEdit*& password);
    void Toggle(LoginSection which, bool ticked);
    void Relayout();
    SavedCredentials Typed() const;

    UiContext& ui_;
    LoginForm form_;
    bool homeOnly_ = false;
    LoginResult result_ = LoginResult::Closed;
    QLineEdit* homeUser_ = nullptr;
    QLineEdit* homePassword_ = nullptr;
    Section aim_;
    Section msn_;
    QCheckBox* remember_ = nullptr;
    CLinkLabel* register_ = nullptr;
    CPictureButton* signIn_ = nullptr;
};

} // namespace corvid
