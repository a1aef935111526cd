/*
 * A new picture from show() drops the undo copy and the history and emits replaced(). A tool
 * result or a restore keeps both and emits changed().
 */
#include "viewer/core/ScreenPicture.h"

namespace talma::viewer {

ScreenPicture::ScreenPicture(QObject* parent) : QObject(parent) {}

void ScreenPicture::show(const QImage& image, const PictureSource& source)
{
    m_image = image;
    m_source = source;
    m_undo = QImage();
    m_history = ViewHistory();
    emit replaced();
}

void ScreenPicture::applyTool(const QImage& before, const QImage& result)
{
    m_undo = before;
    m_image = result;
    emit changed();
}

void ScreenPicture::restore(const QImage& image)
{
    m_image = image;
    emit changed();
}

} // namespace talma::viewer
