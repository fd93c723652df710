/*
 * Shows every RDS value of either one scheduled event or a device's stored defaults in a grid of
 * caption, value and optional reason labels. The grid is built once from the ROWS table, and its
 * labels are reached by key through three hashes. Each Show method first calls ResetLook to undo
 * the red captions, strike-out and visible reasons left by the previous call, then writes the
 * values and marks the problems reported by the event's Check or the config's CheckDefaults.
 * Labels change only when their text, font or colour actually differs.
 */
#include "ui/SelectedEventPanel.h"

#include "common/CallSign.h"
#include "common/RdsText.h"
#include "config/DeviceConfig.h"
#include "scheduler/EventEntry.h"
#include "ui/StatusModel.h"

#include <QGridLayout>
#include <QLabel>

using namespace Qt::StringLiterals;

const QColor TSelectedEventPanel::ProblemColor = QColor(Qt::red);

namespace {

// One grid row: Key names the hash entries and object names, Caption is the left label text, and
// HasReason adds a hidden third-column label for a reason text.
struct TRow
{
    const char *Key;
    const char *Caption;
    bool HasReason;
};

// Row order here is the top-to-bottom order of the grid; ShowReason looks its label up by key, so
// it may only be used with rows whose HasReason is true.
const TRow ROWS[] = {
    {"PS", "PS:", true},           {"PTYN", "PTYN:", true},       {"RT", "RT:", true},
    {"DPS", "DPS:", true},         {"DPSON", "DPS Active:", false}, {"DPSParse", "DPS Parse:", false},
    {"CCT", "CCT:", false},        {"PTYRDS", "PTY RDS:", false}, {"PTYRBDS", "PTY RBDS:", false},
    {"TA", "TA:", false},          {"TP", "TP:", false},          {"MS", "MS:", false},
    {"DI", "DI:", false},          {"PI", "PI/CALL:", false},
};

// Labels only change (and repaint) when what they show changes: the panel is refreshed at every
// step of the scheduler.
void SetLabelText(QLabel *ALabel, const QString &AText)
{
    if (ALabel->text() != AText)
        ALabel->setText(AText);
}

// An invalid AColor means the parent widget's normal WindowText colour, which is how ResetLook
// returns a label to its plain look. The palette is copied, edited and set back only when the
// colour differs.
void SetLabelLook(QLabel *ALabel, const QFont &AFont, const QColor &AColor)
{
    if (ALabel->font() != AFont)
        ALabel->setFont(AFont);
    QPalette p = ALabel->palette();
    const QColor color = AColor.isValid() ? AColor : ALabel->parentWidget()->palette().color(QPalette::WindowText);
    if (p.color(QPalette::WindowText) != color) {
        p.setColor(QPalette::WindowText, color);
        ALabel->setPalette(p);
    }
}

// Cuts the bytes at the first NUL, if any, and decodes the rest with character table ATable; for
// example "AB\0CD" decodes only "AB".
QString DecodeField(const QByteArray &ABytes, int ATable)
{
    const qsizetype zero = ABytes.indexOf('\0');
    return RdsCodesToText(zero < 0 ? ABytes : ABytes.left(zero), ATable);
}

} // namespace

TSelectedEventPanel::TSelectedEventPanel(QWidget *AParent)
    : QGroupBox(AParent), FPattern(u"hh:nn:ss"_s), FLocale(TFormatLocale::current())
{
    setObjectName(u"gbSelectedEvent"_s);
    setTitle(u"Selected Event"_s);
    // Three columns (caption, value, reason); column 1 stretches, and an empty row after the last
    // takes the spare height so the rows stay packed at the top.
    auto *grid = new QGridLayout(this);
    int row = 0;
    for (const TRow &r : ROWS) {
        const QString key = QString::fromLatin1(r.Key);
        auto *caption = new QLabel(QString::fromLatin1(r.Caption), this);
        caption->setObjectName(u"lbl_se_"_s + key);
        auto *value = new QLabel(this);
        value->setObjectName(u"val_se_"_s + key);
        value->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
        // The accessible name is the caption without its trailing colon, e.g. "DPS Active:"
        // becomes "DPS Active".
        value->setAccessibleName(QString::fromLatin1(r.Caption).chopped(1));
        caption->setBuddy(value);
        grid->addWidget(caption, row, 0);
        grid->addWidget(value, row, 1);
        FCaptions.insert(key, caption);
        FValues.insert(key, value);
        if (r.HasReason) {
            auto *reason = new QLabel(this);
            reason->setObjectName(u"rsn_se_"_s + key);
            reason->hide();
            grid->addWidget(reason, row, 2);
            FReasons.insert(key, reason);
        }
        ++row;
    }
    grid->setColumnStretch(1, 1);
    grid->setRowStretch(row, 1);
    // The PS value gets a fixed-pitch font; ResetLook keeps this font and only clears its
    // strike-out.
    QFont mono(u"Courier New"_s);
    mono.setStyleHint(QFont::TypeWriter);
    FValues.value(u"PS"_s)->setFont(mono);
}

void TSelectedEventPanel::SetTimeFormat(const QString &APattern, const TFormatLocale &ALocale)
{
    FPattern = APattern;
    FLocale = ALocale;
}

// Like SetLabelText, this skips the update when the title is unchanged.
void TSelectedEventPanel::SetCaption(const QString &AText)
{
    if (title() != AText)
        setTitle(AText);
}

void TSelectedEventPanel::SetValue(const QString &AKey, const QString &AText)
{
    SetLabelText(FValues.value(AKey), AText);
}

// Returns every caption to the panel font and normal colour, clears the PS value's strike-out and
// red while keeping its fixed-pitch font, and hides all reasons. PS is the only value label that
// ShowSelectedEvent restyles, so it is the only value reset here.
void TSelectedEventPanel::ResetLook()
{
    for (QLabel *caption : std::as_const(FCaptions))
        SetLabelLook(caption, font(), {});
    QLabel *ps = FValues.value(u"PS"_s);
    QFont psFont = ps->font();
    psFont.setStrikeOut(false);
    SetLabelLook(ps, psFont, {});
    for (QLabel *reason : std::as_const(FReasons))
        if (!reason->isHidden())
            reason->hide();
}

// MarkCaption starts from the panel's own font, so marking also replaces any earlier strike-out on
// that caption.
void TSelectedEventPanel::MarkCaption(const QString &AKey, bool AStrikeOut)
{
    QFont f = font();
    f.setStrikeOut(AStrikeOut);
    SetLabelLook(FCaptions.value(AKey), f, ProblemColor);
}

// Only keys with a reason label may be passed, since the looked-up label is used directly.
void TSelectedEventPanel::ShowReason(const QString &AKey, const QString &AText)
{
    QLabel *reason = FReasons.value(AKey);
    SetLabelText(reason, AText);
    SetLabelLook(reason, font(), ProblemColor);
    if (reason->isHidden())
        reason->show();
}

void TSelectedEventPanel::ShowSelectedEvent(const TEventEntry *AEvent)
{
    // The reset comes first so marks from the previously shown event or defaults never carry over.
    ResetLook();
    // Null clears every value and restores the plain caption; reasons are already hidden by
    // ResetLook.
    if (!AEvent) {
        SetCaption(u"Selected Event"_s);
        for (QLabel *value : std::as_const(FValues))
            SetLabelText(value, {});
        return;
    }
    // Each time is cut to its second of day and formatted with FPattern, so with "hh:nn:ss" an
    // event from 08:00 to 09:30 reads "08:00:00 - 09:30:00". A day index outside LongDayNames
    // gives an empty name, because value() returns a default string.
    const QString times =
        TStatusModel::TimeOfDayText(FPattern, EventTime::SecondOfDay(AEvent->StartTime()), FLocale) + u" - "_s +
        TStatusModel::TimeOfDayText(FPattern, EventTime::SecondOfDay(AEvent->StopTime()), FLocale);
    SetCaption(u"Selected Event: "_s + FLocale.LongDayNames.value(AEvent->Day()) + u", "_s + times);
    SetValue(u"PS"_s, AEvent->_PS());
    SetValue(u"PTYN"_s, AEvent->_PTYN());
    SetValue(u"RT"_s, AEvent->_RT());
    SetValue(u"DPS"_s, AEvent->_DPS());
    SetValue(u"DPSON"_s, OnOffName(AEvent->FDPSON));
    SetValue(u"DPSParse"_s, QString::number(AEvent->FDPSParse) + u" - "_s + DPSParseName(AEvent->FDPSParse));
    SetValue(u"CCT"_s, CCTName(AEvent->FCCT));
    SetValue(u"PTYRDS"_s, PTYNameRDS(AEvent->FPTY));
    SetValue(u"PTYRBDS"_s, PTYNameRBDS(AEvent->FPTY));
    SetValue(u"TA"_s, OnOffName(AEvent->FTA));
    SetValue(u"TP"_s, OnOffName(AEvent->FTP));
    SetValue(u"MS"_s, MSName(AEvent->FMS));
    // The four DI parts share one row, joined in the order DIMS, DIAH, DICO, DIDS.
    SetValue(u"DI"_s, QStringList{DIMSName(AEvent->FDIMS), DIAHName(AEvent->FDIAH), DICOName(AEvent->FDICO),
                                  DIDSName(AEvent->FDIDS)}
                          .join(u", "_s));
    SetValue(u"PI"_s, PIWithCallText(quint32(AEvent->FPI)));

    // Check reports the event's problems as flags; each one marks the related caption in red, and
    // for the texts it also shows a reason.
    const TEventEntryStatusSet flags = AEvent->Check();
    // Here both the PS caption and the PS value are struck out in red.
    if (flags.testFlag(eesDPSoverPS)) {
        MarkCaption(u"PS"_s, true);
        QFont f = FValues.value(u"PS"_s)->font();
        f.setStrikeOut(true);
        SetLabelLook(FValues.value(u"PS"_s), f, ProblemColor);
        ShowReason(u"PS"_s, u"DPS overrides PS"_s);
    }
    // An empty PS keeps the caption's strike-out only if DPS also overrides PS, because
    // MarkCaption rebuilds the font each time. Its reason replaces the DPS one, since PS has a
    // single reason label.
    if (flags.testFlag(eesEmptyPS)) {
        MarkCaption(u"PS"_s, flags.testFlag(eesDPSoverPS));
        ShowReason(u"PS"_s, u"PS is empty!"_s);
    }
    if (flags.testFlag(eesEmptyPTYN)) {
        MarkCaption(u"PTYN"_s);
        ShowReason(u"PTYN"_s, u"PTYN is empty!"_s);
    }
    if (flags.testFlag(eesEmptyDPS)) {
        MarkCaption(u"DPS"_s);
        ShowReason(u"DPS"_s, u"DPS is empty!"_s);
    }
    if (flags.testFlag(eesEmptyRT)) {
        MarkCaption(u"RT"_s);
        ShowReason(u"RT"_s, u"RT is empty!"_s);
    }
    // PI has no reason label, so an empty PI only colours its caption.
    if (flags.testFlag(eesEmptyPI))
        MarkCaption(u"PI"_s);
}

// Shows the defaults of group AGroup of a device configuration in the same rows; a null config
// falls back to the empty event view.
void TSelectedEventPanel::ShowDeviceDefaults(const TDevConfig *AConfig, qint32 AGroup)
{
    if (!AConfig) {
        ShowSelectedEvent(nullptr);
        return;
    }
    ResetLook();
    SetCaption(u"Selected Device Defaults"_s);
    const TDefaultValueStatusSet flags = AConfig->CheckDefaults();
    // Both helpers look the property up by ID and group; a missing property gives -1 or empty
    // bytes.
    const auto integer = [&](qint32 AID) {
        const TConfigProperty *p = AConfig->GetPropIG(AID, AGroup);
        return p ? p->AsInteger() : -1;
    };
    const auto bytes = [&](qint32 AID) {
        const TConfigProperty *p = AConfig->GetPropIG(AID, AGroup);
        return p ? p->AsAnsiString() : QByteArray();
    };
    const QString unknown = u"??"_s;

    const int cct = integer(dciCCT);
    const int table = cct < 0 ? 0 : cct;
    SetValue(u"CCT"_s, cct < 0 ? unknown : CCTName(cct));
    SetValue(u"PI"_s, flags.contains(dvsPI) ? unknown : PIWithCallText(quint32(integer(dciPI))));
    SetValue(u"PS"_s, DecodeField(bytes(dciPS), table));
    SetValue(u"PTYN"_s, DecodeField(bytes(dciPTYN), table));
    SetValue(u"DPS"_s, DecodeField(bytes(dciDPS), table));
    const int pty = integer(dciPTY);
    SetValue(u"PTYRDS"_s, flags.contains(dvsPTY) ? unknown : PTYNameRDS(pty));
    SetValue(u"PTYRBDS"_s, flags.contains(dvsPTY) ? unknown : PTYNameRBDS(pty));
    SetValue(u"TA"_s, flags.contains(dvsTA) ? unknown : OnOffName(integer(dciTA)));
    SetValue(u"TP"_s, flags.contains(dvsTP) ? unknown : OnOffName(integer(dciTP)));
    SetValue(u"MS"_s, flags.contains(dvsMS) ? unknown : MSName(integer(dciMS)));
    const QStringList di = {flags.contains(dvsDIMS) ? unknown : DIMSName(integer(dciDIMS)),
                            flags.contains(dvsDIAH) ? unknown : DIAHName(integer(dciDIAH)),
                            flags.contains(dvsDICO) ? unknown : DICOName(integer(dciDICO)),
                            flags.contains(dvsDIDS) ? unknown : DIDSName(integer(dciDIDS))};
    SetValue(u"DI"_s, di.join(u", "_s));
    // Only the first radio text of the group is shown; its raw bytes are copied into a QByteArray
    // and cut at the first NUL like the other texts, and no radio texts leave RT empty.
    const QList<TRadioText> texts = AConfig->RadioTexts(AGroup);
    SetValue(u"RT"_s, texts.isEmpty() ? QString()
                                      : DecodeField(QByteArray(reinterpret_cast<const char *>(texts.first().RT.data()),
                                                               qsizetype(texts.first().RT.size())),
                                                    table));
    SetValue(u"DPSON"_s, flags.contains(dvsDPSOFF) ? unknown : OnOffName(integer(dciDPSOn)));
    const int parse = integer(dciDPSParse);
    SetValue(u"DPSParse"_s,
             flags.contains(dvsDPSParse) ? unknown : QString::number(parse) + u" - "_s + DPSParseName(parse));

    // Each flag in the default status set marks its caption without strike-out. Both PTY rows
    // share dvsPTY, and the four DI flags share one caption. No reasons are shown in this view,
    // and the captions of the texts stay plain.
    if (flags.contains(dvsCCT))
        MarkCaption(u"CCT"_s);
    if (flags.contains(dvsPTY)) {
        MarkCaption(u"PTYRDS"_s);
        MarkCaption(u"PTYRBDS"_s);
    }
    if (flags.contains(dvsTA))
        MarkCaption(u"TA"_s);
    if (flags.contains(dvsTP))
        MarkCaption(u"TP"_s);
    if (flags.contains(dvsMS))
        MarkCaption(u"MS"_s);
    if (flags.contains(dvsDIMS) || flags.contains(dvsDIAH) || flags.contains(dvsDICO) || flags.contains(dvsDIDS))
        MarkCaption(u"DI"_s);
    if (flags.contains(dvsDPSOFF))
        MarkCaption(u"DPSON"_s);
    if (flags.contains(dvsDPSParse))
        MarkCaption(u"DPSParse"_s);
    if (flags.contains(dvsPI))
        MarkCaption(u"PI"_s);
}
