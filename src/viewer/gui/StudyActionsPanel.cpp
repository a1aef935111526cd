/*
 * Builds a vertical stack: the patient navigation buttons, the back button, the result and
 * impression boxes, and the grid of study actions. showReport later fills the two boxes. The
 * widgets are public members for the owner to connect.
 */
#include "viewer/gui/StudyActionsPanel.h"

#include "ui/Label.h"
#include "ui/RichTextBox.h"
#include "ui/Widgets.h"
#include "viewer/gui/PanelControls.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace talma::viewer {

using ui::named;

namespace {

// One value passed to setResizing for both report boxes.
constexpr int kReportResizing = 180;

} // namespace

StudyActionsPanel::StudyActionsPanel(QWidget* parent) : QWidget(parent)
{
    auto* v = new QVBoxLayout(this);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(4);

    auto* navRow = new QHBoxLayout;
    NextPatientBT = button(this, QStringLiteral("NextPatientBT"), QStringLiteral("<<Previous Patient"));
    PrevBT = button(this, QStringLiteral("PrevBT"), QStringLiteral("Next Patient >>"));
    navRow->addWidget(NextPatientBT);
    navRow->addWidget(PrevBT);
    v->addLayout(navRow);

    Button1 = button(this, QStringLiteral("Button1"), QStringLiteral("<<< Back to Worklist"));
    v->addWidget(Button1);

    // Adds a caption label with a fixed 313 by 48 rich text box under it and returns the box. The
    // box is named with the caption minus its colons, so "Result:" becomes "Result".
    auto reportBox = [this, v](const QString& name, const QString& caption) {
        auto* label = named(new ui::Label(caption, this), name + QStringLiteral("Label"), caption);
        auto* box = named(new ui::RichTextBox(this), name, QString(caption).remove(QLatin1Char(':')));
        box->setFixedSize(313, 48);
        // As buddy, the label passes focus to the box.
        label->setBuddy(box);
        v->addWidget(label);
        v->addWidget(box);
        return box;
    };
    ResultText = reportBox(QStringLiteral("ResultText"), QStringLiteral("Result:"));
    ImpressionText = reportBox(QStringLiteral("ImpressionText"), QStringLiteral("Impression:"));

    auto* actions = new QGridLayout;
    BitBtn3 = button(this, QStringLiteral("BitBtn3"), QStringLiteral("Compare"));
    BitBtn1 = button(this, QStringLiteral("BitBtn1"), QStringLiteral("Print"));
    FaxBT = button(this, QStringLiteral("FaxBT"), QStringLiteral("Fax"));
    BitBtn4 = button(this, QStringLiteral("BitBtn4"), QStringLiteral("Send Mail"));
    Button2 = button(this, QStringLiteral("Button2"), QStringLiteral("Create a CD"));
    BitBtn5 = button(this, QStringLiteral("BitBtn5"), QStringLiteral("Dictated"));
    SetNegative = button(this, QStringLiteral("SetNegative"), QStringLiteral("Set negative result"));
    actions->addWidget(BitBtn3, 0, 0);
    actions->addWidget(BitBtn1, 0, 1);
    actions->addWidget(FaxBT, 1, 0);
    actions->addWidget(BitBtn4, 1, 1);
    actions->addWidget(Button2, 2, 0);
    actions->addWidget(BitBtn5, 2, 1);
    // Two columns of paired actions; SetNegative spans both columns of the fourth row.
    actions->addWidget(SetNegative, 3, 0, 1, 2);
    v->addLayout(actions);
}

void StudyActionsPanel::showReport(const QString& resultHtml, const QString& impressionHtml)
{
    // Each box loads its HTML first and then gets setResizing with the shared kReportResizing
    // value.
    ImpressionText->loadHtml(impressionHtml);
    ImpressionText->setResizing(kReportResizing);
    ResultText->loadHtml(resultHtml);
    ResultText->setResizing(kReportResizing);
}

} // namespace talma::viewer
