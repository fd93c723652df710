#pragma once

#include <QLineEdit>

#include <functional>

class QMenu;

// A text field of RDS characters. Typed characters the selected code table lacks are refused
// (through ARefused, so the dialog can point a balloon at the right control); every paste path
// (keyboard shortcut, context menu, middle button, drop) has the characters the table lacks
// replaced by "?". The field remembers the table its text was decoded with.
class TRdsLineEdit : public QLineEdit
{
public:
    // The selected table, -1 when none is selected.
    using TTableSource = std::function<int()>;
    // ANoTable: refused because no table is selected; otherwise the table lacks the character.
    using TRefusal = std::function<void(TRdsLineEdit *AField, bool ANoTable)>;

    TRdsLineEdit(TTableSource ATable, TRefusal ARefused, QWidget *AParent = nullptr);

    int DecodedTable() const { return FDecodedTable; }
    void SetDecodedTable(int ATable) { FDecodedTable = ATable; }

    // Replaces the clipboard's text by its cleaned form, then pastes it.
    void FilteredPaste();
    // The standard context menu with its Paste going through FilteredPaste; the caller frees it.
    QMenu *CreateContextMenu();

protected:
    void keyPressEvent(QKeyEvent *AEvent) override;
    void contextMenuEvent(QContextMenuEvent *AEvent) override;
    void mouseReleaseEvent(QMouseEvent *AEvent) override;

private:
    int CurrentTable() const;

    TTableSource FTable;
    TRefusal FRefused;
    int FDecodedTable = 0;
};

// A short code field (PI, call sign): only the characters AAllowed accepts may be typed, anything
// else is dropped with a beep; letters are shown in upper case. A paste carrying any other
// character is refused whole.
class TCodeLineEdit : public QLineEdit
{
public:
    using TCharTest = bool (*)(QChar);

    TCodeLineEdit(TCharTest AAllowed, int AMaxLength, QWidget *AParent = nullptr);

    static bool IsHexDigit(QChar AChar);
    static bool IsLetterOrDigit(QChar AChar);

protected:
    void keyPressEvent(QKeyEvent *AEvent) override;

private:
    TCharTest FAllowed;
};
