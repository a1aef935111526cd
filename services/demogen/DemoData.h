#pragma once

// The demo content of the worklist database, built in memory from a seed so that every
// run with the same seed yields the same rows, ids and files.

#include <QDate>
#include <QString>
#include <QStringList>
#include <QVector>

#include <cstdint>

namespace talma::demogen {

// Small deterministic generator: std:: distributions differ between library vendors,
// and the demo set must be identical wherever it is generated.
class Rng
{
public:
    explicit Rng(std::uint64_t seed) : m_state(seed * 0x9E3779B97F4A7C15ull + 0x632BE59BD9B4E5ull) {}
    std::uint32_t next();
    int range(int lo, int hi); // inclusive bounds
    bool chance(int percent) { return range(1, 100) <= percent; }
    template <typename T> const T& pick(const QVector<T>& v) { return v[range(0, int(v.size()) - 1)]; }

private:
    std::uint64_t m_state;
};

enum class BodyPart { Chest, Spine, Knee, Hand, Abdomen, Head };
constexpr int kBodyParts = 6;
constexpr int kPictureVariants = 4; // distinct pictures per body part

// Reading-room accounts "reader01" ... (password as the login, Radiologist), ids from
// kFirstReaderId on.
constexpr int kReaderAccounts = 80;
constexpr int kFirstReaderId = 101;

struct Account
{
    int id = 0;
    QString login; // empty for referring doctors (they do not log in)
    QString password;
    QString docname;
    QString privilege;
    QString title; // facility of a referring doctor
    QString email;
    QString folder; // doctor list as SQL string literals
    QString fax;
    bool hasSignature = false;
};

struct Study
{
    QString patientid;
    QString patientname;
    QString exam;
    BodyPart part = BodyPart::Chest;
    QDate date;
    QString dos; // MM/DD/YYYY
    QString doctorname;
    QString docfolder;
    QString status; // "NEW", "New" or "Final"
    QString soundstatus;
    QString transcriptionstatus;
    int radiologistID = 0;
    QString radiologist;
    QString fullpath; // macro group, text of a whole number, or empty
    QString uniquenumber;
    bool reportStored = false; // impression/resultat hold HTML (else NULL, or '' after a reset)
    QString impression;
    QString resultat;
    QString examreason;
    QString reportTimeStamp;
    QString soundById;
    QString soundByName;
    bool hasVoice = false;
    int voiceClip = 0;
    // The DICOM demo study: its rows are the DICOM cases in order, named "<SOP Instance UID>.dcm",
    // and `pictures` holds the case numbers.
    bool dicom = false;
    QStringList filenames; // one per image row, in insert order
    QVector<int> pictures; // picture index per image row
};

struct Macro
{
    qint64 macroid = 0;
    QString title;
    QString impression;
    QString result;
    int userid = 0;
    QVector<int> groups;
};

struct ExamCost
{
    QString exam;
    double cost = 0;
};

struct DemoSet
{
    QVector<Account> accounts;
    QVector<Study> studies; // oldest first: insert order gives newer studies higher ids
    QVector<Macro> macros;
    QVector<ExamCost> examCosts;
    QString speedImpression;
    QString speedResult;
    int patients = 0;
    int imageRows = 0;
    int numberedStudies = 0; // uniquenumber 1..numberedStudies already drawn
    QStringList voiceTexts;  // spoken text per voice clip index
};

// targetRows <= 0: the normal demo set. Otherwise patients are added (the scripted ones
// first, then generated fillers) until about targetRows image rows exist.
DemoSet generate(std::uint64_t seed, int targetRows);

// The patient whose one study the DICOM archive holds (see DicomDemo.h).
inline constexpr char kDicomPatientId[] = "D9001";

// Image name on the web server for a row's file name: every ".dcm" becomes ".jpg";
// other spellings such as ".DCM" stay as they are.
QString jpegName(const QString& filename);

int pictureIndex(BodyPart part, int variant);
BodyPart pictureBodyPart(int pictureIndex);
int pictureVariant(int pictureIndex);
QString bodyPartName(BodyPart part);

} // namespace talma::demogen
