// The call-log list's rows: the entries, each with its formatted time and duration, in the
// order the page puts them (the sortable list sorts on top of it).
#pragma once

#include "contacts/CallLogEntry.h"

#include <QAbstractTableModel>
#include <QIcon>

#include <memory>
#include <vector>

class CallLogModel : public QAbstractTableModel
{
    Q_OBJECT
public:
    enum Column { NameColumn, NumberColumn, TimeColumn, DurationColumn, InfoColumn, ColumnCount };

    explicit CallLogModel(QObject* parent = nullptr);
    ~CallLogModel() override;

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

    /// Replaces every row; times are formatted against now.
    void Reset(std::vector<std::unique_ptr<CallLogEntry>> entries, qint64 now);
    void Insert(int row, std::unique_ptr<CallLogEntry> entry, qint64 now);
    void Remove(int row);
    CallLogEntry* Entry(int row) const;
    /// Shows what changed in the row's entry (type, duration, info).
    void EntryChanged(int row);
    /// Formats every row's time again against now.
    void RefreshTimes(qint64 now);
    /// The first row whose Call-ID is callId, or -1; an empty Call-ID finds nothing.
    int FindCallId(const QString& callId) const;

private:
    struct Row {
        std::unique_ptr<CallLogEntry> entry;
        QString timeText;
        QString durationText;
    };
    void Format(Row& row, qint64 now) const;

    std::vector<Row> rows;
    QIcon icons[3];
};

/// The time column's text: the time alone for a call of now's local date, else date and time
/// (the C library's "%X" and "%c" of the locale).
QString FormatCallTime(qint64 time, qint64 now);
