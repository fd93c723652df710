#pragma once

#include <QLineEdit>

#include <functional>

// A text field holding RDS text in one character code table. Typed characters the table lacks are
// dropped; pasted text (Ctrl+V, Shift+Insert or the context menu) has them replaced by "?". The
// field remembers the table its text was decoded with, so a table change can re-read the bytes.
class TDeviceRdsEdit : public QLineEdit
{
    Q_OBJECT

public:
    // The selected table number, or -1 while none is selected.
    using TTableSource = std::function<int()>;

    explicit TDeviceRdsEdit(QWidget *AParent = nullptr);

    void SetTableSource(TTableSource ASource) { FTableSource = std::move(ASource); }
    int DecodedTable() const { return FDecodedTable; }
    // Sets the text from code bytes decoded with ATable and remembers the table.
    void SetCodes(const QByteArray &ACodes, int ATable);
    // Re-reads the bytes of the current text under ANewTable.
    void Recode(int ANewTable);

    // The one path every paste takes.
    void PasteFiltered();

signals:
    // A typed character was refused: ANoTable when no table is selected.
    void KeyRefused(TDeviceRdsEdit *AEdit, bool ANoTable);

protected:
    void keyPressEvent(QKeyEvent *AEvent) override;
    void contextMenuEvent(QContextMenuEvent *AEvent) override;

private:
    int SelectedTable() const { return FTableSource ? FTableSource() : 0; }

    TTableSource FTableSource;
    int FDecodedTable = 0;
};

// Replaces in the target every character of the clipboard's text the table lacks; what the paste
// inserts. A table of -1 refuses the whole text (empty result).
QString DeviceRdsPasteText(const QString &AClipboard, int ATable);
