#pragma once

#include "data/GroupExchange.h"

class QWidget;

// The file dialogs of "Export Group" and "Import Group" through the program's dialog layer.
class TGuiGroupFileDialog : public GroupExchange::IGroupFileDialog
{
public:
    explicit TGuiGroupFileDialog(QWidget *AParent) : FParent(AParent) {}
    QString AskExportFile(const QString &AProposedName) override;
    QString AskImportFile() override;

private:
    QWidget *FParent;
};
