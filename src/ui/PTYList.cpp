/*
 * Refills a combo box with the RDS or RBDS programme type names in table order, so each item's
 * index equals its programme type number.
 */
#include "ui/PTYList.h"

#include "scheduler/EventEntry.h"

#include <QComboBox>

void FillPTYList(QComboBox *ABox, bool ARBDS, bool ANumbered)
{
    ABox->clear();
    const auto &names = ARBDS ? PTY_RBDS_NAMES : PTY_RDS_NAMES;
    for (int i = 0; i < int(names.size()); ++i) {
        const QString name = QString::fromLatin1(names[std::size_t(i)]);
        ABox->addItem(ANumbered ? QString::number(i) + QStringLiteral(" - ") + name : name);
    }
}
