/*
 * Converts an event's RDS fields to the values the editor shows and back, and builds the selector
 * item lists. RdsValuesOfEvent turns each selector byte into an index with IndexOf and decodes the
 * four text arrays. StoreRdsValues reverses this with ByteOf and Encoded. Both sides pick the
 * character table from the CCT value, so a text reads back as written only while CCT is unchanged.
 */
#include "scheduler/EventRdsValues.h"

#include "common/RdsText.h"
#include "scheduler/EventEntry.h"

#include <algorithm>
#include <cstring>

namespace {

// 255 becomes -1, the editor's undefined value; any other byte is its own index, e.g. 7 gives 7.
int IndexOf(quint8 AByte)
{
    return AByte == 255 ? -1 : AByte;
}

// Inverse of IndexOf: -1, any negative index and anything above 254 are stored as 255, e.g. 300
// gives 255.
quint8 ByteOf(int AIndex)
{
    return AIndex < 0 || AIndex > 254 ? quint8(255) : quint8(AIndex);
}

// The text ends at the first zero byte, or after all N bytes when there is none (qstrnlen), before
// its codes are mapped through the table.
template <std::size_t N> QString Decoded(const std::array<quint8, N> &AField, int ATable)
{
    const auto *data = reinterpret_cast<const char *>(AField.data());
    return RdsTrimmed(RdsCodesToText(QByteArray(data, qsizetype(qstrnlen(data, N))), ATable));
}

// The field is blanked first so a shorter text leaves no old bytes: "ABC" into 8 bytes becomes
// "ABC" and five blanks. No zero byte is added, so a full field holds N text bytes.
template <std::size_t N> void Encoded(std::array<quint8, N> &AField, const QString &AText, int ATable)
{
    const QByteArray codes = RdsTextToCodes(ATable, AText);
    AField.fill(' ');
    std::memcpy(AField.data(), codes.constData(), std::min<std::size_t>(N, std::size_t(codes.size())));
}

} // namespace

TRdsValues RdsValuesOfEvent(const TEventEntry &AEvent)
{
    TRdsValues v;
    v.CCT = IndexOf(AEvent.FCCT);
    v.PTY = IndexOf(AEvent.FPTY);
    v.TA = IndexOf(AEvent.FTA);
    v.TP = IndexOf(AEvent.FTP);
    v.DPSOn = IndexOf(AEvent.FDPSON);
    v.DPSParse = IndexOf(AEvent.FDPSParse);
    v.MS = IndexOf(AEvent.FMS);
    v.DIMS = IndexOf(AEvent.FDIMS);
    v.DIAH = IndexOf(AEvent.FDIAH);
    v.DICO = IndexOf(AEvent.FDICO);
    v.DIDS = IndexOf(AEvent.FDIDS);
    // The table comes from the CCT index just read, so all four texts decode with the same table.
    const int table = RdsTextTable(v.CCT);
    v.PS = Decoded(AEvent.FPS, table);
    v.DPS = Decoded(AEvent.FDPS, table);
    v.PTYN = Decoded(AEvent.FPTYN, table);
    v.RT = Decoded(AEvent.FRT.RT, table);
    v.PI = AEvent.FPI;
    return v;
}

void StoreRdsValues(const TRdsValues &AValues, TEventEntry &AEvent)
{
    AEvent.FCCT = ByteOf(AValues.CCT);
    AEvent.FPTY = ByteOf(AValues.PTY);
    AEvent.FTA = ByteOf(AValues.TA);
    AEvent.FTP = ByteOf(AValues.TP);
    AEvent.FDPSON = ByteOf(AValues.DPSOn);
    AEvent.FDPSParse = ByteOf(AValues.DPSParse);
    AEvent.FMS = ByteOf(AValues.MS);
    AEvent.FDIMS = ByteOf(AValues.DIMS);
    AEvent.FDIAH = ByteOf(AValues.DIAH);
    AEvent.FDICO = ByteOf(AValues.DICO);
    AEvent.FDIDS = ByteOf(AValues.DIDS);
    AEvent.FPI = std::max<qint32>(AValues.PI, 0);
    // Same table choice as RdsValuesOfEvent, taken from the CCT being stored.
    const int table = RdsTextTable(AValues.CCT);
    Encoded(AEvent.FDPS, AValues.DPS, table);
    Encoded(AEvent.FPS, AValues.PS, table);
    Encoded(AEvent.FPTYN, AValues.PTYN, table);
    Encoded(AEvent.FRT.RT, AValues.RT, table);
}

void FillPTYList(QStringList &AList, bool ARBDS, bool ANumbered)
{
    AList.clear();
    // The list index is the programme type code, 0 to 31.
    for (int i = 0; i < 32; ++i) {
        const QString name = ARBDS ? PTYNameRBDS(i) : PTYNameRDS(i);
        AList << (ANumbered ? QString::number(i) + QStringLiteral(" - ") + name : name);
    }
}

QStringList DPSParseItems()
{
    QStringList out;
    for (int i = 0; i <= 9; ++i)
        out << (i == 0 || i == 9 ? QString::number(i) + QStringLiteral(" - ") + DPSParseName(i) : DPSParseName(i));
    return out;
}
