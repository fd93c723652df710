/*
 * Runs the group export and import commands against the repository, with the dialogs and the error
 * display behind small interfaces. Export asks for a path, builds the whole document in memory and
 * writes it through QSaveFile. Import asks for a file, reads it up to ImportFileLimit and lets
 * ReadGroupImport build a plan. It then settles the group's name and enabled state and hands the
 * plan to the repository in one call. Only after that call returns are the plan's events added to
 * the scheduler and every device's LastTaskID reset; each earlier return happens before the
 * repository is called.
 */
#include "data/GroupExchange.h"

#include "config/DeviceRecord.h"
#include "data/DataBaseModule.h"
#include "data/GroupExport.h"
#include "data/GroupImport.h"
#include "scheduler/Scheduler.h"

#include <QFile>
#include <QDir>
#include <QSaveFile>

#include <exception>

using namespace Qt::StringLiterals;

namespace GroupExchange {
namespace {

// Shows AText only when the views supply an error callback; with none, a failure is known only
// from the returned result.
void Report(const TGroupExchangeViews &AViews, const QString &AText)
{
    if (AViews.ShowError)
        AViews.ShowError(AText);
}

// Collects the repository's groups by index, null entries included, both for the clash check and
// as context for the clash dialog.
QList<TGroupDescriptor *> AllGroups(const ICustomDataBaseModule &ARepository)
{
    QList<TGroupDescriptor *> groups;
    for (int i = 0; i < ARepository.GetGroupCount(); ++i)
        groups.append(ARepository.GetGroup(i));
    return groups;
}

// Exact, case-sensitive comparison; null entries are skipped.
bool NameTaken(const QList<TGroupDescriptor *> &AGroups, const QString &AName)
{
    for (const TGroupDescriptor *g : AGroups)
        if (g && g->Name == AName)
            return true;
    return false;
}

} // namespace

TExchangeResult ExportGroup(const ICustomDataBaseModule &ARepository, const TGroupDescriptor *AGroup,
                            IGroupFileDialog &ADialog, const TGroupExchangeViews &AViews, const QDateTime &ANow,
                            const TFormatLocale &ALocale)
{
    // No selected group counts as Cancel rather than an error, so no message box appears.
    if (!AGroup)
        return TExchangeResult::Cancelled;
    const QString path = ADialog.AskExportFile(ProposedFileName(AGroup->Name, ANow, ALocale));
    if (path.isEmpty())
        return TExchangeResult::Cancelled;

    QString problem;
    // An empty document only comes back when ExportGroupDocument found a value XML cannot carry,
    // and problem then names it.
    const QByteArray document = ExportGroupDocument(ARepository, *AGroup, &problem);
    if (document.isEmpty()) {
        Report(AViews, u"The group \"%1\" cannot be exported.\n%2"_s.arg(AGroup->Name, problem));
        return TExchangeResult::Failed;
    }
    // Written beside the target and renamed over it, so a failed write leaves an older file intact.
    QSaveFile file(path);
    // The chain stops at the first failure, and a short write counts as one. QSaveFile discards
    // its temporary file when commit is never reached, so the target is not touched.
    if (!file.open(QIODevice::WriteOnly) || file.write(document) != document.size() || !file.commit()) {
        Report(AViews, u"Cannot write the file \"%1\": %2"_s.arg(QDir::toNativeSeparators(path), file.errorString()));
        return TExchangeResult::Failed;
    }
    return TExchangeResult::Done;
}

TExchangeResult ImportGroup(ICustomDataBaseModule &ARepository, TEventScheduler &AEvents, IGroupFileDialog &ADialog,
                            IGroupNameClash &AClash, const TGroupExchangeViews &AViews)
{
    const QString path = ADialog.AskImportFile();
    if (path.isEmpty())
        return TExchangeResult::Cancelled;
    const QString shownPath = QDir::toNativeSeparators(path);

    QFile file(path);
    // Refused before it is read: a file of hundreds of megabytes would hold up the window.
    const auto tooLarge = [&] {
        Report(AViews, u"The file \"%1\" cannot be imported.\nIt is larger than %2 MiB, more than a group file "
                       u"can be."_s.arg(shownPath)
                           .arg(ImportFileLimit / (1024 * 1024)));
        return TExchangeResult::Failed;
    };
    // file.size() comes from the file system before the file is opened, so an oversized file is
    // refused without reading any of it.
    if (file.size() > ImportFileLimit)
        return tooLarge();
    if (!file.open(QIODevice::ReadOnly)) {
        Report(AViews, u"Cannot read the file \"%1\": %2"_s.arg(shownPath, file.errorString()));
        return TExchangeResult::Failed;
    }
    // A file that grew since: no more than the limit is read.
    const QByteArray data = file.read(ImportFileLimit + 1);
    file.close();
    // Reading one byte past the limit tells a file that grew beyond it from one exactly at the
    // limit.
    if (data.size() > ImportFileLimit)
        return tooLarge();

    TGroupImportPlan plan;
    const TImportReadResult read = ReadGroupImport(data, plan);
    // NotAGroupFile returns without a message, as TExchangeResult documents; every other read
    // failure carries the reader's own text.
    if (read.Status == TImportReadStatus::NotAGroupFile)
        return TExchangeResult::NotAGroupFile;
    if (read.Status != TImportReadStatus::Ok) {
        Report(AViews, u"The file \"%1\" cannot be imported.\n%2"_s.arg(shownPath, read.ErrorText));
        return TExchangeResult::Failed;
    }

    // The group record is made here rather than by the reader, because its name and enabled state
    // depend on how a clash is resolved.
    plan.Group = std::make_unique<TGroupDescriptor>();
    const QList<TGroupDescriptor *> groups = AllGroups(ARepository);
    // On a clash the dialog's name is cut to GroupNameLimit, the limit the reader already applied
    // to the file's name. Without a clash the file's name is kept and the group starts disabled.
    if (NameTaken(groups, plan.FileGroupName)) {
        const std::optional<TGroupNameChoice> choice = AClash.ResolveNameClash(plan.FileGroupName, groups);
        if (!choice)
            return TExchangeResult::Cancelled;
        plan.Group->Name = choice->Name.left(GroupNameLimit);
        plan.Group->Enabled = choice->Enabled;
    } else {
        plan.Group->Name = plan.FileGroupName;
        plan.Group->Enabled = false;
    }
    // An Enabled attribute in the file overrides both the default and the dialog's choice.
    if (plan.FileEnabled)
        plan.Group->Enabled = *plan.FileEnabled;

    // Any std::exception from the repository becomes an error box; the scheduler has not been
    // touched at this point.
    try {
        ARepository.ImportGroup(plan);
    } catch (const std::exception &e) {
        Report(AViews, u"The file \"%1\" cannot be imported.\nThe database refused it: %2"_s.arg(
                           shownPath, QString::fromLocal8Bit(e.what())));
        return TExchangeResult::Failed;
    }

    // The views and the device objects follow the repository's announcements of the import.
    for (TEventEntry *e : std::as_const(plan.AppliedEvents))
        AEvents.AddEvent(e);
    // LastTaskID is zeroed on every device the repository holds, not only on the imported ones.
    for (int i = 0; i < ARepository.GetDeviceCount(); ++i)
        if (TDevicePhysicalDescriptor *d = ARepository.GetDevice(i))
            d->LastTaskID = 0;
    return TExchangeResult::Done;
}

} // namespace GroupExchange
