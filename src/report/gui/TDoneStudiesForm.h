#pragma once

#include "data/Context.h"
#include "report/core/DoneStudies.h"

#include <QWidget>

#include <functional>

class QDateEdit;
class QLabel;
class QPrinter;
class QPushButton;
class QTableView;

namespace talma::report {

class GridFooter;

// The completed-studies bill ("Done studies report"): a radiologist's finished studies in a
// date range with their costs, or everyone's for the administrator; printed or exported.
class TDoneStudiesForm : public QWidget
{
    Q_OBJECT
public:
    explicit TDoneStudiesForm(Context& ctx, QWidget* parent = nullptr);
    ~TDoneStudiesForm() override;

    QLabel* Label3;
    QLabel* Radiologist;
    QLabel* Label1;
    QDateEdit* FromDate;
    QLabel* Label2;
    QDateEdit* ToDate;
    QPushButton* Button1;
    QLabel* Studies;
    QTableView* cxGrid1;
    GridFooter* cxGrid1Footer;
    QPushButton* Button2;
    QPushButton* BitBtn1;

    DoneStudiesModel& model() { return m_bill.model(); }

    // Each time the window comes up.
    void FormActivate();
    // "OK": runs the statement for the chosen range.
    void Button1Click();
    // "Print this report": the grid on paper through the print dialog.
    void Button2Click();
    // "Export to Execl": the grid into a workbook file, then opened.
    void BitBtn1Click();

    // Centres the window on `main` (the application's main window).
    void centreOn(const QWidget* main);

    // The print dialog; true when the user accepted and `printer` is set up. Replaceable so that
    // unattended runs can choose the printer themselves.
    using PrintDialog = std::function<bool(QPrinter& printer, QWidget* parent)>;
    void setPrintDialog(PrintDialog dialog) { m_printDialog = std::move(dialog); }

protected:
    void showEvent(QShowEvent* event) override;

private:
    void buildControls();

    Context& m_ctx;
    DoneStudiesBill m_bill;
    PrintDialog m_printDialog;
};

// The footer line under the grid: the total stands under the cost column and follows it when
// columns are resized or the grid scrolls sideways.
class GridFooter : public QWidget
{
    Q_OBJECT
public:
    GridFooter(QTableView& grid, int column, QWidget* parent = nullptr);

    QString text() const { return m_text; }
    void setText(const QString& text);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QTableView& m_grid;
    int m_column;
    QString m_text;
};

} // namespace talma::report
