#pragma once

// What an encoder carries after its defaults batch, and after an event's batch, value by value: the
// event editor marks the fields whose value differs, and the tree marks a device that has nothing
// saved at all.

#include <QByteArray>
#include <QString>

#include <optional>

class TDevConfig;
class TEventEntry;

// Values on air after one batch; an empty optional is a value the batch leaves as it was.
struct TOnAirValues
{
    std::optional<int> CCT;
    std::optional<int> PI;
    std::optional<int> PTY;
    int TA = 0;
    int TP = 0;
    std::optional<int> MS;
    int DIMS = 0;
    int DIAH = 0;
    int DICO = 0;
    int DIDS = 0;
    QByteArray PS;   // trailing blanks and zero bytes cut
    QByteArray PTYN; // likewise
    QByteArray RT;   // the (first) radio text, likewise
    bool DPSOn = false;
    int DPSParse = 0; // only meaningful while DPSOn
    QByteArray DPS;   // only meaningful while DPSOn
};

// Fields of the event editor that such a comparison can mark.
enum TOnAirField : int
{
    oafCCT,
    oafPI,
    oafPTY,
    oafTA,
    oafTP,
    oafMS,
    oafDIMS,
    oafDIAH,
    oafDICO,
    oafDIDS,
    oafPS,
    oafPTYN,
    oafRT,
    oafDPSOn,
    oafDPSParse,
    oafDPS,
    oafCount
};

// The defaults batch of a configuration (null: nothing set), as the scheduler sends it.
TOnAirValues DefaultsOnAir(const TDevConfig *AConfig);
// An event's batch.
TOnAirValues EventOnAir(const TEventEntry &AEvent);
// The fields for which AEvent sets a value that differs from what ADefaults put on air, including the
// values the defaults leave untouched (the event's value then stays after it ends). Bit n = field n.
quint32 FieldsChangingDefaults(const TOnAirValues &AEvent, const TOnAirValues &ADefaults);

// True when the operator saved any default value for the device: a defined selector, a PI, a
// non-blank text or a radio text.
bool HasSavedDefaults(const TDevConfig *AConfig);
