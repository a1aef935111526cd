/*
 * Builds the study part of the viewer's left panel and turns the grid's cursor moves and display
 * requests into the panel's two signals. The constructor lays out, top to bottom, a wait row, two
 * info labels, two caption rows, the grid of studies over a model the caller keeps, and the
 * "Display" button. The window drives the panel back: setWaiting shows or hides the wait display,
 * followRow puts the grid's cursor on the model's current row, and selectedRows reports the rows
 * the user marked.
 */
#include "viewer/gui/StudyPanel.h"

#include "ui/BusyIndicator.h"
#include "ui/DataLabel.h"
#include "ui/Label.h"
#include "ui/Widgets.h"
#include "viewer/core/StudyGridModel.h"
#include "viewer/gui/PanelControls.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLabel>
#include <QPushButton>
#include <QTableView>
#include <QVBoxLayout>

#include <algorithm>

namespace talma::viewer {

using ui::named;

namespace {

// A caption and its value on one line.
QHBoxLayout* captionRow(QLabel* caption, ui::DataLabel* value)
{
    caption->setBuddy(value);
    auto* row = new QHBoxLayout;
    row->addWidget(caption);
    // The value takes all spare width of the row (stretch 1); the caption keeps its own size.
    row->addWidget(value, 1);
    return row;
}

} // namespace

StudyPanel::StudyPanel(QAbstractItemModel* studies, QWidget* parent) : QWidget(parent)
{
    auto* v = new QVBoxLayout(this);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(4);

    auto* waitRow = new QHBoxLayout;
    Wait2 = named(new ui::BusyIndicator(this), QStringLiteral("Wait2"), QStringLiteral("Downloading"));
    Wait2->setFixedSize(24, 24);
    Wait1 = named(new QLabel(QStringLiteral("Downloading...."), this), QStringLiteral("Wait1"),
                  QStringLiteral("Downloading...."));
    StripProgress = dataLabel(this, QStringLiteral("StripProgress"), QStringLiteral("Thumbnails loaded"));
    for (QWidget* w :
         {static_cast<QWidget*>(Wait2), static_cast<QWidget*>(Wait1), static_cast<QWidget*>(StripProgress)}) {
        // All three start hidden. Keeping their room while hidden keeps the wait row's height
        // fixed, so nothing below moves when they appear; StripProgress is shown and hidden by the
        // window apart from the other two.
        QSizePolicy sp = w->sizePolicy();
        sp.setRetainSizeWhenHidden(true);
        w->setSizePolicy(sp);
        w->hide();
    }
    waitRow->addWidget(Wait2);
    waitRow->addWidget(Wait1);
    waitRow->addStretch(1);
    waitRow->addWidget(StripProgress);
    v->addLayout(waitRow);

    DocFacility = dataLabel(this, QStringLiteral("DocFacility"), QStringLiteral("Doc facility"));
    SoundBYLabel = dataLabel(this, QStringLiteral("SoundBYLabel"), QStringLiteral("Sound recorded by"));
    v->addWidget(DocFacility);
    v->addWidget(SoundBYLabel);

    YourIDCaption = named(new QLabel(QStringLiteral("Your ID : "), this), QStringLiteral("YourIDCaption"),
                          QStringLiteral("Your ID"));
    DocIDLabel = dataLabel(this, QStringLiteral("DocIDLabel"), QStringLiteral("Your ID"));
    v->addLayout(captionRow(YourIDCaption, DocIDLabel));
    auto* studyCaption = named(new QLabel(QStringLiteral("Study ID : "), this),
                               QStringLiteral("StudyIDCaption"), QStringLiteral("Study ID"));
    StudyIDText = dataLabel(this, QStringLiteral("StudyIDText"), QStringLiteral("Study ID"));
    // Selectable so the user can copy the study id.
    StudyIDText->setTextInteractionFlags(Qt::TextSelectableByMouse);
    v->addLayout(captionRow(studyCaption, StudyIDText));

    wwDBGrid1 = named(new QTableView(this), QStringLiteral("wwDBGrid1"), QStringLiteral("Studies"));
    wwDBGrid1->setModel(studies);
    wwDBGrid1->setSelectionBehavior(QAbstractItemView::SelectRows);
    // Several rows can be selected at once, which is what selectedRows returns; cells are never
    // edited in place.
    wwDBGrid1->setSelectionMode(QAbstractItemView::ExtendedSelection);
    wwDBGrid1->setEditTriggers(QAbstractItemView::NoEditTriggers);
    wwDBGrid1->setAlternatingRowColors(false); // the model paints the silver rows itself
    wwDBGrid1->verticalHeader()->hide();
    wwDBGrid1->verticalHeader()->setDefaultSectionSize(20);
    // The panel is narrow: the exam takes what the short columns leave.
    QHeaderView* header = wwDBGrid1->horizontalHeader();
    header->setMinimumSectionSize(30);
    // A reader tells a patient's studies apart by their dates: the short columns show their values
    // whole and the exam takes what is left, its whole text in a tooltip where it is cut.
    header->setSectionResizeMode(StudyGridModel::Exam, QHeaderView::Stretch);
    for (int column :
         {StudyGridModel::Status, StudyGridModel::Dos, StudyGridModel::Voice, StudyGridModel::Selected})
        header->setSectionResizeMode(column, QHeaderView::ResizeToContents);
    ui::showCutCellsInToolTips(wwDBGrid1);
    wwDBGrid1->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    wwDBGrid1->setWordWrap(false);
    wwDBGrid1->setMinimumHeight(120);
    // This also fires when followRow moves the cursor from code, so studyRowChosen then carries
    // the row the data already sits on; the window's handler skips a row equal to the current
    // record.
    connect(wwDBGrid1->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
            [this](const QModelIndex& current) {
                // An invalid current index, as after the model empties, emits nothing.
                if (current.isValid())
                    emit studyRowChosen(current.row());
            });
    // A double click and the button both emit displayRequested.
    connect(wwDBGrid1, &QTableView::doubleClicked, this, &StudyPanel::displayRequested);
    v->addWidget(wwDBGrid1);

    BTDisplay = button(this, QStringLiteral("BTDisplay"), QStringLiteral("Display"));
    connect(BTDisplay, &QPushButton::clicked, this, &StudyPanel::displayRequested);
    v->addWidget(BTDisplay);
}

void StudyPanel::setWaiting(bool on)
{
    Wait1->setVisible(on);
    Wait2->setVisible(on);
}

void StudyPanel::followRow(int row)
{
    const QModelIndex current = wwDBGrid1->currentIndex();
    // A negative row, or a cursor already on that row, does nothing, so no needless
    // currentRowChanged follows. Example: with the cursor on row 1, followRow(3) moves it to
    // column 0 of row 3; NoUpdate leaves the selection as it was.
    if (row >= 0 && (!current.isValid() || current.row() != row))
        wwDBGrid1->selectionModel()->setCurrentIndex(wwDBGrid1->model()->index(row, 0),
                                                     QItemSelectionModel::NoUpdate);
}

QList<int> StudyPanel::selectedRows() const
{
    QList<int> rows;
    // The selection model gives one index per fully selected row, in the order they were selected.
    for (const QModelIndex& i : wwDBGrid1->selectionModel()->selectedRows())
        rows.append(i.row());
    // Ascending order: rows picked as 5 then 2 come back as [2, 5].
    std::sort(rows.begin(), rows.end());
    return rows;
}

} // namespace talma::viewer
