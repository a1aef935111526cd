#pragma once

#include <QAbstractTableModel>
#include <QDate>
#include <QString>

#include <span>

namespace talma {
class Query;
class TDataModule1;
struct Session;
} // namespace talma

namespace talma::report {

// One column of the completed-studies grid: the field it shows, its caption and its width in pixels.
struct DoneStudiesColumn
{
    const char* field;
    const char* caption;
    int width;
};

// The completed-studies rows of whichever statement slot the grid points at. Every open or close
// of that slot resets the model. Display text follows the program's locale: dates in its short
// form, cost as money; Qt::EditRole gives the values as the server sent them (QDate, double,
// text) for printing and export.
class DoneStudiesModel : public QAbstractTableModel
{
    Q_OBJECT
public:
    enum Column { Dos, PatientId, PatientName, Exam, ReferringPhysician, Radiologist, Cost, ColumnCount };

    explicit DoneStudiesModel(QObject* parent = nullptr);

    static std::span<const DoneStudiesColumn> columns();

    void setSource(Query* source);
    Query* source() const { return m_source; }

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation o, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

    // The footer: the sum of cost over every row, 0 without rows.
    double total() const;
    QString totalText() const;
    static QString money(double amount);

private:
    void follow();

    Query* m_source = nullptr;
    bool m_open = false;
};

// What a run of the statement found, for the window to put into words.
struct DoneStudiesOutcome
{
    enum class Kind {
        Listed,           // the grid shows the rows; `count` and, for a radiologist, `radiologist`
        AccountIdInvalid, // the session id is not a number: nothing was asked of the database
        DatabaseError,    // `error` holds the server's text
    };
    Kind kind = Kind::DatabaseError; // until the statement has listed its rows
    bool allRadiologists = false;
    int count = 0;
    QString radiologist; // the first row's radiologist, empty without rows
    QString accountId;   // the offending id for AccountIdInvalid
    QString error;
};

// The bill of finished studies: one radiologist's own, or everyone's for the administrator
// login. Both ends of the date range are included.
class DoneStudiesBill
{
public:
    DoneStudiesBill(TDataModule1& dm, const Session& session);

    DoneStudiesModel& model() { return m_model; }

    // Each time the window comes up: a radiologist starts from an empty grid again, the
    // administrator keeps the list he had.
    void activate();
    DoneStudiesOutcome run(const QDate& from, const QDate& to);

private:
    TDataModule1& m_dm;
    const Session& m_session;
    DoneStudiesModel m_model;
};

} // namespace talma::report
