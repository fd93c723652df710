#include "ui/RdsLineEdit.h"

#include "app/RdsText.h"

#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QValidator>

namespace {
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

TRdsLineEdit::TRdsLineEdit(TTableSource ATable, TRefusal ARefused, QWidget *AParent)
    : QLineEdit(AParent), FTable(std::move(ATable)), FRefused(std::move(ARefused))
{
    setValidator(new TRdsValidator([this] { return CurrentTable(); }, this));
    // A drop would bypass the paste rule; the fields take text by keyboard and paste only.
    setAcceptDrops(false);
}

int TRdsLineEdit::CurrentTable() const
{
    return FTable ? FTable() : 0;
}

void TRdsLineEdit::FilteredPaste()
{
    QClipboard *clip = QGuiApplication::clipboard();
    const QString text = clip->text();
    if (text.isEmpty())
        return;
    const QString cleaned = RdsReplaceMissing(text, std::max(CurrentTable(), 0));
    if (cleaned != text) {
        clip->clear();
        clip->setText(cleaned);
    }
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
            disconnect(a, &QAction::triggered, nullptr, nullptr);
            connect(a, &QAction::triggered, this, &TRdsLineEdit::FilteredPaste);
        }
    }
    return menu;
}

void TRdsLineEdit::keyPressEvent(QKeyEvent *AEvent)
{
    if (AEvent->matches(QKeySequence::Paste)) {
        if (!isReadOnly())
            FilteredPaste();
        AEvent->accept();
        return;
    }
    const QString text = AEvent->text();
    if (IsTypedCharacter(text) && !(AEvent->modifiers() & Qt::ControlModifier)) {
        const int table = CurrentTable();
        bool refuse = table < 0;
        for (QChar c : text)
            refuse = refuse || !RdsCharInTable(c, table);
        if (refuse) {
            AEvent->accept();
            if (FRefused)
                FRefused(this, table < 0);
            return;
        }
    }
    QLineEdit::keyPressEvent(AEvent);
}

void TRdsLineEdit::contextMenuEvent(QContextMenuEvent *AEvent)
{
    QMenu *menu = CreateContextMenu();
    menu->exec(AEvent->globalPos());
    delete menu;
}

void TRdsLineEdit::mouseReleaseEvent(QMouseEvent *AEvent)
{
    QClipboard *clip = QGuiApplication::clipboard();
    if (AEvent->button() == Qt::MiddleButton && clip->supportsSelection() && !isReadOnly()) {
        // The selection paste of X11; it leaves the selection itself alone.
        insert(RdsReplaceMissing(clip->text(QClipboard::Selection), std::max(CurrentTable(), 0)));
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

bool TCodeLineEdit::IsHexDigit(QChar AChar)
{
    const char16_t c = AChar.unicode();
    return (c >= u'0' && c <= u'9') || (c >= u'A' && c <= u'F') || (c >= u'a' && c <= u'f');
}

bool TCodeLineEdit::IsLetterOrDigit(QChar AChar)
{
    const char16_t c = AChar.unicode();
    return (c >= u'0' && c <= u'9') || (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z');
}

void TCodeLineEdit::keyPressEvent(QKeyEvent *AEvent)
{
    const QString text = AEvent->text();
    if (IsTypedCharacter(text) && !(AEvent->modifiers() & Qt::ControlModifier)) {
        for (QChar c : text) {
            if (!FAllowed(c)) {
                QApplication::beep();
                AEvent->accept();
                return;
            }
        }
        insert(text.toUpper());
        AEvent->accept();
        return;
    }
    QLineEdit::keyPressEvent(AEvent);
}
