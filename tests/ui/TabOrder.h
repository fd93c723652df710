#pragma once

#include <QStringList>
#include <QWidget>

// Object names of the widgets among ANames, in the order Tab reaches them from AFirst.
inline QStringList TabOrder(QWidget *AFirst, const QStringList &ANames)
{
    QStringList seen;
    QWidget *w = AFirst;
    do {
        if (ANames.contains(w->objectName()) && !seen.contains(w->objectName()))
            seen << w->objectName();
        w = w->nextInFocusChain();
    } while (w && w != AFirst);
    return seen;
}
