/*
 * Sizes labels from the printer's pixels per millimetre, opens a print job on a printer the user
 * picks, and sets the font, pen and text placement that label drawing shares. A PrintJob must have
 * started before its canvas is drawn on.
 */
#include "apps/kasse/Labels.h"

#include "apps/kasse/till/Apperror.h"
#include "platform/ui/printdialog.h"
#include "platform/ui/qtext.h"

using namespace vesk;

LabelSizes labelSizes(const QPrinter& printer) {
    const int width = printer.width(), height = printer.height();
    const int widthMM = printer.widthMM(), heightMM = printer.heightMM();
    const QPoint offset = printer.pageLayout().paintRectPixels(printer.resolution()).topLeft();
    // Each size is pixels times millimetres over printable millimetres: 4000 pixels over 200 mm
    // give 4000 * 70 / 200 = 1400 pixels for the 70 mm label.
    return {width * 70 / widthMM,
            height * 40 / heightMM,
            width * 60 / widthMM,
            height * 15 / heightMM,
            height * 5 / heightMM,
            offset.x(),
            offset.y(),
            height};
}

PrintJob::PrintJob(QWidget* parent) {
    // A cancelled dialog leaves the canvas inactive, so started() is false and nothing is thrown.
    if (!ui::choosePrinter(printer, parent)) return;
    if (!canvas.begin(&printer)) throw ApplicationError("Der Drucker kann nicht drucken");
}

void useLabelFont(QPainter& canvas, int cell) {
    QFont font = canvas.font();
    font.setPixelSize(std::max(1, cell));
    const int lineHeight = QFontMetrics(font).height();
    // A second pass rescales by the measured line height: cell 40 with a line height of 46 gives
    // 40 * 40 / 46 = 34.
    if (lineHeight > 0) font.setPixelSize(std::max(1, cell * cell / lineHeight));
    canvas.setFont(font);
}

void useLabelPen(QPainter& canvas) {
    canvas.setPen(QPen(Qt::black, 1, Qt::SolidLine));
    canvas.setBrush(QBrush(Qt::white, Qt::SolidPattern));
    canvas.setCompositionMode(QPainter::CompositionMode_SourceOver);
}

void drawTextAt(QPainter& canvas, int x, int y, const STRING& text) {
    canvas.drawText(x, y + canvas.fontMetrics().ascent(), ui::toQString(text));
}
