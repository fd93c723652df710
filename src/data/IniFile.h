#pragma once

// A Windows-style ini file: "[Section]" headers, "Key=Value" lines, CR LF line ends, 8-bit text
// (Windows-1252). Values are stored as given: no quoting, no escaping, no reordering. Section and key
// names compare without regard to case; writing a key keeps its place, a new key goes to the end of
// its section and a new section to the end of the file. Lines this class does not understand
// (comments, other sections) are kept as they are.

#include <QByteArray>
#include <QList>
#include <QString>

class TIniFile
{
public:
    explicit TIniFile(const QString &AFileName);

    const QString &FileName() const { return FFileName; }

    // Surrounding blanks are removed and one level of enclosing quotes (" or ') is stripped, as
    // the Windows reader does.
    QString ReadString(const QString &ASection, const QString &AKey, const QString &ADefault) const;
    // Decimal, or hexadecimal with "$" or "0x"; anything else gives the default.
    int ReadInteger(const QString &ASection, const QString &AKey, int ADefault) const;
    bool ReadBool(const QString &ASection, const QString &AKey, bool ADefault) const;
    bool ValueExists(const QString &ASection, const QString &AKey) const;

    void WriteString(const QString &ASection, const QString &AKey, const QString &AValue);
    void WriteInteger(const QString &ASection, const QString &AKey, int AValue);
    void WriteBool(const QString &ASection, const QString &AKey, bool AValue);

    // Writes the whole file (creating its folder); false when it cannot be written.
    bool Save() const;
    QByteArray ToBytes() const;

    static bool ParseInteger(const QString &AText, int &AValue);

private:
    struct TLine
    {
        QString Text; // the line as read, for lines kept untouched
        QString Key;  // empty when the line is not "Key=Value"
        QString Value;
    };
    struct TSection
    {
        QString Name; // empty for lines before the first header
        QList<TLine> Lines;
        bool Added = false; // not in the file as read
    };

    const TLine *Find(const QString &ASection, const QString &AKey) const;
    void Load();

    QString FFileName;
    QList<TSection> FSections;
};
