#pragma once

#include <QByteArray>
#include <QString>

// Text blobs of the database hold the text's UTF-16LE code units without terminator.
inline QByteArray ToUtf16Le(const QString &AText)
{
    QByteArray out;
    out.reserve(AText.size() * 2);
    for (QChar c : AText) {
        out.append(char(c.unicode() & 0xFF));
        out.append(char(c.unicode() >> 8));
    }
    return out;
}
