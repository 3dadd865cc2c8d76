#include "ui/CRegisterDlg.h"

#include "ui/BmpPicture.h"
#include "ui/CPictureButton.h"
#include "ui/UiContext.h"

#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

namespace corvid {

CRegisterDlg::CRegisterDlg(UiContext& ui, QWidget* parent) : QDialog(parent), ui_(ui) {
    auto text = [&](int slot) { return QString::fromStdString(ui.Texts().Text(slot)); };
    setWindowTitle(text(187));
    setModal(true);

    auto field = [&](const char* name) {
        auto* edit = new QLineEdit(this);
        edit->setObjectName(name);
        edit->setMinimumWidth(240);
        connect(edit, &QLineEdit::returnPressed, this, &CRegisterDlg::OnDialogButton);
        return edit;
    };
    user_ = field("user");
    password_ = field("password");
    retyped_ = field("retyped");
    email_ = field("email");
    password_->setEchoMode(QLineEdit::Password);
    retyped_->setEchoMode(QLineEdit::Password);
    register_ = new CPictureButton(ui.Asset("images/buttons/regb.bmp"),
                                   ui.Asset("images/buttons/regb_p.bmp"), text(187), this);
    register_->setObjectName("register");
    connect(register_, &CPictureButton::clicked, this, &CRegisterDlg::OnDialogButton);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(20, 16, 20, 14);
    layout->setSpacing(12);
    const QPixmap logo = BmpPixmap(ui.Asset("images/logos/logo.bmp"));
    if (!logo.isNull()) {
        auto* picture = new QLabel(this);
        picture->setPixmap(logo);
        picture->setAlignment(Qt::AlignCenter);
        layout->addWidget(picture);
    }
    auto* form = new QFormLayout;
    form->setVerticalSpacing(8);
    form->addRow(text(188), user_);
    form->addRow(text(189), password_);
    form->addRow(text(190), retyped_);
    form->addRow(text(191), email_);
    layout->addLayout(form);
    layout->addWidget(register_, 0, Qt::AlignRight);
    layout->setSizeConstraint(QLayout::SetFixedSize);
}

CRegisterDlg::~CRegisterDlg() {
    StopWorker();
}

void CRegisterDlg::StopWorker() {
    // The exchange watches this flag in short slices, so the join returns at once.
    cancel_ = true;
    if (worker_.joinable())
        worker_.join();
}

void CRegisterDlg::done(int result) {
    // Closing never waits for a server: an exchange under way is abandoned.
    StopWorker();
    QDialog::done(result);
}

void CRegisterDlg::OnDialogButton() {
    if (Busy())
        return;
    RegistrationForm form{user_->text().toStdString(), password_->text().toStdString(),
                          retyped_->text().toStdString(), email_->text().toStdString()};
    const RegistrationCheck check = CheckRegistration(form);
    if (check != RegistrationCheck::Ok) {
        ui_.messenger.Feedback().ShowMessage(ui_.Texts().Text(RegistrationCheckSlot(check)),
                                             ui_.Texts().Title(), MessageKind::Error);
        return;
    }
    register_->setEnabled(false);
    setCursor(Qt::BusyCursor);
    cancel_ = false;
    // The destructor joins the worker, so this outlives it; a call queued to a dialog that
    // has gone is dropped by Qt. The account is made on the server the next sign-in uses.
    worker_ = std::thread([this, server = ui_.messenger.SignInServer(ServiceKind::Home),
                           caFile = ui_.messenger.ExtraCaFile(), form] {
        reply_ = Register(server.host, server.port, form.userName, form.password, form.email,
                          std::chrono::seconds(30), &cancel_, server.tls ? &caFile : nullptr);
        QMetaObject::invokeMethod(this, "TakeReply", Qt::QueuedConnection);
    });
}

void CRegisterDlg::TakeReply() {
    if (!worker_.joinable())
        return;
    worker_.join();
    const std::string reply = std::move(reply_);
    unsetCursor();
    register_->setEnabled(true);
    const RegistrationOutcome outcome = OutcomeOfReply(reply);
    const std::string& text = ui_.Texts().Text(RegistrationOutcomeSlot(outcome));
    const bool registered = outcome == RegistrationOutcome::Registered;
    ui_.messenger.Feedback().ShowMessage(text, ui_.Texts().Title(),
                                         registered ? MessageKind::Notice : MessageKind::Error);
    emit finishedRegistering(static_cast<int>(outcome));
    if (registered)
        accept();
}

} // namespace corvid
