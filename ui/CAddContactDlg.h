// "Add Contact": a name and the service to add it on; OK runs the add-contact
// operation.
#pragma once

#include <QDialog>

class QLineEdit;
class QRadioButton;

namespace corvid {

struct UiContext;
class CPictureButton;

class CAddContactDlg : public QDialog {
    Q_OBJECT
  public:
    CAddContactDlg(UiContext& ui, QWidget* parent);

  public slots:
    // The picture button's main action: closes after a sent or silently skipped
    // add.
    void OnDialogButton();

  private:
    void OpenMemberList();

    UiContext& ui_;
    QLineEdit* name_ = nullptr;
    QRadioButton* home_ = nullptr;
    QRadioButton* msn_ = nullptr;
    QRadioButton* aim_ = nullptr;
    CPictureButton* ok_ = nullptr;
};

} // namespace corvid
