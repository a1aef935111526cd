// The DICOMweb client against the stack's real archive: what it finds and fetches, and how each
// way of failing is told apart without ever handing on a wrong or partial instance.

#include "DemoArchive.h"

#include "common/ArchiveRelay.h"
#include "common/Stack.h"
#include "common/TestEnv.h"

#include <gtest/gtest.h>

using namespace talma;
using namespace talma::dicom;

namespace {

// Each test reads the six demo rows again and turns each file name into an instance UID with the
// "stem" rule.
class Archive : public ::testing::Test
{
protected:
    void SetUp() override
    {
        QString error;
        m_rows = test::dicomDemoRows(&error);
        ASSERT_EQ(m_rows.size(), 6)
            << test::stackDownMessage(QStringLiteral("database"), error).toStdString();
        for (const QString& row : m_rows)
            m_uids << instanceUidOf(row, QStringLiteral("stem"));
    }
    QStringList m_rows;
    QStringList m_uids;
};

TEST_F(Archive, FindsEveryDemoRowsInstanceAndItsSeriesInOrder)
{
    DicomWebClient client(test::archiveAccount());
    // Study and series UIDs joined, so each distinct series counts once.
    QSet<QString> series;
    for (const QString& uid : m_uids) {
        ASSERT_TRUE(isValidUid(uid)) << "the demo's file names are UIDs";
        InstanceRef ref;
        const ArchiveOutcome found = client.findInstance(uid, &ref);
        ASSERT_TRUE(found.ok()) << found.error.toStdString();
        EXPECT_EQ(ref.instance, uid);
        QByteArray bytes;
        const ArchiveOutcome fetched = client.fetchInstance(ref, &bytes);
        ASSERT_TRUE(fetched.ok()) << fetched.error.toStdString();
        const DecodeOutcome d = decode(bytes);
        ASSERT_EQ(d.status, DecodeStatus::Ok) << d.error.toStdString();
        // The decoded SOP Instance UID must match the one requested.
        EXPECT_EQ(d.picture.sopInstanceUid, uid) << "the instance asked for, not another";
        series.insert(ref.study + QLatin1Char('/') + ref.series);
    }
    // The radiographs share a series, listed by Instance Number; the CT slice is a series alone.
    ASSERT_EQ(series.size(), 2);
    InstanceRef first;
    ASSERT_TRUE(client.findInstance(m_uids[0], &first).ok());
    QList<InstanceRef> list;
    ASSERT_TRUE(client.seriesInstances(first.study, first.series, &list).ok());
    QStringList order;
    for (const InstanceRef& r : list)
        order << r.instance;
    // The series of row 0 lists rows 0, 1, 3 and 4 in this order; rows 2 and 5 are outside it.
    EXPECT_EQ(order, (QStringList{m_uids[0], m_uids[1], m_uids[3], m_uids[4]}));
}

TEST_F(Archive, WrongAccountAndMissingInstanceAreToldApart)
{
    dicom::ArchiveAccount wrong = test::archiveAccount();
    // Only the password differs, so the archive answers 401 and the status is Unauthorized.
    wrong.password += QStringLiteral("-wrong");
    DicomWebClient intruder(wrong);
    InstanceRef ref;
    ArchiveOutcome o = intruder.findInstance(m_uids[0], &ref);
    EXPECT_EQ(o.status, ArchiveStatus::Unauthorized);
    EXPECT_EQ(o.http, 401);
    // The error text must not contain the password.
    EXPECT_FALSE(o.error.contains(wrong.password)) << "the account never reaches a message";

    DicomWebClient client(test::archiveAccount());
    // Appending ".999" keeps the UID well formed but unknown to the archive, so the find says
    // NotFound rather than BadUid.
    o = client.findInstance(m_uids[0] + QStringLiteral(".999"), &ref);
    EXPECT_EQ(o.status, ArchiveStatus::NotFound) << "a valid UID the archive does not hold";
    ASSERT_TRUE(client.findInstance(m_uids[2], &ref).ok());
    ref.instance += QStringLiteral(".999");
    QByteArray bytes;
    o = client.fetchInstance(ref, &bytes);
    EXPECT_EQ(o.status, ArchiveStatus::NotFound);
    EXPECT_EQ(o.http, 404);
    // A failed fetch leaves the output bytes empty.
    EXPECT_TRUE(bytes.isEmpty());
}

TEST_F(Archive, NamesThatAreNotUidsNeverReachARequest)
{
    // A client aimed at a port nobody listens on: a request would say Unreachable.
    DicomWebClient client(
        {QUrl(QStringLiteral("http://127.0.0.1:9/dicom-web/")), QStringLiteral("u"), QStringLiteral("p")});
    // "1." plus 63 digits is 65 characters; with 62 digits it is 64 and valid, as checked below,
    // so 64 is the longest UID accepted.
    const QString tooLong = QStringLiteral("1.") + QString(63, QLatin1Char('2'));
    // Covers an empty name, letters, an empty component, a leading zero, a path, a query, a space
    // and the overlong UID.
    for (const QString& bad : {QStringLiteral(""), QStringLiteral("1.2.abc"), QStringLiteral("1..2"),
                               QStringLiteral("1.02"), QStringLiteral("1.2/../../instances"),
                               QStringLiteral("1.2?expand"), QStringLiteral("1.2 3"), tooLong}) {
        SCOPED_TRACE(bad.toStdString());
        EXPECT_FALSE(isValidUid(bad));
        InstanceRef ref;
        // BadUid rather than Unreachable shows the check happens before any connection is tried.
        EXPECT_EQ(client.findInstance(bad, &ref).status, ArchiveStatus::BadUid);
        QByteArray bytes;
        // The bad UID is put first in one reference and third in the other; both are refused.
        EXPECT_EQ(client.fetchInstance({bad, m_uids[0], m_uids[0], 1, 1}, &bytes).status,
                  ArchiveStatus::BadUid);
        EXPECT_EQ(client.fetchInstance({m_uids[0], m_uids[0], bad, 1, 1}, &bytes).status,
                  ArchiveStatus::BadUid);
        // A bad name with a .dcm extension also yields no UID.
        EXPECT_TRUE(instanceUidOf(bad + QStringLiteral(".dcm"), QStringLiteral("stem")).isEmpty());
    }
    EXPECT_TRUE(isValidUid(QStringLiteral("1.") + QString(62, QLatin1Char('2'))));
    EXPECT_EQ(instanceUidOf(QStringLiteral("1.2.3.dcm"), QStringLiteral("stem")), QStringLiteral("1.2.3"));
    // Only the "stem" rule turns a file name into a UID; another rule name yields an empty string.
    EXPECT_TRUE(instanceUidOf(QStringLiteral("1.2.3.dcm"), QStringLiteral("other")).isEmpty());
}

TEST_F(Archive, ATransferCutHalfwayYieldsNoInstance)
{
    DicomWebClient direct(test::archiveAccount());
    InstanceRef ref;
    ASSERT_TRUE(direct.findInstance(m_uids[2], &ref).ok());
    const QUrl root(test::archiveAccount().root);
    // The relay forwards to the archive's port and cuts the answer after 200000 bytes.
    test::ArchiveRelay relay(quint16(root.port()), 200000);
    ASSERT_NE(relay.port(), 0);
    dicom::ArchiveAccount viaRelay = test::archiveAccount();
    // Same account, only the port goes through the relay.
    viaRelay.root.setPort(relay.port());
    DicomWebClient client(viaRelay);
    QByteArray bytes;
    const ArchiveOutcome o = client.fetchInstance(ref, &bytes);
    // A cut transfer is Broken and hands on no bytes.
    EXPECT_EQ(o.status, ArchiveStatus::Broken) << o.error.toStdString();
    EXPECT_TRUE(bytes.isEmpty());
    EXPECT_EQ(relay.relayed(), 200000) << "the relay passed half the answer on";
}

TEST(Multipart, OnlyACompleteBodyGivesItsPart)
{
    const QByteArray type = "multipart/related; type=\"application/dicom\"; boundary=XyZ";
    const QByteArray whole = "--XyZ\r\nContent-Type: application/dicom\r\n\r\nDATA\r\n--XyZ--\r\n";
    QByteArray part;
    // The boundary comes from the content type, unquoted here and quoted below.
    ASSERT_TRUE(firstMultipartPart(type, whole, &part));
    EXPECT_EQ(part, QByteArray("DATA"));
    EXPECT_TRUE(firstMultipartPart("multipart/related; boundary=\"XyZ\"", whole, &part));
    // Cut 5 is inside the opening boundary, 30 inside the part header, 44 inside the data, and
    // size - 4 leaves the closing boundary without its final dashes; each must give no part.
    for (qsizetype cut : {qsizetype(5), qsizetype(30), qsizetype(44), whole.size() - 4}) {
        SCOPED_TRACE(cut);
        EXPECT_FALSE(firstMultipartPart(type, whole.left(cut), &part));
    }
    // No boundary parameter, whether the type is not multipart or lacks one, gives no part.
    EXPECT_FALSE(firstMultipartPart("application/dicom", whole, &part));
    EXPECT_FALSE(firstMultipartPart("multipart/related; type=x", whole, &part));
}

// Stops the archive and starts it again before it ends.
TEST_F(Archive, StoppedArchiveIsUnreachable)
{
    ASSERT_TRUE(test::archiveService(QStringLiteral("stop")));
    DicomWebClient client(test::archiveAccount());
    InstanceRef ref;
    const ArchiveOutcome o = client.findInstance(m_uids[0], &ref);
    // Restarted before any check on the outcome, so a failing expectation still leaves the archive
    // running for later tests.
    const bool restarted = test::archiveService(QStringLiteral("start"));
    EXPECT_EQ(o.status, ArchiveStatus::Unreachable) << o.error.toStdString();
    // An HTTP status of 0 means no answer arrived at all.
    EXPECT_EQ(o.http, 0);
    ASSERT_TRUE(restarted);
    // The same client works again once the archive is back, without being rebuilt.
    EXPECT_TRUE(client.findInstance(m_uids[0], &ref).ok()) << "the same client again, once it is back";
}

} // namespace
