/*
 * Converts North-American call letters to 16-bit PI codes and back. CallToPI trims and upper-cases
 * the text, then takes its code from the K/W letter formula, the Canadian formula, the VF number
 * ranges or the special table, and finally folds the code into its compressed form. PIToCall
 * unfolds those forms first and then reads the code back through the same ranges. PIToText and
 * PIWithCallText format a code as hex for display.
 */
#include "common/CallSign.h"

#include <array>

using namespace Qt::StringLiterals;

namespace {

struct TSpecialCall
{
    const char16_t *Call;
    quint16 PI;
};

// Stations whose codes predate the letter formula.
constexpr std::array<TSpecialCall, 74> kSpecialCalls = {{
    {u"KEX", 0x9950},  {u"KFH", 0x9951},  {u"KFI", 0x9952}, {u"KGA", 0x9953}, {u"KGO", 0x9954}, {u"KGU", 0x9955},
    {u"KGW", 0x9956},  {u"KGY", 0x9957},  {u"KID", 0x9958}, {u"KIT", 0x9959}, {u"KJR", 0x995A}, {u"KLO", 0x995B},
    {u"KLZ", 0x995C},  {u"KMA", 0x995D},  {u"KMJ", 0x995E}, {u"KNX", 0x995F}, {u"KOA", 0x9960}, {u"KQV", 0x9964},
    {u"KSL", 0x9965},  {u"KUJ", 0x9966},  {u"KVI", 0x9967}, {u"KWG", 0x9968}, {u"KYW", 0x996B}, {u"WBZ", 0x996D},
    {u"WDZ", 0x996E},  {u"WEW", 0x996F},  {u"WGL", 0x9971}, {u"WGN", 0x9972}, {u"WGR", 0x9973}, {u"WHA", 0x9975},
    {u"WHB", 0x9976},  {u"WHK", 0x9977},  {u"WHO", 0x9978}, {u"WIP", 0x997A}, {u"WJR", 0x997B}, {u"WKY", 0x997C},
    {u"WLS", 0x997D},  {u"WLW", 0x997E},  {u"WOC", 0x9981}, {u"WOL", 0x9983}, {u"WOR", 0x9984}, {u"WWJ", 0x9988},
    {u"WWL", 0x9989},  {u"KDB", 0x9990},  {u"KGB", 0x9991}, {u"KOY", 0x9992}, {u"KPQ", 0x9993}, {u"KSD", 0x9994},
    {u"KUT", 0x9995},  {u"KXL", 0x9996},  {u"KXO", 0x9997}, {u"WBT", 0x9999}, {u"WGH", 0x999A}, {u"WGY", 0x999B},
    {u"WHP", 0x999C},  {u"WIL", 0x999D},  {u"WMC", 0x999E}, {u"WMT", 0x999F}, {u"WOI", 0x99A0}, {u"WOW", 0x99A1},
    {u"WRR", 0x99A2},  {u"WSB", 0x99A3},  {u"WSM", 0x99A4}, {u"KBW", 0x99A5}, {u"KCY", 0x99A6}, {u"KDF", 0x99A7},
    {u"KHQ", 0x99AA},  {u"KOB", 0x99AB},  {u"WIS", 0x99B3}, {u"WJW", 0x99B4}, {u"WJZ", 0x99B5}, {u"WRC", 0x99B9},
    {u"VOAR", 0xCEC4}, {u"VOCM", 0xCEC5},
}};

// Second letters of the Canadian formula; a letter's index here is its block of 702 codes.
constexpr char16_t kCanadianSecond[5] = {u'F', u'H', u'I', u'J', u'K'};

// Blanks and control characters (code <= U+0020) at both ends; letters inside stay as they are.
QString stripped(const QString &AText)
{
    qsizetype b = 0, e = AText.size();
    while (b < e && AText.at(b).unicode() <= 0x20)
        ++b;
    while (e > b && AText.at(e - 1).unicode() <= 0x20)
        --e;
    return AText.mid(b, e - b);
}

// Letter value: A = 0 ... Z = 25; any other character lands outside 0-25 (8-bit offset from "A").
int letterValue(QChar AChar)
{
    return ((AChar.unicode() & 0xFF) - 65) & 0xFF;
}

// Splits the VF numbers 0-583 into five code ranges that PIToCall reads back: VF58 gives 0xCF01
// and VF583 gives 0xAFAC.
quint16 vfCode(const QString &ACall)
{
    // Characters 3 to 7 hold the number; anything else in them gives 0.
    bool ok = false;
    int n = ACall.mid(2, 5).toInt(&ok, 10);
    if (!ok || n < 0)
        n = 0;
    n %= 584;
    if (n <= 57)
        return quint16(0xCEC6 + n);
    if (n <= 312)
        return quint16(0xCF01 + (n - 58));
    if (n <= 567)
        return quint16(0xAC01 + (n - 313));
    if (n <= 582)
        return quint16(0xAFC1 + (n - 568));
    return 0xAFAC;
}

QString vfText(int ANumber)
{
    return u"VF"_s + QString::number(ANumber);
}

} // namespace

quint16 CallToPI(const QString &ACall)
{
    const QString s = stripped(ACall).toUpper();
    const qsizetype len = s.size();
    if (len < 3)
        return 0;
    const QChar first = s.at(0);

    const bool formulaK = (first == u'K' || first == u'W') && len == 4;
    const bool formulaC = first == u'C' && (len == 3 || len == 4);
    // A digit or sign among the letters would still give a code, of some other station: refuse it.
    if (formulaK || formulaC)
        for (qsizetype i = 1; i < len; ++i)
            if (s.at(i) < u'A' || s.at(i) > u'Z')
                return 0;

    quint16 code = 0;
    if (formulaK) {
        // 4096 is 0x1000 and 21672 is 0x54A8, the starts PIToCall uses for K and W. KABC gives
        // 4096 + 0 + 26 + 2 = 4124 = 0x101C.
        const int base = first == u'K' ? 4096 : 21672;
        code = quint16(base + 676 * letterValue(s.at(1)) + 26 * letterValue(s.at(2)) + letterValue(s.at(3)));
    } else if (formulaC) {
        int block = -1;
        for (int k = 0; k < 5; ++k)
            if (s.at(1) == QChar(kCanadianSecond[k]))
                block = k;
        if (block < 0)
            return 0;
        // e is 0 for a three-letter call, else 1-26 for the fourth letter, so each third letter
        // spans 27 codes and each block 702. CFA gives x = 257 and code 0xC101.
        const int e = len == 3 ? 0 : letterValue(s.at(3)) + 1;
        const int x = 257 + 702 * block + 27 * letterValue(s.at(2)) + e;
        // Skips every code whose low byte would be 0.
        code = quint16(49152 + x + (x - 257) / 255);
    } else if (first == u'V' && s.at(1) == u'F' && len <= 6) {
        code = vfCode(s);
    } else {
        // Everything else, such as three-letter K/W calls or VOAR, must match the special table
        // exactly; no match leaves code 0.
        for (const TSpecialCall &c : kSpecialCalls)
            if (s == QStringView(c.Call)) {
                code = c.PI;
                break;
            }
    }
    if (code == 0)
        return 0;
    // Compressed forms: X0YZ travels as AXYZ, then XY00 as AFXY.
    if ((code & 0x0F00) == 0)
        code = quint16(0xA000 | ((code & 0xF000) >> 4) | (code & 0x00FF));
    // Example: 0x101C has 0 as its second hex digit and travels as 0xA11C, whose low byte is not
    // 0, so this second fold leaves it.
    if ((code & 0x00FF) == 0)
        code = quint16(0xAF00 | (code >> 8));
    return code;
}

QString PIToCall(quint16 API)
{
    const QString none = u"----"_s;
    uint code = API;
    if (code == 0)
        return none;
    // These VF codes are read before the unfolding below, which would otherwise take their 0xA or
    // 0xAF high parts as compressed forms.
    if (code >= 0xAC01 && code <= 0xACFF)
        return vfText(int(code - 0xAC01 + 313));
    if (code >= 0xAFC1 && code <= 0xAFCF)
        return vfText(int(code - 0xAFC1 + 568));
    if (code == 0xAFAC)
        return vfText(583);

    // Undoes the folds of CallToPI in reverse order: 0xAFxy gives 0xxy00, then 0xAxyz gives
    // 0xx0yz, so 0xA11C becomes 0x101C.
    if ((code >> 8) == 0xAF)
        code = (code & 0xFF) << 8;
    if ((code >> 12) == 0xA)
        code = (((code >> 8) & 0xF) << 12) | (code & 0xFF);

    // Slot values; -1 leaves a slot empty ("-"), -2 is a blank that the trim removes.
    int slot[4] = {-1, -1, -1, -1};
    // K and W codes: r splits into three base-26 letters. 0x101C gives r = 28, so slots 0, 1, 2
    // and the text KABC.
    if (code >= 0x1000 && code <= 0x994F) {
        int r = 0;
        if (code <= 0x54A7) {
            slot[0] = u'K' - u'A';
            r = int(code - 0x1000);
        } else {
            slot[0] = u'W' - u'A';
            r = int(code - 0x54A8);
        }
        slot[1] = r / 676;
        slot[2] = (r % 676) / 26;
        slot[3] = r % 26;
    } else if (code >= 0xC101 && code <= 0xCEC3) {
        if ((code & 0xFF) == 0)
            return none;
        const int d = int(code - 0xC101);
        // r removes the skipped low-byte-0 codes again before splitting into block, third letter
        // and fourth letter; a remainder of 0 in 27 is the missing fourth letter.
        const int r = d - d / 256;
        const int b = r / 702;
        slot[0] = u'C' - u'A';
        slot[1] = (b >= 0 && b < 5 ? kCanadianSecond[b] : u'F') - u'A';
        slot[2] = (r % 702) / 27;
        slot[3] = r % 27 != 0 ? r % 27 - 1 : -2;
    } else if (code >= 0xCEC6 && code <= 0xCEFF) {
        return vfText(int(code - 0xCEC6));
    } else if (code >= 0xCF01 && code <= 0xCFFF) {
        return vfText(int(code - 0xCF01 + 58));
    } else {
        // Codes in no range go to the special table; without a match the slots stay -1 and the
        // result is "----".
        for (const TSpecialCall &c : kSpecialCalls)
            if (c.PI == code)
                return QString::fromUtf16(c.Call);
    }

    QString text;
    for (int v : slot)
        text += v == -2 ? QChar(u' ') : v < 0 ? QChar(u'-') : QChar(char16_t(u'A' + v));
    // trimmed removes the blank of a three-letter Canadian call: 0xC101 gives CFA.
    return text.trimmed();
}

QString PIToText(quint32 API)
{
    // A value above 0xFFFF keeps all its digits.
    return u"%1"_s.arg(API, 4, 16, QLatin1Char('0')).toUpper();
}

QString PIWithCallText(quint32 API)
{
    return PIToText(API) + u" / "_s + PIToCall(quint16(API));
}
