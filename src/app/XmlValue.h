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
    QString Text;  // the value's text; empty when missing
    int Result = XML_NOT_FOUND;

    bool valid() const { return Result == XML_VALID; }
};

// Follows Path below AStart (first child of each name), then takes the N-th element (from 0) among
// the parent's children carrying the last name. A last name written with a leading "$" selects the
// hexadecimal kind and the returned text starts with "$". AMin/AMax apply when either is not 0
// (for text: AMax is the maximum length).
TXmlValue ReadXmlElement(const QDomElement &AStart, const QStringList &Path, int N, TXmlValueKind Kind,
                         double AMin = 0, double AMax = 0);

// Reads one attribute of AElement; same kinds, rules and results as ReadXmlElement.
TXmlValue ReadXmlAttribute(const QDomElement &AElement, const QString &Name, TXmlValueKind Kind, double AMin = 0,
                           double AMax = 0);

// All elements named like the last step of Path under the parent reached by the steps before it.
QList<QDomElement> ListXmlElements(const QDomElement &AStart, const QStringList &Path);
