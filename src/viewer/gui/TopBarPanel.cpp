/*
 * Builds the study header: labelled fields in a grid, a status label in red bold, three report
 * buttons stacked on the right, and a hidden notice across the bottom row. showRecord fills the
 * fields from named columns of a Query row and hides the notice. showForeignRecord blanks every
 * field and shows the notice. The owning window decides which of the two to call and connects the
 * buttons.
 */
#include "viewer/gui/TopBarPanel.h"

#include "data/Query.h"
#include "ui/DataLabel.h"
#include "ui/Label.h"
#include "ui/Widgets.h"
#include "viewer/gui/PanelControls.h"

#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace talma::viewer {

using ui::named;

TopBarPanel::TopBarPanel(QWidget* parent) : QWidget(parent)
{
    named(this, QStringLiteral("Panel3"), QStringLiteral("Study header"));
    auto* grid = new QGridLayout(this);
    grid->setContentsMargins(6, 4, 6, 4);
    grid->setHorizontalSpacing(6);
    grid->setVerticalSpacing(2);

    // Each widget gets an object name and an accessible name through named. A label's object name
    // is the field's name plus "Label". An edit's accessible name is the caption with its colons
    // removed and trimmed, so "D.O.S :" becomes "D.O.S".
    auto field = [this](const QString& name, const QString& caption) {
        auto* label = named(new ui::Label(caption, this), name + QStringLiteral("Label"), caption.trimmed());
        auto* edit = named(new QLineEdit(this), name, QString(caption).remove(QLatin1Char(':')).trimmed());
        label->setBuddy(edit);
        return std::pair{label, edit};
    };
    // Memos are named the same way as fields. They keep a fixed height of 44 pixels, their text is
    // red and bold, and Tab moves the focus instead of typing a tab.
    auto memo = [this](const QString& name, const QString& caption) {
        auto* label = named(new ui::Label(caption, this), name + QStringLiteral("Label"), caption.trimmed());
        auto* edit =
            named(new QPlainTextEdit(this), name, QString(caption).remove(QLatin1Char(':')).trimmed());
        edit->setFixedHeight(44);
        edit->setTabChangesFocus(true);
        markRedBold(edit);
        label->setBuddy(edit);
        return std::pair{label, edit};
    };

    auto [dosLabel, dos] = field(QStringLiteral("RzDBEdit1"), QStringLiteral("D.O.S :"));
    auto [patientLabel, patient] = field(QStringLiteral("RzDBEdit2"), QStringLiteral("Patient:"));
    auto [doctorLabel, doctor] = field(QStringLiteral("RzDBEdit4"), QStringLiteral("Doctor name:"));
    auto [examLabel, exam] = memo(QStringLiteral("RzDBMemoStudy"), QStringLiteral("Exam:"));
    auto [reasonLabel, reason] = memo(QStringLiteral("RzDBMemo1"), QStringLiteral("Reason of exam :"));
    // These members are public so the window can read the fields and connect the buttons.
    RzDBEdit1 = dos;
    RzDBEdit2 = patient;
    RzDBEdit4 = doctor;
    RzDBMemoStudy = exam;
    RzDBMemo1 = reason;
    dos->setMaximumWidth(110);

    auto* statusLabel = named(new ui::Label(QStringLiteral("Status:"), this), QStringLiteral("DBText1Label"),
                              QStringLiteral("Status:"));
    DBText1 = dataLabel(this, QStringLiteral("DBText1"), QStringLiteral("Status"));
    markRedBold(DBText1);
    statusLabel->setBuddy(DBText1);

    ShowReportBT = button(this, QStringLiteral("ShowReportBT"), QStringLiteral("Report"));
    SaveReportBT = button(this, QStringLiteral("SaveReportBT"), QStringLiteral("Save Report"));
    BTImpression = button(this, QStringLiteral("BTImpression"), QStringLiteral("Edit report"));

    // Row 0 holds date, patient, doctor and status as label and field pairs in columns 0 to 7. Row
    // 1 holds the exam, spanning columns 1 to 3, and the reason, spanning 5 to 7. The buttons fill
    // column 8 across both rows, and the notice fills row 2 across columns 0 to 7.
    grid->addWidget(dosLabel, 0, 0);
    grid->addWidget(dos, 0, 1);
    grid->addWidget(patientLabel, 0, 2);
    grid->addWidget(patient, 0, 3);
    grid->addWidget(doctorLabel, 0, 4);
    grid->addWidget(doctor, 0, 5);
    grid->addWidget(statusLabel, 0, 6);
    grid->addWidget(DBText1, 0, 7);
    grid->addWidget(examLabel, 1, 0);
    grid->addWidget(exam, 1, 1, 1, 3);
    grid->addWidget(reasonLabel, 1, 4);
    grid->addWidget(reason, 1, 5, 1, 3);
    auto* buttons = new QVBoxLayout;
    buttons->addWidget(ShowReportBT);
    buttons->addWidget(SaveReportBT);
    buttons->addWidget(BTImpression);
    grid->addLayout(buttons, 0, 8, 2, 1);
    RecordMismatch =
        named(new ui::Label(this), QStringLiteral("RecordMismatch"), QStringLiteral("Image record"));
    RecordMismatch->setText(
        QStringLiteral("The record found for this image belongs to another study, so it is not shown."));
    RecordMismatch->setWordWrap(true);
    markRedBold(RecordMismatch);
    RecordMismatch->hide();
    grid->addWidget(RecordMismatch, 2, 0, 1, 8);
    // Only columns 3 and 5 stretch, sharing any extra width equally; the other columns stay at
    // their natural size.
    grid->setColumnStretch(3, 2);
    grid->setColumnStretch(5, 2);
}

void TopBarPanel::showForeignRecord()
{
    // Every field is emptied, status included, so nothing from the previous study stays beside the
    // notice.
    for (QLineEdit* e : {RzDBEdit1, RzDBEdit2, RzDBEdit4})
        e->clear();
    RzDBMemoStudy->clear();
    RzDBMemo1->clear();
    DBText1->clear();
    RecordMismatch->show();
}

void TopBarPanel::showRecord(const Query& record)
{
    // The notice is hidden first, so it does not stay up after a foreign record has been shown.
    RecordMismatch->hide();
    RzDBEdit1->setText(record.text(QStringLiteral("dos")));
    RzDBEdit2->setText(record.text(QStringLiteral("patientname")));
    RzDBEdit4->setText(record.text(QStringLiteral("doctorname")));
    RzDBMemoStudy->setPlainText(record.text(QStringLiteral("exam")));
    RzDBMemo1->setPlainText(record.text(QStringLiteral("examreason")));
    DBText1->setText(record.text(QStringLiteral("status")));
}

} // namespace talma::viewer
