#pragma once

#include "report/core/SheetLayout.h"

#include <QDialog>

class QPrintPreviewWidget;
class QPrinter;
class QPushButton;

namespace talma::report {

struct PrintOutcome;

// The words the user reads about a print job; empty when it printed.
QString printOutcomeText(const PrintOutcome& outcome);

// The sheet at 100 % with one command, Print, which asks for the printer in the print dialog (the
// default printer preselected).
class SheetPreviewDialog : public QDialog
{
    Q_OBJECT
public:
    explicit SheetPreviewDialog(const SheetDocument& doc, QWidget* parent = nullptr);
    ~SheetPreviewDialog() override;

    QPrintPreviewWidget* preview() const { return m_preview; }
    QPushButton* printButton() const { return m_print; }
    // The print command; a test may answer the print dialog by leaving `askPrinter` false.
    void printClick(bool askPrinter = true);

private:
    const SheetDocument& m_doc;
    QPrinter* m_printer = nullptr;
    QPrintPreviewWidget* m_preview = nullptr;
    QPushButton* m_print = nullptr;
};

} // namespace talma::report
