#include "ui/plugins/HistoryPrinting.h"

#include <QAbstractTextDocumentLayout>
#include <QFontMetricsF>
#include <QPainter>
#include <QPrinter>
#include <QTextDocument>

#include <algorithm>
#include <memory>

namespace corvid {

namespace {

bool Succeeded(const QPrinter& printer) {
    return printer.printerState() != QPrinter::Error &&
           printer.printerState() != QPrinter::Aborted;
}

bool PrintWithBands(QPrinter& printer, const HistoryPrintJob& job) {
    QPainter painter;
    if (!painter.begin(&printer))
        return false;
    // The header and footer take a band each; the lines are laid out in what is left.
    painter.setFont(job.bandFont);
    const qreal band = QFontMetricsF(job.bandFont, &printer).height() * 2;
    const QRectF page(QPointF(0, 0),
                      printer.pageLayout().paintRectPixels(printer.resolution()).size());
    const QRectF body(0, band, page.width(), std::max<qreal>(page.height() - 2 * band, band));

    std::unique_ptr<QTextDocument> document(job.document->clone());
    document->documentLayout()->setPaintDevice(&printer);
    document->setPageSize(body.size());
    const int pages = document->pageCount();
    for (int index = 0; index < pages; ++index) {
        if (index > 0 && !printer.newPage()) {
            printer.abort();
            return false;
        }
        painter.drawText(QRectF(0, 0, page.width(), band), Qt::AlignLeft | Qt::AlignTop,
                         job.header);
        painter.drawText(QRectF(0, page.height() - band, page.width(), band),
                         Qt::AlignHCenter | Qt::AlignBottom,
                         job.pageWord + QLatin1Char(' ') + QString::number(index + 1));
        painter.save();
        const QRectF shown(0, index * body.height(), body.width(), body.height());
        painter.translate(body.left(), body.top() - shown.top());
        painter.setClipRect(shown);
        QAbstractTextDocumentLayout::PaintContext context;
        context.clip = shown;
        document->documentLayout()->draw(&painter, context);
        painter.restore();
    }
    return painter.end() && Succeeded(printer);
}

} // namespace

bool PrintHistoryTo(QPrinter& printer, const HistoryPrintJob& job) {
    if (!job.document)
        return false;
    printer.setDocName(job.docName);
    printer.setFullPage(false);
    if (job.bands)
        return PrintWithBands(printer, job);
    job.document->print(&printer);
    return Succeeded(printer);
}

} // namespace corvid
