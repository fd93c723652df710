/*
 * Wraps a subclass's QTabWidget in a settings dialog whose page list replaces the tab bar and
 * whose button row holds Cancel, Default and OK. InitSettingsForm must run after the subclass has
 * created the tab widget, since it finds it with findChild; without one the list stays empty and
 * the page calls do nothing. The list and the tabs stay in step both ways: a list row calls
 * SetPage, and a tab change calls PageChanged, which selects the list row with the same caption.
 * The base PopulateSettings and CollectSettings only remember the record they were given.
 */
#include "ui/CustomSettingsForm.h"

#include <QFontMetrics>

#include <algorithm>
#include <QHBoxLayout>
#include <QListWidget>
#include <QPushButton>
#include <QTabBar>
#include <QTabWidget>
#include <QVBoxLayout>

namespace {
constexpr int ButtonHeight = 25;
constexpr int ButtonMargin = 3;
constexpr int ListMinWidth = 100;
} // namespace

TCustomSettingsForm::TCustomSettingsForm(QWidget *AParent)
    : QDialog(AParent, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint
                           | Qt::WindowCloseButtonHint)
{
    setModal(true);
}

void TCustomSettingsForm::InitSettingsForm()
{
    Fpc = findChild<QTabWidget *>();
    auto *outer = new QVBoxLayout(this);
    auto *row = new QHBoxLayout;
    Flb = new QListWidget(this);
    Flb->setObjectName(QStringLiteral("Flb"));
    Flb->setAccessibleName(QStringLiteral("Pages"));
    row->addWidget(Flb);
    panel = new QWidget(this);
    panel->setObjectName(QStringLiteral("panel"));
    auto *pl = new QVBoxLayout(panel);
    pl->setContentsMargins(0, 0, 0, 0);
    if (Fpc) {
        Fpc->setParent(panel);
        pl->addWidget(Fpc);
        // The list is the page selector; the tabs would only repeat it.
        Fpc->tabBar()->hide();
        int widest = 0;
        const QFontMetrics fm(Flb->font());
        for (int i = 0; i < Fpc->count(); ++i) {
            Flb->addItem(Fpc->tabText(i));
            widest = std::max(widest, fm.horizontalAdvance(Fpc->tabText(i)));
        }
        // Never narrower than ListMinWidth: a widest caption of 60 pixels gives 100, one of 130
        // gives 150.
        Flb->setFixedWidth(std::max(widest + 20, ListMinWidth));
        connect(Fpc, &QTabWidget::currentChanged, this, &TCustomSettingsForm::PageChanged);
        connect(Flb, &QListWidget::currentRowChanged, this, [this](int ARow) {
            // A row of -1 (no current row) selects no page.
            if (ARow >= 0)
                SetPage(ARow);
        });
    }
    row->addWidget(panel, 1);
    outer->addLayout(row, 1);
    panelBtn = new QWidget(this);
    panelBtn->setObjectName(QStringLiteral("panelBtn"));
    panelBtn->setFixedHeight(ButtonHeight);
    auto *bl = new QHBoxLayout(panelBtn);
    bl->setContentsMargins(0, 0, 0, 0);
    bl->setSpacing(ButtonMargin);
    outer->addWidget(panelBtn);
    // Added as Cancel, Default, OK; Relayout reverses them, so the row reads OK, Default, Cancel
    // from left to right.
    btnC = AddButton(QStringLiteral("Cancel"), 75);
    btnC->setObjectName(QStringLiteral("btnC"));
    connect(btnC, &QPushButton::clicked, this, &QDialog::reject);
    btnD = AddButton(QStringLiteral("Default"), 85);
    btnD->setObjectName(QStringLiteral("btnD"));
    connect(btnD, &QPushButton::clicked, this, [this] { DefaultSettings(Fpc ? Fpc->currentIndex() : -1); });
    btnO = AddButton(QStringLiteral("OK"), 75);
    btnO->setObjectName(QStringLiteral("btnO"));
    btnO->setDefault(true);
    connect(btnO, &QPushButton::clicked, this, &QDialog::accept);
    setTabOrder(Flb, Fpc ? static_cast<QWidget *>(Fpc) : btnO);
    SetPage(0);
}

QPushButton *TCustomSettingsForm::AddButton(const QString &ACap, int AW)
{
    auto *b = new QPushButton(ACap, panelBtn);
    b->setFixedSize(AW, ButtonHeight);
    // Only OK is the default button; a focused button does not take Enter over.
    b->setAutoDefault(false);
    FButtons.append(b);
    Relayout();
    return b;
}

void TCustomSettingsForm::Relayout()
{
    // The first button added ends up rightmost.
    auto *bl = static_cast<QHBoxLayout *>(panelBtn->layout());
    // The row is rebuilt from scratch on each added button; deleting a layout item leaves its
    // widget alive.
    while (bl->count() > 0)
        delete bl->takeAt(0);
    bl->addStretch(1);
    for (qsizetype i = FButtons.size() - 1; i >= 0; --i)
        bl->addWidget(FButtons.at(i));
}

void TCustomSettingsForm::PopulateSettings(const TConfigData &AConfig)
{
    FLastPopulated = &AConfig;
}

void TCustomSettingsForm::CollectSettings(TConfigData &AConfig)
{
    FLastCollected = &AConfig;
}

void TCustomSettingsForm::DefaultSettings(int APageIndex)
{
    Q_UNUSED(APageIndex);
}

void TCustomSettingsForm::SetPage(int APageIndex)
{
    if (!Fpc || APageIndex < 0 || APageIndex >= Fpc->count())
        return;
    Fpc->setCurrentIndex(APageIndex);
    // Called directly because currentChanged does not fire when the index already is APageIndex,
    // as with page 0 at start.
    PageChanged(APageIndex);
}

void TCustomSettingsForm::HidePage(int APageIndex)
{
    if (!Fpc || APageIndex < 0 || APageIndex >= Fpc->count())
        return;
    // The tab stays in the page control; only the list item carrying its caption goes.
    Fpc->setTabVisible(APageIndex, false);
    const QString caption = Fpc->tabText(APageIndex);
    for (int i = 0; i < Flb->count(); ++i)
        if (Flb->item(i)->text() == caption)
            delete Flb->takeItem(i);
}

void TCustomSettingsForm::PageChanged(int AIndex)
{
    const QString caption = Fpc->tabText(AIndex);
    // Only a different row is set, which keeps the list's currentRowChanged from calling SetPage
    // again.
    for (int i = 0; i < Flb->count(); ++i)
        if (Flb->item(i)->text() == caption && Flb->currentRow() != i)
            Flb->setCurrentRow(i);
}
