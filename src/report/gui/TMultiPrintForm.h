#pragma once

#include "data/Context.h"
#include "report/core/BatchPrint.h"
#include "ui/BusyCursor.h"

#include <QWidget>

#include <memory>
#include <optional>

class QDateEdit;
class QLabel;
class QProgressBar;
class QPushButton;

namespace talma::report {

// Batch printing ("Multi Reports Printing"): the report sheet of every final study in a date
// range, each on its own job.
class TMultiPrintForm : public QWidget
{
    Q_OBJECT
public:
    explicit TMultiPrintForm(Context& ctx, QWidget* parent = nullptr);
    ~TMultiPrintForm() override;

    QLabel* Label1;
    QDateEdit* DateFrom;
    QLabel* Label2;
    QDateEdit* DateTO;
    QPushButton* Button1;
    QLabel* ProgressLabel;
    QProgressBar* ProgressBar;

    // "Print".
    void Button1Click();

    // The sheet printer the batch uses; the window keeps it. Without one, the first batch makes the
    // report sheet engine's.
    void setSheetPrinter(std::unique_ptr<StudySheetPrinter> printer);

protected:
    void showEvent(QShowEvent* event) override;

private:
    void showStep(const BatchStep& step);
    void setBusy(bool busy);

    Context& m_ctx;
    std::unique_ptr<StudySheetPrinter> m_printer;
    std::optional<ui::BusyCursor> m_busy; // while a batch runs
};

} // namespace talma::report
