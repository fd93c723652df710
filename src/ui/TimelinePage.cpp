#include "ui/TimelinePage.h"

#include "config/DeviceRecord.h"
#include "data/ConfigData.h"
#include "data/DataBaseModule.h"
#include "data/RepositoryNotifier.h"
#include "scheduler/Clock.h"
#include "ui/DayViewModel.h"

#include <QButtonGroup>
#include <QComboBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLocale>
#include <QMenu>
#include <QPainter>
#include <QPushButton>
#include <QRadioButton>
#include <QToolButton>
#include <QTreeView>
#include <QStyle>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace {

constexpr int GLYPH_SIZE = 10;

QPixmap SquareGlyph(const QColor &AFill)
{
    QPixmap pixmap(GLYPH_SIZE, GLYPH_SIZE);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setPen(Qt::black);
    painter.setBrush(AFill);
    painter.drawRect(0, 0, GLYPH_SIZE - 1, GLYPH_SIZE - 1);
    return pixmap;
}

// Red while up, aqua while down, grey when disabled.
QIcon WeekdayIcon()
{
    QIcon icon;
    icon.addPixmap(SquareGlyph(Qt::red), QIcon::Normal, QIcon::Off);
    icon.addPixmap(SquareGlyph(Qt::cyan), QIcon::Normal, QIcon::On);
    for (const QIcon::State state : {QIcon::Off, QIcon::On})
        icon.addPixmap(SquareGlyph(Qt::gray), QIcon::Disabled, state);
    return icon;
}

// Lime while the button is held down by the mouse or the keyboard.
QIcon HeldIcon()
{
    QIcon icon;
    for (const QIcon::State state : {QIcon::Off, QIcon::On})
        icon.addPixmap(SquareGlyph(Qt::green), QIcon::Normal, state);
    return icon;
}

} // namespace

TTimelinePage::TTimelinePage(const TConfigData *AConfig, IClock *AClock, QWidget *AParent)
    : QWidget(AParent), FConfig(AConfig), FClock(AClock)
{
    setObjectName(u"tsTimeline"_s);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    auto *bar = new QHBoxLayout;
    layout->addLayout(bar);

    cbGroups = new QComboBox(this);
    cbGroups->setObjectName(u"cbGroups"_s);
    cbGroups->setAccessibleName(u"Group"_s);
    cbGroups->setMinimumContentsLength(16);
    cbGroups->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    bar->addWidget(cbGroups);

    btnToday = new QPushButton(u"Today"_s, this);
    btnToday->setObjectName(u"btnToday"_s);
    bar->addWidget(btnToday);

    FDayGroup = new QButtonGroup(this);
    FDayGroup->setExclusive(true);
    const QLocale locale = QLocale::system();
    const QIcon glyph = WeekdayIcon();
    const QIcon held = HeldIcon();
    for (int day = 0; day < 7; ++day) {
        auto *button = new QToolButton(this);
        button->setObjectName(u"btnDay%1"_s.arg(day));
        button->setText(locale.dayName(day + 1, QLocale::LongFormat)); // Qt counts from Monday = 1
        button->setAccessibleName(button->text());
        button->setCheckable(true);
        button->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
        button->setIcon(glyph);
        connect(button, &QToolButton::pressed, button, [button, held] { button->setIcon(held); });
        connect(button, &QToolButton::released, button, [button, glyph] { button->setIcon(glyph); });
        FDayGroup->addButton(button, day);
        FDayButtons[size_t(day)] = button;
        bar->addWidget(button);
    }
    FDayButtons[0]->setChecked(true);

    rbCompact = new QRadioButton(u"Compact"_s, this);
    rbCompact->setObjectName(u"rbCompact"_s);
    rbCompact->setChecked(true);
    rbSpread = new QRadioButton(u"Spread"_s, this);
    rbSpread->setObjectName(u"rbSpread"_s);
    bar->addWidget(rbCompact);
    bar->addWidget(rbSpread);
    bar->addStretch(1);

    btnNewEvent = new QPushButton(u"New Event"_s, this);
    btnNewEvent->setObjectName(u"btnNewEvent"_s);
    bar->addWidget(btnNewEvent);

    FModel = new TDayViewModel(FConfig, FClock, this);
    vtrDay = new QTreeView(this);
    vtrDay->setObjectName(u"vtrDay"_s);
    vtrDay->setAccessibleName(u"Timeline"_s);
    vtrDay->setModel(FModel);
    vtrDay->setRootIsDecorated(false);
    vtrDay->setItemsExpandable(false);
    vtrDay->setUniformRowHeights(true);
    vtrDay->setAllColumnsShowFocus(true);
    vtrDay->setSelectionMode(QAbstractItemView::SingleSelection);
    vtrDay->setSelectionBehavior(QAbstractItemView::SelectRows);
    vtrDay->setEditTriggers(QAbstractItemView::NoEditTriggers);
    vtrDay->setContextMenuPolicy(Qt::CustomContextMenu);
    // The last column (DI, the longest text) takes the room left of the view, so that nothing is cut
    // while space is free to its right.
    vtrDay->header()->setStretchLastSection(true);
    vtrDay->installEventFilter(this);
    layout->addWidget(vtrDay, 1);
    ApplyLayout(TConfigData{}); // the initial widths

    connect(btnToday, &QPushButton::clicked, this, &TTimelinePage::ShowToday);
    // The state changes, not the clicks: the keyboard and the accessibility actions check buttons
    // without a click.
    connect(FDayGroup, &QButtonGroup::idToggled, this, [this](int, bool AChecked) {
        if (AChecked)
            FixTimes();
    });
    connect(rbSpread, &QRadioButton::toggled, this, [this] { FixTimes(); });
    connect(cbGroups, &QComboBox::currentIndexChanged, this, [this](int) {
        FixTimes();
        StateChanged();
    });
    connect(btnNewEvent, &QPushButton::clicked, this, [this] { Run(TViewCommand::EventNew); });
    connect(vtrDay, &QTreeView::doubleClicked, this, [this](const QModelIndex &) { Run(TViewCommand::EventEdit); });
    connect(vtrDay, &QWidget::customContextMenuRequested, this, [this](const QPoint &APos) {
        if (!FCommands)
            return;
        if (QMenu *menu = FCommands->ViewMenu(TViewMenu::Event))
            menu->exec(vtrDay->viewport()->mapToGlobal(APos));
    });
    // The commands follow the selection itself: a click on the current row selects it again without
    // making it current.
    connect(vtrDay->selectionModel(), &QItemSelectionModel::currentChanged, this, &TTimelinePage::StateChanged);
    connect(vtrDay->selectionModel(), &QItemSelectionModel::selectionChanged, this, &TTimelinePage::StateChanged);
    connect(FModel, &QAbstractItemModel::modelReset, this, &TTimelinePage::StateChanged);
}

void TTimelinePage::SetSources(ICustomDataBaseModule *ARepository, TEventScheduler *AEvents)
{
    if (FRepository && FRepository->Notifier())
        disconnect(FRepository->Notifier(), nullptr, this, nullptr);
    FRepository = ARepository;
    FEvents = AEvents;
    FModel->SetRepository(ARepository);
    TRepositoryNotifier *n = ARepository ? ARepository->Notifier() : nullptr;
    if (!n)
        return;
    // The group selector follows the groups; the day view follows whatever its rows show (a group's
    // devices decide the marks of its events).
    connect(n, &TRepositoryNotifier::Changed, this, [this](TRecordKind AKind) {
        if (AKind == TRecordKind::Group)
            FillGroups();
        else
            FixTimes();
    });
}

void TTimelinePage::SetNewEventEnabled(bool AEnabled)
{
    btnNewEvent->setEnabled(AEnabled);
}

void TTimelinePage::SetClock(IClock *AClock)
{
    FClock = AClock;
    FModel->SetClock(AClock);
}

void TTimelinePage::FillGroups()
{
    const QSignalBlocker block(cbGroups);
    const void *remembered = cbGroups->currentIndex() >= 0 ? cbGroups->currentData().value<void *>() : nullptr;
    cbGroups->clear();
    const int count = FRepository ? FRepository->GetGroupCount() : 0;
    int keep = -1;
    for (int i = 0; i < count; ++i) {
        TGroupDescriptor *group = FRepository->GetGroup(i);
        cbGroups->addItem(group->Name, QVariant::fromValue(static_cast<void *>(group)));
        if (group == remembered)
            keep = i;
    }
    cbGroups->setCurrentIndex(keep >= 0 ? keep : (count > 0 ? 0 : -1));
    FixTimes();
    StateChanged();
}

TGroupDescriptor *TTimelinePage::SelectedGroup() const
{
    if (cbGroups->currentIndex() < 0 || !FRepository)
        return nullptr;
    // An item may outlive its record until the next FillGroups: only a listed record is followed.
    const void *item = cbGroups->currentData().value<void *>();
    for (int i = 0, n = FRepository->GetGroupCount(); i < n; ++i)
        if (FRepository->GetGroup(i) == item)
            return FRepository->GetGroup(i);
    return nullptr;
}

void TTimelinePage::SetSelectedGroup(const TGroupDescriptor *AGroup)
{
    const int i = cbGroups->findData(QVariant::fromValue(const_cast<void *>(static_cast<const void *>(AGroup))));
    if (AGroup && i >= 0)
        cbGroups->setCurrentIndex(i);
}

void TTimelinePage::FixTimes()
{
    const TGroupDescriptor *group = SelectedGroup();
    // Rows of a group that is gone point at freed events: no group, no rows.
    if (!group || !FEvents) {
        FModel->Clear();
        return;
    }
    // The event the operator had selected stays selected when the rows are built again (a stop of
    // the schedule, a change of the group and back), so that what shows selected is what the
    // commands act on.
    const TDayRow *row = SelectedRow();
    const TEventEntry *kept = row && !row->IsPeriod ? row->Event : nullptr;
    FModel->Fill(*FEvents, SelectedDay(), qint32(group->ID), SpreadView());
    for (int i = 0; kept && i < FModel->rowCount(); ++i) {
        if (FModel->Row(i)->Event == kept && !FModel->Row(i)->IsPeriod) {
            vtrDay->selectionModel()->setCurrentIndex(FModel->index(i, 0), QItemSelectionModel::ClearAndSelect |
                                                                                QItemSelectionModel::Rows);
            break;
        }
    }
    StateChanged();
}

quint8 TTimelinePage::SelectedDay() const
{
    const int id = FDayGroup->checkedId();
    return id >= 0 && id < 7 ? quint8(id) : NoDay;
}

void TTimelinePage::SetSelectedDay(quint8 ADay)
{
    FDayButtons[ADay < 7 ? ADay : 0]->setChecked(true);
    FixTimes();
}

void TTimelinePage::ShowToday()
{
    SetSelectedDay(quint8(FClock ? FClock->Weekday() : 0));
}

bool TTimelinePage::SpreadView() const
{
    return rbSpread->isChecked();
}

void TTimelinePage::SetSpreadView(bool ASpread)
{
    (ASpread ? rbSpread : rbCompact)->setChecked(true);
}

const TDayRow *TTimelinePage::SelectedRow() const
{
    const QModelIndexList rows = vtrDay->selectionModel()->selectedRows();
    return rows.isEmpty() ? nullptr : FModel->Row(rows.first().row());
}

int TTimelinePage::FirstStartWidth(int AColumn) const
{
    // Wide enough for the caption, and for the bold times of an event on air now.
    const QHeaderView *header = vtrDay->header();
    const QString caption = FModel->headerData(AColumn, Qt::Horizontal).toString();
    const int margin = 2 * header->style()->pixelMetric(QStyle::PM_HeaderMargin, nullptr, header) + 12;
    int width = header->fontMetrics().horizontalAdvance(caption) + margin;
    if (AColumn == 1 || AColumn == 2) { // "Start", "Stop"
        QFont bold = vtrDay->font();
        bold.setBold(true);
        width = std::max(width, QFontMetrics(bold).horizontalAdvance(u"00:00:00"_s) + margin);
    }
    // And for the usual values of the columns whose stock width cuts them.
    static const std::pair<int, const char16_t *> typical[] = {
        {0, u"All Devices in Group"}, {7, u"0 - words centered"}, {10, u"C201 / CFJL"},
        {11, u"Pop Music / Country"}, {14, u"SPEECH"}, {9, u"Now playing: the morning show"}};
    for (const auto &[column, text] : typical)
        if (column == AColumn)
            width = std::max(width, vtrDay->fontMetrics().horizontalAdvance(QString::fromUtf16(text)) + margin);
    return width;
}

void TTimelinePage::ApplyLayout(const TConfigData &AConfig)
{
    QHeaderView *header = vtrDay->header();
    const TConfigData stock;
    const int n = std::min<int>(int(AConfig.FRM_TIMELINE_COLS.size()), FModel->columnCount());
    for (int i = 0; i < n; ++i) {
        int width = AConfig.FRM_TIMELINE_COLS[size_t(i)];
        // A width the operator set stays; the stock width grows to what the column shows.
        if (width == stock.FRM_TIMELINE_COLS[size_t(i)])
            width = std::max(width, FirstStartWidth(i));
        header->resizeSection(i, width);
    }
    SetSpreadView(AConfig.FRM_TIMELINE_VIEW == 1);
}

void TTimelinePage::CollectLayout(TConfigData &AConfig) const
{
    const QHeaderView *header = vtrDay->header();
    const int n = std::min<int>(int(AConfig.FRM_TIMELINE_COLS.size()), FModel->columnCount());
    for (int i = 0; i < n; ++i)
        AConfig.FRM_TIMELINE_COLS[size_t(i)] = header->sectionSize(i);
    AConfig.FRM_TIMELINE_VIEW = SpreadView() ? 1 : 0;
}

void TTimelinePage::showEvent(QShowEvent *AEvent)
{
    QWidget::showEvent(AEvent);
    // A day view always belongs to a group when there is one.
    if (cbGroups->currentIndex() < 0 && cbGroups->count() > 0)
        cbGroups->setCurrentIndex(0);
}

void TTimelinePage::Run(TViewCommand ACommand)
{
    if (FCommands)
        FCommands->RunViewCommand(ACommand);
}

void TTimelinePage::StateChanged()
{
    if (FCommands)
        FCommands->ViewStateChanged();
}

bool TTimelinePage::eventFilter(QObject *AWatched, QEvent *AEvent)
{
    if (AWatched == vtrDay && AEvent->type() == QEvent::KeyPress) {
        const auto *key = static_cast<QKeyEvent *>(AEvent);
        const bool plain = key->modifiers() == Qt::NoModifier || key->modifiers() == Qt::KeypadModifier;
        if (plain && (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter || key->key() == Qt::Key_Delete)) {
            if (SelectedRow())
                Run(key->key() == Qt::Key_Delete ? TViewCommand::EventRemove : TViewCommand::EventEdit);
            return true;
        }
    }
    return QWidget::eventFilter(AWatched, AEvent);
}
