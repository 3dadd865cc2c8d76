// The one palette of the artwork: raven darks, a cool mist, one violet-blue accent, and the
// status colours users know (green here, amber away, red busy or blocked, grey offline).
#pragma once

#include <QColor>

namespace corvid::artgen::palette {

inline QColor Ink() {
    return QColor(0x16, 0x18, 0x1D);
}
inline QColor Night() {
    return QColor(0x1F, 0x23, 0x2B);
}
inline QColor Slate() {
    return QColor(0x2B, 0x31, 0x3C);
}
inline QColor Feather() {
    return QColor(0x3B, 0x43, 0x52);
}
inline QColor Mist() {
    return QColor(0x8B, 0x94, 0xA7);
}
inline QColor Cloud() {
    return QColor(0xD9, 0xDE, 0xE7);
}
inline QColor Paper() {
    return QColor(0xF5, 0xF6, 0xF8);
}
inline QColor Accent() {
    return QColor(0x6E, 0x7B, 0xFF);
}
inline QColor AccentDeep() {
    return QColor(0x4F, 0x5B, 0xE0);
}
inline QColor AccentLight() {
    return QColor(0x9A, 0xA4, 0xFF);
}

inline QColor Online() {
    return QColor(0x34, 0xC2, 0x7A);
}
inline QColor Away() {
    return QColor(0xF2, 0xB3, 0x3D);
}
inline QColor Busy() {
    return QColor(0xE5, 0x53, 0x4B);
}
inline QColor Offline() {
    return QColor(0x9A, 0xA3, 0xB2);
}

// Cut out of colour-keyed skins.
inline QColor Key() {
    return QColor(255, 0, 255);
}

} // namespace corvid::artgen::palette
