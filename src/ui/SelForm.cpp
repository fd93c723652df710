/*
 * A checklist selection dialog: a prompt over a list of checkable entries, each carrying an ID,
 * with All and None buttons. Callers set the prompt and entries, then read CheckedIDs.
 */
#include "ui/SelForm.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

TSelectForm::TSelectForm(QWidget *AParent) : TCustomEditForm(AParent)
{
    setObjectName(QStringLiteral("SelectForm"));
    auto *layout = new QVBoxLayout(Body());
    lbPrompt = new QLabel(Body());
    lbPrompt->setObjectName(QStringLiteral("lbPrompt"));
    layout->addWidget(lbPrompt);
    lbItems = new QListWidget(Body());
    lbItems->setObjectName(QStringLiteral("lbItems"));
    lbPrompt->setBuddy(lbItems);
    layout->addWidget(lbItems, 1);
    auto *row = new QHBoxLayout;
    btnAll = new QPushButton(QStringLiteral("All"), Body());
    btnAll->setObjectName(QStringLiteral("btnAll"));
    // With auto-default off, pressing Enter does not press All or None when one of them has focus.
    btnAll->setAutoDefault(false);
    btnNone = new QPushButton(QStringLiteral("None"), Body());
    btnNone->setObjectName(QStringLiteral("btnNone"));
    btnNone->setAutoDefault(false);
    row->addWidget(btnAll);
    row->addWidget(btnNone);
    row->addStretch(1);
    layout->addLayout(row);
    connect(btnAll, &QPushButton::clicked, this, [this] { CheckAll(true); });
    connect(btnNone, &QPushButton::clicked, this, [this] { CheckAll(false); });
}

void TSelectForm::SetPrompt(const QString &APrompt)
{
    lbPrompt->setText(APrompt);
    lbItems->setAccessibleName(APrompt);
}

void TSelectForm::SetEntries(const QList<TEntry> &AEntries)
{
    // Clearing first means each call replaces the entries. Every new entry starts unchecked and
    // keeps its ID under Qt::UserRole.
    lbItems->clear();
    for (const TEntry &e : AEntries) {
        auto *item = new QListWidgetItem(e.Text, lbItems);
        item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
        item->setCheckState(Qt::Unchecked);
        item->setData(Qt::UserRole, e.ID);
    }
}

QList<qint32> TSelectForm::CheckedIDs() const
{
    QList<qint32> ids;
    // IDs are returned in list order.
    for (int i = 0; i < lbItems->count(); ++i)
        if (lbItems->item(i)->checkState() == Qt::Checked)
            ids.append(lbItems->item(i)->data(Qt::UserRole).toInt());
    return ids;
}

void TSelectForm::CheckAll(bool AChecked)
{
    for (int i = 0; i < lbItems->count(); ++i)
        lbItems->item(i)->setCheckState(AChecked ? Qt::Checked : Qt::Unchecked);
}
