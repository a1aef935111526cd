/*
 * Inspects PDFs by running pdfinfo, pdftotext, pdfimages and diff as programs and parsing what
 * they print. For golden tests, the text and metadata are each brought to a stable form and have
 * the given volatile strings replaced. They are then compared with text.txt and info.txt under
 * tests/<subsystem>/golden/<case>/. With TALMA_UPDATE_GOLDEN=1 those files are written instead,
 * and a mismatch is reported with a unified diff.
 */
#include "common/Pdf.h"

#include "common/TestEnv.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

namespace talma::test {

namespace {

// Waits up to 60 s, and success needs a normal exit with code 0. With no `ok` a failure adds a
// test failure carrying stderr; with `ok` the caller decides. A failure always returns an empty
// string.
QString run(const QString& program, const QStringList& args, bool* ok = nullptr)
{
    QProcess p;
    p.start(program, args);
    const bool done = p.waitForFinished(60000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
    if (ok)
        *ok = done;
    if (!done) {
        if (!ok)
            ADD_FAILURE() << program.toStdString() << " failed: " << p.readAllStandardError().toStdString();
        return {};
    }
    return QString::fromUtf8(p.readAllStandardOutput());
}

QString readText(const QString& path, bool* found)
{
    QFile f(path);
    *found = f.open(QIODevice::ReadOnly);
    return *found ? QString::fromUtf8(f.readAll()) : QString();
}

bool writeText(const QString& path, const QString& text)
{
    // Creates the parent folders first, so new golden folders need no setup.
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(text.toUtf8()) >= 0;
}

// A unified diff of the expected file against what the document gave, for the failure message.
QString diff(const QString& expectedPath, const QString& actual)
{
    QTemporaryDir dir;
    // The same file name as the expected file keeps the two diff headers alike. The temporary
    // folder is removed when the function returns.
    const QString actualPath = dir.filePath(QFileInfo(expectedPath).fileName());
    writeText(actualPath, actual);
    QProcess p;
    p.start(QStringLiteral("diff"), {QStringLiteral("-u"), expectedPath, actualPath});
    p.waitForFinished(20000);
    // diff exits with 1 when the files differ, so its exit code is not checked; the output is cut
    // at 6000 characters.
    return QString::fromUtf8(p.readAllStandardOutput()).left(6000);
}

} // namespace

QList<QSizeF> pdfPageSizes(const QString& path)
{
    // The explicit page range makes pdfinfo print the numbered "Page N size" lines the pattern
    // needs. Pages past 1000 are not listed.
    const QString out = run(QStringLiteral("pdfinfo"), {QStringLiteral("-f"), QStringLiteral("1"),
                                                        QStringLiteral("-l"), QStringLiteral("1000"), path});
    QList<QSizeF> sizes;
    static const QRegularExpression re(QStringLiteral("Page\\s+\\d+ size:\\s+([\\d.]+) x ([\\d.]+) pts"));
    for (auto it = re.globalMatch(out); it.hasNext();) {
        const auto m = it.next();
        // "Page    1 size: 595.276 x 841.89 pts" gives QSizeF(595.276, 841.89) in points.
        sizes.append(QSizeF(m.captured(1).toDouble(), m.captured(2).toDouble()));
    }
    return sizes;
}

int pdfPages(const QString& path)
{
    bool ok = false;
    // Run with `ok`, so a failure adds no test failure and gives -1, as does output without a
    // Pages line.
    const QString out = run(QStringLiteral("pdfinfo"), {path}, &ok);
    const auto m =
        QRegularExpression(QStringLiteral("^Pages:\\s+(\\d+)"), QRegularExpression::MultilineOption)
            .match(out);
    return ok && m.hasMatch() ? m.captured(1).toInt() : -1;
}

QString pdfText(const QString& path, int first, int last)
{
    QStringList args;
    // A bound of zero or less leaves that end of the range open; "-" sends the text to stdout.
    if (first > 0)
        args << QStringLiteral("-f") << QString::number(first);
    if (last > 0)
        args << QStringLiteral("-l") << QString::number(last);
    args << path << QStringLiteral("-");
    return run(QStringLiteral("pdftotext"), args);
}

QList<PdfImage> pdfImages(const QString& path)
{
    const QStringList lines = run(QStringLiteral("pdfimages"), {QStringLiteral("-list"), path})
                                  .split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    QList<PdfImage> images;
    for (int i = 2; i < lines.size(); ++i) { // two header lines
        const QStringList f = lines[i].simplified().split(QLatin1Char(' '));
        // Rows of other types, such as masks, are skipped; the columns used are page, width,
        // height and colour.
        if (f.size() < 6 || f[2] != QLatin1String("image"))
            continue;
        images.append({f[0].toInt(), f[3].toInt(), f[4].toInt(), f[5]});
    }
    return images;
}

QString goldenText(const QString& pdf)
{
    const QString text =
        run(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), pdf, QStringLiteral("-")});
    // Pages are marked by a line of their own; trailing blanks carry no meaning.
    QStringList pages = text.split(QLatin1Char('\f'));
    // The form feed after the last page leaves an empty piece, which is dropped.
    if (!pages.isEmpty() && pages.last().trimmed().isEmpty())
        pages.removeLast();
    QString out;
    for (qsizetype i = 0; i < pages.size(); ++i) {
        out += QStringLiteral("=== page %1\n").arg(i + 1);
        QStringList lines = pages[i].split(QLatin1Char('\n'));
        for (QString& line : lines) {
            while (!line.isEmpty() && line.back().isSpace())
                line.chop(1);
        }
        // "A  \n\n\fB\n\f" becomes "=== page 1\nA\n=== page 2\nB\n".
        while (!lines.isEmpty() && lines.last().isEmpty())
            lines.removeLast();
        for (const QString& line : lines)
            out += line + QLatin1Char('\n');
    }
    return out;
}

QString goldenInfo(const QString& pdf)
{
    const QString info = run(QStringLiteral("pdfinfo"), {QStringLiteral("-f"), QStringLiteral("1"),
                                                         QStringLiteral("-l"), QStringLiteral("1000"), pdf});
    // Only what the document itself decides; dates, producer and sizes come from the run and the
    // library version.
    static const QRegularExpression kept(
        QStringLiteral("^(Title|Subject|Keywords|Author|Creator|Pages|Encrypted|Page\\s+\\d+ size|"
                       "Page\\s+\\d+ rot):"));
    QString out;
    for (const QString& line : info.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        if (kept.match(line).hasMatch())
            out += line.simplified() + QLatin1Char('\n');
    }
    return out;
}

::testing::AssertionResult matchesGolden(const QString& pdf, const QString& subsystem,
                                         const QString& caseName, const Replacements& volatile_)
{
    const QString folder = QStringLiteral("%1/tests/%2/golden/%3").arg(sourceDir(), subsystem, caseName);
    // Only the exact value "1" switches to writing.
    const bool update = qEnvironmentVariable("TALMA_UPDATE_GOLDEN") == QLatin1String("1");
    const std::pair<const char*, QString> files[] = {{"text.txt", goldenText(pdf)},
                                                     {"info.txt", goldenInfo(pdf)}};
    for (auto [name, actual] : files) {
        // Replacements act on a copy of the pair, in order, each on the result of the one before.
        for (const auto& [from, to] : volatile_)
            actual.replace(from, to);
        const QString path = folder + QLatin1Char('/') + QLatin1String(name);
        // Checked before writing, so a PDF that yields nothing never becomes a golden file.
        if (actual.isEmpty())
            return ::testing::AssertionFailure() << "nothing read from " << pdf.toStdString();
        if (update) {
            if (!writeText(path, actual))
                return ::testing::AssertionFailure() << "cannot write " << path.toStdString();
            // In update mode both files are written and the assertion succeeds without comparing.
            continue;
        }
        bool found = false;
        const QString expected = readText(path, &found);
        if (!found)
            return ::testing::AssertionFailure()
                   << path.toStdString()
                   << " is missing; run the test with TALMA_UPDATE_GOLDEN=1 to write it";
        // The comparison is exact. The first differing file returns, so info.txt is not checked
        // when text.txt differs.
        if (expected != actual)
            return ::testing::AssertionFailure()
                   << caseName.toStdString() << ": " << name << " differs from the golden file (rerun with "
                   << "TALMA_UPDATE_GOLDEN=1 if the change is meant):\n"
                   << diff(path, actual).toStdString();
    }
    return ::testing::AssertionSuccess();
}

} // namespace talma::test
