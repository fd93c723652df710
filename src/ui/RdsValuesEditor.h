#pragma once

#include "config/RdsValues.h"
#include "ui/RdsLineEdit.h"

#include <QStringList>
#include <QWidget>

#include <array>

class QComboBox;
class QGridLayout;
class QLabel;
class TRadioTextGrid;

// The controls of one value editor. A window keeps only the ones its arrangement builds.
struct TRdsValueControls
{
    QComboBox *CCT = nullptr;
    TRdsLineEdit *PS = nullptr;
    TRdsLineEdit *PTYN = nullptr;
    QComboBox *PTY = nullptr;
    QComboBox *PTYRBDS = nullptr;
    QComboBox *TA = nullptr;
    QComboBox *TP = nullptr;
    QComboBox *DPSOn = nullptr;
    QComboBox *DPSParse = nullptr;
    TRdsLineEdit *DPS = nullptr;
    QComboBox *DIMS = nullptr;
    QComboBox *DIAH = nullptr;
    QComboBox *DICO = nullptr;
    QComboBox *DIDS = nullptr;
    QComboBox *MS = nullptr;
    TCodeLineEdit *PI = nullptr;
    TCodeLineEdit *Call = nullptr;
    TRdsLineEdit *RT = nullptr;     // rows arrangement: one radio text
    TRadioTextGrid *Grid = nullptr; // pairs arrangement: the radio text list
    QLabel *RulerRT = nullptr;      // rows arrangement: 64 positions above RT and DPS
    QLabel *RulerDPS = nullptr;
};

// How the editor lays its controls out; each also fixes their tab order.
enum TRdsEditorArrangement : int
{
    reaRows,  // one field per row, a single radio text under a ruler (the event dialog)
    reaPairs, // two fields per row, the radio text grid below (the device window)
};

// What differs between the windows that edit RDS values.
struct TRdsEditorSetup
{
    // Object names: "cb_" + Prefix + "_CCT", "ed_" + Prefix + "_PS", grid "sg" + Prefix + "_RT";
    // caption labels "lb_" + the field's name.
    QString Prefix;
    TRdsEditorArrangement Arrangement = reaRows;
    bool Editable = true;
    TRdsLineEdit::TPasteRule PasteRule;
    // Caption (and accessible name) per field; in the pairs arrangement the call sign and the grid
    // get no label, only the accessible name.
    std::array<const char *, rfCount> Captions{};
    QStringList DIAHItems;
    QStringList DICOItems;
};

// One set of RDS values: selectors, the texts in the selected code table, PI and call sign in step,
// and the radio text(s). It knows nothing of events or configurations; the windows convert with
// the functions of config/RdsValues.h and scheduler/EventRdsValues.h. Balloons are the window's:
// refused keys are reported.
class TRdsValuesEditor : public QWidget
{
    Q_OBJECT

public:
    explicit TRdsValuesEditor(const TRdsEditorSetup &ASetup, QWidget *AParent = nullptr);
    ~TRdsValuesEditor() override;

    void SetValues(const TRdsValues &AValues);
    TRdsValues Values() const;

    const TRdsValueControls &Controls() const { return FC; }
    // The control of AField; the PTY field and the call sign are their own controls.
    QWidget *Control(TRdsField AField) const;
    // The selected code table, -1 while none is selected.
    int SelectedTable() const;
    // Width of the caption column, so a window can line its own captions up with it.
    int CaptionWidth() const;
    void SetCaptionWidth(int AWidth);

signals:
    // A value changed by the operator; a whole SetValues or code table change reports once.
    void Edited();
    // A typed character (or a paste that needs a table) was refused; ANoTable when no table is
    // selected.
    void KeyRefused(TRdsLineEdit *AEdit, bool ANoTable);

private:
    void Build();
    void BuildRows();
    void BuildPairs();
    QLabel *Caption(TRdsField AField, QWidget *AControl);
    void Connect();
    void CodeTableChosen(int AIndex);
    void ControlChanged();

    TRdsEditorSetup FSetup;
    TRdsValueControls FC;
    QGridLayout *FGrid = nullptr;
    QList<QLabel *> FCaptions;
    int FUpdating = 0;
};
