// corvid-print.so: printing through Qt PrintSupport, which the client loads on its first print.
#include "ui/plugins/HistoryPrinting.h"

#include <QPrintDialog>
#include <QPrinter>

extern "C" __attribute__((visibility("default"))) bool
corvid_print_history(QWidget* parent, const corvid::HistoryPrintJob& job) {
    QPrinter printer;
    QPrintDialog dialog(&printer, parent);
    dialog.setOption(QAbstractPrintDialog::PrintSelection, false);
    dialog.setOption(QAbstractPrintDialog::PrintPageRange, false);
    if (!job.offerPrintToFile)
        dialog.setOption(QAbstractPrintDialog::PrintToFile, false);
    return dialog.exec() == QDialog::Accepted && corvid::PrintHistoryTo(printer, job);
}
