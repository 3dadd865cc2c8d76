#pragma once
// An icon whose pictures stay in their file. A window icon goes to the display in every size the
// file holds; an icon made the usual way keeps all of them decoded for the life of the program
// (the 256-pixel picture alone is 256 KiB). This one reads nothing until it is first asked for,
// then keeps the list of sizes and reads the one asked for each time: windows ask once, when
// they are made.

#include <QIcon>
#include <QString>

namespace corvid {

// Null (isNull) when the file cannot be read.
QIcon FileIcon(const QString& path);

} // namespace corvid
