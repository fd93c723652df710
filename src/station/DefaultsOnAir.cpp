/*
 * Brings a device's saved defaults and a scheduled event into the same TOnAirValues shape so they
 * can be compared field by field. Each side maps its own "not set" marker (-1 in the
 * configuration, 255 in an event) to an empty optional or to 0. Texts are cut to what an encoder
 * shows, and SetDPS decides whether DPS counts as on. FieldsChangingDefaults turns the comparison
 * into a bit mask indexed by TOnAirField. HasSavedDefaults checks whether a configuration holds
 * anything at all.
 */
#include "station/DefaultsOnAir.h"

#include "config/DeviceConfig.h"
#include "scheduler/EventEntry.h"
#include "scheduler/SchedulerCommands.h"

namespace {

constexpr int NotSet = -1;
constexpr quint8 EventNotSet = 255;

// What an encoder shows of a text does not depend on blanks or zero bytes at its end.
QByteArray Shown(QByteArray AText)
{
    // Every byte up to 0x20 counts as blank, so trailing spaces, zero bytes and control characters
    // go: "NEWS\0\0  " becomes "NEWS". Leading blanks stay.
    while (!AText.isEmpty() && quint8(AText.back()) <= 0x20)
        AText.chop(1);
    return AText;
}

bool Blank(const QByteArray &AText)
{
    return Shown(AText).isEmpty();
}

template <std::size_t N> QByteArray Bytes(const std::array<quint8, N> &AData)
{
    // Copies all N bytes, zeros included; callers trim afterwards with Shown.
    return QByteArray(reinterpret_cast<const char *>(AData.data()), qsizetype(N));
}

using SchedCmd::IntProp;
using SchedCmd::TextProp;

std::optional<int> SetOrNone(qint32 AValue)
{
    return AValue == NotSet ? std::nullopt : std::optional<int>(AValue);
}

std::optional<int> EventByte(quint8 AValue)
{
    return AValue == EventNotSet ? std::nullopt : std::optional<int>(AValue);
}

// 0, negative values and anything above 65535 count as no PI: both -1 and 70000 give an empty
// optional.
std::optional<int> PIOnAir(qint64 AValue)
{
    return AValue > 0 && AValue <= 65535 ? std::optional<int>(int(AValue)) : std::nullopt;
}

void SetDPS(TOnAirValues &AOut, bool AOn, int AParse, const QByteArray &AText)
{
    // A blank DPS text goes out switched off.
    AOut.DPSOn = AOn && !Blank(AText);
    // When DPS is off, parse and text are reset, so two switched-off DPS settings compare equal
    // whatever they held.
    AOut.DPSParse = AOut.DPSOn ? AParse : 0;
    AOut.DPS = AOut.DPSOn ? Shown(AText) : QByteArray();
}

} // namespace

TOnAirValues DefaultsOnAir(const TDevConfig *AConfig)
{
    TOnAirValues v;
    v.CCT = SetOrNone(IntProp(AConfig, dciCCT));
    v.PI = PIOnAir(IntProp(AConfig, dciPI));
    v.PTY = SetOrNone(IntProp(AConfig, dciPTY));
    // TA and TP are not optional: the unset -1 clamps to 0, so an unset flag counts as off.
    v.TA = std::max(IntProp(AConfig, dciTA), 0);
    v.TP = std::max(IntProp(AConfig, dciTP), 0);
    v.MS = SetOrNone(IntProp(AConfig, dciMS));
    // Any positive value becomes 1; 0 and the unset -1 both become 0.
    v.DIMS = IntProp(AConfig, dciDIMS) > 0 ? 1 : 0;
    v.DIAH = IntProp(AConfig, dciDIAH) > 0 ? 1 : 0;
    v.DICO = IntProp(AConfig, dciDICO) > 0 ? 1 : 0;
    v.DIDS = IntProp(AConfig, dciDIDS) > 0 ? 1 : 0;
    // Only the first 8 bytes count, trimmed afterwards.
    v.PS = Shown(TextProp(AConfig, dciPS).left(8));
    v.PTYN = Shown(TextProp(AConfig, dciPTYN).left(8));
    // A null configuration gives no radio texts; only the first default radio text is compared.
    const QList<TRadioText> texts = AConfig ? AConfig->RadioTexts(dcgDefaults) : QList<TRadioText>();
    if (!texts.isEmpty())
        v.RT = Shown(Bytes(texts.first().RT));
    SetDPS(v, IntProp(AConfig, dciDPSOn) == 1, std::max(IntProp(AConfig, dciDPSParse), 0), TextProp(AConfig, dciDPS));
    return v;
}

TOnAirValues EventOnAir(const TEventEntry &AEvent)
{
    TOnAirValues v;
    v.CCT = EventByte(AEvent.FCCT);
    v.PI = PIOnAir(AEvent.FPI);
    v.PTY = EventByte(AEvent.FPTY);
    // 255 becomes 0, just as the configuration's -1 does.
    v.TA = AEvent.FTA == EventNotSet ? 0 : AEvent.FTA;
    v.TP = AEvent.FTP == EventNotSet ? 0 : AEvent.FTP;
    v.MS = EventByte(AEvent.FMS);
    // Both 255 and 0 give 0, so an unset DI bit matches a defaults value of 0.
    const auto bit = [](quint8 AValue) { return AValue != EventNotSet && AValue != 0 ? 1 : 0; };
    v.DIMS = bit(AEvent.FDIMS);
    v.DIAH = bit(AEvent.FDIAH);
    v.DICO = bit(AEvent.FDICO);
    v.DIDS = bit(AEvent.FDIDS);
    v.PS = Shown(Bytes(AEvent.FPS));
    v.PTYN = Shown(Bytes(AEvent.FPTYN));
    v.RT = Shown(Bytes(AEvent.FRT.RT));
    SetDPS(v, AEvent.FDPSON == 1, AEvent.FDPSParse == EventNotSet ? 0 : AEvent.FDPSParse, Bytes(AEvent.FDPS));
    return v;
}

quint32 FieldsChangingDefaults(const TOnAirValues &AEvent, const TOnAirValues &ADefaults)
{
    quint32 out = 0;
    const auto mark = [&out](TOnAirField AField, bool AChanges) {
        if (AChanges)
            out |= 1u << unsigned(AField);
    };
    // A value the event leaves alone changes nothing; one the defaults leave alone is changed for good.
    const auto optional = [](const std::optional<int> &AEv, const std::optional<int> &ADef) {
        // For example, an event CCT of 5 against a defaults CCT of none is marked, while an event
        // CCT of none is never marked, whatever the defaults hold.
        return AEv.has_value() && AEv != ADef;
    };
    mark(oafCCT, optional(AEvent.CCT, ADefaults.CCT));
    mark(oafPI, optional(AEvent.PI, ADefaults.PI));
    mark(oafPTY, optional(AEvent.PTY, ADefaults.PTY));
    mark(oafMS, optional(AEvent.MS, ADefaults.MS));
    mark(oafTA, AEvent.TA != ADefaults.TA);
    mark(oafTP, AEvent.TP != ADefaults.TP);
    mark(oafDIMS, AEvent.DIMS != ADefaults.DIMS);
    mark(oafDIAH, AEvent.DIAH != ADefaults.DIAH);
    mark(oafDICO, AEvent.DICO != ADefaults.DICO);
    mark(oafDIDS, AEvent.DIDS != ADefaults.DIDS);
    mark(oafPS, AEvent.PS != ADefaults.PS);
    mark(oafPTYN, AEvent.PTYN != ADefaults.PTYN);
    mark(oafRT, AEvent.RT != ADefaults.RT);
    mark(oafDPSOn, AEvent.DPSOn != ADefaults.DPSOn);
    // Parse is compared only while both sides are on. If only the event is on, its DPS text is
    // marked; if only the defaults are on, the text is not marked.
    const bool bothOn = AEvent.DPSOn && ADefaults.DPSOn;
    mark(oafDPSParse, bothOn && AEvent.DPSParse != ADefaults.DPSParse);
    mark(oafDPS, bothOn ? AEvent.DPS != ADefaults.DPS : AEvent.DPSOn);
    return out;
}

bool HasSavedDefaults(const TDevConfig *AConfig)
{
    if (!AConfig)
        return false;
    // Any value other than -1 counts as saved, including 0.
    for (const qint32 id : {dciCCT, dciPTY, dciTA, dciTP, dciMS, dciDIMS, dciDIAH, dciDICO, dciDIDS, dciDPSOn,
                            dciDPSParse})
        if (IntProp(AConfig, id) != NotSet)
            return true;
    // PI counts only when positive, the same range that PIOnAir accepts.
    if (IntProp(AConfig, dciPI) > 0)
        return true;
    for (const qint32 id : {dciPS, dciPTYN, dciDPS})
        if (!Blank(TextProp(AConfig, id)))
            return true;
    // Any listed default radio text counts, even a blank one.
    return !AConfig->RadioTexts(dcgDefaults).isEmpty();
}
