#include "ui/CLoginDlg.h"

#include "ui/BmpPicture.h"
#include "ui/CLinkLabel.h"
#include "ui/CPictureButton.h"
#include "ui/UiContext.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>

namespace corvid {

namespace {

// Dialog client pixels; heights and section tops come from the form.
constexpr int kWidth = 520;
constexpr int kMargin = 14;
constexpr int kFieldsLeft = 208; // right of the logo
constexpr int kPanelHeight = 58;
constexpr int kRowHeight = 26;
constexpr int kLabelWidth = 80;
constexpr int kPanelWidth = kWidth - kFieldsLeft - kMargin;

std::string Std(const QLineEdit* field) {
    return field->text().toStdString();
}

} // namespace

CLoginDlg::CLoginDlg(UiContext& ui, bool signInAs, QWidget* parent)
    : QDialog(parent), ui_(ui), homeOnly_(ui.Texts().HomeServiceOnly()) {
    auto text = [&](int slot) { return QString::fromStdString(ui.Texts().Text(slot)); };
    setWindowTitle(text(158));
    setModal(true);

    const QPixmap logoPicture = BmpPixmap(ui.Asset("images/logos/sm_logo.bmp"));
    if (!logoPicture.isNull()) {
        auto* logo = new QLabel(this);
        logo->setPixmap(logoPicture);
        logo->setGeometry(kMargin, 8, kFieldsLeft - 2 * kMargin, 52);
        logo->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    }
    QWidget* home = BuildPanel("images/tree/CORVID_ON.BMP", 160, 161, homeUser_, homePassword_);
    home->move(kFieldsLeft, 6);

    remember_ = new QCheckBox(text(166), this);
    remember_->setObjectName("remember");

    register_ = new CLinkLabel(text(159), this);
    register_->setObjectName("register");
    register_->move(kMargin + 2, 92);
    register_->adjustSize();
    connect(register_, &CLinkLabel::clicked, this, [this] {
        result_ = LoginResult::Register;
        reject();
    });

    signIn_ = new CPictureButton(ui.Asset("images/buttons/logonb.bmp"),
                                 ui.Asset("images/buttons/logonb_p.bmp"), text(42), this);
    signIn_->setObjectName("signIn");
    QSize buttonSize = signIn_->sizeHint();
    const int buttonLeft = kWidth - kMargin - buttonSize.width();
    signIn_->setGeometry(buttonLeft, 72, buttonSize.width(), qMin(buttonSize.height(), 36));
    remember_->setGeometry(kMargin, 66, buttonLeft - 8 - kMargin, 22);
    connect(signIn_, &CPictureButton::clicked, this, &CLoginDlg::OnDialogButton);

    aim_.box = new QCheckBox(text(167), this);
    aim_.box->setObjectName("logIntoAim");
    aim_.box->setGeometry(kMargin, 124, kFieldsLeft - kMargin, 22);
    msn_.box = new QCheckBox(text(168), this);
    msn_.box->setObjectName("logIntoMsn");
    msn_.box->setGeometry(kMargin, 152, kFieldsLeft - kMargin, 22);
    aim_.panel = BuildPanel("images/tree/aolonline.bmp", 162, 163, aim_.user, aim_.password);
    msn_.panel = BuildPanel("images/tree/msnonline.bmp", 164, 165, msn_.user, msn_.password);
    aim_.user->setObjectName("aimUser");
    aim_.password->setObjectName("aimPassword");
    msn_.user->setObjectName("msnUser");
    msn_.password->setObjectName("msnPassword");
    homeUser_->setObjectName("homeUser");
    homePassword_->setObjectName("homePassword");

    LoginForm::Opening opening = LoginForm::Open(ui.messenger.Credentials(), signInAs);
    homeUser_->setText(QString::fromStdString(opening.fields.homeUser));
    homePassword_->setText(QString::fromStdString(opening.fields.homePassword));
    remember_->setChecked(opening.remember);
    if (!homeOnly_) {
        aim_.user->setText(QString::fromStdString(opening.fields.aimUser));
        aim_.password->setText(QString::fromStdString(opening.fields.aimPassword));
        msn_.user->setText(QString::fromStdString(opening.fields.msnUser));
        msn_.password->setText(QString::fromStdString(opening.fields.msnPassword));
        aim_.box->setChecked(opening.aim);
        msn_.box->setChecked(opening.msn);
        if (opening.aim)
            form_.OpenSection(LoginSection::Aim);
        if (opening.msn)
            form_.OpenSection(LoginSection::Msn);
    }
    aim_.box->setVisible(!homeOnly_);
    msn_.box->setVisible(!homeOnly_);
    connect(aim_.box, &QCheckBox::toggled, this,
            [this](bool ticked) { Toggle(LoginSection::Aim, ticked); });
    connect(msn_.box, &QCheckBox::toggled, this,
            [this](bool ticked) { Toggle(LoginSection::Msn, ticked); });
    for (QLineEdit* field :
         {homeUser_, homePassword_, aim_.user, aim_.password, msn_.user, msn_.password})
        connect(field, &QLineEdit::returnPressed, this, &CLoginDlg::OnDialogButton);
    Relayout();
    (homeUser_->text().isEmpty() ? homeUser_ : homePassword_)->setFocus();
}

QWidget* CLoginDlg::BuildPanel(const QString& picture, int userSlot, int passwordSlot,
                               QLineEdit*& user, QLineEdit*& password) {
    auto* panel = new QWidget(this);
    panel->resize(kPanelWidth, kPanelHeight);
    const QPixmap service = BmpPixmap(ui_.Asset(picture));
    if (!service.isNull()) {
        auto* icon = new QLabel(panel);
        icon->setPixmap(service);
        icon->setGeometry(0, 5, 16, 16);
    }
    auto row = [&](int slot, int top) {
        auto* label = new QLabel(QString::fromStdString(ui_.Texts().Text(slot)), panel);
        label->setGeometry(22, top, kLabelWidth - 4, kRowHeight);
        auto* field = new QLineEdit(panel);
        field->setGeometry(22 + kLabelWidth, top, kPanelWidth - 22 - kLabelWidth, kRowHeight);
        return field;
    };
    user = row(userSlot, 0);
    password = row(passwordSlot, 30);
    password->setEchoMode(QLineEdit::Password);
    return panel;
}

void CLoginDlg::Toggle(LoginSection which, bool ticked) {
    Section& section = which == LoginSection::Aim ? aim_ : msn_;
    if (ticked) {
        form_.OpenSection(which);
    } else {
        form_.CloseSection(which);
        section.user->clear();
        section.password->clear();
    }
    Relayout();
    if (ticked)
        section.user->setFocus();
}

void CLoginDlg::Relayout() {
    for (auto [which, section] :
         {std::pair{LoginSection::Aim, &aim_}, {LoginSection::Msn, &msn_}}) {
        int top = form_.SectionTop(which);
        section->panel->setVisible(top >= 0 && !homeOnly_);
        if (top >= 0)
            section->panel->move(kFieldsLeft, top);
    }
    setFixedSize(kWidth, form_.ClientHeight(homeOnly_));
}

SavedCredentials CLoginDlg::Typed() const {
    return {Std(homeUser_),     Std(homePassword_), Std(aim_.user),
            Std(aim_.password), Std(msn_.user),     Std(msn_.password)};
}

void CLoginDlg::OnDialogButton() {
    SavedCredentials typed = Typed();
    if (LoginForm::SignIn(typed, remember_->isChecked(), ui_.settingsStore) ==
        LoginForm::Check::MissingFields) {
        ui_.messenger.Feedback().ShowMessage(ui_.Texts().Text(21), ui_.Texts().Title(),
                                             MessageKind::Error);
        return;
    }
    ui_.messenger.SetCredentials(typed);
    result_ = LoginResult::SignIn;
    accept();
}

void CLoginDlg::done(int result) {
    // Closing by the frame (or Escape) still takes what was typed, without
    // signing in.
    if (result_ == LoginResult::Closed && isVisible())
        ui_.messenger.SetCredentials(
            LoginForm::Close(Typed(), remember_->isChecked(), ui_.settingsStore));
    QDialog::done(result);
}

} // namespace corvid
