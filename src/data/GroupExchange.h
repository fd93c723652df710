#pragma once

// The "Export Group" and "Import Group" commands without their widgets: the command module passes
// the password gate and checks that the schedule is stopped, then calls these with its dialogs
// and views behind the small interfaces below.

#include "common/Common.h"

#include <QDateTime>
#include <QList>
#include <QString>

#include <functional>
#include <optional>

class ICustomDataBaseModule;
class TEventScheduler;
struct TGroupDescriptor;
struct TDevicePhysicalDescriptor;

namespace GroupExchange {

// The two file dialogs; an empty answer is Cancel.
class IGroupFileDialog
{
public:
    virtual ~IGroupFileDialog() = default;
    // Save dialog: filter FileFilter(), default suffix "xml", asks before overwriting a file.
    virtual QString AskExportFile(const QString &AProposedName) = 0;
    // Open dialog: filter FileFilter(), default suffix "xml", the file must exist.
    virtual QString AskImportFile() = 0;
};

struct TGroupNameChoice
{
    QString Name;
    bool Enabled = true;
};

// Asked when the file's group name equals an existing one exactly (case included): the group
// dialog in its "new" mode with all groups as context. No answer is Cancel.
class IGroupNameClash
{
public:
    virtual ~IGroupNameClash() = default;
    virtual std::optional<TGroupNameChoice> ResolveNameClash(const QString &AFileName,
                                                             const QList<TGroupDescriptor *> &AGroups) = 0;
};

// What the commands need from the main window. Every member may be empty.
struct TGroupExchangeViews
{
    std::function<void(const QString &)> ShowError;
};

enum class TExchangeResult
{
    Done,
    Cancelled,     // a dialog was cancelled, or there was nothing to export
    NotAGroupFile, // the file has no QuintrelScheduler root or no Group: nothing changed, no message
    Failed         // an error box was shown; nothing changed
};

// AGroup: the group of the node selected in the device tree (null: nothing selected).
TExchangeResult ExportGroup(const ICustomDataBaseModule &ARepository, const TGroupDescriptor *AGroup,
                            IGroupFileDialog &ADialog, const TGroupExchangeViews &AViews,
                            const QDateTime &ANow = QDateTime::currentDateTime(),
                            const TFormatLocale &ALocale = TFormatLocale::current());

// Reads and checks the whole file, resolves a name clash, stores everything in one transaction and
// only then adds the events to AEvents and tells the views. Any failure changes nothing.
TExchangeResult ImportGroup(ICustomDataBaseModule &ARepository, TEventScheduler &AEvents, IGroupFileDialog &ADialog,
                            IGroupNameClash &AClash, const TGroupExchangeViews &AViews);

} // namespace GroupExchange
