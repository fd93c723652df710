/*
 * Reads typed values out of DOM trees. ReadXmlElement and ReadXmlAttribute locate the raw text,
 * then ConvertXmlValue parses it by kind, rewrites it into one canonical form and sets a result
 * code; the TXmlValue conversions later parse that canonical text again. Strict character scans
 * run ahead of Qt's number parsers so the blanks and signs those parsers allow are refused.
 */
#include "common/XmlValue.h"

#include <QLocale>

#include <cmath>
#include <limits>

using namespace Qt::StringLiterals;

namespace {

// The exchange files are hand-edited now and then: a stray blank around a number is not an error.
QString trimmedNumber(const QString &AText)
{
    return AText.trimmed();
}

bool parseHexDigits(QStringView ADigits, qint64 &AValue)
{
    // At most 16 digits and no more than the signed 64-bit maximum: "$7FFFFFFFFFFFFFFF" passes,
    // "$8000000000000000" fails.
    if (ADigits.isEmpty() || ADigits.size() > 16)
        return false;
    bool ok = false;
    const qulonglong v = ADigits.toULongLong(&ok, 16);
    if (!ok || v > qulonglong(std::numeric_limits<qint64>::max()))
        return false;
    AValue = qint64(v);
    return true;
}

// Hexadecimal text with or without its "$" (or "0x") prefix.
bool parseHex(const QString &AText, qint64 &AValue)
{
    QStringView s(AText);
    if (s.startsWith(u'$'))
        s = s.mid(1);
    else if (s.startsWith(u"0x"_s, Qt::CaseInsensitive))
        s = s.mid(2);
    // toULongLong would take a sign or blanks; a hexadecimal field carries digits only.
    for (QChar c : s)
        if (!((c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F')))
            return false;
    // An empty remainder such as "$" alone passes the digit scan and is refused by parseHexDigits.
    return parseHexDigits(s, AValue);
}

bool parseFloat(const QString &AText, double &AValue)
{
    // The system separator first; a file written on a machine with "." still reads.
    QLocale loc;
    // Group separators are refused in both attempts, so "1,000" is never read as a thousand;
    // infinity and NaN are refused after parsing.
    loc.setNumberOptions(QLocale::RejectGroupSeparator);
    bool ok = false;
    double v = loc.toDouble(AText, &ok);
    if (!ok) {
        QLocale c = QLocale::c();
        c.setNumberOptions(QLocale::RejectGroupSeparator);
        v = c.toDouble(AText, &ok);
    }
    if (!ok || !std::isfinite(v))
        return false;
    AValue = v;
    return true;
}

bool outOfRange(double AValue, double AMin, double AMax)
{
    // Both limits 0 switches the check off, so no caller can ask for the range exactly 0..0.
    if (AMin == 0 && AMax == 0)
        return false;
    return AValue < AMin || AValue > AMax;
}

// Strips the "$" that selects the hexadecimal kind from a value name.
QString valueName(const QString &AName, TXmlValueKind &AKind)
{
    if (AName.startsWith(u'$')) {
        AKind = xvkHex;
        return AName.mid(1);
    }
    return AName;
}

QDomElement followPath(const QDomElement &AStart, const QStringList &Path, qsizetype ASteps)
{
    // A missing step leaves e null, which ends the walk and makes the whole lookup come back
    // empty.
    QDomElement e = AStart;
    for (qsizetype i = 0; i < ASteps && !e.isNull(); ++i)
        e = e.firstChildElement(Path.at(i));
    return e;
}

QDomElement nthChild(const QDomElement &AParent, const QString &AName, int N)
{
    if (AParent.isNull() || N < 0)
        return {};
    QDomElement e = AParent.firstChildElement(AName);
    for (int i = 0; i < N && !e.isNull(); ++i)
        e = e.nextSiblingElement(AName);
    return e;
}

} // namespace

bool ParseXmlInteger(const QString &AText, qint64 &AValue)
{
    const QString s = trimmedNumber(AText);
    if (s.startsWith(u'$') || s.startsWith(u"0x"_s, Qt::CaseInsensitive))
        return parseHex(s, AValue);
    if (s.isEmpty())
        return false;
    // Digits and one leading sign only: toLongLong would also accept blanks inside the value.
    for (qsizetype i = 0; i < s.size(); ++i) {
        const QChar c = s.at(i);
        // Example: "+12" and "-7" pass; "1-2" fails, a sign being allowed only first; "-" alone
        // passes this scan and then fails in toLongLong.
        if (!(c >= u'0' && c <= u'9') && !(i == 0 && (c == u'-' || c == u'+')))
            return false;
    }
    bool ok = false;
    const qint64 v = s.toLongLong(&ok, 10);
    if (!ok)
        return false;
    AValue = v;
    return true;
}

TXmlValue ConvertXmlValue(const QString &ARaw, TXmlValueKind Kind, double AMin, double AMax)
{
    // Every failure path returns this state: the raw text kept, with XML_NOT_CONVERTIBLE.
    TXmlValue r;
    r.Text = ARaw;
    r.Result = XML_NOT_CONVERTIBLE;
    switch (Kind) {
    case xvkInteger: {
        qint64 v = 0;
        if (!ParseXmlInteger(ARaw, v))
            return r;
        // Normalised to plain decimal: "$1F", "0x1f" and "+31" all become "31".
        r.Text = QString::number(v);
        r.Result = outOfRange(double(v), AMin, AMax) ? XML_OUT_OF_RANGE : XML_VALID;
        return r;
    }
    case xvkHex: {
        qint64 v = 0;
        if (!parseHex(trimmedNumber(ARaw), v))
            return r;
        // Example: "0x1f" and "$1f" both become "$1F"; the range check sees 31.
        r.Text = u'$' + QString::number(v, 16).toUpper();
        r.Result = outOfRange(double(v), AMin, AMax) ? XML_OUT_OF_RANGE : XML_VALID;
        return r;
    }
    case xvkFloat: {
        double v = 0;
        const QString s = trimmedNumber(ARaw);
        if (!parseFloat(s, v))
            return r;
        r.Text = s;
        r.Result = outOfRange(v, AMin, AMax) ? XML_OUT_OF_RANGE : XML_VALID;
        return r;
    }
    case xvkBoolean: {
        const QString s = trimmedNumber(ARaw);
        double v = 0;
        // Tried in this order: "true"/"false" in any case, an integer, then a float; any non-zero
        // number counts as true, so "2.5" gives "true", and the range check sees 0 or 1.
        if (s.compare(u"true"_s, Qt::CaseInsensitive) == 0)
            v = 1;
        else if (s.compare(u"false"_s, Qt::CaseInsensitive) == 0)
            v = 0;
        else if (qint64 i = 0; ParseXmlInteger(s, i))
            v = i != 0 ? 1 : 0;
        else if (double f = 0; parseFloat(s, f))
            v = f != 0 ? 1 : 0;
        else
            return r;
        r.Text = v != 0 ? u"true"_s : u"false"_s;
        r.Result = outOfRange(v, AMin, AMax) ? XML_OUT_OF_RANGE : XML_VALID;
        return r;
    }
    case xvkText:
        // For text only AMax acts, as a length limit: with AMax 8 a nine-character text is
        // XML_OUT_OF_RANGE.
        r.Result = (AMin != 0 || AMax != 0) && double(ARaw.size()) > AMax ? XML_OUT_OF_RANGE : XML_VALID;
        return r;
    }
    return r;
}

TXmlValue ReadXmlElement(const QDomElement &AStart, const QStringList &Path, int N, TXmlValueKind Kind, double AMin,
                         double AMax)
{
    if (AStart.isNull() || Path.isEmpty())
        return {};
    // With a one-step Path no steps are followed and AStart itself is the parent.
    const QDomElement parent = followPath(AStart, Path, Path.size() - 1);
    // Kind can change here: a last step "$Mask" reads element "Mask" as hexadecimal whatever Kind
    // was passed.
    const QString name = valueName(Path.constLast(), Kind);
    const QDomElement e = nthChild(parent, name, N);
    if (e.isNull())
        return {};
    return ConvertXmlValue(e.text(), Kind, AMin, AMax);
}

TXmlValue ReadXmlAttribute(const QDomElement &AElement, const QString &Name, TXmlValueKind Kind, double AMin,
                           double AMax)
{
    const QString name = valueName(Name, Kind);
    if (AElement.isNull() || !AElement.hasAttribute(name))
        return {};
    return ConvertXmlValue(AElement.attribute(name), Kind, AMin, AMax);
}

QList<QDomElement> ListXmlElements(const QDomElement &AStart, const QStringList &Path)
{
    QList<QDomElement> list;
    if (AStart.isNull() || Path.isEmpty())
        return list;
    const QDomElement parent = followPath(AStart, Path, Path.size() - 1);
    if (parent.isNull())
        return list;
    for (QDomElement e = parent.firstChildElement(Path.constLast()); !e.isNull();
         e = e.nextSiblingElement(Path.constLast()))
        list.append(e);
    return list;
}

qint64 TXmlValue::toInt64(qint64 ADefault) const
{
    if (!valid())
        return ADefault;
    qint64 v = 0;
    if (ParseXmlInteger(Text, v))
        return v;
    // Boolean values hold "true"/"false", mapped to 1 and 0; float text such as "2.5" gives
    // ADefault.
    if (Text == u"true"_s)
        return 1;
    if (Text == u"false"_s)
        return 0;
    return ADefault;
}

double TXmlValue::toDouble(double ADefault) const
{
    if (!valid())
        return ADefault;
    double v = 0;
    // Float text parses first; hexadecimal text such as "$1F" fails that and falls back to the
    // integer parser, giving 31.
    if (parseFloat(Text.trimmed(), v))
        return v;
    qint64 i = 0;
    return ParseXmlInteger(Text, i) ? double(i) : ADefault;
}

bool TXmlValue::toBool(bool ADefault) const
{
    if (!valid())
        return ADefault;
    // The stored text is converted again as a boolean, so "0", "0.0" and "false" all give false.
    const TXmlValue b = ConvertXmlValue(Text, xvkBoolean);
    return b.valid() ? b.Text == u"true"_s : ADefault;
}
