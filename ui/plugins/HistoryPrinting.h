// Lays out and prints a conversation's history on a printer (in corvid-print.so).
#pragma once

#include "ui/HistoryPrintJob.h"

class QPrinter;

namespace corvid {

// False when the printer cannot be painted on or ends in an error or aborted.
bool PrintHistoryTo(QPrinter& printer, const HistoryPrintJob& job);

} // namespace corvid
