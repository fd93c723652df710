#pragma once

#include "config/RadioText.h"

#include <QList>
#include <QTableWidget>

#include <functional>

class TRdsLineEdit;

// Columns of the radio-text grid; the last three exist only in the editable grid.
enum TRadioTextColumn : int
{
    rtcNo = 0,
    rtcText = 1,
    rtcTransmissions = 2,
    rtcAB = 3,
    rtcUp = 4,
    rtcDown = 5,
    rtcDelete = 6
};

// The radio texts of a device: text, transmissions (0-15) and the A/B flag per row. Each row's text
// remembers the code table it was decoded with (Qt::UserRole of its text cell), so a table change
// re-reads the same bytes. The editable grid also has move-up, move-down and delete cells.
class TRadioTextGrid : public QTableWidget
{
    Q_OBJECT

public:
    static constexpr int TableRole = Qt::UserRole;

    explicit TRadioTextGrid(bool AEditable, QWidget *AParent = nullptr);

    // The selected table for typed and collected text (-1 while none is selected).
    void SetTableSource(std::function<int()> ASource) { FTableSource = std::move(ASource); }
    // Text cell editors report refused keys through this.
    void SetOnKeyRefused(std::function<void(TRdsLineEdit *, bool)> AHandler) { FOnKeyRefused = std::move(AHandler); }

    // Rows from 65-byte records decoded with ATable.
    void SetRecords(const QList<TRadioText> &ARecords, int ATable);
    // One record per row, texts encoded with ATable (0 when -1) and zero-filled to 64 bytes.
    QList<TRadioText> Records(int ATable) const;
    // Re-reads every row's bytes under ANewTable.
    void Recode(int ANewTable);

    // How many rows the encoder holds; Add stops there.
    int Capacity() const { return FCapacity; }
    void SetCapacity(int AValue);
    bool CanAdd() const { return isEnabled() && rowCount() < FCapacity; }

    // Grid commands: false when nothing was done.
    bool AddRow();
    void ClearRows();
    bool MoveRow(int ARow, int ADelta);
    bool DeleteRow(int ARow);

signals:
    // Rows or cells changed (by a command or an edit).
    void RowsChanged();
    // Whether Add is possible changed.
    void CanAddChanged(bool ACanAdd);

private:
    void InsertRow(int ARow, const QString &AText, int ATable, int ATransmissions, bool AAB);
    void Renumber();
    void CellClicked(int ARow, int AColumn);
    void AnnounceCanAdd();

    bool FEditable;
    int FCapacity = 0;
    bool FLastCanAdd = false;
    std::function<int()> FTableSource;
    std::function<void(TRdsLineEdit *, bool)> FOnKeyRefused;
    friend class TRadioTextDelegate;
};
