#pragma once

#include <QClipboard>
#include <QLineEdit>

#include <functional>

class QMenu;

// A text field of RDS characters. Typed characters the selected code table lacks are refused
// (KeyRefused, so the window can point a balloon at the right control); every paste path
// (keyboard shortcut, context menu, middle button) has the characters the table lacks replaced by
// "?"; drops are not taken. The field remembers the table its text was decoded with, so a table
// change can re-read the same bytes.
class TRdsLineEdit : public QLineEdit
{
    Q_OBJECT

public:
    // The selected table, -1 when none is selected.
    using TTableSource = std::function<int()>;

    // What a paste does besides the filter. The event editor puts the cleaned text back on the
    // clipboard and pastes under the first table when none is selected; the device window leaves
    // the clipboard alone, refuses the paste without a table and turns line breaks into blanks.
    struct TPasteRule
    {
        bool CleanClipboard = true;
        bool NeedTable = false;
        bool LineBreaksToBlanks = false;
    };

    explicit TRdsLineEdit(QWidget *AParent = nullptr);

    void SetTableSource(TTableSource ASource) { FTableSource = std::move(ASource); }
    void SetPasteRule(const TPasteRule &ARule) { FPasteRule = ARule; }

    int DecodedTable() const { return FDecodedTable; }
    void SetDecodedTable(int ATable) { FDecodedTable = ATable; }
    // Sets the text from code bytes decoded with ATable and remembers the table.
    void SetCodes(const QByteArray &ACodes, int ATable);
    // Re-reads the bytes of the current text under ANewTable.
    void Recode(int ANewTable);

    // The one path every clipboard paste takes.
    void FilteredPaste();
    // The standard context menu with its Paste going through FilteredPaste; the caller frees it.
    QMenu *CreateContextMenu();

    // What a paste of AClipboard inserts under ATable (-1: none selected); empty when refused.
    static QString PasteText(const QString &AClipboard, int ATable, const TPasteRule &ARule);

signals:
    // A typed character (or, under a rule that needs a table, a paste) was refused: ANoTable when
    // no table is selected, otherwise the table lacks the character.
    void KeyRefused(TRdsLineEdit *AEdit, bool ANoTable);

protected:
    void keyPressEvent(QKeyEvent *AEvent) override;
    void contextMenuEvent(QContextMenuEvent *AEvent) override;
    void mouseReleaseEvent(QMouseEvent *AEvent) override;

private:
    int SelectedTable() const { return FTableSource ? FTableSource() : 0; }
    void PasteFrom(QClipboard::Mode AMode);

    TTableSource FTableSource;
    TPasteRule FPasteRule;
    int FDecodedTable = 0;
};

// The paste of the device window's text fields and grid cells.
inline constexpr TRdsLineEdit::TPasteRule DevicePasteRule{.CleanClipboard = false, .NeedTable = true, .LineBreaksToBlanks = true};

// A short code field (PI, call sign): only the characters AAllowed accepts may be typed, anything
// else is dropped with a beep; letters are shown in upper case. A paste carrying any other
// character is refused whole.
class TCodeLineEdit : public QLineEdit
{
public:
    using TCharTest = bool (*)(QChar);

    TCodeLineEdit(TCharTest AAllowed, int AMaxLength, QWidget *AParent = nullptr);

protected:
    void keyPressEvent(QKeyEvent *AEvent) override;

private:
    TCharTest FAllowed;
};
