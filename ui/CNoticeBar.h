// What the services have to tell the user, above the list: a line per service (and one for
// the program itself), each replaced by the service's next notice and kept until dismissed.
// Nothing here waits for the user.
#pragma once

#include "core/UserFeedback.h"

#include <QWidget>

#include <map>

class QLabel;
class QVBoxLayout;

namespace corvid {

class CNoticeBar : public QWidget {
    Q_OBJECT

  public:
    explicit CNoticeBar(QWidget* parent = nullptr);

    // An empty text takes the service's line away.
    void Show(const Notice& notice);
    // The text of a service's line, empty when there is none.
    QString Text(ServiceKind service) const;

  private:
    struct Line {
        QWidget* row = nullptr;
        QLabel* text = nullptr;
    };
    void Dismiss(ServiceKind service);

    QVBoxLayout* layout_;
    std::map<ServiceKind, Line> lines_;
};

} // namespace corvid
