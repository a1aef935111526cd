/*
 * Builds a deterministic demo data set from one seed: a splitmix-style Rng drives every random
 * choice, so the same seed and targetRows always yield the same accounts, studies, file names,
 * macros and costs. generate first adds fixed accounts, then patients; each patient gets studies
 * through the addStudy lambda, which draws a date, status, report, dictation state and one file
 * name per image. The studies are then sorted oldest first, older ones get consecutive unique
 * numbers, and macros, speed text and exam costs follow. The static tables (doctors, exam kinds,
 * reasons, names) are looked up by index, so their order fixes which values a given draw picks.
 */
#include "DemoData.h"

#include "DicomDemo.h"

#include <QSet>

#include <algorithm>

namespace talma::demogen {

// Each call advances the 64-bit state by a fixed increment and mixes it with two
// xor-shift-multiply rounds; only the top 32 bits of the mixed value are returned.
std::uint32_t Rng::next()
{
    // splitmix64: tiny, fast and identical on every platform.
    std::uint64_t z = (m_state += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return std::uint32_t((z ^ (z >> 31)) >> 32);
}

// Both ends are inclusive: range(1, 4) gives span 4 and lo + next() % 4, so 1 to 4. When hi <= lo
// it returns lo without calling next, so the state does not advance.
int Rng::range(int lo, int hi)
{
    if (hi <= lo)
        return lo;
    const std::uint64_t span = std::uint64_t(hi - lo) + 1;
    return lo + int(next() % span);
}

QString jpegName(const QString& filename)
{
    QString j = filename;
    // Case-sensitive, so a name ending in ".DCM" keeps that extension.
    j.replace(QStringLiteral(".dcm"), QStringLiteral(".jpg"), Qt::CaseSensitive);
    return j;
}

int pictureIndex(BodyPart part, int variant)
{
    // Pictures are grouped by body part, kPictureVariants per part; the variant wraps with %, so
    // the running index variantBase + n - 1 used by addStudy cycles through one part's variants.
    // pictureBodyPart and pictureVariant undo this split.
    return int(part) * kPictureVariants + (variant % kPictureVariants);
}

BodyPart pictureBodyPart(int index)
{
    return BodyPart(index / kPictureVariants);
}

int pictureVariant(int index)
{
    return index % kPictureVariants;
}

QString bodyPartName(BodyPart part)
{
    switch (part) {
    case BodyPart::Chest:
        return QStringLiteral("chest");
    case BodyPart::Spine:
        return QStringLiteral("spine");
    case BodyPart::Knee:
        return QStringLiteral("knee");
    case BodyPart::Hand:
        return QStringLiteral("hand");
    case BodyPart::Abdomen:
        return QStringLiteral("abdomen");
    case BodyPart::Head:
        return QStringLiteral("head");
    }
    // Reached only for a value outside the listed cases, which falls back to the chest name.
    return QStringLiteral("chest");
}

namespace {

struct Doctor
{
    // Doctors are referred to by their position in this list, both by folderOf and by the account
    // ids 20 + index, so reordering entries changes which accounts see which doctors.
    QString name;
    QString facility;
    QString fax;
    // folder is copied into a study's docfolder, while name goes into its doctorname.
    QString folder; // docfoldername of the studies they send
};

const QVector<Doctor>& doctors()
{
    // Built on the first call and shared by every later call. Dr. O'Brien's apostrophe goes
    // through folderOf's quote doubling.
    static const QVector<Doctor> list = {
        {QStringLiteral("Dr. Adams"), QStringLiteral("Northside Clinic"), QStringLiteral("555-0101"),
         QStringLiteral("northside")},
        {QStringLiteral("Dr. O'Brien"), QStringLiteral("Harbor Medical Group"), QStringLiteral("555-0102"),
         QStringLiteral("harbor")},
        {QStringLiteral("Dr. Nguyen"), QStringLiteral("Riverside Family Practice"),
         QStringLiteral("555-0103"), QStringLiteral("riverside")},
        {QStringLiteral("Dr. Patel"), QStringLiteral("Lakeview Orthopedics"), QStringLiteral("555-0104"),
         QStringLiteral("lakeview")},
        {QStringLiteral("Dr. Schmidt"), QStringLiteral("Westgate Urgent Care"), QStringLiteral("555-0105"),
         QStringLiteral("westgate")},
        {QStringLiteral("Dr. Müller"), QStringLiteral("Eastside Health Center"), QStringLiteral("555-0106"),
         QStringLiteral("eastside")},
        {QStringLiteral("Dr. Okafor"), QStringLiteral("Summit Pediatrics"), QStringLiteral("555-0107"),
         QStringLiteral("summit")},
        {QStringLiteral("Dr. Lindqvist"), QStringLiteral("Valley Sports Medicine"),
         QStringLiteral("555-0108"), QStringLiteral("valley")},
    };
    return list;
}

// Doctor list as the worklist pastes it: each name an SQL literal, quotes doubled.
QString folderOf(const QVector<int>& doctorIndexes)
{
    // For {0, 1} this yields 'Dr. Adams','Dr. O''Brien'; an empty index list yields an empty
    // string.
    QStringList parts;
    for (int i : doctorIndexes) {
        QString name = doctors()[i].name;
        name.replace(QLatin1Char('\''), QStringLiteral("''"));
        parts << QLatin1Char('\'') + name + QLatin1Char('\'');
    }
    return parts.join(QLatin1Char(','));
}

struct ExamKind
{
    QString exam;
    BodyPart part;
    // minImages and maxImages are passed straight to rng.range, so both bounds can occur as image
    // counts.
    int minImages;
    int maxImages;
};

const QVector<ExamKind>& examKinds()
{
    static const QVector<ExamKind> list = {
        {QStringLiteral("CHEST 2 VIEWS"), BodyPart::Chest, 2, 3},
        {QStringLiteral("CHEST PA AND LATERAL"), BodyPart::Chest, 2, 4},
        {QStringLiteral("CHEST 1 VIEW PORTABLE"), BodyPart::Chest, 1, 2},
        {QStringLiteral("CHEST 2/3 VIEWS"), BodyPart::Chest, 2, 3},
        {QStringLiteral("LUMBAR SPINE 3 VIEWS"), BodyPart::Spine, 3, 6},
        {QStringLiteral("CERVICAL SPINE 2 VIEWS"), BodyPart::Spine, 2, 7},
        {QStringLiteral("LEFT KNEE 3 VIEWS"), BodyPart::Knee, 3, 5},
        {QStringLiteral("RIGHT KNEE 2 VIEWS"), BodyPart::Knee, 2, 4},
        {QStringLiteral("RIGHT HAND 3 VIEWS"), BodyPart::Hand, 3, 6},
        {QStringLiteral("LEFT WRIST 3 VIEWS"), BodyPart::Hand, 3, 8},
        {QStringLiteral("ABDOMEN KUB"), BodyPart::Abdomen, 1, 2},
        {QStringLiteral("ABDOMEN 2 VIEWS"), BodyPart::Abdomen, 2, 12},
        {QStringLiteral("SKULL 4 VIEWS"), BodyPart::Head, 4, 12},
    };
    return list;
}

const QVector<QString>& reasonsFor(BodyPart part)
{
    // Each list is built on the first call; addStudy picks one entry with rng.pick.
    static const QVector<QString> chest = {
        QStringLiteral("Cough and fever for one week"), QStringLiteral("Shortness of breath"),
        QStringLiteral("Pre-operative evaluation"), QStringLiteral("Chest pain, rule out pneumonia")};
    static const QVector<QString> spine = {QStringLiteral("Low back pain after lifting"),
                                           QStringLiteral("Neck pain following motor vehicle accident"),
                                           QStringLiteral("Radiculopathy")};
    static const QVector<QString> knee = {QStringLiteral("Twisting injury, effusion"),
                                          QStringLiteral("Chronic knee pain, evaluate for arthritis"),
                                          QStringLiteral("Fall on the knee")};
    static const QVector<QString> hand = {QStringLiteral("Fall on outstretched hand"),
                                          QStringLiteral("Swelling of the wrist"),
                                          QStringLiteral("Crush injury of the fingers")};
    static const QVector<QString> abdomen = {QStringLiteral("Abdominal pain and distension"),
                                             QStringLiteral("Constipation"),
                                             QStringLiteral("Evaluate for kidney stones")};
    static const QVector<QString> head = {QStringLiteral("Head trauma"),
                                          QStringLiteral("Headache, rule out fracture"),
                                          QStringLiteral("Follow-up of known lesion")};
    switch (part) {
    case BodyPart::Chest:
        return chest;
    case BodyPart::Spine:
        return spine;
    case BodyPart::Knee:
        return knee;
    case BodyPart::Hand:
        return hand;
    case BodyPart::Abdomen:
        return abdomen;
    case BodyPart::Head:
        return head;
    }
    // Fallback for a value outside the listed cases.
    return chest;
}

// Each paragraph is wrapped in p tags inside a fixed html/head/body frame; an empty list gives an
// empty body.
QString html(const QStringList& paragraphs)
{
    QString body;
    for (const QString& p : paragraphs)
        body += QStringLiteral("<p>") + p + QStringLiteral("</p>");
    return QStringLiteral("<html><head></head><body>") + body + QStringLiteral("</body></html>");
}

// Both fields hold HTML from html(), with entities such as &amp; and &nbsp; left encoded in the
// text.
struct ReportText
{
    QString result;
    QString impression;
};

// Two reports per body part: a normal one and a finding.
ReportText reportFor(BodyPart part, bool normal)
{
    switch (part) {
    case BodyPart::Chest:
        return normal
                   ? ReportText{html({QStringLiteral("PA and lateral views of the chest."),
                                      QStringLiteral("The lungs are clear. Heart size is normal. No pleural "
                                                     "effusion &amp; no pneumothorax.")}),
                                html({QStringLiteral("No acute cardiopulmonary process.")})}
                   : ReportText{
                         html({QStringLiteral("There is patchy airspace opacity in the right lower lobe."),
                               QStringLiteral("The cardiomediastinal silhouette is within normal limits.")}),
                         html({QStringLiteral("Right lower lobe pneumonia. Follow-up radiograph in "
                                              "6&nbsp;weeks is suggested.")})};
    case BodyPart::Spine:
        return normal
                   ? ReportText{html({QStringLiteral("Vertebral body heights and alignment are maintained."),
                                      QStringLiteral("Disc spaces are preserved.")}),
                                html({QStringLiteral("No acute osseous abnormality of the spine.")})}
                   : ReportText{html({QStringLiteral(
                                    "Disc space narrowing at L4-L5 and L5-S1 with endplate osteophytes.")}),
                                html({QStringLiteral("Degenerative disc disease, lower lumbar spine.")})};
    case BodyPart::Knee:
        return normal ? ReportText{html({QStringLiteral(
                                             "No fracture or dislocation. Joint spaces are preserved."),
                                         QStringLiteral("No joint effusion.")}),
                                   html({QStringLiteral("Normal knee radiographs.")})}
                      : ReportText{html({QStringLiteral("Medial joint space narrowing with marginal "
                                                        "osteophytes. Small suprapatellar effusion.")}),
                                   html({QStringLiteral("Moderate medial compartment osteoarthritis.")})};
    case BodyPart::Hand:
        return normal
                   ? ReportText{html({QStringLiteral("Bones and joints of the hand and wrist are intact.")}),
                                html({QStringLiteral("No acute fracture.")})}
                   : ReportText{
                         html({QStringLiteral(
                             "Transverse fracture of the distal radius with mild dorsal angulation.")}),
                         html({QStringLiteral("Distal radius fracture.")})};
    case BodyPart::Abdomen:
        return normal ? ReportText{html({QStringLiteral("Nonobstructive bowel gas pattern. No free air. No "
                                                        "abnormal calcification.")}),
                                   html({QStringLiteral("Unremarkable abdominal radiograph.")})}
                      : ReportText{
                            html({QStringLiteral("Multiple dilated small bowel loops with air-fluid levels."),
                                  QStringLiteral("Paucity of colonic gas.")}),
                            html({QStringLiteral("Findings suggest small bowel obstruction.")})};
    case BodyPart::Head:
        return normal ? ReportText{html({QStringLiteral("The calvarium is intact. No depressed fracture."),
                                         QStringLiteral("Sinuses are clear.")}),
                                   html({QStringLiteral("No acute intracranial or calvarial abnormality.")})}
                      : ReportText{html({QStringLiteral(
                                       "Linear lucency of the right parietal bone without depression.")}),
                                   html({QStringLiteral("Nondisplaced right parietal fracture.")})};
    }
    // An empty report, for a part outside the listed cases.
    return {};
}

const QStringList& firstNames()
{
    static const QStringList list = {
        QStringLiteral("James"),     QStringLiteral("Mary"),    QStringLiteral("Robert"),
        QStringLiteral("Patricia"),  QStringLiteral("John"),    QStringLiteral("Jennifer"),
        QStringLiteral("Michael"),   QStringLiteral("Linda"),   QStringLiteral("David"),
        QStringLiteral("Elizabeth"), QStringLiteral("William"), QStringLiteral("Barbara"),
        QStringLiteral("Richard"),   QStringLiteral("Susan"),   QStringLiteral("Joseph"),
        QStringLiteral("Jessica"),   QStringLiteral("Thomas"),  QStringLiteral("Sarah"),
        QStringLiteral("Charles"),   QStringLiteral("Karen"),   QStringLiteral("Daniel"),
        QStringLiteral("Nancy"),     QStringLiteral("Matthew"), QStringLiteral("Lisa"),
        QStringLiteral("Anthony"),   QStringLiteral("Betty"),   QStringLiteral("Mark"),
        QStringLiteral("Sandra"),    QStringLiteral("Paul"),    QStringLiteral("Ashley"),
        QStringLiteral("Steven"),    QStringLiteral("Dorothy")};
    return list;
}

const QStringList& lastNames()
{
    static const QStringList list = {
        QStringLiteral("Smith"),    QStringLiteral("Johnson"),   QStringLiteral("Williams"),
        QStringLiteral("Brown"),    QStringLiteral("Jones"),     QStringLiteral("Garcia"),
        QStringLiteral("Miller"),   QStringLiteral("Davis"),     QStringLiteral("Rodriguez"),
        QStringLiteral("Martinez"), QStringLiteral("Hernandez"), QStringLiteral("Lopez"),
        QStringLiteral("Gonzalez"), QStringLiteral("Wilson"),    QStringLiteral("Anderson"),
        QStringLiteral("Thomas"),   QStringLiteral("Taylor"),    QStringLiteral("Moore"),
        QStringLiteral("Jackson"),  QStringLiteral("Martin"),    QStringLiteral("Lee"),
        QStringLiteral("Perez"),    QStringLiteral("Thompson"),  QStringLiteral("White"),
        QStringLiteral("Harris"),   QStringLiteral("Sanchez"),   QStringLiteral("Clark"),
        QStringLiteral("Ramirez"),  QStringLiteral("Lewis"),     QStringLiteral("Robinson"),
        QStringLiteral("Walker"),   QStringLiteral("Young"),     QStringLiteral("Allen"),
        QStringLiteral("King"),     QStringLiteral("Wright"),    QStringLiteral("Scott"),
        QStringLiteral("Torres"),   QStringLiteral("Nguyen"),    QStringLiteral("Hill"),
        QStringLiteral("Flores")};
    return list;
}

// Patients with index 0 to 59 come from scriptedPatient and are the only ones whose studies may
// carry voice clips.
constexpr int kScriptedPatients = 60;
// Study dates are drawn 0 to 540 days before this date, and the recent and old thresholds are
// measured from it too.
const QDate kAnchor(2025, 6, 30); // newest possible date of service

struct PatientPlan
{
    QString id;
    QString name;
    bool capitalExtension = false; // first two images of the first study end in ".DCM"
    bool seriesNames = false;      // file names carry an extra "_S<n>" series part
    // Empty means no extra study; a non-empty value adds one study of bigImages images of bigPart
    // after the patient's regular studies.
    QString bigExam;               // one extra study of 30+ images
    BodyPart bigPart = BodyPart::Chest;
    int bigImages = 0;
};

PatientPlan scriptedPatient(int index, Rng& rng)
{
    PatientPlan p;
    // Both names are drawn before the switch for every index, even when a case then overrides
    // them, so every scripted patient uses the same number of draws.
    p.id = QStringLiteral("P%1").arg(1001 + index);
    p.name = lastNames()[rng.range(0, int(lastNames().size()) - 1)] + QStringLiteral(", ") +
             firstNames()[rng.range(0, int(firstNames().size()) - 1)];
    switch (index) {
    case 0:
        p.id = QStringLiteral("P1001");
        p.name = QStringLiteral("Carter, Emily");
        break;
    // Same id as above but for letter case: the worklist must keep them apart or merge
    // them exactly as the server's collation does.
    case 1:
        p.id = QStringLiteral("p1001");
        p.name = QStringLiteral("Carter, Evan");
        break;
    case 2:
        p.name = QStringLiteral("Montgomery-Wellington Fairbanks-Ashworth, Alexandra Josephine");
        break;
    case 3:
        p.name = QStringLiteral("O'Connor, Sean");
        break;
    case 4:
        p.name = QStringLiteral("Müller, Jürgen");
        break;
    case 5:
        p.capitalExtension = true;
        break;
    case 6:
        p.seriesNames = true;
        break;
    case 7:
        p.id = QStringLiteral("MRN_2231");
        break;
    case 8:
        p.bigExam = QStringLiteral("SKELETAL SURVEY");
        p.bigPart = BodyPart::Hand;
        p.bigImages = 34;
        break;
    case 9:
        p.bigExam = QStringLiteral("CT HEAD WITHOUT CONTRAST");
        p.bigPart = BodyPart::Head;
        p.bigImages = 40;
        break;
    case 10:
        p.bigExam = QStringLiteral("SCOLIOSIS SERIES");
        p.bigPart = BodyPart::Spine;
        p.bigImages = 30;
        break;
    default:
        break;
    }
    return p;
}

PatientPlan fillerPatient(int index, Rng& rng)
{
    PatientPlan p;
    // 100000 + index already has six digits, so the padding never applies; index 60 gives
    // "B100060".
    p.id = QStringLiteral("B%1").arg(100000 + index, 6, 10, QLatin1Char('0'));
    p.name = lastNames()[rng.range(0, int(lastNames().size()) - 1)] + QStringLiteral(", ") +
             firstNames()[rng.range(0, int(firstNames().size()) - 1)];
    return p;
}

QString usDate(const QDate& d)
{
    // Zero-padded, for example 06/30/2025.
    return d.toString(QStringLiteral("MM/dd/yyyy"));
}

QString timeStamp(const QDate& d, Rng& rng)
{
    // Hours run 7 to 19; 12 stays 12 PM, 13 becomes 1 PM and 7 stays 7 AM. Month and day are not
    // padded, giving text like "Date: 6/3/2025 - Time: 1:05:09 PM".
    const int hour = rng.range(7, 19);
    const int h12 = hour % 12 == 0 ? 12 : hour % 12;
    return QStringLiteral("Date: %1/%2/%3 - Time: %4:%5:%6 %7")
        .arg(d.month())
        .arg(d.day())
        .arg(d.year())
        .arg(h12)
        .arg(rng.range(0, 59), 2, 10, QLatin1Char('0'))
        .arg(rng.range(0, 59), 2, 10, QLatin1Char('0'))
        .arg(hour < 12 ? QStringLiteral("AM") : QStringLiteral("PM"));
}

struct Radiologist
{
    int id;
    QString name;
};

} // namespace

// With targetRows at 0 or below, only the 60 scripted patients and the DICOM study are generated;
// with a positive target, filler patients are added until at least that many image rows exist, and
// the DICOM study is left out.
DemoSet generate(std::uint64_t seed, int targetRows)
{
    Rng rng(seed);
    DemoSet set;

    // The ids 1 and 3 match the two radiologist accounts below, so radiologistID and soundById
    // point at real accounts.
    const QVector<Radiologist> radiologists = {{1, QStringLiteral("Dr. Rachel Stone")},
                                               {3, QStringLiteral("Dr. Quinn Ivers")}};

    // Accounts first with fixed ids, so tests and demo instructions can name them.
    set.accounts = {
        {1, QStringLiteral("radiologist"), QStringLiteral("radiologist"), QStringLiteral("Dr. Rachel Stone"),
         QStringLiteral("Radiologist"), QStringLiteral("TALMA Reading Service"),
         QStringLiteral("radiologist@talma.test"), folderOf({0, 1, 2, 3, 5}), QString(), true},
        {2, QStringLiteral("transcriptionist"), QStringLiteral("transcriptionist"),
         QStringLiteral("Tina Marsh"), QStringLiteral("Transcriptionist"),
         QStringLiteral("TALMA Reading Service"), QStringLiteral("transcriptionist@talma.test"),
         folderOf({0, 4}), QString(), false},
        {3, QStringLiteral("qivu"), QStringLiteral("qivu"), QStringLiteral("Dr. Quinn Ivers"),
         QStringLiteral("Radiologist"), QStringLiteral("TALMA Reading Service"),
         QStringLiteral("qivu@talma.test"), folderOf({0, 1, 2, 3, 4, 5, 6, 7}), QString(), true},
        {4, QStringLiteral("guest"), QStringLiteral("guest"), QStringLiteral("Guest Reader"),
         QStringLiteral("Guest"), QString(), QStringLiteral("guest@talma.test"), folderOf({0, 6}), QString(),
         false},
    };
    // Referring-doctor accounts take ids 20 onward in list order and have no login, so they cannot
    // sign in.
    for (int i = 0; i < doctors().size(); ++i) {
        const Doctor& d = doctors()[i];
        Account a;
        a.id = 20 + i;
        a.docname = d.name;
        a.privilege = QStringLiteral("Doctor");
        a.title = d.facility;
        a.fax = d.fax;
        set.accounts << a;
    }
    // Reading-room accounts for many workstations at once (the load bench): each session logs in
    // with one of its own. They see every referring doctor, so their worklists overlap. No random
    // draw here: the rest of the set stays as it was.
    QVector<int> everyDoctor;
    for (int i = 0; i < doctors().size(); ++i)
        everyDoctor << i;
    for (int i = 1; i <= kReaderAccounts; ++i) {
        // Two-digit, zero-padded: i = 7 gives "07", so the login is "reader07", the password is
        // the same and the docname is "Dr. Reader 07".
        const QString n = QStringLiteral("%1").arg(i, 2, 10, QLatin1Char('0'));
        Account a;
        a.id = kFirstReaderId + i - 1;
        a.login = QStringLiteral("reader") + n;
        a.password = a.login;
        a.docname = QStringLiteral("Dr. Reader ") + n;
        a.privilege = QStringLiteral("Radiologist");
        a.title = QStringLiteral("TALMA Reading Service");
        a.email = a.login + QStringLiteral("@talma.test");
        a.folder = folderOf(everyDoctor);
        a.hasSignature = true;
        set.accounts << a;
    }

    // Read by voiceClip, which addStudy sets to int(part), so entry k must be the text for the
    // body part with value k.
    set.voiceTexts = {
        QStringLiteral(
            "Chest radiograph. The lungs are clear. Impression: no acute cardiopulmonary process."),
        QStringLiteral(
            "Lumbar spine. Alignment is maintained. Impression: degenerative changes, no fracture."),
        QStringLiteral("Knee series. Joint spaces preserved. Impression: normal knee."),
        QStringLiteral("Hand and wrist. No fracture seen. Impression: no acute osseous abnormality."),
        QStringLiteral("Abdomen. Nonobstructive bowel gas pattern. Impression: unremarkable abdomen."),
        QStringLiteral("Skull series. Calvarium intact. Impression: no acute abnormality."),
    };

    // P1001 and p1001 lower-case to the same key, so these two patients never share a study day
    // and their file names, built from id and day, cannot meet on a case-insensitive system.
    QSet<QString> usedStudyDays; // lower-cased patient id + date: keeps keys and file names apart
    const bool bench = targetRows > 0;
    const int scripted = kScriptedPatients;
    int rows = 0;

    auto addStudy = [&](const PatientPlan& p, const QString& exam, BodyPart part, int images, int studyIndex,
                        bool allowVoice) {
        Study s;
        s.patientid = p.id;
        s.patientname = p.name;
        s.exam = exam;
        s.part = part;
        // Redraws until this patient has no study on that day; there are 541 possible days and at
        // most five studies per patient, so the loop ends.
        do {
            s.date = kAnchor.addDays(-rng.range(0, 540));
        } while (usedStudyDays.contains(p.id.toLower() + s.date.toString(Qt::ISODate)));
        usedStudyDays.insert(p.id.toLower() + s.date.toString(Qt::ISODate));
        s.dos = usDate(s.date);
        const int doc = rng.range(0, int(doctors().size()) - 1);
        s.doctorname = doctors()[doc].name;
        s.docfolder = doctors()[doc].folder;
        const Radiologist& rad = rng.chance(67) ? radiologists[0] : radiologists[1];
        s.radiologist = rad.name;
        s.radiologistID = rad.id;

        // Recent studies are mostly unread: a roll of 1 to 65 gives NEW, 66 to 78 New and 79 to
        // 100 Final, while older ones give NEW for 1 to 20, New for 21 to 30 and Final otherwise.
        const bool recent = s.date.daysTo(kAnchor) < 90;
        const int roll = rng.range(1, 100);
        if (recent)
            s.status = roll <= 65   ? QStringLiteral("NEW")
                       : roll <= 78 ? QStringLiteral("New")
                                    : QStringLiteral("Final");
        else
            s.status = roll <= 20   ? QStringLiteral("NEW")
                       : roll <= 30 ? QStringLiteral("New")
                                    : QStringLiteral("Final");

        s.soundstatus = QStringLiteral("no sound");
        // Only Final and NEW studies can become Dictated, so the New status, whose radiologistID
        // is zeroed below, never reaches the dictation branch.
        if (s.status == QStringLiteral("Final") && rng.chance(60))
            s.soundstatus = QStringLiteral("Dictated");
        else if (s.status == QStringLiteral("NEW") && rng.chance(30))
            s.soundstatus = QStringLiteral("Dictated");

        if (s.status == QStringLiteral("Final")) {
            // One draw picks a normal report (60%) or a finding; the report time falls 0 to 2 days
            // after the date of service.
            const ReportText r = reportFor(part, rng.chance(60));
            s.reportStored = true;
            s.resultat = r.result;
            s.impression = r.impression;
            s.reportTimeStamp = timeStamp(s.date.addDays(rng.range(0, 2)), rng);
            if (s.soundstatus == QStringLiteral("Dictated") && rng.chance(60))
                s.transcriptionstatus = QStringLiteral("Transcripted");
        } else if (s.status == QStringLiteral("New")) {
            // What a report reset leaves behind.
            s.reportStored = true;
            s.radiologistID = 0;
        }

        if (s.soundstatus == QStringLiteral("Dictated")) {
            // Dictation is credited to radiologist 3 only when the study is assigned to 3; every
            // other study is credited to radiologist 1.
            const Radiologist& by = s.radiologistID == 3 ? radiologists[1] : radiologists[0];
            s.soundById = QString::number(by.id);
            s.soundByName = by.name;
        }
        // The 40% draw happens only for scripted, non-dictated studies, because && stops early;
        // filler studies and dictated ones consume no draw here.
        s.hasVoice = allowVoice && (s.soundstatus == QStringLiteral("Dictated") || rng.chance(40));
        s.voiceClip = int(part);

        switch (part) {
        case BodyPart::Chest:
            s.fullpath = QStringLiteral("1");
            break;
        case BodyPart::Spine:
        case BodyPart::Knee:
        case BodyPart::Hand:
            s.fullpath = QStringLiteral("2");
            break;
        case BodyPart::Abdomen:
            s.fullpath = QStringLiteral("3");
            break;
        case BodyPart::Head:
            s.fullpath = QString();
            break;
        }
        // This draw happens for every study, so a head study, whose fullpath is already empty,
        // uses it too.
        if (rng.chance(15))
            s.fullpath.clear();
        s.examreason = rng.pick(reasonsFor(part));

        // File names are id, day and image number: P1001 on 2025-06-30, image 1, gives
        // "P1001_06302025_1.dcm". With seriesNames, images 1 and 2 get "S1_" and image 3 gets
        // "S2_"; with capitalExtension, images 1 and 2 of study 0 end in ".DCM".
        const QString day = s.date.toString(QStringLiteral("MMddyyyy"));
        const int variantBase = rng.range(0, kPictureVariants - 1);
        // For such a study, image n uses body part (n - 1) % kBodyParts, so image 1 uses part 0,
        // image 2 uses part 1 and so on, wrapping around.
        const bool bigMixed = images >= 30 && part == BodyPart::Hand; // a survey shows every body part
        for (int n = 1; n <= images; ++n) {
            QString name = p.id + QLatin1Char('_') + day + QLatin1Char('_');
            if (p.seriesNames)
                name += QStringLiteral("S%1_").arg(1 + (n - 1) / 2);
            name += QString::number(n);
            name += (p.capitalExtension && studyIndex == 0 && n <= 2) ? QStringLiteral(".DCM")
                                                                      : QStringLiteral(".dcm");
            s.filenames << name;
            const BodyPart picPart = bigMixed ? BodyPart((n - 1) % kBodyParts) : part;
            s.pictures << pictureIndex(picPart, variantBase + n - 1);
        }
        rows += images;
        set.studies << s;
    };

    // Without a target the loop stops after the scripted patients. With one, it is checked before
    // each patient and after each study, so a small target can stop partway through the scripted
    // list.
    for (int pi = 0;; ++pi) {
        if (!bench && pi >= scripted)
            break;
        if (bench && rows >= targetRows)
            break;
        const bool isScripted = pi < scripted;
        // Filler patients keep the running index, so the first one after the 60 scripted patients
        // is B100060.
        const PatientPlan p = isScripted ? scriptedPatient(pi, rng) : fillerPatient(pi, rng);
        ++set.patients;
        const int studies = rng.range(1, 4);
        for (int si = 0; si < studies; ++si) {
            const ExamKind& k = rng.pick(examKinds());
            addStudy(p, k.exam, k.part, rng.range(k.minImages, k.maxImages), si, isScripted);
            if (bench && rows >= targetRows)
                break;
        }
        // The big study gets studyIndex = studies, never 0, so capitalExtension never touches its
        // file names; it is skipped once the target is met.
        if (!p.bigExam.isEmpty() && !(bench && rows >= targetRows))
            addStudy(p, p.bigExam, p.bigPart, p.bigImages, studies, isScripted);
    }

    // Stable, so studies on the same day keep their generation order.
    std::stable_sort(set.studies.begin(), set.studies.end(),
                     [](const Study& a, const Study& b) { return a.date < b.date; });

    // Older studies were opened long ago and carry a drawn number; most recent ones not yet.
    int number = 0;
    for (Study& s : set.studies) {
        const bool old = s.date.daysTo(kAnchor) > 120;
        if (rng.chance(old ? 80 : 10))
            s.uniquenumber = QString::number(++number);
    }
    // writeNumbersAndCosts inserts the ids 1 through this count into getunumber.
    set.numberedStudies = number;
    set.imageRows = rows;

    // Macro groups: 1 chest, 2 bones and joints, 3 abdomen.
    auto addMacro = [&](const QString& title, const ReportText& r, int userid, QVector<int> groups) {
        Macro m;
        m.macroid = set.macros.size() + 1;
        m.title = title;
        m.impression = r.impression;
        m.result = r.result;
        m.userid = userid;
        m.groups = std::move(groups);
        set.macros << m;
    };
    addMacro(QStringLiteral("Normal chest"), reportFor(BodyPart::Chest, true), 1,
             {1}); // in a group and owned
    addMacro(QStringLiteral("Right lower lobe pneumonia"), reportFor(BodyPart::Chest, false), 3, {1});
    addMacro(QStringLiteral("Normal knee"), reportFor(BodyPart::Knee, true), 3, {2});
    addMacro(QStringLiteral("Knee osteoarthritis"), reportFor(BodyPart::Knee, false), 3, {2});
    addMacro(QStringLiteral("Distal radius fracture"), reportFor(BodyPart::Hand, false), 1, {2});
    addMacro(QStringLiteral("Degenerative lumbar spine"), reportFor(BodyPart::Spine, false), 1, {2});
    addMacro(QStringLiteral("Normal abdomen"), reportFor(BodyPart::Abdomen, true), 3, {3});
    addMacro(QStringLiteral("Small bowel obstruction"), reportFor(BodyPart::Abdomen, false), 3, {3});
    addMacro(QStringLiteral("My normal hand"), reportFor(BodyPart::Hand, true), 1, {});
    addMacro(QStringLiteral("Quinn's skull template"), reportFor(BodyPart::Head, true), 3, {});
    addMacro(QStringLiteral("Normal spine (both groups)"), reportFor(BodyPart::Spine, true), 3, {1, 2});

    set.speedResult = html({QStringLiteral("No acute osseous or soft tissue abnormality."),
                            QStringLiteral("Alignment is anatomic.")});
    set.speedImpression = html({QStringLiteral("Normal study.")});

    // Prices rise by 1.5 in examKinds order: 14.0, 15.5, 17.0 and so on, so the thirteenth kind
    // costs 14 + 12 × 1.5 = 32.0.
    double cost = 14.0;
    for (const ExamKind& k : examKinds()) {
        set.examCosts << ExamCost{k.exam, cost};
        cost += 1.5;
    }
    set.examCosts << ExamCost{QStringLiteral("SKELETAL SURVEY"), 65.0}
                  << ExamCost{QStringLiteral("CT HEAD WITHOUT CONTRAST"), 85.0};
    // "SCOLIOSIS SERIES" deliberately has no price: the statement falls back to its default.

    // Last and without a random draw, so the rest of the set stays as it was; its date is the
    // newest possible, so the studies stay oldest first.
    if (!bench) {
        Study s;
        // Its pictures are the plain indexes 0 to kDicomCases - 1, not pictureIndex values, and
        // its file names come from dicomInstanceUid.
        s.dicom = true;
        s.patientid = QString::fromLatin1(kDicomPatientId);
        s.patientname = QStringLiteral("Archive, Dana");
        s.exam = QStringLiteral("CT CHEST AND RADIOGRAPHS");
        s.part = BodyPart::Chest;
        s.date = kAnchor;
        s.dos = usDate(s.date);
        s.doctorname = doctors()[0].name;
        s.docfolder = doctors()[0].folder;
        s.radiologist = radiologists[0].name;
        s.radiologistID = radiologists[0].id;
        s.status = QStringLiteral("NEW");
        s.soundstatus = QStringLiteral("no sound");
        s.fullpath = QStringLiteral("1");
        s.examreason = QStringLiteral("Cough");
        for (int n = 0; n < kDicomCases; ++n) {
            s.filenames << dicomInstanceUid(DicomCase(n)) + QStringLiteral(".dcm");
            s.pictures << n;
        }
        // Added after sorting and numbering, so this study has no unique number and is not in
        // usedStudyDays; its rows are still counted in imageRows and patients.
        rows += kDicomCases;
        set.imageRows = rows;
        ++set.patients;
        set.studies << s;
    }
    return set;
}

} // namespace talma::demogen
