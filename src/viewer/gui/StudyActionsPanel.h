#pragma once

#include <QWidget>

class QPushButton;

namespace talma::ui {
class RichTextBox;
}

namespace talma::viewer {

// The lower part of the viewer's left panel: moving between patients, back to the worklist, the
// stored report texts and the buttons that act on the study. The window connects the buttons.
class StudyActionsPanel : public QWidget
{
    Q_OBJECT
public:
    explicit StudyActionsPanel(QWidget* parent = nullptr);

    // The study's stored report texts (HTML).
    void showReport(const QString& resultHtml, const QString& impressionHtml);

    // The established names say the opposite of what the buttons do.
    QPushButton* NextPatientBT = nullptr; // "<<Previous Patient": steps back
    QPushButton* PrevBT = nullptr;        // "Next Patient >>": steps on
    QPushButton* Button1 = nullptr;       // "<<< Back to Worklist"
    ui::RichTextBox* ResultText = nullptr;
    ui::RichTextBox* ImpressionText = nullptr;
    QPushButton* BitBtn3 = nullptr; // "Compare"
    QPushButton* BitBtn1 = nullptr; // "Print"
    QPushButton* FaxBT = nullptr;
    QPushButton* BitBtn4 = nullptr; // "Send Mail"
    QPushButton* Button2 = nullptr; // "Create a CD"
    QPushButton* BitBtn5 = nullptr; // "Dictated"
    QPushButton* SetNegative = nullptr;
};

} // namespace talma::viewer
