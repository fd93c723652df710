/*
 * Builds and runs one RDS value editor. Build creates every control through small factories in tab
 * order, BuildRows or BuildPairs puts them into a grid, and Connect wires their change signals to
 * ControlChanged, which emits Edited. SetValues and CodeTableChosen raise FUpdating while they
 * change many controls, so each reports a single Edited at its end. The code table selector's
 * current index is the table that every RDS text field and the radio text grid ask for, and
 * choosing a new one re-reads the stored bytes. The PI and call sign fields keep each other in
 * step through their text signals.
 */
#include "ui/RdsValuesEditor.h"

#include "common/CallSign.h"
#include "scheduler/EventEntry.h"
#include "scheduler/EventRdsValues.h"
#include "ui/RadioTextGrid.h"

#include <QComboBox>
#include <QFontDatabase>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QFontMetrics>
#include <QLabel>
#include <QVBoxLayout>

#include <algorithm>

namespace {

// Collects AName(0) to AName(ACount - 1) into the item list of a selector; a count of 0 gives an
// empty list.
QStringList Names(QString (*AName)(int), int ACount)
{
    QStringList out;
    for (int i = 0; i < ACount; ++i)
        out << AName(i);
    return out;
}

// Selector index for a value; anything out of range leaves the selector without selection.
void SetIndex(QComboBox *ABox, int AValue)
{
    // For example, with two items a value of 2 or -1 both give index -1, so the selector shows no
    // value instead of a wrong one.
    ABox->setCurrentIndex(AValue >= 0 && AValue < ABox->count() ? AValue : -1);
}

} // namespace

// FSetup is stored before Build, which reads it throughout. Connect must follow Build because it
// connects the controls Build creates.
TRdsValuesEditor::TRdsValuesEditor(const TRdsEditorSetup &ASetup, QWidget *AParent) : QWidget(AParent), FSetup(ASetup)
{
    setObjectName(QStringLiteral("rv_") + FSetup.Prefix);
    Build();
    Connect();
}

TRdsValuesEditor::~TRdsValuesEditor()
{
    // The controls go after this destructor: their last signals must not reach the half-destroyed
    // editor.
    for (QObject *child : findChildren<QObject *>())
        child->disconnect(this);
}

// Each factory names its control from the prefix; for example, Prefix "dev" gives "cb_dev_CCT" and
// "ed_dev_PS".
void TRdsValuesEditor::Build()
{
    const QString cb = QStringLiteral("cb_") + FSetup.Prefix + u'_';
    const QString ed = QStringLiteral("ed_") + FSetup.Prefix + u'_';
    const QStringList offOn = Names(&OnOffName, 2);
    const QFont mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    auto combo = [&](const QString &AName, const QStringList &AItems) {
        auto *c = new QComboBox(this);
        c->setObjectName(cb + AName);
        c->addItems(AItems);
        // addItems on an empty combo box makes the first item current, so the index is reset to
        // show no value until SetValues gives one.
        c->setCurrentIndex(-1);
        return c;
    };
    auto text = [&](const QString &AName, int AMax) {
        auto *e = new TRdsLineEdit(this);
        e->setObjectName(ed + AName);
        e->setMaxLength(AMax);
        e->setFont(mono);
        e->SetPasteRule(FSetup.PasteRule);
        // The field calls back into the editor on each check, so the CCT selector's index at that
        // moment decides which characters are accepted.
        e->SetTableSource([this] { return SelectedTable(); });
        connect(e, &TRdsLineEdit::KeyRefused, this, &TRdsValuesEditor::KeyRefused);
        return e;
    };
    auto ruler = [&](const QString &AName) {
        // Eight copies of ".......|" make 64 characters, with a bar on every eighth position, in
        // the same fixed font as the 64-character RT and DPS fields so the marks line up with
        // their characters.
        auto *l = new QLabel(QStringLiteral(".......|").repeated(8), this);
        l->setObjectName(AName);
        l->setFont(mono);
        return l;
    };
    auto code = [&](const QString &AName, TCodeLineEdit::TCharTest AAllowed, int AMax) {
        auto *e = new TCodeLineEdit(AAllowed, AMax, this);
        e->setObjectName(ed + AName);
        return e;
    };
    const bool rows = FSetup.Arrangement == reaRows;
    // An empty item list in the setup falls back to the two names given by AName.
    auto items = [](const QStringList &AGiven, QString (*AName)(int)) {
        return AGiven.isEmpty() ? Names(AName, 2) : AGiven;
    };

    // Creation order is tab order; each arrangement keeps the order its window always had.
    FC.CCT = combo(QStringLiteral("CCT"), Names(&CCTName, 4));
    FC.PS = text(QStringLiteral("PS"), 8);
    FC.PTYN = text(QStringLiteral("PTYN"), 8);
    QStringList ptyRDS, ptyRBDS;
    // The two lists come from the same call with only its second argument changed. Connect keeps
    // both selectors on the same index, so their entries must correspond position by position.
    FillPTYList(ptyRDS, false, true);
    FillPTYList(ptyRBDS, true, true);
    auto createSelectors = [&] {
        FC.PTY = combo(QStringLiteral("PTY"), ptyRDS);
        FC.PTYRBDS = combo(QStringLiteral("PTYRBDS"), ptyRBDS);
        FC.TA = combo(QStringLiteral("TA"), offOn);
        FC.TP = combo(QStringLiteral("TP"), offOn);
    };
    auto createDI = [&] {
        FC.DIMS = combo(QStringLiteral("DIMS"), Names(&DIMSName, 2));
        FC.DIAH = combo(QStringLiteral("DIAH"), items(FSetup.DIAHItems, &DIAHName));
        FC.DICO = combo(QStringLiteral("DICO"), items(FSetup.DICOItems, &DICOName));
        FC.DIDS = combo(QStringLiteral("DIDS"), {QStringLiteral("Static PTY"), QStringLiteral("Dynamic PTY")});
    };
    // Only the rows arrangement builds RT and the rulers, and only the pairs arrangement builds
    // the grid. Later code checks FC.RT and FC.Grid for null for this reason.
    if (rows) {
        FC.RulerRT = ruler(QStringLiteral("lbRulerRT"));
        FC.RT = text(QStringLiteral("RT"), 64);
        FC.RulerDPS = ruler(QStringLiteral("lbRulerDPS"));
        FC.DPS = text(QStringLiteral("DPS"), 64);
        FC.DPSOn = combo(QStringLiteral("DPSON"), offOn);
        FC.DPSParse = combo(QStringLiteral("DPSParse"), DPSParseItems());
        createSelectors();
        FC.MS = combo(QStringLiteral("MS"), Names(&MSName, 2));
        createDI();
    } else {
        FC.DPS = text(QStringLiteral("DPS"), 64);
        createSelectors();
        FC.DPSOn = combo(QStringLiteral("DPSON"), offOn);
        FC.DPSParse = combo(QStringLiteral("DPSParse"), DPSParseItems());
        createDI();
        FC.MS = combo(QStringLiteral("MS"), Names(&MSName, 2));
    }
    FC.PI = code(QStringLiteral("PI"), &IsPIChar, 4);
    FC.Call = code(QStringLiteral("Call"), &IsCallChar, 6);
    if (!rows) {
        // The grid reports refusals through a callback, which is re-emitted as this editor's own
        // KeyRefused signal.
        FC.Grid = new TRadioTextGrid(FSetup.Editable, this);
        FC.Grid->setObjectName(QStringLiteral("sg") + FSetup.Prefix + QStringLiteral("_RT"));
        // The grid gets only an accessible name from its caption entry and no caption label.
        FC.Grid->setAccessibleName(QString::fromLatin1(FSetup.Captions[rfRadioTexts]));
        FC.Grid->SetTableSource([this] { return SelectedTable(); });
        FC.Grid->SetOnKeyRefused([this](TRdsLineEdit *AEdit, bool ANoTable) { emit KeyRefused(AEdit, ANoTable); });
    }

    if (rows)
        BuildRows();
    else
        BuildPairs();

    // Control returns null for the controls this arrangement did not build, and the if skips
    // those.
    if (!FSetup.Editable)
        for (int f = 0; f < rfCount; ++f)
            if (QWidget *w = Control(TRdsField(f)))
                w->setEnabled(false);
}

// The label is named "lb_" plus the control's object name. It is the control's buddy, so its
// mnemonic moves focus to the control, and its text also becomes the control's accessible name.
// Every label is kept in FCaptions for CaptionWidth.
QLabel *TRdsValuesEditor::Caption(TRdsField AField, QWidget *AControl)
{
    const QString text = QString::fromLatin1(FSetup.Captions[std::size_t(AField)]);
    auto *label = new QLabel(text, this);
    label->setObjectName(QStringLiteral("lb_") + AControl->objectName());
    label->setBuddy(AControl);
    AControl->setAccessibleName(text);
    FCaptions.append(label);
    return label;
}

// Each caption goes in column 0 with its control spanning columns 1 to 3. A ruler takes a row of
// its own with no caption, directly above the field it measures.
void TRdsValuesEditor::BuildRows()
{
    FGrid = new QGridLayout(this);
    FGrid->setContentsMargins(0, 0, 0, 0);
    int row = 0;
    auto addRow = [&](TRdsField AField, QWidget *AControl) {
        FGrid->addWidget(Caption(AField, AControl), row, 0);
        FGrid->addWidget(AControl, row, 1, 1, 3);
        ++row;
    };
    auto addRuler = [&](QLabel *ARuler) { FGrid->addWidget(ARuler, row++, 1, 1, 3); };
    addRow(rfCCT, FC.CCT);
    addRow(rfPS, FC.PS);
    addRow(rfPTYN, FC.PTYN);
    addRuler(FC.RulerRT);
    addRow(rfRT, FC.RT);
    addRuler(FC.RulerDPS);
    addRow(rfDPS, FC.DPS);
    addRow(rfDPSOn, FC.DPSOn);
    addRow(rfDPSParse, FC.DPSParse);
    addRow(rfPTY, FC.PTY);
    addRow(rfPTYRBDS, FC.PTYRBDS);
    addRow(rfTA, FC.TA);
    addRow(rfTP, FC.TP);
    addRow(rfMS, FC.MS);
    addRow(rfDIMS, FC.DIMS);
    addRow(rfDIAH, FC.DIAH);
    addRow(rfDICO, FC.DICO);
    addRow(rfDIDS, FC.DIDS);
    addRow(rfPI, FC.PI);
    addRow(rfCall, FC.Call);
}

// The grid of fields sits inside a vertical box, so the radio text grid can go below it with
// stretch 1 and take the spare height. In the first row, PI, a "/" label and the call sign share
// one cell, and only PI gets a caption.
void TRdsValuesEditor::BuildPairs()
{
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    FGrid = new QGridLayout();
    outer->addLayout(FGrid);
    int row = 0;
    auto pair = [&](TRdsField AField1, QWidget *AW1, TRdsField AField2, QWidget *AW2) {
        FGrid->addWidget(Caption(AField1, AW1), row, 0);
        FGrid->addWidget(AW1, row, 1);
        if (AW2) {
            FGrid->addWidget(Caption(AField2, AW2), row, 2);
            FGrid->addWidget(AW2, row, 3);
        }
        ++row;
    };
    auto *piCall = new QHBoxLayout();
    piCall->addWidget(FC.PI);
    piCall->addWidget(new QLabel(QStringLiteral("/"), this));
    piCall->addWidget(FC.Call);
    FC.Call->setAccessibleName(QString::fromLatin1(FSetup.Captions[rfCall]));
    FGrid->addWidget(Caption(rfPI, FC.PI), row, 0);
    FGrid->addLayout(piCall, row, 1);
    FGrid->addWidget(Caption(rfCCT, FC.CCT), row, 2);
    FGrid->addWidget(FC.CCT, row, 3);
    ++row;
    pair(rfPS, FC.PS, rfPTYN, FC.PTYN);
    pair(rfPTY, FC.PTY, rfPTYRBDS, FC.PTYRBDS);
    pair(rfTA, FC.TA, rfTP, FC.TP);
    pair(rfMS, FC.MS, rfDIMS, FC.DIMS);
    pair(rfDIAH, FC.DIAH, rfDICO, FC.DICO);
    pair(rfDIDS, FC.DIDS, rfDPSOn, FC.DPSOn);
    // A null second widget leaves columns 2 and 3 of this row empty. AField2 is then never read,
    // so rfCount serves only as a placeholder.
    pair(rfDPSParse, FC.DPSParse, rfCount, nullptr);
    // DPS takes the last row alone and spans all three field columns.
    FGrid->addWidget(Caption(rfDPS, FC.DPS), row, 0);
    FGrid->addWidget(FC.DPS, row, 1, 1, 3);
    outer->addWidget(FC.Grid, 1);
}

void TRdsValuesEditor::Connect()
{
    // Both programme type lists always show the same entry.
    connect(FC.PTY, &QComboBox::currentIndexChanged, FC.PTYRBDS, &QComboBox::setCurrentIndex);
    // This two-way link does not loop: setCurrentIndex with the index that is already current
    // emits no currentIndexChanged.
    connect(FC.PTYRBDS, &QComboBox::currentIndexChanged, FC.PTY, &QComboBox::setCurrentIndex);
    // activated fires only on a choice by the operator, not on setCurrentIndex, so SetValues loads
    // texts without recoding them.
    connect(FC.CCT, &QComboBox::activated, this, &TRdsValuesEditor::CodeTableChosen);
    for (QComboBox *c :
         {FC.CCT, FC.PTY, FC.PTYRBDS, FC.TA, FC.TP, FC.DPSOn, FC.DPSParse, FC.DIMS, FC.DIAH, FC.DICO, FC.DIDS, FC.MS})
        connect(c, &QComboBox::currentIndexChanged, this, &TRdsValuesEditor::ControlChanged);
    // FC.RT is null in the pairs arrangement; the other three fields always exist.
    for (TRdsLineEdit *e : {FC.PS, FC.PTYN, FC.DPS, FC.RT})
        if (e)
            connect(e, &QLineEdit::textChanged, this, &TRdsValuesEditor::ControlChanged);
    if (FC.Grid)
        connect(FC.Grid, &TRadioTextGrid::RowsChanged, this, &TRdsValuesEditor::ControlChanged);

    // setText does not emit textEdited, so updating the call sign here does not trigger the call
    // sign handler below and start a loop.
    connect(FC.PI, &QLineEdit::textChanged, this, [this](const QString &AText) {
        if (const auto call = CallForPIText(AText))
            FC.Call->setText(*call);
        ControlChanged();
    });
    // Every edit path (keys, paste) of the call sign; setting the PI then puts the canonical call
    // sign of a call that converts.
    connect(FC.Call, &QLineEdit::textEdited, this, [this](const QString &AText) {
        // A call sign that does not convert leaves the PI unchanged, so no Edited is emitted. The
        // call sign itself has no ControlChanged connection.
        if (const auto pi = PITextForCall(AText))
            FC.PI->setText(*pi);
    });
}

// FUpdating is a counter rather than a flag, so guarded sections can nest; Edited is emitted only
// once every section has ended.
void TRdsValuesEditor::ControlChanged()
{
    if (FUpdating == 0)
        emit Edited();
}

// AIndex is the index just activated in the CCT selector, which is also the table number.
void TRdsValuesEditor::CodeTableChosen(int AIndex)
{
    // The bytes stay; their characters are read again under the new table.
    ++FUpdating;
    for (TRdsLineEdit *e : {FC.PS, FC.PTYN, FC.DPS, FC.RT})
        if (e)
            e->Recode(AIndex);
    if (FC.Grid)
        FC.Grid->Recode(AIndex);
    // The counter drops before ControlChanged, so the whole recode reports exactly one Edited.
    --FUpdating;
    ControlChanged();
}

// The selector index is used directly as the table number; -1 means no table is selected.
int TRdsValuesEditor::SelectedTable() const
{
    return FC.CCT->currentIndex();
}

// PTYRBDS is not set here: it follows PTY through the link made in Connect.
void TRdsValuesEditor::SetValues(const TRdsValues &AValues)
{
    ++FUpdating;
    SetIndex(FC.CCT, AValues.CCT);
    SetIndex(FC.PTY, AValues.PTY);
    SetIndex(FC.TA, AValues.TA);
    SetIndex(FC.TP, AValues.TP);
    SetIndex(FC.DPSOn, AValues.DPSOn);
    SetIndex(FC.DPSParse, AValues.DPSParse);
    SetIndex(FC.MS, AValues.MS);
    SetIndex(FC.DIMS, AValues.DIMS);
    SetIndex(FC.DIAH, AValues.DIAH);
    SetIndex(FC.DICO, AValues.DICO);
    SetIndex(FC.DIDS, AValues.DIDS);
    const int table = RdsTextTable(AValues.CCT);
    const std::pair<TRdsLineEdit *, const QString *> texts[] = {
        {FC.PS, &AValues.PS}, {FC.PTYN, &AValues.PTYN}, {FC.DPS, &AValues.DPS}, {FC.RT, &AValues.RT}};
    for (const auto &[edit, value] : texts) {
        if (!edit)
            continue;
        // The stored text is already decoded with the table of AValues.CCT. SetDecodedTable
        // records that table so a later Recode starts from the right bytes.
        edit->setText(*value);
        edit->SetDecodedTable(table);
    }
    if (FC.Grid)
        FC.Grid->SetRecords(AValues.RadioTexts, table);
    // Setting PI also sets the call sign through the PI handler, but the next line overwrites it.
    // A negative PI shows "----", and any other PI is reduced to its low 16 bits.
    FC.PI->setText(PIFieldText(AValues.PI));
    FC.Call->setText(AValues.PI < 0 ? QStringLiteral("----") : PIToCall(quint16(AValues.PI & 0xFFFF)));
    --FUpdating;
    ControlChanged();
}

// Each selector with no selection gives -1. PTYRBDS is not read because it mirrors PTY. Only PI is
// stored, not the call sign. RT exists only in rows and the radio texts only in pairs, and the
// texts are encoded under the table read from CCT.
TRdsValues TRdsValuesEditor::Values() const
{
    TRdsValues v;
    v.CCT = FC.CCT->currentIndex();
    v.PTY = FC.PTY->currentIndex();
    v.TA = FC.TA->currentIndex();
    v.TP = FC.TP->currentIndex();
    v.DPSOn = FC.DPSOn->currentIndex();
    v.DPSParse = FC.DPSParse->currentIndex();
    v.MS = FC.MS->currentIndex();
    v.DIMS = FC.DIMS->currentIndex();
    v.DIAH = FC.DIAH->currentIndex();
    v.DICO = FC.DICO->currentIndex();
    v.DIDS = FC.DIDS->currentIndex();
    v.PS = FC.PS->text();
    v.PTYN = FC.PTYN->text();
    v.DPS = FC.DPS->text();
    if (FC.RT)
        v.RT = FC.RT->text();
    if (FC.Grid)
        v.RadioTexts = FC.Grid->Records(RdsTextTable(v.CCT));
    v.PI = PIFromText(FC.PI->text());
    return v;
}

// Returns null for a control the arrangement did not build, such as RT in pairs or the grid in
// rows, and for rfCount.
QWidget *TRdsValuesEditor::Control(TRdsField AField) const
{
    switch (AField) {
    case rfCCT:
        return FC.CCT;
    case rfPS:
        return FC.PS;
    case rfPTYN:
        return FC.PTYN;
    case rfRT:
        return FC.RT;
    case rfDPS:
        return FC.DPS;
    case rfDPSOn:
        return FC.DPSOn;
    case rfDPSParse:
        return FC.DPSParse;
    case rfPTY:
        return FC.PTY;
    case rfPTYRBDS:
        return FC.PTYRBDS;
    case rfTA:
        return FC.TA;
    case rfTP:
        return FC.TP;
    case rfMS:
        return FC.MS;
    case rfDIMS:
        return FC.DIMS;
    case rfDIAH:
        return FC.DIAH;
    case rfDICO:
        return FC.DICO;
    case rfDIDS:
        return FC.DIDS;
    case rfPI:
        return FC.PI;
    case rfCall:
        return FC.Call;
    case rfRadioTexts:
        return FC.Grid;
    case rfCount:
        break;
    }
    return nullptr;
}

int TRdsValuesEditor::CaptionWidth() const
{
    // A window may mark a caption in bold: the column is as wide as the widest caption in bold, so
    // that marking one moves no field.
    int w = 0;
    for (const QLabel *l : FCaptions) {
        QFont bold = l->font();
        bold.setBold(true);
        const int plain = l->fontMetrics().horizontalAdvance(l->text());
        const int boldWidth = QFontMetrics(bold).horizontalAdvance(l->text());
        // For example, a caption 50 pixels wide in plain and 56 in bold, with a size hint of 54,
        // needs 54 + 6 = 60.
        w = std::max(w, l->sizeHint().width() + std::max(0, boldWidth - plain));
    }
    return w;
}

void TRdsValuesEditor::SetCaptionWidth(int AWidth)
{
    // Only the fields' column takes spare width, so the captions keep exactly this width.
    FGrid->setColumnMinimumWidth(0, AWidth);
    FGrid->setColumnStretch(1, 1);
}
