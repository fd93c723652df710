/*
 * Implements the RDS text field. The field holds characters decoded from code bytes under one
 * table. Typed keys, paste shortcuts and the context menu's paste all check the table source when
 * they arrive. The table used for decoding is stored separately, so Recode can turn the text back
 * into its original bytes and then decode them under a new table.
 */
#include "ui/DeviceRdsEdit.h"

#include "app/RdsText.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QMenu>

TDeviceRdsEdit::TDeviceRdsEdit(QWidget *AParent) : QLineEdit(AParent) {}

void TDeviceRdsEdit::SetCodes(const QByteArray &ACodes, int ATable)
{
    // A negative table number falls back to table 0 for decoding.
    FDecodedTable = ATable < 0 ? 0 : ATable;
    setText(RdsCodesToText(ACodes, FDecodedTable));
}

void TDeviceRdsEdit::Recode(int ANewTable)
{
    const int table = ANewTable < 0 ? 0 : ANewTable;
    // The text is encoded with the old table before the new one is taken; decoding the shown
    // characters directly under the new table would lose the original bytes.
    const QByteArray codes = RdsTextToCodes(FDecodedTable, text());
    FDecodedTable = table;
    setText(RdsCodesToText(codes, table));
}

QString DeviceRdsPasteText(const QString &AClipboard, int ATable)
{
    if (ATable < 0)
        return {};
    QString out = RdsReplaceMissing(AClipboard, ATable);
    // A single-line field would keep only the first line; line breaks become blanks instead.
    out.replace(QLatin1Char('\r'), QString()).replace(QLatin1Char('\n'), QLatin1String(" "));
    return out;
}

void TDeviceRdsEdit::PasteFiltered()
{
    if (isReadOnly())
        return;
    const int table = SelectedTable();
    if (table < 0) {
        emit KeyRefused(this, true);
        return;
    }
    const QString text = QApplication::clipboard()->text();
    if (text.isEmpty())
        return;
    // The clipboard stays as it is: other programs must not see it rewritten.
    insert(DeviceRdsPasteText(text, table));
}

void TDeviceRdsEdit::keyPressEvent(QKeyEvent *AEvent)
{
    // Paste shortcuts are caught before the printable check, because they carry no printable text
    // and QLineEdit would otherwise insert the clipboard unfiltered.
    if (AEvent == QKeySequence::Paste) {
        PasteFiltered();
        AEvent->accept();
        return;
    }
    const QString typed = AEvent->text();
    // Control and Meta combinations and keys without printable text, such as arrows or Backspace,
    // go to QLineEdit unchecked.
    const bool printable =
        !typed.isEmpty() && !(AEvent->modifiers() & (Qt::ControlModifier | Qt::MetaModifier)) && typed.at(0).isPrint();
    if (printable) {
        const int table = SelectedTable();
        if (table < 0) {
            emit KeyRefused(this, true);
            AEvent->accept();
            return;
        }
        for (QChar c : typed) {
            if (!RdsCharInTable(c, table)) {
                emit KeyRefused(this, false);
                AEvent->accept();
                return;
            }
        }
    }
    QLineEdit::keyPressEvent(AEvent);
}

void TDeviceRdsEdit::contextMenuEvent(QContextMenuEvent *AEvent)
{
    // The unique_ptr deletes the menu once exec returns.
    std::unique_ptr<QMenu> menu(createStandardContextMenu());
    for (QAction *a : menu->actions()) {
        if (a->objectName() == QLatin1String("edit-paste")) {
            // The standard action pastes unfiltered; route it through the same filter as the keys.
            disconnect(a, &QAction::triggered, nullptr, nullptr);
            connect(a, &QAction::triggered, this, &TDeviceRdsEdit::PasteFiltered);
        }
    }
    menu->exec(AEvent->globalPos());
}
