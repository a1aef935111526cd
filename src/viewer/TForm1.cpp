/*
 * Constructs the viewer window with its object name and caption; the four handlers have empty
 * bodies and do nothing when called.
 */
#include "viewer/TForm1.h"

namespace talma::viewer {

TForm1::TForm1(Context& ctx, worklist::WorklistList& worklist, QWidget* parent)
    : QMainWindow(parent), m_ctx(ctx), m_worklist(worklist)
{
    setObjectName(QStringLiteral("TForm1"));
    setWindowTitle(QStringLiteral("TALMA Viewer - Version 4.5"));
}

TForm1::~TForm1() = default;

void TForm1::BTDisplayClick() {}
void TForm1::EraseAll() {}
void TForm1::UpdateDisplaySoundby() {}
void TForm1::FormActivate() {}

} // namespace talma::viewer
