/*
 * Builds the settings dialog as four tab pages, maps a TConfigData into their widgets and back,
 * and checks the input before accepting. PopulateSettings fills the widgets through Fill and
 * CollectSettings reads them back through Collect. DefaultSettings overlays one page's defaults on
 * the current widget values and refills. Every date and time control is wired to DateTimeChanged,
 * which redraws the three format examples from the injected clock; FFilling suppresses this while
 * Fill sets the widgets one by one. accept validates the status endpoint and the password fields,
 * switching to the page at fault and showing a balloon, before calling the base accept.
 */
#include "ui/Settings.h"

#include "app/GuiBalloon.h"
#include "common/Common.h"
#include "common/ListenAddress.h"
#include "station/DateTimeFormat.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QVBoxLayout>

namespace {

// Page indices in the order the constructor adds the tabs; DefaultSettings and the error paths use
// them to select a page, so they must follow that order.
enum TSettingsPage
{
    spGeneral = 0,
    spSchedule = 1,
    spDateTime = 2,
    spSecurity = 3,
};

// NONE is item 0 of each part list except the separators, so a stored index of 0 selects it.
const QString NONE = QStringLiteral("--");

// The accessible name drops the & mnemonic markers from the caption, e.g. "&Backup" would become
// "Backup".
QCheckBox *NewCheck(QWidget *AParent, const QString &AName, const QString &ACaption)
{
    auto *cb = new QCheckBox(ACaption, AParent);
    cb->setObjectName(AName);
    cb->setAccessibleName(QString(ACaption).remove(u'&'));
    return cb;
}

QSpinBox *NewSpin(QWidget *AParent, const QString &AName, const QString &ACaption, int AMin, int AMax)
{
    auto *se = new QSpinBox(AParent);
    se->setObjectName(AName);
    se->setRange(AMin, AMax);
    se->setAccessibleName(ACaption);
    return se;
}

QComboBox *NewList(QWidget *AParent, const QString &AName, const QString &ACaption, const QStringList &AItems)
{
    auto *cb = new QComboBox(AParent);
    cb->setObjectName(AName);
    cb->setEditable(false);
    cb->addItems(AItems);
    cb->setAccessibleName(ACaption);
    return cb;
}

QLineEdit *NewPasswordField(QWidget *AParent, const QString &AName, const QString &ACaption)
{
    auto *ed = new QLineEdit(AParent);
    ed->setObjectName(AName);
    ed->setEchoMode(QLineEdit::Password);
    ed->setAccessibleName(ACaption);
    return ed;
}

// A row of the form: the caption as the buddy label of the field.
void AddRow(QFormLayout *AForm, const QString &ACaption, QWidget *AField)
{
    // The label is parented to the field's parent, so it sits on the same page or group box as the
    // field.
    auto *label = new QLabel(ACaption, AField->parentWidget());
    label->setBuddy(AField);
    AForm->addRow(label, AField);
}

} // namespace

// AClock supplies the time for the format examples; an empty function is replaced by the current
// local time.
TSettingsForm::TSettingsForm(std::function<QDateTime()> AClock, QWidget *AParent)
    : TCustomSettingsForm(AParent), FClock(std::move(AClock))
{
    setObjectName(QStringLiteral("SettingsForm"));
    setWindowTitle(QStringLiteral("Settings"));
    if (!FClock)
        FClock = [] { return QDateTime::currentDateTime(); };
    auto *pc = new QTabWidget(this);
    pc->setObjectName(QStringLiteral("pcSettings"));
    pc->addTab(BuildGeneral(), QStringLiteral("General"));
    pc->addTab(BuildSchedule(), QStringLiteral("Schedule"));
    pc->addTab(BuildDateTime(), QStringLiteral("Date / Time"));
    pc->addTab(BuildSecurity(), QStringLiteral("Security"));
    // Each page gets a "tag" property one above its index, so General is 1 and Security is 4.
    for (int i = 0; i < pc->count(); ++i)
        pc->widget(i)->setProperty("tag", i + 1);
    // FBalloon must exist before accept or Refuse can show an error.
    FBalloon = new TBalloonHint(this);
    InitSettingsForm();
}

QWidget *TSettingsForm::BuildGeneral()
{
    auto *page = new QWidget;
    page->setObjectName(QStringLiteral("tsGeneral"));
    auto *v = new QVBoxLayout(page);
    auto *win = new QGroupBox(QStringLiteral("Windows Integration"), page);
    auto *wl = new QVBoxLayout(win);
    cbAppAutoStart = NewCheck(win, QStringLiteral("cbAppAutoStart"), QStringLiteral("Start Software when Windows Starts"));
    cbStartMinimized = NewCheck(win, QStringLiteral("cbStartMinimized"), QStringLiteral("Start Software Minimized"));
    cbMinimizeToTray =
        NewCheck(win, QStringLiteral("cbMinimizeToTray"), QStringLiteral("Minimize Software to the System Tray"));
    wl->addWidget(cbAppAutoStart);
    wl->addWidget(cbStartMinimized);
    wl->addWidget(cbMinimizeToTray);
    v->addWidget(win);
    auto *maint = new QGroupBox(QStringLiteral("Data Module Maintenance"), page);
    auto *ml = new QVBoxLayout(maint);
    cbDoBackup = NewCheck(maint, QStringLiteral("cbDoBackup"), QStringLiteral("Backup On Exit"));
    ml->addWidget(cbDoBackup);
    auto *clean = new QHBoxLayout;
    cbDoClean = NewCheck(maint, QStringLiteral("cbDoClean"), QStringLiteral("Clean On Exit every:"));
    // The range is 0 to 30 days; the label added after the spin box supplies the day(s) unit.
    seCleanDays = NewSpin(maint, QStringLiteral("seCleanDays"), QStringLiteral("Clean On Exit every: day(s)"), 0, 30);
    clean->addWidget(cbDoClean);
    clean->addWidget(seCleanDays);
    clean->addWidget(new QLabel(QStringLiteral("day(s)"), maint));
    clean->addStretch(1);
    ml->addLayout(clean);
    auto *arch = new QHBoxLayout;
    cbArchLogs = NewCheck(maint, QStringLiteral("cbArchLogs"), QStringLiteral("Archive Logs older than:"));
    seArchDays = NewSpin(maint, QStringLiteral("seArchDays"), QStringLiteral("Archive Logs older than:"), 1, 365);
    // The log archive controls are hidden but still filled and collected, so their stored values
    // pass through unchanged.
    cbArchLogs->hide();
    seArchDays->hide();
    arch->addWidget(cbArchLogs);
    arch->addWidget(seArchDays);
    ml->addLayout(arch);
    v->addWidget(maint);
    auto *form = new QFormLayout;
    cbLanguage = NewList(page, QStringLiteral("cbLanguage"), QStringLiteral("Language"),
                         {QStringLiteral("English (default)")});
    // Only one language is offered and the box is disabled; CollectSettings always stores "en".
    cbLanguage->setEnabled(false);
    AddRow(form, QStringLiteral("&Language"), cbLanguage);
    // accept checks this text with ParseListenAddress, and Collect stores it trimmed.
    edStatusListen = new QLineEdit(page);
    edStatusListen->setObjectName(QStringLiteral("edStatusListen"));
    edStatusListen->setAccessibleName(QStringLiteral("Status endpoint"));
    edStatusListen->setPlaceholderText(QStringLiteral("off"));
    edStatusListen->setToolTip(QStringLiteral("[address:]port of the HTTP status endpoint (/metrics, /status, "
                                              "/healthz); a port alone listens on 127.0.0.1; empty turns it off"));
    AddRow(form, QStringLiteral("Status &endpoint:"), edStatusListen);
    v->addLayout(form);
    v->addStretch(1);
    return page;
}

QWidget *TSettingsForm::BuildSchedule()
{
    auto *page = new QWidget;
    page->setObjectName(QStringLiteral("tsSchedule"));
    auto *v = new QVBoxLayout(page);
    cbSchAutoStart = NewCheck(page, QStringLiteral("cbSchAutoStart"),
                              QStringLiteral("Auto Start Schedule on Software Startup"));
    v->addWidget(cbSchAutoStart);
    auto *form = new QFormLayout;
    // The spin box ranges limit the retries to 1–10 and the spread view resolution to 1–60
    // minutes.
    seMaxRetries = NewSpin(page, QStringLiteral("seMaxRetries"), QStringLiteral("Maximum Task Retries:"), 1, 10);
    AddRow(form, QStringLiteral("Maximum Task &Retries:"), seMaxRetries);
    seSpreadGap = NewSpin(page, QStringLiteral("seSpreadGap"), QStringLiteral("Spread View Resolution"), 1, 60);
    seSpreadGap->setSuffix(QStringLiteral(" min"));
    AddRow(form, QStringLiteral("&Spread View Resolution"), seSpreadGap);
    v->addLayout(form);
    v->addStretch(1);
    return page;
}

QWidget *TSettingsForm::BuildDateTime()
{
    auto *page = new QWidget;
    page->setObjectName(QStringLiteral("tsDateTime"));
    auto *v = new QVBoxLayout(page);
    rbUseDefault = new QRadioButton(QStringLiteral("Use System default settings"), page);
    rbUseDefault->setObjectName(QStringLiteral("rbUseDefault"));
    rbCustom = new QRadioButton(QStringLiteral("Custom"), page);
    rbCustom->setObjectName(QStringLiteral("rbCustom"));
    v->addWidget(rbUseDefault);
    v->addWidget(rbCustom);

    // Each combo list is in the order of the indices stored in TCustomDateTimeFormat, since Fill
    // and CollectFormat use the current index directly; reordering or inserting entries changes
    // what stored formats mean.
    gbTime = new QGroupBox(QStringLiteral("Time"), page);
    gbTime->setObjectName(QStringLiteral("gbTime"));
    auto *tf = new QFormLayout(gbTime);
    cbTH = NewList(gbTime, QStringLiteral("cbTH"), QStringLiteral("Hours"),
                   {NONE, QStringLiteral("h"), QStringLiteral("hh"), QStringLiteral("H"), QStringLiteral("HH")});
    cbTM = NewList(gbTime, QStringLiteral("cbTM"), QStringLiteral("Minutes"), {NONE, QStringLiteral("n"), QStringLiteral("nn")});
    cbTS = NewList(gbTime, QStringLiteral("cbTS"), QStringLiteral("Seconds"), {NONE, QStringLiteral("s"), QStringLiteral("ss")});
    cbTAMPM = NewList(gbTime, QStringLiteral("cbTAMPM"), QStringLiteral("AM/PM"), {NONE, QStringLiteral("ampm")});
    cbTSEP = NewList(gbTime, QStringLiteral("cbTSEP"), QStringLiteral("Separator"),
                     {QStringLiteral(" "), QStringLiteral(":"), QStringLiteral("."), QStringLiteral("-"), QStringLiteral("/")});
    AddRow(tf, QStringLiteral("Hours"), cbTH);
    AddRow(tf, QStringLiteral("Minutes"), cbTM);
    AddRow(tf, QStringLiteral("Seconds"), cbTS);
    AddRow(tf, QStringLiteral("AM/PM"), cbTAMPM);
    AddRow(tf, QStringLiteral("Separator"), cbTSEP);

    gbDate = new QGroupBox(QStringLiteral("Date"), page);
    gbDate->setObjectName(QStringLiteral("gbDate"));
    auto *df = new QFormLayout(gbDate);
    cbDD = NewList(gbDate, QStringLiteral("cbDD"), QStringLiteral("Day"), {NONE, QStringLiteral("d"), QStringLiteral("dd")});
    cbDM = NewList(gbDate, QStringLiteral("cbDM"), QStringLiteral("Month"),
                   {NONE, QStringLiteral("m"), QStringLiteral("mm"), QStringLiteral("mmm"), QStringLiteral("mmmm")});
    cbDY = NewList(gbDate, QStringLiteral("cbDY"), QStringLiteral("Year"), {NONE, QStringLiteral("yy"), QStringLiteral("yyyy")});
    cbDSEP = NewList(gbDate, QStringLiteral("cbDSEP"), QStringLiteral("Separator"),
                     {QStringLiteral(" "), QStringLiteral("-"), QStringLiteral("/"), QStringLiteral(".")});
    // All three order slots offer the same list, so nothing here stops the same part from being
    // chosen twice.
    const QStringList order = {NONE, QStringLiteral("Day"), QStringLiteral("Month"), QStringLiteral("Year")};
    cbDO1 = NewList(gbDate, QStringLiteral("cbDO1"), QStringLiteral("Order 1"), order);
    cbDO2 = NewList(gbDate, QStringLiteral("cbDO2"), QStringLiteral("Order 2"), order);
    cbDO3 = NewList(gbDate, QStringLiteral("cbDO3"), QStringLiteral("Order 3"), order);
    AddRow(df, QStringLiteral("Day"), cbDD);
    AddRow(df, QStringLiteral("Month"), cbDM);
    AddRow(df, QStringLiteral("Year"), cbDY);
    AddRow(df, QStringLiteral("Separator"), cbDSEP);
    auto *orderRow = new QHBoxLayout;
    orderRow->addWidget(cbDO1);
    orderRow->addWidget(cbDO2);
    orderRow->addWidget(cbDO3);
    df->addRow(QStringLiteral("Order"), orderRow);
    auto *boxes = new QHBoxLayout;
    boxes->addWidget(gbTime);
    boxes->addWidget(gbDate);
    v->addLayout(boxes);

    auto *gbOrder = new QGroupBox(QStringLiteral("Order"), page);
    auto *ol = new QHBoxLayout(gbOrder);
    rbDateTime = new QRadioButton(QStringLiteral("Date, Time"), gbOrder);
    rbDateTime->setObjectName(QStringLiteral("rbDateTime"));
    rbTimeDate = new QRadioButton(QStringLiteral("Time, Date"), gbOrder);
    rbTimeDate->setObjectName(QStringLiteral("rbTimeDate"));
    edOrderSep = new QLineEdit(gbOrder);
    edOrderSep->setObjectName(QStringLiteral("edOrderSep"));
    // The separator between date and time is limited to five characters.
    edOrderSep->setMaxLength(5);
    edOrderSep->setAccessibleName(QStringLiteral("Separate With:"));
    auto *sepLabel = new QLabel(QStringLiteral("Separate &With:"), gbOrder);
    sepLabel->setBuddy(edOrderSep);
    ol->addWidget(rbDateTime);
    ol->addWidget(rbTimeDate);
    ol->addWidget(sepLabel);
    ol->addWidget(edOrderSep);
    v->addWidget(gbOrder);

    auto *gbEx = new QGroupBox(QStringLiteral("Examples"), page);
    auto *ef = new QFormLayout(gbEx);
    lbExTime = new QLabel(gbEx);
    lbExTime->setObjectName(QStringLiteral("lbExTime"));
    lbExDate = new QLabel(gbEx);
    lbExDate->setObjectName(QStringLiteral("lbExDate"));
    lbExDateTime = new QLabel(gbEx);
    lbExDateTime->setObjectName(QStringLiteral("lbExDateTime"));
    ef->addRow(QStringLiteral("Time:"), lbExTime);
    ef->addRow(QStringLiteral("Date:"), lbExDate);
    ef->addRow(QStringLiteral("Date/Time:"), lbExDateTime);
    v->addWidget(gbEx);
    v->addStretch(1);

    // Every format control, including both radio pairs and the separator text, redraws the
    // examples. toggled fires for the button switched off and for the one switched on, so one
    // click can run DateTimeChanged twice.
    for (QComboBox *cb : {cbTH, cbTM, cbTS, cbTAMPM, cbTSEP, cbDD, cbDM, cbDY, cbDSEP, cbDO1, cbDO2, cbDO3})
        connect(cb, &QComboBox::currentIndexChanged, this, &TSettingsForm::DateTimeChanged);
    for (QRadioButton *rb : {rbUseDefault, rbCustom, rbDateTime, rbTimeDate})
        connect(rb, &QRadioButton::toggled, this, &TSettingsForm::DateTimeChanged);
    connect(edOrderSep, &QLineEdit::textChanged, this, &TSettingsForm::DateTimeChanged);
    return page;
}

QWidget *TSettingsForm::BuildSecurity()
{
    auto *page = new QWidget;
    page->setObjectName(QStringLiteral("tsSecurity"));
    auto *v = new QVBoxLayout(page);
    cbSecEnable = NewCheck(page, QStringLiteral("cbSecEnable"), QStringLiteral("Enable Security"));
    v->addWidget(cbSecEnable);
    auto *box = new QGroupBox(QStringLiteral("Master Password"), page);
    auto *form = new QFormLayout(box);
    edCurPass = NewPasswordField(box, QStringLiteral("edCurPass"), QStringLiteral("Current Password"));
    edCurPass->setFocusPolicy(Qt::ClickFocus); // skipped by the tab key
    edNewPass = NewPasswordField(box, QStringLiteral("edNewPass"), QStringLiteral("Enter new Password"));
    edNewPass1 = NewPasswordField(box, QStringLiteral("edNewPass1"), QStringLiteral("Re-enter Password"));
    AddRow(form, QStringLiteral("&Current Password"), edCurPass);
    AddRow(form, QStringLiteral("&Enter new Password"), edNewPass);
    AddRow(form, QStringLiteral("&Re-enter Password"), edNewPass1);
    v->addWidget(box);
    v->addStretch(1);
    return page;
}

// The base class fills first, then this form's widgets; the current-password placeholder depends
// on whether passFinger.IsZero() holds.
void TSettingsForm::PopulateSettings(const TConfigData &AConfig)
{
    TCustomSettingsForm::PopulateSettings(AConfig);
    Fill(AConfig);
    edCurPass->setPlaceholderText(passFinger.IsZero() ? QStringLiteral("(not set)")
                                                      : QStringLiteral("(type current password)"));
}

// FFilling stays raised for the whole fill so that each setChecked and setCurrentIndex does not
// redraw the examples from half-set widgets; the single DateTimeChanged at the end draws them
// once.
void TSettingsForm::Fill(const TConfigData &AConfig)
{
    FFilling = true;
    cbAppAutoStart->setChecked(AConfig.APP_AutoStart);
    cbStartMinimized->setChecked(AConfig.APP_StartMinimized);
    cbMinimizeToTray->setChecked(AConfig.APP_MinimizeToTray);
    cbDoBackup->setChecked(AConfig.MAINT_DoBackup);
    cbDoClean->setChecked(AConfig.MAINT_DoClean);
    seCleanDays->setValue(AConfig.MAINT_CleanDays);
    cbArchLogs->setChecked(AConfig.MAINT_ArchLogs);
    seArchDays->setValue(AConfig.MAINT_ArchDays);
    edStatusListen->setText(AConfig.APP_StatusListen);
    cbSchAutoStart->setChecked(AConfig.SCH_AutoStart);
    seMaxRetries->setValue(AConfig.SCH_Max_Retries);
    seSpreadGap->setValue(AConfig.SCH_SpreadGap);
    (AConfig.DT_USEDEF == 1 ? rbUseDefault : rbCustom)->setChecked(true);
    const TCustomDateTimeFormat &f = AConfig.DT_FMT;
    cbTH->setCurrentIndex(f.TH);
    cbTM->setCurrentIndex(f.TM);
    cbTS->setCurrentIndex(f.TS);
    cbTAMPM->setCurrentIndex(f.TAMPM);
    cbTSEP->setCurrentIndex(f.TSEP);
    cbDD->setCurrentIndex(f.DD);
    cbDM->setCurrentIndex(f.DM);
    cbDY->setCurrentIndex(f.DY);
    cbDSEP->setCurrentIndex(f.DSEP);
    cbDO1->setCurrentIndex(f.DO1);
    cbDO2->setCurrentIndex(f.DO2);
    cbDO3->setCurrentIndex(f.DO3);
    (f.DT_ORDER == 0 ? rbDateTime : rbTimeDate)->setChecked(true);
    edOrderSep->setText(f.DT_ORDER_SEP);
    cbSecEnable->setChecked(AConfig.INNER_CFG.SEC_ENABLE);
    FFilling = false;
    DateTimeChanged();
}

// Reads the format back as combo indices and radio state, the inverse of the format part of Fill.
TCustomDateTimeFormat TSettingsForm::CollectFormat() const
{
    TCustomDateTimeFormat f;
    f.TH = cbTH->currentIndex();
    f.TM = cbTM->currentIndex();
    f.TS = cbTS->currentIndex();
    f.TAMPM = cbTAMPM->currentIndex();
    f.TSEP = cbTSEP->currentIndex();
    f.DD = cbDD->currentIndex();
    f.DM = cbDM->currentIndex();
    f.DY = cbDY->currentIndex();
    f.DSEP = cbDSEP->currentIndex();
    f.DO1 = cbDO1->currentIndex();
    f.DO2 = cbDO2->currentIndex();
    f.DO3 = cbDO3->currentIndex();
    f.DT_ORDER = rbDateTime->isChecked() ? 0 : 1;
    f.DT_ORDER_SEP = edOrderSep->text();
    return f;
}

// Writes every widget back except the password fields, which NewPassword reads separately; the
// status endpoint is stored trimmed.
void TSettingsForm::Collect(TConfigData &AConfig) const
{
    AConfig.APP_AutoStart = cbAppAutoStart->isChecked();
    AConfig.APP_StartMinimized = cbStartMinimized->isChecked();
    AConfig.APP_MinimizeToTray = cbMinimizeToTray->isChecked();
    AConfig.MAINT_DoBackup = cbDoBackup->isChecked();
    AConfig.MAINT_DoClean = cbDoClean->isChecked();
    AConfig.MAINT_CleanDays = seCleanDays->value();
    AConfig.MAINT_ArchLogs = cbArchLogs->isChecked();
    AConfig.MAINT_ArchDays = seArchDays->value();
    AConfig.APP_StatusListen = edStatusListen->text().trimmed();
    AConfig.SCH_AutoStart = cbSchAutoStart->isChecked();
    AConfig.SCH_Max_Retries = seMaxRetries->value();
    AConfig.SCH_SpreadGap = seSpreadGap->value();
    AConfig.DT_USEDEF = rbUseDefault->isChecked() ? 1 : 0;
    AConfig.DT_FMT = CollectFormat();
    AConfig.INNER_CFG.SEC_ENABLE = cbSecEnable->isChecked();
}

void TSettingsForm::CollectSettings(TConfigData &AConfig)
{
    TCustomSettingsForm::CollectSettings(AConfig);
    Collect(AConfig);
    // Language is always stored as "en", matching the single disabled choice.
    AConfig.APP_lang = QStringLiteral("en");
}

// Resets one page to its defaults without losing unsaved edits on the other pages. The last
// populated config, or a default-constructed one if there is none, is overlaid with the current
// widgets; then the page's fields are replaced by those from DefaultConfig and the result is
// refilled. A page index other than the three returns before Fill, leaving every widget as it was.
void TSettingsForm::DefaultSettings(int APageIndex)
{
    TConfigData current;
    if (const TConfigData *last = LastPopulated())
        current = *last;
    // Collect must run before the defaults are applied, because Fill rewrites every widget and
    // would otherwise drop edits on the other pages.
    Collect(current);
    TConfigData d;
    ConfigFile::DefaultConfig(d);
    switch (APageIndex) {
    case spGeneral:
        current.MAINT_DoBackup = d.MAINT_DoBackup;
        current.MAINT_DoClean = d.MAINT_DoClean;
        current.MAINT_CleanDays = d.MAINT_CleanDays;
        current.MAINT_ArchLogs = d.MAINT_ArchLogs;
        current.MAINT_ArchDays = d.MAINT_ArchDays;
        current.APP_AutoStart = d.APP_AutoStart;
        current.APP_StartMinimized = d.APP_StartMinimized;
        current.APP_MinimizeToTray = d.APP_MinimizeToTray;
        current.APP_StatusListen = d.APP_StatusListen;
        break;
    case spSchedule:
        current.SCH_Max_Retries = d.SCH_Max_Retries;
        current.SCH_SpreadGap = d.SCH_SpreadGap;
        current.SCH_AutoStart = d.SCH_AutoStart;
        break;
    case spDateTime:
        current.DT_USEDEF = d.DT_USEDEF;
        current.DT_FMT = d.DT_FMT;
        break;
    default:
        return; // "Security" has no defaults
    }
    Fill(current);
}

// Disables the custom time and date groups while the system default is chosen, then redraws
// time-only, date-only and combined examples from the present widget values.
void TSettingsForm::DateTimeChanged()
{
    if (FFilling)
        return;
    const bool useSystem = rbUseDefault->isChecked();
    gbTime->setEnabled(!useSystem);
    gbDate->setEnabled(!useSystem);
    const TCustomDateTimeFormat f = CollectFormat();
    // The clock value is converted to a day count, which BuildDateTimeFormat takes.
    const double now = DateTimeToDays(FClock());
    lbExTime->setText(BuildDateTimeFormat(useSystem, f, false, true, false, now));
    lbExDate->setText(BuildDateTimeFormat(useSystem, f, true, false, false, now));
    lbExDateTime->setText(BuildDateTimeFormat(useSystem, f, true, true, false, now));
}

// Both fields empty means no new password and gives an empty string; otherwise the first field is
// returned, which accept has compared with the second.
QString TSettingsForm::NewPassword() const
{
    if (edNewPass->text().isEmpty() && edNewPass1->text().isEmpty())
        return {};
    return edNewPass->text();
}

// Always returns false so callers can assign the result to their ok flag; it switches to the
// Security page and points the balloon at the field at fault.
bool TSettingsForm::Refuse(const QString &AInfo, QWidget *ACtrl)
{
    SetPage(spSecurity);
    FBalloon->ShowBalloon(QStringLiteral("Error"), AInfo, ACtrl);
    return false;
}

// The checks run in order and the first failure keeps the dialog open: the status endpoint first,
// then the passwords; an empty endpoint is not parsed.
void TSettingsForm::accept()
{
    if (const QString listen = edStatusListen->text().trimmed(); !listen.isEmpty()) {
        TListenAddress address;
        QString why;
        // The reason from ParseListenAddress is shown on the General page beside the endpoint
        // field.
        if (!ParseListenAddress(listen, address, &why)) {
            SetPage(spGeneral);
            FBalloon->ShowBalloon(QStringLiteral("Error"), QStringLiteral("Status endpoint: ") + why, edStatusListen);
            return;
        }
    }
    const QString differs = QStringLiteral("Password Differs! Please re-enter same password!");
    const QString cur = edCurPass->text();
    const QString pass = edNewPass->text();
    const QString pass1 = edNewPass1->text();
    bool ok = true;
    // When passFinger.IsZero() holds, only the two new fields must match, so leaving both empty
    // passes.
    if (passFinger.IsZero()) {
        if (pass != pass1)
            ok = Refuse(differs, edNewPass1);
    } else if (!pass.isEmpty() || !pass1.isEmpty()) {
        const bool known = PassFinger::Matches(passFinger, PassFinger::User(cur))
                           || PassFinger::Matches(mpassFinger, PassFinger::Maintenance(cur));
        if (!known)
            ok = Refuse(cur.isEmpty() ? QStringLiteral("Plase enter Current Password!")
                                      : QStringLiteral("Wrong Current Password!"),
                        edCurPass);
        else if (pass.isEmpty())
            ok = Refuse(QStringLiteral("Please Enter non-empty password!"), edNewPass);
        else if (pass != pass1)
            ok = Refuse(differs, edNewPass1);
    }
    if (!ok)
        return;
    // The balloon is hidden before the base accept so that a hint from an earlier failed attempt
    // does not stay on screen.
    FBalloon->hide();
    TCustomSettingsForm::accept();
}
