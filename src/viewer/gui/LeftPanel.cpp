/*
 * Builds the scrolled left column: one content widget stacks the image tools, the study panel and
 * the study actions, and a trailing stretch keeps them at the top.
 */
#include "viewer/gui/LeftPanel.h"

#include "ui/Widgets.h"
#include "viewer/gui/ImageTools.h"
#include "viewer/gui/StudyActionsPanel.h"
#include "viewer/gui/StudyPanel.h"

#include <QVBoxLayout>

namespace talma::viewer {

LeftPanel::LeftPanel(ImageView* view, ImageProcessor* processor, QAbstractItemModel* studies, QWidget* parent)
    : QScrollArea(parent)
{
    ui::named(this, QStringLiteral("Panel1"), QStringLiteral("Tools"));
    setWidgetResizable(true);
    setFrameShape(QFrame::NoFrame);
    // With widgetResizable the content follows the width, so only vertical scrolling remains.
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);

    auto* content = new QWidget(this);
    auto* v = new QVBoxLayout(content);
    v->setContentsMargins(4, 4, 4, 4);
    v->setSpacing(4);
    tools = new ImageTools(view, processor, content);
    study = new StudyPanel(studies, content);
    actions = new StudyActionsPanel(content);
    v->addWidget(tools);
    v->addWidget(study);
    v->addWidget(actions);
    v->addStretch(1);
    setWidget(content);

    // The tools hide or show this whole panel, not just themselves.
    connect(tools, &ImageTools::hideToolsRequested, this, &QWidget::hide);
    connect(tools, &ImageTools::displayToolsRequested, this, &QWidget::show);
}

} // namespace talma::viewer
