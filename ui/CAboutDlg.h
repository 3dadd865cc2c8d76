// "About": the program title and the credit line of the text table.
#pragma once

#include <QDialog>

namespace corvid {

struct UiContext;

class CAboutDlg : public QDialog {
    Q_OBJECT
  public:
    CAboutDlg(UiContext& ui, QWidget* parent);
};

} // namespace corvid
