#pragma once
// Labels: what the article labels and the member cards share: their sizes in
// the printer's pixels, the print job, and the text and pen they are drawn with.

#include "core/strings.h"

#include <QPainter>
#include <QPrinter>

class QWidget;

// Sizes in the printer's pixels, from its printable size in millimetres and
// pixels (each truncated toward zero), and the printable area's offsets on the paper.
struct LabelSizes {
    int labelWidth;
    int labelHeight;
    int barcodeWidth;
    int barcodeHeight;
    int gap;
    int offsetX;
    int offsetY;
    // The printable height in pixels: a label lower than that starts a new page.
    int pageHeight;
};

LabelSizes labelSizes(const QPrinter& printer);

// A print job on a printer chosen in the print dialog; no job when it is cancelled.
class PrintJob {
public:
    explicit PrintJob(QWidget* parent);
    PrintJob(const PrintJob&) = delete;
    PrintJob& operator=(const PrintJob&) = delete;

    bool started() const { return canvas.isActive(); }
    QPrinter printer;
    QPainter canvas;
};

// The painter's font so that a line of text is cell pixels high, as a font
// height set in a device context; black pen of one pixel, white brush.
void useLabelFont(QPainter& canvas, int cell);
void useLabelPen(QPainter& canvas);
// Text whose top is at y.
void drawTextAt(QPainter& canvas, int x, int y, const vesk::STRING& text);
