#pragma once

#include "common/TestEnv.h"
#include "data/Context.h"
#include "data/DataModule.h"
#include "data/ReadingState.h"
#include "data/Session.h"
#include "data/Settings.h"
#include "data/WebClient.h"

#include <QImage>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

namespace talma::test {

// One scratch database, data module and web client shared by the viewer's tests, made on first
// use and dropped when the test run ends.
class ViewerStack
{
public:
    static ViewerStack& get();
    static void shutdown();

    bool ready() const { return m_ready; }
    QString error() const { return m_error; }

    // Empties the tables the viewer reads and closes every slot.
    void reset();
    // One image row of the worklist table; `extra` is "column = value" SQL pieces for the SET list.
    void addImageRow(int id, const QString& filename, const QString& patientId, const QString& dos,
                     const QString& exam, const QString& extra = {});
    void openStudies(const QString& patientId);

    ScratchDatabase db{QStringLiteral("viewer")};
    Settings settings;
    TDataModule1 dm;
    WebClient web;
    Session session;
    ReadingState reading;
    Context ctx;

private:
    ViewerStack();
    bool m_ready = false;
    QString m_error;
};

// JPEG files in the web server's "dicom" folder under a prefix of this run, removed again when
// the object goes.
class WebPictures
{
public:
    explicit WebPictures(const QString& tag);
    ~WebPictures();

    QString prefix() const { return m_prefix; }
    // Writes the full-size picture (gray `level`) and its thumbnail under J of `filename`.
    void putImage(const QString& filename, int level, bool thumbnail = true);
    // Writes `image` in `format` under the web name `name` (prefix included by the caller).
    void putFile(const QString& name, const QImage& image, const char* format);
    // Removes the file with the others, for files the caller wrote itself.
    void forget(const QString& path) { m_written.append(path); }

private:
    void write(const QString& name, const QImage& image, const char* format = "JPG");
    QString m_prefix;
    QStringList m_written;
};

// A flat gray picture, and the gray level at the centre of a decoded one (-1 when null).
QImage grayPicture(int width, int height, int level);
int grayAtCentre(const QImage& image);

// Runs the event loop until `done` holds; false on time-out.
bool waitFor(const std::function<bool()>& done, int timeoutMs = 30000);

// Request-log lines (method, target) of GETs whose target contains `part`, in log order.
QStringList webGetsSince(qint64 logSize, const QString& part);

} // namespace talma::test

#define TALMA_REQUIRE_VIEWER_STACK()                                                                              \
    do {                                                                                                          \
        if (!::talma::test::ViewerStack::get().ready())                                                           \
            GTEST_SKIP() << "service stack not available: "                                                       \
                         << ::talma::test::ViewerStack::get().error().toStdString();                             \
    } while (0)
