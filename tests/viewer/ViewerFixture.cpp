#include "ViewerFixture.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QThread>

namespace talma::test {

namespace {

std::unique_ptr<ViewerStack>& instance()
{
    static std::unique_ptr<ViewerStack> stack;
    return stack;
}

// The scratch database must go while the application object still exists.
class StackEnvironment : public ::testing::Environment
{
public:
    void TearDown() override { ViewerStack::shutdown(); }
};
[[maybe_unused]] const auto* const g_environment = ::testing::AddGlobalTestEnvironment(new StackEnvironment);

} // namespace

ViewerStack& ViewerStack::get()
{
    if (!instance())
        instance().reset(new ViewerStack);
    return *instance();
}

void ViewerStack::shutdown()
{
    instance().reset();
}

ViewerStack::ViewerStack()
    : settings(db.settings()), dm(settings), web(settings.webBase()), ctx{settings, dm, web, session, reading}
{
    if (!db.ok()) {
        m_error = db.error();
        return;
    }
    if (!dm.connectToServer()) {
        m_error = dm.connectError();
        return;
    }
    const WebResult probe = web.fetch(QStringLiteral("talmaviewer.inf"));
    if (probe.status == 0) {
        m_error = QStringLiteral("web server: ") + probe.errorText;
        return;
    }
    m_ready = true;
}

void ViewerStack::reset()
{
    for (Query* q : dm.slots_())
        q->close();
    db.exec(QStringLiteral("delete from worklist; delete from docinfo; delete from macro; delete from groups_and_macros;"));
    session = Session{};
}

void ViewerStack::addImageRow(int id, const QString& filename, const QString& patientId, const QString& dos,
                              const QString& exam, const QString& extra)
{
    QString sql = QStringLiteral("insert into worklist set id = %1, filename = %2, patientid = %3, dos = %4, exam = %5, "
                                 "patientname = 'DOE^JANE', dates = '2024-04-15', doctorname = 'Dr Who'")
                      .arg(id)
                      .arg(sqlText(filename), sqlText(patientId), sqlText(dos), sqlText(exam));
    // The extra columns go in a second statement so they may override the defaults above.
    if (!extra.isEmpty())
        sql += QStringLiteral("; update worklist set %1 where id = %2").arg(extra).arg(id);
    db.exec(sql + QLatin1Char(';'));
}

void ViewerStack::openStudies(const QString& patientId)
{
    dm.WorklistQuery.close();
    dm.WorklistQuery.bindText(QStringLiteral(":1"), patientId);
    if (!dm.WorklistQuery.open())
        ADD_FAILURE() << "study list: " << dm.WorklistQuery.lastError().toStdString();
}

WebPictures::WebPictures(const QString& tag)
    : m_prefix(QStringLiteral("vt%1_%2_").arg(QCoreApplication::applicationPid()).arg(tag))
{
    QDir().mkpath(webRoot() + QStringLiteral("/dicom"));
}

WebPictures::~WebPictures()
{
    const QString folder = QDir(webRoot() + QStringLiteral("/dicom")).absolutePath();
    for (const QString& f : m_written) {
        QFile::remove(f);
        const QString parent = QFileInfo(f).absolutePath();
        if (parent != folder)
            QDir().rmdir(parent); // a subfolder of a name, once empty
    }
}

void WebPictures::write(const QString& name, const QImage& image, const char* format)
{
    const QString path = webRoot() + QStringLiteral("/dicom/") + name;
    QDir().mkpath(QFileInfo(path).absolutePath()); // names may hold a subfolder
    if (!image.save(path, format, 95))
        ADD_FAILURE() << "cannot write " << path.toStdString();
    m_written.append(path);
}

void WebPictures::putImage(const QString& filename, int level, bool thumbnail)
{
    QString j = filename;
    j.replace(QLatin1String(".dcm"), QLatin1String(".jpg"));
    write(j, grayPicture(40, 50, level));
    if (thumbnail)
        write(QStringLiteral("_") + j, grayPicture(8, 10, level));
}

void WebPictures::putFile(const QString& name, const QImage& image, const char* format)
{
    write(name, image, format);
}

QImage grayPicture(int width, int height, int level)
{
    QImage image(width, height, QImage::Format_Grayscale8);
    image.fill(QColor(level, level, level));
    return image;
}

int grayAtCentre(const QImage& image)
{
    if (image.isNull())
        return -1;
    return qGray(image.pixel(image.width() / 2, image.height() / 2));
}

bool waitFor(const std::function<bool()>& done, int timeoutMs)
{
    QDeadlineTimer deadline(timeoutMs);
    while (!done()) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(2);
    }
    return true;
}

QStringList webGetsSince(qint64 logSize, const QString& part)
{
    QStringList out;
    for (const QString& line : webLogSince(logSize)) {
        const QStringList f = line.split(QLatin1Char('\t'));
        if (f.size() >= 2 && f[0] == QLatin1String("GET") && f[1].contains(part))
            out.append(f[1]);
    }
    return out;
}

} // namespace talma::test
