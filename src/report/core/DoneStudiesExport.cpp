#include "report/core/DoneStudiesExport.h"

#include "report/core/DoneStudies.h"

#include <QDate>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryFile>

#include <xlsxwriter.h>

#include <cstdio>
#include <sys/stat.h>

#include <memory>

namespace talma::report {

namespace {

// Spreadsheet programs show their built-in date and money formats in the reader's own locale,
// as the grid does with the workstation's.
constexpr uint8_t kBuiltinShortDate = 14;
constexpr uint8_t kBuiltinCurrency = 7;

// Excel measures column widths in characters; the grid's pixel widths map at about 7 px each.
double characters(int pixels)
{
    return pixels / 7.0;
}

struct WorkbookCloser
{
    void operator()(lxw_workbook* wb) const
    {
        if (wb)
            workbook_close(wb);
    }
};

// The file-creation mask, read without setting it: umask() can only read it by setting it, and
// for that instant a file another thread creates would be open to everyone.
mode_t currentUmask()
{
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> status(std::fopen("/proc/self/status", "re"),
                                                           &std::fclose);
    char line[256];
    while (status && std::fgets(line, sizeof line, status.get())) {
        unsigned mask = 0;
        if (std::sscanf(line, "Umask: %o", &mask) == 1)
            return static_cast<mode_t>(mask & 0777);
    }
    // Unknown: the strictest mask; a workbook too private beats one too open.
    return 077;
}

} // namespace

QString workbookFileName(const QString& chosen)
{
    // Only a dot in the last path element starts an extension.
    const qsizetype slash =
        std::max(chosen.lastIndexOf(QLatin1Char('/')), chosen.lastIndexOf(QLatin1Char('\\')));
    const qsizetype dot = chosen.lastIndexOf(QLatin1Char('.'));
    const QString stem = dot > slash ? chosen.left(dot) : chosen;
    return stem + QStringLiteral(".xlsx");
}

WorkbookOutcome writeDoneStudiesWorkbook(const QString& file, const DoneStudiesModel& model)
{
    WorkbookOutcome out;
    // The workbook is built beside the target and only replaces it once complete, so a failed
    // export leaves any earlier file of that name as it was.
    QString part;
    {
        QTemporaryFile reserve(file + QStringLiteral(".XXXXXX"));
        reserve.setAutoRemove(false);
        if (!reserve.open()) {
            out.error = reserve.errorString();
            return out;
        }
        part = reserve.fileName();
    }
    const QByteArray path = QFile::encodeName(part);
    std::unique_ptr<lxw_workbook, WorkbookCloser> wb(workbook_new(path.constData()));
    if (!wb) {
        out.error = QStringLiteral("the workbook cannot be created");
        QFile::remove(part);
        return out;
    }
    lxw_worksheet* sheet = workbook_add_worksheet(wb.get(), "Report For Cases Done");
    lxw_format* caption = workbook_add_format(wb.get());
    format_set_bold(caption);
    lxw_format* date = workbook_add_format(wb.get());
    format_set_num_format_index(date, kBuiltinShortDate);
    lxw_format* money = workbook_add_format(wb.get());
    format_set_num_format_index(money, kBuiltinCurrency);

    lxw_error err = LXW_NO_ERROR;
    auto keep = [&err](lxw_error e) {
        if (err == LXW_NO_ERROR)
            err = e;
    };

    const auto columns = DoneStudiesModel::columns();
    for (int c = 0; c < int(columns.size()); ++c) {
        keep(worksheet_set_column(sheet, lxw_col_t(c), lxw_col_t(c), characters(columns[c].width), nullptr));
        keep(worksheet_write_string(sheet, 0, lxw_col_t(c), columns[c].caption, caption));
    }

    const int rows = model.rowCount();
    for (int r = 0; r < rows; ++r) {
        const auto row = lxw_row_t(r + 1);
        for (int c = 0; c < int(columns.size()); ++c) {
            const QVariant v = model.data(model.index(r, c), Qt::EditRole);
            const auto col = lxw_col_t(c);
            if (c == DoneStudiesModel::Cost) {
                keep(worksheet_write_number(sheet, row, col, v.toDouble(), money));
            } else if (v.isNull()) {
                keep(worksheet_write_blank(sheet, row, col, nullptr));
            } else if (c == DoneStudiesModel::Dos) {
                const QDate d = v.toDate();
                lxw_datetime dt{d.year(), d.month(), d.day(), 0, 0, 0.0};
                keep(worksheet_write_datetime(sheet, row, col, &dt, date));
            } else {
                const QByteArray text = v.toString().toUtf8();
                keep(worksheet_write_string(sheet, row, col, text.constData(), nullptr));
            }
        }
    }

    if (err == LXW_NO_ERROR)
        err = workbook_close(wb.release());
    wb.reset();
    if (err != LXW_NO_ERROR) {
        out.error = QString::fromLatin1(lxw_strerror(err));
        QFile::remove(part);
        return out;
    }
    // The reservation was private to us; the workbook is an ordinary document, as open to others
    // as the user's file-creation mask lets any new file be. Set before it takes the name, so the
    // name never shows the file with other permissions.
    const mode_t mask = currentUmask();
    if (::chmod(path.constData(), 0666 & ~mask) != 0) {
        out.error = QStringLiteral("the file cannot be written");
        QFile::remove(part);
        return out;
    }
    // One rename replaces an earlier file: at no moment is there no workbook under that name.
    if (::rename(path.constData(), QFile::encodeName(file).constData()) != 0) {
        out.error = QStringLiteral("the existing file cannot be replaced");
        QFile::remove(part);
        return out;
    }
    out.ok = true;
    return out;
}

} // namespace talma::report
