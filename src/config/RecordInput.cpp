#include "config/RecordInput.h"

#include <QStringList>

namespace {

bool IsNumber(const QString &ALabel)
{
    if (ALabel.isEmpty())
        return false;
    for (QChar c : ALabel)
        if (c < u'0' || c > u'9')
            return false;
    return true;
}

bool IsHostLabel(const QString &ALabel)
{
    if (ALabel.isEmpty() || ALabel.size() > 63 || ALabel.startsWith(u'-') || ALabel.endsWith(u'-'))
        return false;
    for (QChar c : ALabel) {
        const bool ok =
            (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9') || c == u'-' || c == u'_';
        if (!ok)
            return false;
    }
    return true;
}

} // namespace

bool IsHostAddress(const QString &AText)
{
    QString text = AText;
    if (text.endsWith(u'.'))
        text.chop(1);
    if (text.isEmpty() || text.size() > 253)
        return false;
    const QStringList labels = text.split(u'.');
    bool numeric = true;
    for (const QString &l : labels)
        numeric = numeric && IsNumber(l);
    if (numeric) {
        if (labels.size() != 4 || AText.endsWith(u'.'))
            return false;
        for (const QString &l : labels)
            if (l.size() > 3 || l.toInt() > 255 || (l.size() > 1 && l.startsWith(u'0')))
                return false;
        return true;
    }
    for (const QString &l : labels)
        if (!IsHostLabel(l))
            return false;
    // A top label of digits only is no name ("host.10"): resolvers may read such a text as a number.
    return !IsNumber(labels.last());
}

QString TypedGroupName(const QString &AText)
{
    return AText.trimmed().isEmpty() ? QString() : AText;
}
