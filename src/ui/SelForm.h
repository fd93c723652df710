#pragma once

#include "ui/CustomEditForm.h"

#include <QList>
#include <QString>

class QLabel;
class QListWidget;
class QPushButton;

// A list of entries to tick, with "All" and "None"; the caller reads the IDs of the ticked ones.
class TSelectForm : public TCustomEditForm
{
    Q_OBJECT

public:
    struct TEntry
    {
        QString Text;
        qint32 ID = -1;
    };

    explicit TSelectForm(QWidget *AParent = nullptr);

    void SetPrompt(const QString &APrompt);
    // Every entry starts clear, in the given order.
    void SetEntries(const QList<TEntry> &AEntries);
    QList<qint32> CheckedIDs() const;
    void CheckAll(bool AChecked);

    QLabel *lbPrompt = nullptr;
    QListWidget *lbItems = nullptr;
    QPushButton *btnAll = nullptr;
    QPushButton *btnNone = nullptr;
};
