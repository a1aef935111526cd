/*
 * Builds the viewer's centre: the full-size image view on the left and a fixed-width thumbnail
 * column on the right. The image processor is created with the view and works on its image.
 */
#include "viewer/gui/ImagePane.h"

#include "ui/Widgets.h"
#include "viewer/gui/ImageProcessor.h"
#include "viewer/gui/ImageView.h"
#include "viewer/gui/ThumbnailStrip.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

namespace talma::viewer {

namespace {

constexpr int kRightPanelWidth = 138;

} // namespace

ImagePane::ImagePane(QWidget* parent) : QWidget(parent)
{
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    ImageEnView1 = new ImageView(this);
    // No parent is passed, so the processor's constructor parents it to the view.
    ImageEnProc1 = new ImageProcessor(ImageEnView1);
    ImageEnProc1->setObjectName(QStringLiteral("ImageEnProc1"));
    Panel2 = ui::named(new QWidget(this), QStringLiteral("Panel2"), QStringLiteral("Thumbnails"));
    Panel2->setFixedWidth(kRightPanelWidth);
    auto* column = new QVBoxLayout(Panel2);
    column->setContentsMargins(0, 0, 0, 0);
    ImageEnMView1 =
        ui::named(new ThumbnailStrip(Panel2), QStringLiteral("ImageEnMView1"), QStringLiteral("Thumbnails"));
    column->addWidget(ImageEnMView1);
    // Stretch 1 gives the view all the width that the fixed column leaves.
    layout->addWidget(ImageEnView1, 1);
    layout->addWidget(Panel2);
}

} // namespace talma::viewer
