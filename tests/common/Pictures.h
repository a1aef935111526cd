#pragma once

#include <QByteArray>
#include <QImage>
#include <QList>
#include <QString>
#include <QStringList>

#include <functional>

namespace talma::test {

// A flat gray picture, its JPEG bytes, and the gray level at the centre of a decoded one (-1 when
// null).
QImage grayPicture(int width, int height, int level);
QByteArray jpegBytes(const QImage& image);
int grayAtCentre(const QImage& image);
// The mean grey-level difference of two pictures of one size (255 when the sizes differ): how far
// a picture drawn or stored by the program is from the test's own rendering of the same data.
double meanGreyDiff(const QImage& a, const QImage& b);

// Runs the event loop until `done` holds; false on time-out.
bool waitFor(const std::function<bool()>& done, int timeoutMs = 30000);

// Files in the web server's folder under names of this run, removed (or put back as they were)
// when the object goes.
class WebFiles
{
public:
    explicit WebFiles(const QString& tag);
    ~WebFiles();
    WebFiles(const WebFiles&) = delete;
    WebFiles& operator=(const WebFiles&) = delete;

    // The prefix of this run's names, and a name with it, for images in "dicom/".
    QString prefix() const { return m_prefix; }
    QString name(const QString& base) const { return m_prefix + base; }
    // The full-size JPEG of `level` gray under dicom/ + J of `filename`, and its thumbnail, which
    // the viewer's strip asks for; returns the full-size file's bytes.
    QByteArray putImage(const QString& filename, int level, bool thumbnail = true, int width = 40,
                        int height = 50);
    // Writes `image` in `format` under dicom/ + `name` (prefix included by the caller).
    void putFile(const QString& name, const QImage& image, const char* format);
    // Replaces a file under the web root for the object's lifetime.
    void replace(const QString& relative, const QByteArray& bytes);
    // Removes the file with the others, for files the caller wrote itself.
    void forget(const QString& path) { m_written.append(path); }

private:
    void write(const QString& path, const QByteArray& bytes);
    QString m_prefix;
    QStringList m_written;
    QList<std::pair<QString, QByteArray>> m_saved;
};

} // namespace talma::test
