#pragma once
// The client's style: Fusion, with the menu bar's overflow icon read when first drawn. Every
// menu bar asks for that icon when it is made, and reading it makes Qt load each image format
// plugin to ask what the file is: about a millisecond and four libraries before the main window
// is up, for a button that shows only when the window is too narrow for its menus.

#include <QProxyStyle>

namespace corvid {

class ClientStyle : public QProxyStyle {
  public:
    ClientStyle();

    QIcon standardIcon(StandardPixmap icon, const QStyleOption* option = nullptr,
                       const QWidget* widget = nullptr) const override;
};

} // namespace corvid
