// A conversation's history as handed to the printing plugin (corvid-print.so, loaded on the
// first print so that Qt PrintSupport stays off the start).
#pragma once

#include <QFont>
#include <QString>

class QTextDocument;
class QWidget;

namespace corvid {

struct HistoryPrintJob {
    const QTextDocument* document = nullptr;
    QString docName;
    // Chat rooms print a header band (`header`) and a footer band ("`pageWord` N") on every
    // page, in `bandFont`; conversations print the document as it is.
    bool bands = false;
    QString header;
    QString pageWord;
    QFont bandFont;
    bool offerPrintToFile = true;
};

// Shows the print dialog over `parent` and prints the job if it is accepted; false when the
// plugin is missing, the dialog is cancelled or printing fails.
bool PrintHistoryWithDialog(QWidget* parent, const HistoryPrintJob& job);

} // namespace corvid
