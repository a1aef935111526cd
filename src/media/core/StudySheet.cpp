#include "media/core/StudySheet.h"

#include "data/ImageNames.h"
#include "data/WebClient.h"

#include <QDir>
#include <QImage>
#include <QObject>
#include <QPainter>
#include <QPdfWriter>
#include <QSaveFile>
#include <QTextDocument>

namespace talma::media {

namespace {

QString plain(const QString& html)
{
    QTextDocument doc;
    doc.setHtml(html);
    return doc.toPlainText();
}

} // namespace

Outcome ImagePagesSheet::writeSheet(const StudyKey& study, const QString& pdfPath)
{
    const StudyRows rows = readStudyRows(m_connection, study);
    if (!rows.ok())
        return Outcome::failure(rows.error);

    QList<QImage> pictures;
    QStringList missing;
    for (const QString& j : rows.jpegNames.mid(0, kMaxImagePages)) {
        const WebResult r = m_web.fetch(images::fullImagePath(j));
        QImage picture;
        if (!r.ok() || !picture.loadFromData(r.body))
            missing.append(j);
        else
            pictures.append(picture);
    }

    QSaveFile file(pdfPath);
    if (!file.open(QIODevice::WriteOnly))
        return Outcome::failure(QObject::tr("%1 cannot be written: %2")
                                    .arg(QDir::toNativeSeparators(pdfPath), file.errorString()));
    {
        QPdfWriter pdf(&file);
        pdf.setPageSize(QPageSize(QPageSize::Letter));
        pdf.setResolution(150);
        pdf.setTitle(study.exam);
        QPainter p(&pdf);
        const QRect page = p.viewport();
        QFont font = p.font();
        font.setPointSize(11);
        p.setFont(font);
        const QString text =
            QStringLiteral(
                "Patient: %1\nPatient ID: %2\nD.O.S: %3\nExam: %4\n\nResult:\n%5\n\nImpression:\n%6")
                .arg(rows.patientName, study.patientId, study.dos, study.exam, plain(rows.resultat),
                     plain(rows.impression));
        p.drawText(page, Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap, text);
        for (const QImage& picture : pictures) {
            pdf.newPage();
            const QSize fit = picture.size().scaled(page.size(), Qt::KeepAspectRatio);
            const QRect target(page.x() + (page.width() - fit.width()) / 2,
                               page.y() + (page.height() - fit.height()) / 2, fit.width(), fit.height());
            p.drawImage(target, picture);
        }
        if (!p.end())
            return Outcome::failure(
                QObject::tr("%1 cannot be written").arg(QDir::toNativeSeparators(pdfPath)));
    }
    if (!file.commit())
        return Outcome::failure(QObject::tr("%1 cannot be written: %2")
                                    .arg(QDir::toNativeSeparators(pdfPath), file.errorString()));
    if (!missing.isEmpty())
        return Outcome::failure(
            QObject::tr("Images missing from %1: %2")
                .arg(QDir::toNativeSeparators(pdfPath), missing.join(QStringLiteral(", "))));
    return Outcome::success();
}

} // namespace talma::media
