/*
 * choosePrinter goes through a replaceable service pointer that starts at a file-scope Qt dialog
 * service. A recorder installs itself when constructed and restores the service it replaced when
 * destroyed, so nested recorders have to be destroyed in the reverse order of their creation.
 */
#include "platform/ui/printdialog.h"

#include <QPrintDialog>
#include <QPrinter>

namespace vesk::ui {

namespace {

class QtPrintDialogs : public PrintDialogService {
public:
    bool choosePrinter(QPrinter& printer, QWidget* parent) override {
        QPrintDialog dialog(&printer, parent);
        return dialog.exec() == QDialog::Accepted;
    }
};

QtPrintDialogs qtPrintDialogs;
PrintDialogService* current = &qtPrintDialogs;

} // namespace

bool choosePrinter(QPrinter& printer, QWidget* parent) {
    return current->choosePrinter(printer, parent);
}

PrintDialogService* replacePrintDialogService(PrintDialogService* service) {
    PrintDialogService* old = current;
    // Null falls back to the Qt service, so current is never null.
    current = service ? service : &qtPrintDialogs;
    return old;
}

PrintRecorder::PrintRecorder(std::string stem, int dotsPerInch)
    : previous(replacePrintDialogService(this)), stem(std::move(stem)), dotsPerInch(dotsPerInch) {}

PrintRecorder::~PrintRecorder() {
    replacePrintDialogService(previous);
}

bool PrintRecorder::choosePrinter(QPrinter& printer, QWidget*) {
    // Every call is counted, cancelled or not; each cancelNext answers exactly one call with
    // false.
    ++asked;
    if (cancels > 0) {
        --cancels;
        return false;
    }
    // Files are numbered by accepted jobs only: with stem "out", a cancelled call followed by an
    // accepted job gives out1.pdf.
    printed.push_back(stem + std::to_string(printed.size() + 1) + ".pdf");
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(QString::fromStdString(printed.back()));
    printer.setResolution(dotsPerInch);
    return true;
}

} // namespace vesk::ui
