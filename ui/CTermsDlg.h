// "Terms and Conditions": the terms text, accepted only with the check box
// ticked; accepted (exec() returns QDialog::Accepted) on "Next >>".
#pragma once

#include <QDialog>

class QCheckBox;
class QPushButton;
class QTextEdit;

namespace corvid {

struct UiContext;

class CTermsDlg : public QDialog {
    Q_OBJECT
  public:
    CTermsDlg(UiContext& ui, QWidget* parent);

  private:
    void OnAcceptToggled(bool ticked);

    QTextEdit* terms_ = nullptr;
    QCheckBox* accept_ = nullptr;
    QPushButton* next_ = nullptr;
};

} // namespace corvid
