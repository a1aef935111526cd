/*
 * Builds the dialog that lists the viewer's keys. The constructor lays out a flat two-column tree
 * and a Close button. showKeys then rebuilds the tree from the shared key table: a bold heading
 * for each group, followed by that group's entries and the keys the given KeyMap binds to each
 * action.
 */
#include "viewer/gui/KeyOverview.h"

#include "ui/Widgets.h"
#include "viewer/core/KeyMap.h"

#include <QDialogButtonBox>
#include <QHeaderView>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace talma::viewer {

namespace {

// Gives the heading text for each group; a value outside the four cases gives an empty title.
QString groupTitle(KeyGroup group)
{
    switch (group) {
    case KeyGroup::Navigation:
        return QStringLiteral("Images and patients");
    case KeyGroup::ImageTools:
        return QStringLiteral("Image tools");
    case KeyGroup::Report:
        return QStringLiteral("Report");
    case KeyGroup::Program:
        return QStringLiteral("Program");
    }
    return {};
}

} // namespace

KeyOverview::KeyOverview(QWidget* parent) : QDialog(parent)
{
    ui::named(this, QStringLiteral("KeyOverview"), QStringLiteral("Keys of the viewer"));
    setWindowTitle(QStringLiteral("Keys of the viewer"));
    auto* v = new QVBoxLayout(this);
    KeyList = ui::named(new QTreeWidget(this), QStringLiteral("KeyList"), QStringLiteral("Keys"));
    KeyList->setColumnCount(2);
    KeyList->setHeaderLabels({QStringLiteral("Key"), QStringLiteral("Action")});
    KeyList->setRootIsDecorated(false);
    KeyList->setAlternatingRowColors(true);
    KeyList->header()->setSectionResizeMode(0, QHeaderView::ResizeToContents);
    v->addWidget(KeyList);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close, this);
    ui::named(buttons->button(QDialogButtonBox::Close), QStringLiteral("CloseKeysBT"),
              QStringLiteral("Close the key overview"));
    // Close emits rejected, so the dialog ends through reject, just as with Escape.
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    v->addWidget(buttons);
    resize(520, 640);
}

void KeyOverview::showKeys(const KeyMap& keys)
{
    // Rebuilds from scratch, so calling it again with a changed map leaves no stale rows.
    KeyList->clear();
    const QList<KeyEntry>& table = keyTable();
    // Groups appear in this fixed order, not in the table's order; a table entry of any other
    // group is never listed.
    for (KeyGroup group : {KeyGroup::Navigation, KeyGroup::ImageTools, KeyGroup::Report, KeyGroup::Program}) {
        auto* heading = new QTreeWidgetItem(KeyList, {groupTitle(group)});
        heading->setFirstColumnSpanned(true);
        QFont bold = heading->font(0);
        bold.setBold(true);
        heading->setFont(0, bold);
        heading->setFlags(Qt::ItemIsEnabled);
        for (const KeyEntry& e : table) {
            if (e.group != group)
                continue;
            QStringList names;
            // An action without keys gets an empty key column; several keys are joined with
            // commas.
            for (const QKeySequence& k : keys.keys(e.action))
                names << k.toString(QKeySequence::NativeText);
            QString text = e.text;
            // Relies on the preset actions following Preset1 in the enum: for Preset1 plus 2 the
            // index is 2, and an action before Preset1 gives a negative index and no suffix.
            const int preset = static_cast<int>(e.action) - static_cast<int>(KeyAction::Preset1);
            if (preset >= 0 && preset < KeyMap::presetCount) {
                const Preset p = keys.preset(preset);
                text += QStringLiteral(": contrast %1, brightness %2").arg(p.contrast).arg(p.brightness);
            }
            new QTreeWidgetItem(KeyList, {names.join(QStringLiteral(", ")), text});
        }
    }
}

} // namespace talma::viewer
