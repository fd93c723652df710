/*
 * Shows the save and open dialogs for group exchange files through the program's dialog layer,
 * parented to the widget given at construction, using the exchange format's filter and default
 * suffix.
 */
#include "ui/GuiGroupFileDialog.h"

#include "app/GuiDialogs.h"
#include "data/GroupExport.h"

using namespace Qt::StringLiterals;

QString TGuiGroupFileDialog::AskExportFile(const QString &AProposedName)
{
    return GetSaveFileName(FParent, u"Export Group"_s, AProposedName, GroupExchange::FileFilter(),
                           QString::fromLatin1(GroupExchange::DefaultSuffix));
}

QString TGuiGroupFileDialog::AskImportFile()
{
    return GetOpenFileName(FParent, u"Import Group"_s, GroupExchange::FileFilter(),
                           QString::fromLatin1(GroupExchange::DefaultSuffix));
}
