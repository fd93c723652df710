/*
 * Shows a device's radio-text records as table rows and converts them back. SetRecords decodes
 * each record's bytes with a code table and unpacks its control byte, Records packs the rows
 * again, and Recode re-reads each row's text from the table it was decoded with under a new one.
 * The editable grid adds picture cells for move up, move down and delete, reached by click or by
 * Alt+Up, Alt+Down and Del, all routed through CellClicked. Bulk updates run under signal blockers
 * and emit RowsChanged once at the end. AnnounceCanAdd emits CanAddChanged only when the row count
 * crosses the capacity.
 */
#include "ui/RadioTextGrid.h"

#include "common/RdsText.h"
#include "ui/RdsLineEdit.h"

#include <QApplication>
#include <QHeaderView>
#include <QShortcut>
#include <QSpinBox>
#include <QStyle>
#include <QStyledItemDelegate>

#include <cstring>

// Editors of the text and transmissions cells: the text under the code-table filters, the count
// bounded to the four bits the buffer control byte gives it.
class TRadioTextDelegate : public QStyledItemDelegate
{
public:
    explicit TRadioTextDelegate(TRadioTextGrid *AGrid) : QStyledItemDelegate(AGrid), FGrid(AGrid) {}

    QWidget *createEditor(QWidget *AParent, const QStyleOptionViewItem &AOption, const QModelIndex &AIndex) const override
    {
        // Text cells get the code-table line edit, limited to the 64 text bytes of a record and
        // asking the grid's table source at each check.
        if (AIndex.column() == rtcText) {
            auto *edit = new TRdsLineEdit(AParent);
            edit->SetPasteRule(DevicePasteRule);
            edit->setObjectName(QStringLiteral("edRadioText"));
            edit->setMaxLength(64);
            edit->setFrame(false);
            edit->SetTableSource(FGrid->FTableSource);
            // The grid's handler is looked up at each refused key, so a handler set after the
            // editor was created is still used.
            QObject::connect(edit, &TRdsLineEdit::KeyRefused, FGrid, [g = FGrid](TRdsLineEdit *AEdit, bool ANoTable) {
                if (g->FOnKeyRefused)
                    g->FOnKeyRefused(AEdit, ANoTable);
            });
            return edit;
        }
        if (AIndex.column() == rtcTransmissions) {
            auto *spin = new QSpinBox(AParent);
            spin->setRange(0, 15);
            spin->setFrame(false);
            return spin;
        }
        return QStyledItemDelegate::createEditor(AParent, AOption, AIndex);
    }

    void setModelData(QWidget *AEditor, QAbstractItemModel *AModel, const QModelIndex &AIndex) const override
    {
        if (AIndex.column() == rtcText) {
            // Typed text is in the selected table; the row remembers that.
            AModel->setData(AIndex, static_cast<TRdsLineEdit *>(AEditor)->text(), Qt::EditRole);
            // Without a source, or with no table selected (-1), table 0 is stored.
            const int table = FGrid->FTableSource ? FGrid->FTableSource() : 0;
            AModel->setData(AIndex, table < 0 ? 0 : table, TRadioTextGrid::TableRole);
            return;
        }
        QStyledItemDelegate::setModelData(AEditor, AModel, AIndex);
    }

private:
    TRadioTextGrid *FGrid;
};

TRadioTextGrid::TRadioTextGrid(bool AEditable, QWidget *AParent) : QTableWidget(AParent), FEditable(AEditable)
{
    QStringList headers{QStringLiteral("No"), QStringLiteral("Radio Text"), QStringLiteral("Transmissions"),
                        QStringLiteral("A/B")};
    if (AEditable)
        headers << QString() << QString() << QString();
    // A read-only grid has four columns and an editable one seven, in the order of
    // TRadioTextColumn.
    setColumnCount(int(headers.size()));
    setHorizontalHeaderLabels(headers);
    verticalHeader()->setVisible(false);
    horizontalHeader()->setSectionResizeMode(rtcText, QHeaderView::Stretch);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setSelectionMode(QAbstractItemView::SingleSelection);
    // The grid owns the delegate as its QObject parent.
    setItemDelegate(new TRadioTextDelegate(this));
    if (AEditable) {
        // The three picture columns shrink to their icons while the text column stretches.
        for (int c = rtcUp; c <= rtcDelete; ++c)
            horizontalHeader()->setSectionResizeMode(c, QHeaderView::ResizeToContents);
        setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed |
                        QAbstractItemView::AnyKeyPressed);
        connect(this, &QTableWidget::cellClicked, this, &TRadioTextGrid::CellClicked);
        // User edits reach RowsChanged here; code-driven changes run under QSignalBlocker so they
        // do not fire it once per cell.
        connect(this, &QTableWidget::itemChanged, this, [this](QTableWidgetItem *) { emit RowsChanged(); });
        // Keyboard paths for the picture cells.
        auto *up = new QShortcut(QKeySequence(Qt::ALT | Qt::Key_Up), this, nullptr, nullptr, Qt::WidgetShortcut);
        // WidgetShortcut limits these keys to when the grid has focus; with no current row
        // currentRow() is -1, which MoveRow and DeleteRow refuse.
        connect(up, &QShortcut::activated, this, [this] { CellClicked(currentRow(), rtcUp); });
        auto *down = new QShortcut(QKeySequence(Qt::ALT | Qt::Key_Down), this, nullptr, nullptr, Qt::WidgetShortcut);
        connect(down, &QShortcut::activated, this, [this] { CellClicked(currentRow(), rtcDown); });
        auto *del = new QShortcut(QKeySequence(Qt::Key_Delete), this, nullptr, nullptr, Qt::WidgetShortcut);
        connect(del, &QShortcut::activated, this, [this] { CellClicked(currentRow(), rtcDelete); });
    } else {
        setEditTriggers(QAbstractItemView::NoEditTriggers);
    }
}

void TRadioTextGrid::InsertRow(int ARow, const QString &AText, int ATable, int ATransmissions, bool AAB)
{
    // Blocks itemChanged while the cells are built, so inserting a row emits nothing and callers
    // emit RowsChanged once.
    const QSignalBlocker block(this);
    insertRow(ARow);
    auto *no = new QTableWidgetItem();
    // The number cell is not editable; Renumber fills it in.
    no->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
    setItem(ARow, rtcNo, no);
    auto *text = new QTableWidgetItem(AText);
    text->setData(TableRole, ATable);
    setItem(ARow, rtcText, text);
    auto *trans = new QTableWidgetItem();
    trans->setData(Qt::EditRole, ATransmissions);
    setItem(ARow, rtcTransmissions, trans);
    auto *ab = new QTableWidgetItem();
    // Only the editable grid lets the user toggle the A/B check.
    ab->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | (FEditable ? Qt::ItemIsUserCheckable : Qt::NoItemFlags));
    ab->setCheckState(AAB ? Qt::Checked : Qt::Unchecked);
    setItem(ARow, rtcAB, ab);
    if (FEditable) {
        const QStyle::StandardPixmap pics[] = {QStyle::SP_ArrowUp, QStyle::SP_ArrowDown, QStyle::SP_DialogDiscardButton};
        const char *tips[] = {"Move Up (Alt+Up)", "Move Down (Alt+Down)", "Delete (Del)"};
        for (int i = 0; i < 3; ++i) {
            auto *pic = new QTableWidgetItem(style()->standardIcon(pics[i]), QString());
            pic->setData(Qt::UserRole, i); // picture index: 0 up, 1 down, 2 delete
            pic->setToolTip(QLatin1String(tips[i]));
            pic->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
            setItem(ARow, rtcUp + i, pic);
        }
    }
    // The read-only grid strips the editable flag from every cell, including the text and
    // transmissions cells that were created with default flags.
    if (!FEditable)
        for (int c = 0; c < columnCount(); ++c)
            if (QTableWidgetItem *it = item(ARow, c))
                it->setFlags(it->flags() & ~Qt::ItemIsEditable);
}

void TRadioTextGrid::Renumber()
{
    const QSignalBlocker block(this);
    for (int r = 0; r < rowCount(); ++r)
        item(r, rtcNo)->setText(QString::number(r + 1));
}

void TRadioTextGrid::SetRecords(const QList<TRadioText> &ARecords, int ATable)
{
    const int table = ATable < 0 ? 0 : ATable;
    {
        const QSignalBlocker block(this);
        setRowCount(0);
        for (const TRadioText &rec : ARecords) {
            // The text ends at the first zero byte, or at the end of the array when none is found.
            const char *bytes = reinterpret_cast<const char *>(rec.RT.data());
            const void *zero = std::memchr(bytes, 0, rec.RT.size());
            const QByteArray codes(bytes, zero ? static_cast<const char *>(zero) - bytes : qsizetype(rec.RT.size()));
            // Bit 0 of the control byte is the A/B flag and bits 1-4 are the transmission count;
            // for example 0x0B gives count 5 with A/B set.
            InsertRow(rowCount(), RdsCodesToText(codes, table), table, (rec.BufferControl >> 1) & 0x0F,
                      (rec.BufferControl & 1) != 0);
        }
        // Renumbering inside the blocker keeps the whole reload to one RowsChanged.
        Renumber();
    }
    AnnounceCanAdd();
    emit RowsChanged();
}

QList<TRadioText> TRadioTextGrid::Records(int ATable) const
{
    const int table = ATable < 0 ? 0 : ATable;
    QList<TRadioText> out;
    for (int r = 0; r < rowCount(); ++r) {
        TRadioText rec;
        // Masking keeps the count within bits 1-4; for example count 5 with A/B set packs to 0x0B.
        const int trans = item(r, rtcTransmissions)->data(Qt::EditRole).toInt() & 0x0F;
        const bool ab = item(r, rtcAB)->checkState() == Qt::Checked;
        rec.BufferControl = quint8((trans << 1) | (ab ? 1 : 0));
        // Longer encodings are cut at 64 bytes, and the rest of RT keeps the new record's default
        // content.
        const QByteArray codes = RdsTextToCodes(table, item(r, rtcText)->text()).left(64);
        std::memcpy(rec.RT.data(), codes.constData(), std::size_t(codes.size()));
        out << rec;
    }
    return out;
}

void TRadioTextGrid::Recode(int ANewTable)
{
    const int table = ANewTable < 0 ? 0 : ANewTable;
    {
        const QSignalBlocker block(this);
        for (int r = 0; r < rowCount(); ++r) {
            QTableWidgetItem *it = item(r, rtcText);
            // Encodes with the table the row was last decoded with, not the new one, so the same
            // bytes are re-read under the new table.
            const QByteArray codes = RdsTextToCodes(it->data(TableRole).toInt(), it->text());
            it->setText(RdsCodesToText(codes, table));
            it->setData(TableRole, table);
        }
    }
    emit RowsChanged();
}

void TRadioTextGrid::SetCapacity(int AValue)
{
    // A negative capacity is clamped to 0, which makes AddRow refuse.
    FCapacity = AValue < 0 ? 0 : AValue;
    AnnounceCanAdd();
}

void TRadioTextGrid::AnnounceCanAdd()
{
    // Compares with the last announced value so the signal fires only on a change; since
    // FLastCanAdd starts false, the first announcement with room left emits true.
    const bool can = rowCount() < FCapacity;
    if (can != FLastCanAdd) {
        FLastCanAdd = can;
        emit CanAddChanged(can);
    }
}

bool TRadioTextGrid::AddRow()
{
    if (rowCount() >= FCapacity)
        return false;
    const int row = rowCount();
    const int table = FTableSource ? FTableSource() : 0;
    // Example: with two rows, the new row goes in at index 2 with the caption "Radio Text #2",
    // number 3, one transmission and A/B set.
    InsertRow(row, QStringLiteral("Radio Text #") + QString::number(row), table < 0 ? 0 : table, 1, true);
    Renumber();
    selectRow(row);
    setCurrentCell(row, rtcText);
    AnnounceCanAdd();
    emit RowsChanged();
    return true;
}

void TRadioTextGrid::ClearRows()
{
    // Capacity stays as it is; CanAddChanged follows only if the grid was full.
    setRowCount(0);
    AnnounceCanAdd();
    emit RowsChanged();
}

bool TRadioTextGrid::MoveRow(int ARow, int ADelta)
{
    // Both ends must be existing rows, so moving the first row up or the last row down does
    // nothing and returns false.
    const int to = ARow + ADelta;
    if (ARow < 0 || ARow >= rowCount() || to < 0 || to >= rowCount())
        return false;
    {
        const QSignalBlocker block(this);
        // Both items are taken out before either is put back, so neither cell still holds an item
        // when setItem places the other.
        for (int c = 0; c < columnCount(); ++c) {
            QTableWidgetItem *a = takeItem(ARow, c);
            QTableWidgetItem *b = takeItem(to, c);
            setItem(ARow, c, b);
            setItem(to, c, a);
        }
        Renumber();
    }
    // The selection follows the moved row to its new place.
    selectRow(to);
    emit RowsChanged();
    return true;
}

bool TRadioTextGrid::DeleteRow(int ARow)
{
    if (ARow < 0 || ARow >= rowCount())
        return false;
    removeRow(ARow);
    Renumber();
    AnnounceCanAdd();
    emit RowsChanged();
    return true;
}

void TRadioTextGrid::CellClicked(int ARow, int AColumn)
{
    switch (AColumn) {
    case rtcUp:
        MoveRow(ARow, -1);
        break;
    case rtcDown:
        MoveRow(ARow, 1);
        break;
    case rtcDelete:
        DeleteRow(ARow);
        break;
    // Clicks on data cells return here without announcing anything.
    default:
        return;
    }
    // After a delete this repeats the announcement DeleteRow already made and emits nothing new.
    AnnounceCanAdd();
}
