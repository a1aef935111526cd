#pragma once

#include <QAbstractTableModel>
#include <QString>
#include <QVector>

namespace talma::worklist {

// One patient of the worklist, as the fill copies it from the chosen result row.
struct WorklistRow
{
    qint64 id = 0;
    QString patientid;           // 50
    QString patientname;         // 50
    QString status;              // 20
    QString exam2;               // 250
    QString dos;                 // 20
    QString doctorname;          // 50
    QString soundstatus;         // 20
    QString transcriptionstatus; // 40
};

// The in-memory worklist: rows in their own order, an exact filter with an on/off switch, a sort
// by id descending, and a current row. The grid shows it through this model; the viewer walks it
// in its own filter and sort order, whatever order the grid shows.
class WorklistList : public QAbstractTableModel
{
    Q_OBJECT
public:
    // Columns in field order.
    enum Column {
        Id,
        PatientId,
        PatientName,
        Status,
        Exam2,
        Dos,
        DoctorName,
        SoundStatus,
        TranscriptionStatus,
        ColumnCount
    };

    explicit WorklistList(QObject* parent = nullptr);

    // --- rebuilding (the fill)
    void beginUpdate(); // suspends display updates
    void endUpdate();   // resumes them once
    void clearRows();
    void append(WorklistRow row); // values longer than their width are cut

    // --- filter: "field='value'" compared exactly, letter case included
    void setFilter(const QString& expression);
    QString filter() const { return m_filterText; }
    void setFiltered(bool on);
    bool filtered() const { return m_filterOn; }

    // --- order and current row, all in the visible (filtered, sorted) order
    void sortByIdDescending();
    int count() const; // visible rows
    const WorklistRow& at(int visibleIndex) const;
    int current() const { return m_current; } // -1 when empty
    void setCurrent(int visibleIndex);
    void first();
    bool prior(); // false on the first row: the row stays
    bool next();  // false on the last row: the row stays
    const WorklistRow* currentRow() const;

    // --- fields by name, without regard to letter case
    static QString fieldName(int column);
    static int fieldColumn(const QString& name); // -1 for an unknown name
    static int fieldWidth(int column);           // 0: not cut
    static QVariant fieldValue(const WorklistRow& row, int column);
    QVariant field(const QString& name) const; // of the current row; invalid when none
    // Every row held, whatever the filter shows.
    int totalCount() const { return int(m_rows.size()); }
    // The filter expression could be read; an unreadable one shows no row while switched on.
    bool filterValid() const { return m_filterColumn >= 0; }

    // --- model
    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation o, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

signals:
    void currentChanged(int visibleIndex);

private:
    void changed(); // one reset of the views, or nothing while updates are suspended
    void ensureView() const;

    QVector<WorklistRow> m_rows;
    mutable QVector<int> m_view; // visible order: indexes into m_rows
    mutable bool m_viewDirty = false;
    QString m_filterText;
    QString m_filterField;
    QString m_filterValue;
    int m_filterColumn = -1;
    bool m_filterOn = false;
    bool m_sorted = false;
    mutable int m_current = -1;
    mutable int m_currentRecord = -1; // index into m_rows, kept across filter and sort changes
    int m_updateDepth = 0;
};

} // namespace talma::worklist
