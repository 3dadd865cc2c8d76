#include "ui/HistoryPrintJob.h"

#include "ui/PluginLibrary.h"

namespace corvid {

bool PrintHistoryWithDialog(QWidget* parent, const HistoryPrintJob& job) {
    using Print = bool (*)(QWidget*, const HistoryPrintJob&);
    static const Print print =
        reinterpret_cast<Print>(PluginEntry("corvid-print.so", "corvid_print_history"));
    return print && print(parent, job);
}

} // namespace corvid
