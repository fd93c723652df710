#include "config/RdsValues.h"

#include "common/CallSign.h"
#include "common/RdsText.h"
#include "config/DeviceConfig.h"

#include <algorithm>

namespace {

const QString NoPI = QStringLiteral("----");

bool IsBlankChar(QChar AChar)
{
    return AChar.unicode() <= 0x20;
}

TConfigProperty *PropOf(TDevConfig &ADC, qint32 AID, qint32 AGroup)
{
    if (TConfigProperty *p = ADC.GetPropIG(AID, AGroup))
        return p;
    // Same name as the property's twin in the other RDS group.
    const TConfigProperty *twin = ADC.GetPropIG(AID, AGroup == dcgDefaults ? dcgReadBack : dcgDefaults);
    return ADC.AddProp(AID, twin ? twin->Name() : QString::number(AID), AGroup);
}

} // namespace

qint32 ConfigInt(const TDevConfig &ADC, qint32 AID, qint32 AGroup)
{
    const TConfigProperty *p = ADC.GetPropIG(AID, AGroup);
    return p ? p->AsInteger() : -1;
}

QByteArray ConfigBytes(const TDevConfig &ADC, qint32 AID, qint32 AGroup)
{
    const TConfigProperty *p = ADC.GetPropIG(AID, AGroup);
    return p ? p->AsArray() : QByteArray();
}

QByteArray ConfigText(const TDevConfig &ADC, qint32 AID, qint32 AGroup)
{
    QByteArray b = ConfigBytes(ADC, AID, AGroup);
    if (const qsizetype z = b.indexOf('\0'); z >= 0)
        b.truncate(z);
    return b;
}

int RdsTextTable(int ACCT)
{
    return ACCT >= 0 && ACCT <= 3 ? ACCT : 0;
}

QString RdsTrimmed(const QString &AText)
{
    qsizetype b = 0;
    qsizetype e = AText.size();
    while (b < e && IsBlankChar(AText.at(b)))
        ++b;
    while (e > b && IsBlankChar(AText.at(e - 1)))
        --e;
    return AText.mid(b, e - b);
}

bool RdsTextBlank(const QString &AText)
{
    return std::all_of(AText.begin(), AText.end(), IsBlankChar);
}

quint32 MissingRdsValues(const TRdsValues &AValues)
{
    quint32 out = 0;
    auto need = [&](TRdsField AField, bool AMissing) {
        if (AMissing)
            out |= RdsFieldBit(AField);
    };
    const bool dpsOn = AValues.DPSOn == 1;
    need(rfCCT, AValues.CCT < 0);
    need(rfPS, RdsTextBlank(AValues.PS));
    need(rfPTYN, RdsTextBlank(AValues.PTYN));
    need(rfPTY, AValues.PTY < 0);
    need(rfPTYRBDS, AValues.PTY < 0);
    need(rfTA, AValues.TA < 0);
    need(rfTP, AValues.TP < 0);
    need(rfDPSOn, AValues.DPSOn < 0);
    need(rfDPSParse, dpsOn && AValues.DPSParse < 0);
    need(rfDPS, dpsOn && RdsTextBlank(AValues.DPS));
    need(rfDIMS, AValues.DIMS < 0);
    need(rfDIAH, AValues.DIAH < 0);
    need(rfDICO, AValues.DICO < 0);
    need(rfDIDS, AValues.DIDS < 0);
    need(rfMS, AValues.MS < 0);
    need(rfPI, AValues.PI < 1);
    return out;
}

bool IsPIChar(QChar AChar)
{
    const char16_t c = AChar.unicode();
    return (c >= u'0' && c <= u'9') || (c >= u'A' && c <= u'F') || (c >= u'a' && c <= u'f');
}

bool IsCallChar(QChar AChar)
{
    const char16_t c = AChar.unicode();
    return (c >= u'0' && c <= u'9') || (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z');
}

qint32 PIFromText(const QString &AText)
{
    // Strict: a number parser would also take "0x", signs and more digits than the field holds.
    const QString t = AText.trimmed();
    if (t.isEmpty() || t.size() > 4 || !std::all_of(t.begin(), t.end(), IsPIChar))
        return 0;
    return qint32(t.toUInt(nullptr, 16));
}

QString PIFieldText(qint32 API)
{
    return API < 0 ? NoPI : PIToText(quint32(API));
}

std::optional<QString> CallForPIText(const QString &APIText)
{
    if (APIText.isEmpty() || APIText == NoPI)
        return std::nullopt;
    return PIToCall(quint16(PIFromText(APIText)));
}

std::optional<QString> PITextForCall(const QString &ACall)
{
    if (ACall.isEmpty())
        return std::nullopt;
    const quint16 pi = CallToPI(ACall);
    return pi != 0 ? PIToText(pi) : NoPI;
}

TRdsValues RdsValuesOfConfig(const TDevConfig &ADC, qint32 AGroup)
{
    TRdsValues v;
    v.CCT = ConfigInt(ADC, dciCCT, AGroup);
    const int table = RdsTextTable(v.CCT);
    auto text = [&](qint32 AID) { return RdsCodesToText(ConfigText(ADC, AID, AGroup), table); };
    v.PS = text(dciPS);
    v.PTYN = text(dciPTYN);
    v.DPS = text(dciDPS);
    v.RadioTexts = ADC.RadioTexts(AGroup);
    if (!v.RadioTexts.isEmpty()) {
        const auto &rt = v.RadioTexts.first().RT;
        const auto *text = reinterpret_cast<const char *>(rt.data());
        v.RT = RdsCodesToText(QByteArray(text, qsizetype(qstrnlen(text, rt.size()))), table);
    }
    v.PTY = ConfigInt(ADC, dciPTY, AGroup);
    v.TA = ConfigInt(ADC, dciTA, AGroup);
    v.TP = ConfigInt(ADC, dciTP, AGroup);
    v.DPSOn = ConfigInt(ADC, dciDPSOn, AGroup);
    v.DPSParse = ConfigInt(ADC, dciDPSParse, AGroup);
    v.MS = ConfigInt(ADC, dciMS, AGroup);
    v.DIMS = ConfigInt(ADC, dciDIMS, AGroup);
    v.DIAH = ConfigInt(ADC, dciDIAH, AGroup);
    v.DICO = ConfigInt(ADC, dciDICO, AGroup);
    v.DIDS = ConfigInt(ADC, dciDIDS, AGroup);
    v.PI = std::max<qint32>(ConfigInt(ADC, dciPI, AGroup), 0);
    return v;
}

void StoreRdsValues(const TRdsValues &AValues, TDevConfig &ADC, qint32 AGroup)
{
    const int table = RdsTextTable(AValues.CCT);
    auto setInt = [&](qint32 AID, int AValue) { PropOf(ADC, AID, AGroup)->SetAsInteger(AValue < 0 ? -1 : AValue); };
    setInt(dciCCT, AValues.CCT);
    setInt(dciPTY, AValues.PTY);
    setInt(dciTA, AValues.TA);
    setInt(dciTP, AValues.TP);
    setInt(dciDIMS, AValues.DIMS);
    setInt(dciDIAH, AValues.DIAH);
    setInt(dciDICO, AValues.DICO);
    setInt(dciDIDS, AValues.DIDS);
    setInt(dciMS, AValues.MS);
    setInt(dciDPSOn, AValues.DPSOn);
    setInt(dciDPSParse, AValues.DPSParse);
    PropOf(ADC, dciDPS, AGroup)->SetAsAnsiString(RdsTextToCodes(table, AValues.DPS));
    PropOf(ADC, dciPS, AGroup)->SetAsAnsiString(RdsTextToCodes(table, AValues.PS));
    PropOf(ADC, dciPTYN, AGroup)->SetAsAnsiString(RdsTextToCodes(table, AValues.PTYN));
    ADC.SetRadioTexts(AGroup, AValues.RadioTexts);
    PropOf(ADC, dciPI, AGroup)->SetAsInteger(std::max<qint32>(AValues.PI, 0));
}

bool RdsValuesDiffer(const TDevConfig &ADC1, const TDevConfig &ADC2, qint32 AGroup)
{
    auto intDiff = [&](qint32 AID) { return ConfigInt(ADC1, AID, AGroup) != ConfigInt(ADC2, AID, AGroup); };
    auto bytesDiff = [&](qint32 AID) { return ConfigBytes(ADC1, AID, AGroup) != ConfigBytes(ADC2, AID, AGroup); };
    return intDiff(dciCCT) || bytesDiff(dciPS) || bytesDiff(dciPTYN) || intDiff(dciPTY) || intDiff(dciTA) ||
           intDiff(dciTP) || intDiff(dciDPSOn) || intDiff(dciDPSParse) || bytesDiff(dciDPS) ||
           bytesDiff(dciRadioTexts) || intDiff(dciMS) || intDiff(dciDIMS) || intDiff(dciDIAH) || intDiff(dciDICO) ||
           intDiff(dciDIDS) || intDiff(dciPI);
}

bool RdsValuesComplete(const TDevConfig &ADC, qint32 AGroup)
{
    return MissingRdsValues(RdsValuesOfConfig(ADC, AGroup)) == 0;
}
