/*
 * Shows the groups and their devices as a tree and keeps it in step with two sources: the
 * repository notifier's signals for stored groups and records, and the device manager's update
 * callback for device objects appended, edited or removed. Each change goes to TDeviceTreeModel,
 * then the affected node is selected where there is one, and StateChanged lets the view commands
 * look again at what they allow. Removals run with FRemoving set, which keeps StateChanged silent
 * while the model drops rows whose records may already be freed; one StateChanged follows once the
 * rows are gone. Double-click, Enter, Delete and the context menu turn the selected node's level
 * into a command or menu for IViewCommands.
 */
#include "ui/DevicesPage.h"

#include "config/DeviceRecord.h"
#include "data/DataBaseModule.h"
#include "data/RepositoryNotifier.h"
#include "ui/DeviceTreeModel.h"
#include "ui/StaticTextDelegate.h"

#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QScopedValueRollback>
#include <QTreeView>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

// The model's row signals are connected to showSteps before it is called once, so the label
// matches the model from the start and after every insert, removal or reset.
TDevicesPage::TDevicesPage(QWidget *AParent) : QWidget(AParent)
{
    setObjectName(u"tsDevices"_s);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    FModel = new TDeviceTreeModel(nullptr, this);
    vtrDevices = new QTreeView(this);
    vtrDevices->setObjectName(u"vtrDevices"_s);
    vtrDevices->setAccessibleName(u"Groups / Devices"_s);
    vtrDevices->setModel(FModel);
    vtrDevices->setItemDelegate(new TStaticTextDelegate(vtrDevices));
    vtrDevices->setSelectionMode(QAbstractItemView::SingleSelection);
    vtrDevices->setSelectionBehavior(QAbstractItemView::SelectRows);
    vtrDevices->setUniformRowHeights(true);
    vtrDevices->setExpandsOnDoubleClick(false); // a double-click edits
    // Nodes are never edited in place; editing goes through the view command that the
    // doubleClicked handler runs.
    vtrDevices->setEditTriggers(QAbstractItemView::NoEditTriggers);
    vtrDevices->setContextMenuPolicy(Qt::CustomContextMenu);
    // eventFilter takes Enter and Delete before the tree's own key handling sees them.
    vtrDevices->installEventFilter(this);
    lbFirstSteps = new QLabel(FirstStepsText(), this);
    lbFirstSteps->setObjectName(u"lbFirstSteps"_s);
    lbFirstSteps->setWordWrap(true);
    lbFirstSteps->setTextFormat(Qt::RichText);
    lbFirstSteps->setMargin(12);
    lbFirstSteps->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    layout->addWidget(lbFirstSteps);
    layout->addWidget(vtrDevices, 1);
    // Only an empty tree needs the first steps.
    const auto showSteps = [this] { lbFirstSteps->setVisible(FModel->rowCount() == 0); };
    connect(FModel, &QAbstractItemModel::rowsInserted, this, showSteps);
    connect(FModel, &QAbstractItemModel::rowsRemoved, this, showSteps);
    connect(FModel, &QAbstractItemModel::modelReset, this, showSteps);
    showSteps();

    // The level of the double-clicked index picks the command: 0 edits a group, 1 edits a device,
    // and an information node (2) gives none, which Run ignores.
    connect(vtrDevices, &QTreeView::doubleClicked, this,
            [this](const QModelIndex &AIndex) { Run(EditCommand(TDeviceTreeModel::Level(AIndex))); });
    connect(vtrDevices, &QWidget::customContextMenuRequested, this, &TDevicesPage::ShowMenu);
    connect(vtrDevices->selectionModel(), &QItemSelectionModel::currentChanged, this, &TDevicesPage::StateChanged);
    // Rows removed under the selection change it without a currentChanged for the new row in
    // every case; the commands must look again.
    connect(FModel, &QAbstractItemModel::rowsRemoved, this, &TDevicesPage::StateChanged);
}

QString TDevicesPage::FirstStepsText()
{
    // The label uses rich text, so each ">" of a menu path is written as "&gt;".
    return u"<b>No groups yet.</b> First steps:<ol>"
           u"<li>Group &gt; New Group (Ctrl+G): name the group of encoders.</li>"
           u"<li>Device &gt; New Device (Ctrl+D): the encoder's address and port; it is inspected at once.</li>"
           u"<li>In the device window, set the default values and Save Changes.</li>"
           u"<li>Timeline: choose the day and New Event (Ctrl+E).</li>"
           u"<li>Schedule &gt; Start Schedule (F9).</li></ol>"_s;
}

TDevicesPage::~TDevicesPage()
{
    // While a manager is still set, registering the same method again takes the page off its
    // update list, so the manager no longer calls into a destroyed page.
    if (FManager)
        FManager->SetOnUpdate(Method(this, &TDevicesPage::DeviceManagerUpdate));
}

void TDevicesPage::SetRepository(ICustomDataBaseModule *ARepository)
{
    // Every connection from the old notifier to this page is dropped first, so switching
    // repositories never delivers a signal twice.
    if (FRepository && FRepository->Notifier())
        disconnect(FRepository->Notifier(), nullptr, this, nullptr);
    FRepository = ARepository;
    FModel->SetRepository(ARepository);
    TRepositoryNotifier *n = ARepository ? ARepository->Notifier() : nullptr;
    // A null repository, or one without a notifier, leaves the model pointed at it but connects no
    // signal.
    if (!n)
        return;
    // The tree follows the stored records by itself; a new device's node comes with its device
    // object, which the device manager announces.
    connect(n, &TRepositoryNotifier::GroupAdded, this, [this](quint32 AID) {
        // Each lookup goes by ID; an ID whose record is no longer found is ignored.
        if (TGroupDescriptor *g = FRepository->FindGroup(AID))
            AddGroup(g);
    });
    connect(n, &TRepositoryNotifier::GroupChanged, this, [this](quint32 AID) {
        if (TGroupDescriptor *g = FRepository->FindGroup(AID))
            UpdateGroup(g);
    });
    connect(n, &TRepositoryNotifier::GroupRemoved, this, &TDevicesPage::RemoveGroupByID);
    connect(n, &TRepositoryNotifier::GroupMoved, this, &TDevicesPage::FollowOrder);
    connect(n, &TRepositoryNotifier::DeviceChanged, this, [this](quint32 AID) {
        // Only a record already bound to a device object (DevRef) has a node to move; other
        // records are skipped.
        if (TDevicePhysicalDescriptor *rec = FRepository->FindDevice(AID); rec && rec->DevRef)
            DeviceChanged(rec->DevRef);
    });
    connect(n, &TRepositoryNotifier::DeviceMoved, this, &TDevicesPage::FollowOrder);
}

void TDevicesPage::SetDeviceManager(TCustomDeviceManager *AManager)
{
    // Returning here matters: registering the same manager again would take the page off its list
    // instead of adding it.
    if (FManager == AManager)
        return;
    // Registering the same method again is what takes it off the list.
    if (FManager) {
        FManager->SetOnUpdate(Method(this, &TDevicesPage::DeviceManagerUpdate));
        // The device nodes point at objects that belong to the old manager, so every node goes
        // with it.
        FModel->Clear();
    }
    FManager = AManager;
    if (FManager)
        FManager->SetOnUpdate(Method(this, &TDevicesPage::DeviceManagerUpdate));
}

void TDevicesPage::AddGroup(TGroupDescriptor *AGroup)
{
    const QModelIndex idx = FModel->AddGroup(AGroup);
    if (idx.isValid())
        SelectNode(idx);
}

void TDevicesPage::UpdateGroup(TGroupDescriptor *AGroup)
{
    FModel->UpdateGroup(AGroup);
    StateChanged(); // the enabled flag may have changed
}

// QScopedValueRollback restores FRemoving at the end of the inner block, so the StateChanged after
// it runs with the flag as it was before.
void TDevicesPage::RemoveGroup(const TGroupDescriptor *AGroup)
{
    {
        // While the rows go, the selection still names the removed node, whose record may be freed.
        const QScopedValueRollback quiet(FRemoving, true);
        FModel->RemoveGroup(AGroup);
    }
    StateChanged();
}

void TDevicesPage::UpdateDevice(const TCustomDevice *ADevice)
{
    FModel->UpdateDevice(ADevice);
    StateChanged(); // the enabled flag may have changed
}

void TDevicesPage::MoveSelected(bool AUp)
{
    // MoveNode returns the node's new index; only a valid one is selected.
    const QModelIndex moved = FModel->MoveNode(SelectedNode(), AUp);
    if (moved.isValid())
        SelectNode(moved);
    StateChanged(); // the node's siblings changed
}

void TDevicesPage::RemoveGroupByID(quint32 AID)
{
    {
        const QScopedValueRollback quiet(FRemoving, true);
        FModel->RemoveGroupByID(AID);
    }
    StateChanged();
}

void TDevicesPage::FollowOrder()
{
    // The moved nodes keep their selection: the model moves rows, it never rebuilds them.
    FModel->FollowOrder();
    StateChanged();
}

void TDevicesPage::DeviceChanged(TCustomDevice *ADevice)
{
    // The old parent is taken before EditDevice, which may put the node under another group; a
    // device without a node has an invalid index, a null parent pointer and is never selected
    // here.
    const void *oldParent = FModel->DeviceIndex(ADevice).parent().internalPointer();
    const QModelIndex idx = FModel->EditDevice(ADevice);
    // Only a device that changed groups is expanded into view and selected; a change within the
    // same group leaves the selection alone.
    if (idx.isValid() && oldParent && idx.parent().internalPointer() != oldParent) {
        vtrDevices->expand(idx.parent());
        SelectNode(idx);
    }
    StateChanged(); // the enabled flag may have changed
}

void TDevicesPage::DeviceManagerUpdate(TCustomDeviceManager *, TCustomDevice *ADevice,
                                       TDeviceManagerUpdateAction AAction)
{
    switch (AAction) {
    case duaDevAppend: {
        // A new device's node is selected at once.
        const QModelIndex idx = FModel->AppendDevice(ADevice);
        if (idx.isValid())
            SelectNode(idx);
        break;
    }
    case duaDevEdit: {
        // Unlike DeviceChanged, an edit from the manager always expands the group and selects the
        // node.
        const QModelIndex idx = FModel->EditDevice(ADevice);
        if (idx.isValid()) {
            vtrDevices->expand(idx.parent());
            SelectNode(idx);
        }
        StateChanged(); // the enabled flag may have changed
        break;
    }
    case duaDevRemove: {
        QModelIndex next;
        {
            const QScopedValueRollback quiet(FRemoving, true);
            // The model returns the node to select after the removal; an invalid index leaves
            // nothing selected.
            next = FModel->RemoveDevice(ADevice);
        }
        if (next.isValid())
            SelectNode(next);
        StateChanged();
        break;
    }
    }
}

QModelIndex TDevicesPage::SelectedNode() const
{
    const QModelIndexList rows = vtrDevices->selectionModel()->selectedRows();
    // Single selection allows at most one row, so the first is the only one.
    return rows.isEmpty() ? QModelIndex() : rows.first();
}

int TDevicesPage::SelectedLevel() const
{
    return TDeviceTreeModel::Level(SelectedNode());
}

TGroupDescriptor *TDevicesPage::SelectedGroup() const
{
    return TDeviceTreeModel::Group(SelectedNode());
}

TCustomDevice *TDevicesPage::SelectedDevice() const
{
    return TDeviceTreeModel::Device(SelectedNode());
}

void TDevicesPage::SelectNode(const QModelIndex &AIndex)
{
    // ClearAndSelect with Rows replaces the old selection by the whole row, and moving the current
    // index emits currentChanged, which reaches StateChanged.
    vtrDevices->selectionModel()->setCurrentIndex(AIndex, QItemSelectionModel::ClearAndSelect |
                                                              QItemSelectionModel::Rows);
    vtrDevices->scrollTo(AIndex);
}

std::optional<TViewCommand> TDevicesPage::EditCommand(int ALevel)
{
    // Level -1 (nothing selected) and 2 (information) give no command; the same holds in
    // RemoveCommand and MenuOf.
    if (ALevel == 0)
        return TViewCommand::GroupEdit;
    if (ALevel == 1)
        return TViewCommand::DeviceEdit;
    return std::nullopt;
}

std::optional<TViewCommand> TDevicesPage::RemoveCommand(int ALevel)
{
    if (ALevel == 0)
        return TViewCommand::GroupRemove;
    if (ALevel == 1)
        return TViewCommand::DeviceRemove;
    return std::nullopt;
}

std::optional<TViewMenu> TDevicesPage::MenuOf(int ALevel)
{
    if (ALevel == 0)
        return TViewMenu::Group;
    if (ALevel == 1)
        return TViewMenu::Device;
    return std::nullopt;
}

void TDevicesPage::Run(std::optional<TViewCommand> ACommand)
{
    if (ACommand && FCommands)
        FCommands->RunViewCommand(*ACommand);
}

void TDevicesPage::ShowMenu(const QPoint &APos)
{
    // The right button's press has selected the node under it; the menu key keeps the selection.
    const std::optional<TViewMenu> kind = MenuOf(SelectedLevel());
    if (!kind || !FCommands)
        return;
    if (QMenu *menu = FCommands->ViewMenu(*kind))
        menu->exec(vtrDevices->viewport()->mapToGlobal(APos));
}

void TDevicesPage::StateChanged()
{
    // Silent while rows are being removed; the caller calls it again once they are gone.
    if (FCommands && !FRemoving)
        FCommands->ViewStateChanged();
}

bool TDevicesPage::eventFilter(QObject *AWatched, QEvent *AEvent)
{
    if (AWatched == vtrDevices && AEvent->type() == QEvent::KeyPress) {
        const auto *key = static_cast<QKeyEvent *>(AEvent);
        // Keypad Enter carries KeypadModifier, hence the second test; keys with Ctrl, Shift or Alt
        // pass on to the tree.
        if (key->modifiers() == Qt::NoModifier || key->modifiers() == Qt::KeypadModifier) {
            const int level = SelectedLevel();
            if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
                Run(EditCommand(level));
                // Enter and Delete are consumed even when the level gives no command, so the tree
                // never acts on them.
                return true;
            }
            if (key->key() == Qt::Key_Delete) {
                Run(RemoveCommand(level));
                return true;
            }
        }
    }
    return QWidget::eventFilter(AWatched, AEvent);
}
