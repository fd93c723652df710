/*
 * Adapts the RDS code-table functions, which take standard UTF-16 and byte strings, to QString and
 * QByteArray: each wrapper converts its input, calls the table function and converts the result
 * back.
 */
#include "common/RdsText.h"

#include "_UECP/CodeTables.h"

namespace {

std::u16string_view view(const QString &AText)
{
    // A view over the QString's own UTF-16 buffer, not a copy; it stays valid only while AText
    // lives, which covers each call below.
    return {reinterpret_cast<const char16_t *>(AText.utf16()), std::size_t(AText.size())};
}

} // namespace

QByteArray RdsTextToCodes(int ATableNumber, const QString &AText)
{
    const std::string codes = TextToCodes(ATableNumber, view(AText));
    return QByteArray(codes.data(), qsizetype(codes.size()));
}

QString RdsCodesToText(const QByteArray &ACodes, int ATableNumber)
{
    const std::u16string text =
        CodesToText(std::string_view(ACodes.constData(), std::size_t(ACodes.size())), ATableNumber);
    return QString::fromUtf16(text.data(), qsizetype(text.size()));
}

bool RdsCharInTable(QChar AChar, int ATableNumber)
{
    return CharInTable(AChar.unicode(), ATableNumber) >= 0;
}

QString RdsReplaceMissing(const QString &AText, int ATableNumber)
{
    QString out = AText;
    // Each UTF-16 unit is tested alone, so a character outside the basic plane is checked as its
    // two surrogate halves.
    for (QChar &c : out)
        if (!RdsCharInTable(c, ATableNumber))
            c = u'?';
    return out;
}

QString RdsCodeTableName(int ATableNumber)
{
    const std::u16string name = CodeTableName(ATableNumber);
    return QString::fromUtf16(name.data(), qsizetype(name.size()));
}
