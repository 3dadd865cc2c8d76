// The banners corvid-server rotates in its web side: a few 234 x 60 pictures, each with a
// ".url" file naming the page a click opens.
#pragma once

#include <QString>
#include <QStringList>

namespace corvid::artgen {

// Writes the banners into folder; returns the files written.
QStringList WriteBanners(const QString& folder);

} // namespace corvid::artgen
