// "Add Group": modeless, one at a time. It deletes itself once closed and says
// so with closed(), however it was closed, so that the main window may open a
// new one.
#pragma once

#include <QDialog>

class QLineEdit;

namespace corvid {

struct UiContext;
class CPictureButton;

class CAddGroupDlg : public QDialog {
    Q_OBJECT
  public:
    CAddGroupDlg(UiContext& ui, QWidget* parent);

    void done(int result) override;

  signals:
    void closed();

  public slots:
    // Creates the group; an empty or taken name is told and the dialog stays
    // open.
    void OnDialogButton();

  private:
    UiContext& ui_;
    QLineEdit* name_ = nullptr;
    CPictureButton* ok_ = nullptr;
    bool closedSent_ = false;
};

} // namespace corvid
