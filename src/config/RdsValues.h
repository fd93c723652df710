#pragma once

// One set of RDS values as the event dialog and the device window edit them, and the rules that
// turn it into a device configuration's stored values and back. The event's side is in
// scheduler/EventRdsValues.h.

#include "config/RadioText.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <optional>

class TDevConfig;

// The controls of a value editor; also the bits of MissingRdsValues.
enum TRdsField : int
{
    rfCCT,
    rfPS,
    rfPTYN,
    rfRT,
    rfDPS,
    rfDPSOn,
    rfDPSParse,
    rfPTY,
    rfPTYRBDS,
    rfTA,
    rfTP,
    rfMS,
    rfDIMS,
    rfDIAH,
    rfDICO,
    rfDIDS,
    rfPI,
    rfCall,
    rfRadioTexts,
    rfCount
};

constexpr quint32 RdsFieldBit(TRdsField AField)
{
    return 1u << unsigned(AField);
}

// Selector values are indexes, -1 standing for no selection (undefined). Texts are screen text;
// they are encoded and decoded with RdsTextTable(CCT).
struct TRdsValues
{
    int CCT = -1;
    int PTY = -1; // one index for the RDS and the RBDS list
    int TA = -1;
    int TP = -1;
    int DPSOn = -1;
    int DPSParse = -1;
    int MS = -1;
    int DIMS = -1;
    int DIAH = -1;
    int DICO = -1;
    int DIDS = -1;
    QString PS;
    QString PTYN;
    QString DPS;
    QString RT;                   // the event's one radio text; from a configuration, its first record
    QList<TRadioText> RadioTexts; // a configuration's list, in stored form
    qint32 PI = -1;               // -1: none, shown as "----"
};

// The code table texts are encoded and decoded with: the CCT index, table 0 without one.
int RdsTextTable(int ACCT);
// Blanks and control characters around AText removed.
QString RdsTrimmed(const QString &AText);
// Nothing but blanks and control characters.
bool RdsTextBlank(const QString &AText);

// RdsFieldBit set of the values a device's defaults need and AValues lack: an undefined selector,
// a blank PS or PTYN, the DPS parse and text while DPS is on, a PI below 1. Both PTY lists count.
quint32 MissingRdsValues(const TRdsValues &AValues);

// --- PI and call-sign fields ---

// The characters the fields take when typed.
bool IsPIChar(QChar AChar);
bool IsCallChar(QChar AChar);
// The PI field's text read as hexadecimal: 1 to 4 digits, blanks around ignored; 0 otherwise
// (such as "----").
qint32 PIFromText(const QString &AText);
// "%.4x" of API; "----" for a negative PI (none).
QString PIFieldText(qint32 API);
// The call sign the PI field's text gives; nothing (the call stays as it is) while the text is
// empty or "----".
std::optional<QString> CallForPIText(const QString &APIText);
// The PI text a typed call sign gives: its PI, or "----" when it converts to none; nothing while
// the call field is empty.
std::optional<QString> PITextForCall(const QString &ACall);

// --- device configuration ---

// Integer property AID of group AGroup; -1 (undefined) when absent.
qint32 ConfigInt(const TDevConfig &ADC, qint32 AID, qint32 AGroup);
// Byte property AID of group AGroup; empty when absent.
QByteArray ConfigBytes(const TDevConfig &ADC, qint32 AID, qint32 AGroup);
// The same up to its first zero byte: texts are stored at their own length, a zero ends one early.
QByteArray ConfigText(const TDevConfig &ADC, qint32 AID, qint32 AGroup);

// Group AGroup of ADC: texts up to their first zero byte, not trimmed; an undefined PI reads as 0.
TRdsValues RdsValuesOfConfig(const TDevConfig &ADC, qint32 AGroup);
// Writes AValues into group AGroup of ADC, creating missing properties under their twin's name in
// the other RDS group. Texts are stored at their own length; RT is not stored, RadioTexts is.
void StoreRdsValues(const TRdsValues &AValues, TDevConfig &ADC, qint32 AGroup);
// True when any stored value of group AGroup differs (radio texts byte for byte).
bool RdsValuesDiffer(const TDevConfig &ADC1, const TDevConfig &ADC2, qint32 AGroup);
// True when group AGroup lacks none of the values MissingRdsValues asks for.
bool RdsValuesComplete(const TDevConfig &ADC, qint32 AGroup);
