#pragma once

#include <QDomElement>
#include <QList>
#include <QString>
#include <QStringList>

// Readers of typed values from XML documents (event, property-bag and group exchange files).

enum TXmlValueKind
{
    xvkInteger,
    xvkFloat,   // system decimal separator
    xvkBoolean, // "true"/"false" or a number
    xvkHex,     // hexadecimal integer written with a leading "$"
    xvkText
};

// Result codes of the readers.
enum : int
{
    XML_VALID = 0,
    XML_NOT_FOUND = 1,
    XML_NOT_CONVERTIBLE = 2,
    XML_OUT_OF_RANGE = 4
};

struct TXmlValue
{
    QString Text; // the value's text; empty when missing
    int Result = XML_NOT_FOUND;

    bool valid() const { return Result == XML_VALID; }

    // Typed views of a valid value; ADefault when the value is not valid or not of a numeric form.
    qint64 toInt64(qint64 ADefault = 0) const;
    int toInt(int ADefault = 0) const { return int(toInt64(ADefault)); }
    double toDouble(double ADefault = 0) const;
    bool toBool(bool ADefault = false) const;
};

// Follows Path below AStart (first child of each name), then takes the N-th element (from 0) among
// the parent's children carrying the last name. A last name written with a leading "$" selects the
// hexadecimal kind and the returned text starts with "$". AMin/AMax apply when either is not 0
// (for text: AMax is the maximum length).
// Text of a valid value by kind: xvkInteger the number in plain decimal (a "$" or "0x" hexadecimal
// value is accepted and converted), xvkHex "$" and the upper-case digits, xvkBoolean "true"/"false",
// xvkFloat and xvkText the trimmed/raw text as found.
TXmlValue ReadXmlElement(const QDomElement &AStart, const QStringList &Path, int N, TXmlValueKind Kind, double AMin = 0,
                         double AMax = 0);

// Reads one attribute of AElement; same kinds, rules and results as ReadXmlElement.
TXmlValue ReadXmlAttribute(const QDomElement &AElement, const QString &Name, TXmlValueKind Kind, double AMin = 0,
                           double AMax = 0);

// All elements named like the last step of Path under the parent reached by the steps before it.
QList<QDomElement> ListXmlElements(const QDomElement &AStart, const QStringList &Path);

// Converts one value text by kind, applying the range rule; the readers' common step, public for
// callers holding a text from elsewhere (e.g. a child element's text read by hand).
TXmlValue ConvertXmlValue(const QString &ARaw, TXmlValueKind Kind, double AMin = 0, double AMax = 0);

// Integer text: decimal with optional sign, or hexadecimal after "$" / "0x". False when not a
// number or outside the signed/unsigned 64-bit range.
bool ParseXmlInteger(const QString &AText, qint64 &AValue);
