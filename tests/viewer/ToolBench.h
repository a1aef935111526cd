#pragma once

#include "viewer/gui/ImageProcessor.h"
#include "viewer/gui/ImageTools.h"
#include "viewer/gui/ImageView.h"

#include <QWidget>

#include <memory>

namespace talma::viewer::test {

// A view with its processor and tool panel, shown so the view has a real viewport.
struct ToolBench
{
    std::unique_ptr<QWidget> host = std::make_unique<QWidget>();
    ImageView* view = new ImageView(host.get());
    ImageProcessor* proc = new ImageProcessor(view);
    ImageTools* tools = new ImageTools(view, proc, host.get());

    ToolBench()
    {
        host->resize(900, 500);
        view->setGeometry(300, 0, 600, 500);
        tools->setGeometry(0, 0, 300, 500);
        host->show();
    }
};

} // namespace talma::viewer::test
