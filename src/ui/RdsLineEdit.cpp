/*
 * Supplies two filtered line edits. TRdsLineEdit keeps its text to the characters of the selected
 * RDS code table: typed keys outside the table, or any typing while no table is selected, are
 * swallowed and reported through KeyRefused. Paste by key, by context menu and by middle button
 * all run through PasteFrom and the paste rule, and a validator replaces what still gets through.
 * The edit remembers the table its text was decoded with, so Recode re-reads the same bytes.
 * TCodeLineEdit accepts only the characters its test allows, upper-cased, and beeps on the rest.
 */
#include "ui/RdsLineEdit.h"

#include "common/RdsText.h"

#include <QAction>
#include <QApplication>
#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QValidator>

#include <memory>

namespace {
// True for non-empty key text without control characters, so the text of Backspace, Enter or Tab
// falls through to the default handling.
bool IsTypedCharacter(const QString &AText)
{
    if (AText.isEmpty())
        return false;
    for (QChar c : AText)
        if (c.unicode() < 0x20 || c.unicode() == 0x7F)
            return false;
    return true;
}

// Catches what no key or paste handler sees (input methods): characters the table lacks become "?".
class TRdsValidator : public QValidator
{
public:
    TRdsValidator(std::function<int()> ATable, QObject *AParent) : QValidator(AParent), FTable(std::move(ATable)) {}

    State validate(QString &AInput, int &) const override
    {
        // Rewrites the input in place and always accepts, so the edit never blocks; with no table
        // selected, table 0 is used.
        AInput = RdsReplaceMissing(AInput, std::max(FTable(), 0));
        return Acceptable;
    }

private:
    std::function<int()> FTable;
};

class TCodeValidator : public QValidator
{
public:
    TCodeValidator(TCodeLineEdit::TCharTest AAllowed, QObject *AParent) : QValidator(AParent), FAllowed(AAllowed) {}

    State validate(QString &AInput, int &) const override
    {
        // "-" stays: the "----" shown for no value must remain editable character by character.
        for (QChar &c : AInput) {
            // One disallowed character rejects the whole input; allowed ones are upper-cased in
            // place.
            if (c != u'-' && !FAllowed(c))
                return Invalid;
            c = c.toUpper();
        }
        return Acceptable;
    }

private:
    TCodeLineEdit::TCharTest FAllowed;
};
} // namespace

TRdsLineEdit::TRdsLineEdit(QWidget *AParent) : QLineEdit(AParent)
{
    // The validator asks for the table at every validation, so it follows table changes without
    // being rebuilt.
    setValidator(new TRdsValidator([this] { return SelectedTable(); }, this));
    // A drop would bypass the paste rule; the fields take text by keyboard and paste only.
    setAcceptDrops(false);
}

void TRdsLineEdit::SetCodes(const QByteArray &ACodes, int ATable)
{
    // A table of -1 is stored as 0, so Recode always has a valid source table.
    FDecodedTable = std::max(ATable, 0);
    setText(RdsCodesToText(ACodes, FDecodedTable));
}

void TRdsLineEdit::Recode(int ANewTable)
{
    // Encodes with the old table and then decodes with the new one: the stored bytes stay and the
    // characters shown change.
    SetCodes(RdsTextToCodes(FDecodedTable, text()), ANewTable);
}

QString TRdsLineEdit::PasteText(const QString &AClipboard, int ATable, const TPasteRule &ARule)
{
    // A rule that needs a table yields nothing while none is selected; otherwise table 0 is used.
    if (ATable < 0 && ARule.NeedTable)
        return {};
    QString out = RdsReplaceMissing(AClipboard, std::max(ATable, 0));
    // A single-line field would hide the breaks inside one line; blanks keep the words apart.
    if (ARule.LineBreaksToBlanks)
        out.replace(QLatin1Char('\r'), QString()).replace(QLatin1Char('\n'), QLatin1String(" "));
    return out;
}

void TRdsLineEdit::FilteredPaste()
{
    PasteFrom(QClipboard::Clipboard);
}

void TRdsLineEdit::PasteFrom(QClipboard::Mode AMode)
{
    if (isReadOnly())
        return;
    const int table = SelectedTable();
    // ANoTable true tells the listener that the missing table, not a character, caused the
    // refusal.
    if (table < 0 && FPasteRule.NeedTable) {
        emit KeyRefused(this, true);
        return;
    }
    QClipboard *clip = QGuiApplication::clipboard();
    const QString text = clip->text(AMode);
    // An empty clipboard inserts nothing and emits nothing.
    if (text.isEmpty())
        return;
    const QString cleaned = PasteText(text, table, FPasteRule);
    // The X11 selection is left alone whatever the rule says.
    if (FPasteRule.CleanClipboard && AMode == QClipboard::Clipboard && cleaned != text) {
        // Runs only when cleaning changed the text; the clipboard then holds what was inserted.
        clip->clear();
        clip->setText(cleaned);
    }
    // insert replaces the current selection, as a normal paste does.
    insert(cleaned);
}

QMenu *TRdsLineEdit::CreateContextMenu()
{
    QMenu *menu = createStandardContextMenu();
    for (QAction *a : menu->actions()) {
        // Not every Qt names the standard actions; the caption without its shortcut tells too.
        if (a->objectName() == QLatin1String("edit-paste") ||
            a->text().section(u'\t', 0, 0) == QLineEdit::tr("&Paste")) {
            a->setObjectName(QStringLiteral("edit-paste"));
            // Drops the built-in paste handler so only the filtered one runs.
            disconnect(a, &QAction::triggered, nullptr, nullptr);
            connect(a, &QAction::triggered, this, &TRdsLineEdit::FilteredPaste);
        }
    }
    return menu;
}

void TRdsLineEdit::keyPressEvent(QKeyEvent *AEvent)
{
    // Ctrl+V and any other platform paste key also take the filtered path.
    if (AEvent->matches(QKeySequence::Paste)) {
        FilteredPaste();
        AEvent->accept();
        return;
    }
    const QString text = AEvent->text();
    // Ctrl and Meta chords pass through to the default handling, while Alt chords are still
    // checked against the table.
    if (IsTypedCharacter(text) && !(AEvent->modifiers() & (Qt::ControlModifier | Qt::MetaModifier))) {
        const int table = SelectedTable();
        // With no table selected every typed character is refused, and one character missing from
        // the table refuses the whole key text.
        bool refuse = table < 0;
        for (QChar c : text)
            refuse = refuse || !RdsCharInTable(c, table);
        if (refuse) {
            AEvent->accept();
            emit KeyRefused(this, table < 0);
            return;
        }
    }
    QLineEdit::keyPressEvent(AEvent);
}

void TRdsLineEdit::contextMenuEvent(QContextMenuEvent *AEvent)
{
    // The menu is deleted when exec returns.
    std::unique_ptr<QMenu> menu(CreateContextMenu());
    menu->exec(AEvent->globalPos());
}

void TRdsLineEdit::mouseReleaseEvent(QMouseEvent *AEvent)
{
    // Middle-click pastes from the selection only where the platform supports one; elsewhere the
    // default release handling runs.
    if (AEvent->button() == Qt::MiddleButton && QGuiApplication::clipboard()->supportsSelection()) {
        PasteFrom(QClipboard::Selection);
        AEvent->accept();
        return;
    }
    QLineEdit::mouseReleaseEvent(AEvent);
}

TCodeLineEdit::TCodeLineEdit(TCharTest AAllowed, int AMaxLength, QWidget *AParent)
    : QLineEdit(AParent), FAllowed(AAllowed)
{
    setMaxLength(AMaxLength);
    setValidator(new TCodeValidator(AAllowed, this));
}

void TCodeLineEdit::keyPressEvent(QKeyEvent *AEvent)
{
    const QString text = AEvent->text();
    // Only Ctrl chords pass through here, while Meta chords are checked like plain keys.
    if (IsTypedCharacter(text) && !(AEvent->modifiers() & Qt::ControlModifier)) {
        for (QChar c : text) {
            if (!FAllowed(c)) {
                QApplication::beep();
                AEvent->accept();
                return;
            }
        }
        // Inserts the upper-cased text itself instead of calling the default handler, so the field
        // shows capitals as they are typed.
        insert(text.toUpper());
        AEvent->accept();
        return;
    }
    QLineEdit::keyPressEvent(AEvent);
}
