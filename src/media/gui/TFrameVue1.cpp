/*
 * Builds the comparison frame: a horizontal splitter with two panels, each holding a bold title
 * above an image strip. The right panel also holds a "Downloading" group with an animation and a
 * label, hidden at first. All parts are public fields for the owner to fill and to show or hide.
 */
#include "media/gui/TFrameVue1.h"

#include "media/gui/ImageCellStrip.h"
#include "ui/BusyIndicator.h"
#include "ui/DataLabel.h"
#include "ui/Widgets.h"

#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QSplitter>
#include <QVBoxLayout>

namespace talma::media {

using ui::named;

namespace {

// Starting widths in pixels: 538 for the left panel and, through the 1000 passed to setSizes, a
// larger share for the right.
constexpr int kLeftWidth = 538;
constexpr int kSizeBar = 7;

// Copies the label's own font and turns on bold only, so any other font settings stay as they
// were; plain text keeps captions from being read as rich text.
ui::DataLabel* boldTitle(QWidget* parent, const QString& name, const QString& caption)
{
    auto* label = new ui::DataLabel(caption, parent);
    label->setObjectName(name);
    QFont f = label->font();
    f.setBold(true);
    label->setFont(f);
    label->setTextFormat(Qt::PlainText);
    return label;
}

} // namespace

TFrameVue1::TFrameVue1(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("TFrameVue1"));
    auto* outer = new QHBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    splitter = new QSplitter(Qt::Horizontal, this);
    splitter->setObjectName(QStringLiteral("RzSizePanel1Bar"));
    splitter->setHandleWidth(kSizeBar);
    // Neither panel can be dragged down to zero width.
    splitter->setChildrenCollapsible(false);
    outer->addWidget(splitter);

    RzSizePanel1 =
        named(new QWidget(splitter), QStringLiteral("RzSizePanel1"), QStringLiteral("First study"));
    auto* left = new QVBoxLayout(RzSizePanel1);
    left->setContentsMargins(0, 0, 0, 0);
    ExamTitle1 = boldTitle(RzSizePanel1, QStringLiteral("ExamTitle1"), QStringLiteral("First study"));
    ImageEnMView1 = named(new ImageCellStrip(RzSizePanel1), QStringLiteral("ImageEnMView1"),
                          QStringLiteral("Images of the first study"));
    left->addWidget(ExamTitle1);
    left->addWidget(ImageEnMView1, 1);

    Panel1 = named(new QWidget(splitter), QStringLiteral("Panel1"), QStringLiteral("Second study"));
    auto* right = new QVBoxLayout(Panel1);
    right->setContentsMargins(0, 0, 0, 0);
    ExamTitle2 = boldTitle(Panel1, QStringLiteral("ExamTitle2"), QStringLiteral("Second study"));
    ImageEnMView2 = named(new ImageCellStrip(Panel1), QStringLiteral("ImageEnMView2"),
                          QStringLiteral("Images of the second study"));
    DownGroup = named(new QGroupBox(Panel1), QStringLiteral("DownGroup"), QStringLiteral("Downloading"));
    auto* group = new QHBoxLayout(DownGroup);
    DownAnimation = named(new ui::BusyIndicator(DownGroup), QStringLiteral("DownAnimation"),
                          QStringLiteral("Downloading"));
    auto* wait = named(new QLabel(QStringLiteral("Downloading...\nPlease Wait"), DownGroup),
                       QStringLiteral("DownLabel"), QStringLiteral("Downloading, please wait"));
    group->addWidget(DownAnimation);
    group->addWidget(wait);
    // Hidden until its owner shows it; the right panel's layout then adds it under the image
    // strip.
    DownGroup->hide();
    right->addWidget(ExamTitle2);
    right->addWidget(ImageEnMView2, 1);
    right->addWidget(DownGroup, 0, Qt::AlignLeft);

    splitter->addWidget(RzSizePanel1);
    splitter->addWidget(Panel1);
    // On resize only the right panel grows or shrinks, and the left keeps the width the user gave
    // it.
    splitter->setStretchFactor(0, 0);
    splitter->setStretchFactor(1, 1);
    splitter->setSizes({kLeftWidth, 1000});
}

} // namespace talma::media
