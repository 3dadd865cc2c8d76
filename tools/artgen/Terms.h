// The terms of use the registration shows before an account is made.
#pragma once

#include <QString>

namespace corvid::artgen {

// Writes terms/tos.txt (UTF-8) under root; false when it could not.
bool WriteTerms(const QString& root);

} // namespace corvid::artgen
