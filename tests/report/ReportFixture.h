#pragma once

#include "common/Pdf.h"
#include "common/Pictures.h"
#include "common/Stack.h"
#include "data/Context.h"
#include "data/DataModule.h"
#include "data/Session.h"
#include "data/Settings.h"
#include "data/WebClient.h"
#include "reading/core/ReadingSession.h"
#include "report/core/ReportStudy.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QMap>
#include <QSizeF>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <memory>

namespace talma::test {

// The report stack's scratch database, with a working folder and a data module of each test's
// own; pictures in the web server's "dicom" folder under a prefix of this run.
class ReportFixture : public ::testing::Test
{
protected:
    void SetUp() override;
    void TearDown() override;

    // A study of `images` image rows (file names as stored); texts are stored as given.
    report::ReportStudy addStudy(const QString& patientId, const QString& radiologistId,
                                 const QStringList& images = {},
                                 const QString& resultat = QStringLiteral("Clear."),
                                 const QString& impression = QStringLiteral("Normal."));
    // A reading session of the test's own with `study` on screen: its patient's study list open,
    // its row current, its load ended. Null (with a failure) when it could not be shown.
    std::unique_ptr<reading::ReadingSession> show(const report::ReportStudy& study);
    // A JPEG on the web server under J of a stored name.
    void putPicture(const QString& storedName, const QImage& image);
    QString name(const QString& stem) const { return m_prefix + stem; }
    // A signature database in the working folder with these pictures by radiologist id.
    void writeSignatures(const QMap<int, QImage>& pictures);
    QString workDir() const { return m_work.path(); }

    static ScratchDatabase& db();
    Settings settings;
    std::unique_ptr<TDataModule1> dm;
    std::unique_ptr<WebClient> web;
    Session session;
    std::unique_ptr<Context> ctx;

private:
    QTemporaryDir m_work;
    QString m_prefix;
    QStringList m_written;
    int m_nextId = 1;
};

inline QImage flatPicture(int width, int height, int level)
{
    return grayPicture(width, height, level);
}

} // namespace talma::test
