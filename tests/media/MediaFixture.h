#pragma once

#include "common/TestEnv.h"
#include "data/Context.h"
#include "data/DataModule.h"
#include "data/ReadingState.h"
#include "data/Session.h"
#include "data/Settings.h"
#include "data/WebClient.h"

#include <QByteArray>
#include <QImage>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <functional>

namespace talma::test {

// One scratch database, data module and web client for the media tests, made on first use and
// dropped when the run ends.
class MediaStack
{
public:
    static MediaStack& get();
    static void shutdown();

    bool ready() const { return m_ready; }
    QString error() const { return m_error; }

    // Empties the worklist and closes every slot and the local database.
    void reset();
    void addImageRow(int id, const QString& filename, const QString& patientId, const QString& dos,
                     const QString& exam, const QString& extra = {});
    void openStudies(const QString& patientId);

    ScratchDatabase db{QStringLiteral("media")};
    QTemporaryDir work; // the working folder, with a signature for the rows' radiologist 0
    Settings settings;
    TDataModule1 dm;
    WebClient web;
    Session session;
    ReadingState reading;
    Context ctx;

private:
    MediaStack();
    bool m_ready = false;
    QString m_error;
};

// Files in the web server's folder, removed (or put back as they were) when the object goes.
class WebFiles
{
public:
    explicit WebFiles(const QString& tag);
    ~WebFiles();

    // A name unique to this run, for images in "dicom/".
    QString name(const QString& base) const { return m_prefix + base; }
    // A JPEG of `level` gray under dicom/ + J of `filename`; returns its bytes.
    QByteArray putImage(const QString& filename, int level, int width = 40, int height = 50);
    // Replaces a file under the web root for the object's lifetime.
    void replace(const QString& relative, const QByteArray& bytes);

private:
    QString m_prefix;
    QStringList m_written;
    QList<std::pair<QString, QByteArray>> m_saved;
};

QImage grayPicture(int width, int height, int level);
QByteArray jpegBytes(const QImage& image);

// Runs the event loop until `done` holds; false on time-out.
bool waitFor(const std::function<bool()>& done, int timeoutMs = 30000);

// Pages of a PDF file, from pdfinfo; -1 when it cannot be read.
int pdfPages(const QString& file);

} // namespace talma::test

#define TALMA_REQUIRE_MEDIA_STACK()                                                                          \
    do {                                                                                                     \
        if (!::talma::test::MediaStack::get().ready())                                                       \
            GTEST_SKIP() << "service stack not available: "                                                  \
                         << ::talma::test::MediaStack::get().error().toStdString();                          \
    } while (0)
