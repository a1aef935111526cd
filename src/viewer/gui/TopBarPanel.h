#pragma once

#include <QWidget>

class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;

namespace talma {
class Query;
}

namespace talma::ui {
class DataLabel;
}

namespace talma::viewer {

// The viewer's header ("Panel3"): the image record's date of service, patient, doctor, exam,
// reason and status, and the report buttons. The window connects the buttons.
class TopBarPanel : public QWidget
{
    Q_OBJECT
public:
    explicit TopBarPanel(QWidget* parent = nullptr);

    // Fills the fields from the current row of the image record (blank when it is closed).
    void showRecord(const Query& record);
    // The image record names another study than the one on screen: its fields stay empty and the
    // bar says why.
    void showForeignRecord();

    QLineEdit* RzDBEdit1 = nullptr; // "D.O.S :"
    QLineEdit* RzDBEdit2 = nullptr; // "Patient:"
    QLineEdit* RzDBEdit4 = nullptr; // "Doctor name:"
    QPlainTextEdit* RzDBMemoStudy = nullptr;
    QPlainTextEdit* RzDBMemo1 = nullptr;
    ui::DataLabel* DBText1 = nullptr; // status
    QPushButton* ShowReportBT = nullptr;
    QPushButton* SaveReportBT = nullptr;
    QPushButton* BTImpression = nullptr;
    QLabel* RecordMismatch = nullptr; // shown only while the image record is another study's
};

} // namespace talma::viewer
