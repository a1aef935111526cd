#include "MediaFixture.h"

#include "data/LocalDatabase.h"

#include <gtest/gtest.h>

#include <QBuffer>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QThread>

#include <memory>

namespace talma::test {

namespace {

std::unique_ptr<MediaStack>& instance()
{
    static std::unique_ptr<MediaStack> stack;
    return stack;
}

// The scratch database must go while the application object still exists.
class StackEnvironment : public ::testing::Environment
{
public:
    void TearDown() override { MediaStack::shutdown(); }
};
[[maybe_unused]] const auto* const g_environment = ::testing::AddGlobalTestEnvironment(new StackEnvironment);

} // namespace

MediaStack& MediaStack::get()
{
    if (!instance())
        instance().reset(new MediaStack);
    return *instance();
}

void MediaStack::shutdown()
{
    instance().reset();
}

MediaStack::MediaStack()
    : settings(db.settings()), dm(settings), web(settings.webBase()), ctx{settings, dm, web, session, reading}
{
    if (!db.ok()) {
        m_error = db.error();
        return;
    }
    settings.workDir = work.path();
    const QString signatures = work.filePath(QStringLiteral("talma.abs"));
    LocalDatabase file;
    if (!createLocalDatabase(signatures, settings.localDbPassword, &m_error))
        return;
    file.setFile(signatures);
    file.setPassword(settings.localDbPassword);
    LocalTable table(file, QStringLiteral("docsignature"));
    if (!file.open() || !table.open() ||
        !table.append(
            {{QStringLiteral("id"), 0}, {QStringLiteral("signature"), jpegBytes(grayPicture(60, 20, 0))}})) {
        m_error = QStringLiteral("signature file: ") + file.lastError() + table.lastError();
        return;
    }
    table.close();
    file.close();
    if (!dm.connectToServer()) {
        m_error = dm.connectError();
        return;
    }
    const WebResult probe = web.fetch(QStringLiteral("data.abs"));
    if (!probe.ok()) {
        m_error = QStringLiteral("web server: ") + probe.errorText;
        return;
    }
    m_ready = true;
}

void MediaStack::reset()
{
    for (Query* q : dm.slots_())
        q->close();
    dm.ABSDatabase1.close();
    db.exec(QStringLiteral("delete from worklist;"));
    resetWebFaults();
    reading = ReadingState{};
}

void MediaStack::addImageRow(int id, const QString& filename, const QString& patientId, const QString& dos,
                             const QString& exam, const QString& extra)
{
    QString sql = QStringLiteral(
                      "insert into worklist set id = %1, filename = %2, patientid = %3, dos = %4, exam = %5, "
                      "patientname = 'DOE^JANE', dates = '2024-04-15', doctorname = 'Dr Who', "
                      "status = 'NEW', radiologistID = 0, transcriptionstatus = ''")
                      .arg(id)
                      .arg(sqlText(filename), sqlText(patientId), sqlText(dos), sqlText(exam));
    if (!extra.isEmpty())
        sql += QStringLiteral("; update worklist set %1 where id = %2").arg(extra).arg(id);
    db.exec(sql + QLatin1Char(';'));
}

void MediaStack::openStudies(const QString& patientId)
{
    dm.WorklistQuery.close();
    dm.WorklistQuery.bindText(QStringLiteral(":1"), patientId);
    if (!dm.WorklistQuery.open())
        ADD_FAILURE() << "study list: " << dm.WorklistQuery.lastError().toStdString();
}

WebFiles::WebFiles(const QString& tag)
    : m_prefix(QStringLiteral("mt%1_%2_").arg(QCoreApplication::applicationPid()).arg(tag))
{
    QDir().mkpath(webRoot() + QStringLiteral("/dicom"));
}

WebFiles::~WebFiles()
{
    for (const QString& f : m_written)
        QFile::remove(f);
    for (const auto& [path, bytes] : m_saved) {
        QFile f(path);
        if (f.open(QIODevice::WriteOnly | QIODevice::Truncate))
            f.write(bytes);
    }
}

QByteArray WebFiles::putImage(const QString& filename, int level, int width, int height)
{
    QString j = filename;
    j.replace(QLatin1String(".dcm"), QLatin1String(".jpg"));
    const QString path = webRoot() + QStringLiteral("/dicom/") + j;
    QDir().mkpath(QFileInfo(path).path());
    const QByteArray bytes = jpegBytes(grayPicture(width, height, level));
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(bytes) != bytes.size())
        ADD_FAILURE() << "cannot write " << path.toStdString();
    m_written.append(path);
    // The viewer's strip asks for the thumbnail as well.
    const QString thumb = QFileInfo(path).path() + QStringLiteral("/_") + QFileInfo(path).fileName();
    QFile t(thumb);
    if (t.open(QIODevice::WriteOnly | QIODevice::Truncate))
        t.write(jpegBytes(grayPicture(8, 10, level)));
    m_written.append(thumb);
    return bytes;
}

void WebFiles::replace(const QString& relative, const QByteArray& bytes)
{
    const QString path = webRoot() + QLatin1Char('/') + relative;
    QFile old(path);
    if (old.open(QIODevice::ReadOnly))
        m_saved.append({path, old.readAll()});
    old.close();
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(bytes) != bytes.size())
        ADD_FAILURE() << "cannot write " << path.toStdString();
}

QImage grayPicture(int width, int height, int level)
{
    QImage image(width, height, QImage::Format_Grayscale8);
    image.fill(QColor(level, level, level));
    return image;
}

QByteArray jpegBytes(const QImage& image)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "JPG", 90);
    return bytes;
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

int pdfPages(const QString& file)
{
    QProcess p;
    p.start(QStringLiteral("pdfinfo"), {file});
    if (!p.waitForFinished(20000) || p.exitCode() != 0)
        return -1;
    const auto m =
        QRegularExpression(QStringLiteral("^Pages:\\s+(\\d+)"), QRegularExpression::MultilineOption)
            .match(QString::fromUtf8(p.readAllStandardOutput()));
    return m.hasMatch() ? m.captured(1).toInt() : -1;
}

} // namespace talma::test
