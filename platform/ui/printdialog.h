#pragma once
// The print dialog through one replaceable service, as the message boxes:
// Qt's print dialog by default, a recorder that prints to PDF files in tests.

#include <string>
#include <vector>

class QPrinter;
class QWidget;

namespace vesk::ui {

class PrintDialogService {
public:
    virtual ~PrintDialogService() = default;
    // Lets the user set up the printer; false when the dialog was cancelled.
    virtual bool choosePrinter(QPrinter& printer, QWidget* parent) = 0;
};

// Shows the print dialog through the current service.
bool choosePrinter(QPrinter& printer, QWidget* parent = nullptr);

// Makes service the current one (null: Qt's print dialog) and returns the one it replaces.
PrintDialogService* replacePrintDialogService(PrintDialogService* service);

// While it lives, answers every print dialog instead of showing it: the next
// scripted answer, OK without one. An accepted job goes to a PDF file of the
// given resolution, the first to <stem>1.pdf, the next to <stem>2.pdf, ...
class PrintRecorder : public PrintDialogService {
public:
    PrintRecorder(std::string stem, int dotsPerInch);
    PrintRecorder(const PrintRecorder&) = delete;
    PrintRecorder& operator=(const PrintRecorder&) = delete;
    ~PrintRecorder() override;

    void cancelNext() { ++cancels; }
    // The PDF files of the accepted jobs, and how many dialogs were asked for.
    const std::vector<std::string>& files() const { return printed; }
    int dialogs() const { return asked; }

    bool choosePrinter(QPrinter& printer, QWidget* parent) override;

private:
    PrintDialogService* previous;
    std::string stem;
    int dotsPerInch;
    int cancels = 0;
    std::vector<std::string> printed;
    int asked = 0;
};

} // namespace vesk::ui
