#pragma once

#include <QList>
#include <QWidget>

class QAbstractItemModel;
class QLabel;
class QPushButton;
class QTableView;

namespace talma::ui {
class BusyIndicator;
class DataLabel;
} // namespace talma::ui

namespace talma::viewer {

// The study part of the viewer's left panel: the wait display of a load, the doctor's facility,
// who recorded the dictation, the reader's and the study's ids, the grid of the patient's studies
// and "Display".
class StudyPanel : public QWidget
{
    Q_OBJECT
public:
    // `studies` is the model of the study list; the window keeps it.
    explicit StudyPanel(QAbstractItemModel* studies, QWidget* parent = nullptr);

    // The wait display; it keeps its room while hidden, so the panel does not jump during a load.
    void setWaiting(bool on);
    // Puts the grid's cursor on `row` (none: -1) without selecting.
    void followRow(int row);
    // Rows the user selected, in the grid's order.
    QList<int> selectedRows() const;

    ui::BusyIndicator* Wait2 = nullptr;
    QLabel* Wait1 = nullptr;
    ui::DataLabel* StripProgress = nullptr;
    ui::DataLabel* DocFacility = nullptr;
    ui::DataLabel* SoundBYLabel = nullptr;
    QLabel* YourIDCaption = nullptr;
    ui::DataLabel* DocIDLabel = nullptr;
    ui::DataLabel* StudyIDText = nullptr;
    QTableView* wwDBGrid1 = nullptr;
    QPushButton* BTDisplay = nullptr;

signals:
    // "Display", or a double click on a study.
    void displayRequested();
    // The user moved the grid's cursor to another study.
    void studyRowChosen(int row);
};

} // namespace talma::viewer
