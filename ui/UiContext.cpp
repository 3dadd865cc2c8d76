#include "ui/UiContext.h"

#include <QString>

namespace corvid {

QString UiContext::Asset(const QString& relative) const {
    return QString::fromStdString((paths.assetRoot / relative.toStdString()).string());
}

} // namespace corvid
