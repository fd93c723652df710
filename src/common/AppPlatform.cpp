#include "common/AppPlatform.h"

#include <QCoreApplication>
#include <QFileInfo>

QString FormatVersionText(const QString &AFormat, int AMajor, int AMinor, int ARelease, int ABuild)
{
    // Only "%d" and "%%" are understood, so a format text can never read past the four numbers.
    const int parts[4] = {AMajor, AMinor, ARelease, ABuild};
    int next = 0;
    QString result;
    result.reserve(AFormat.size() + 16);
    for (qsizetype i = 0; i < AFormat.size(); ++i) {
        const QChar c = AFormat.at(i);
        if (c == u'%' && i + 1 < AFormat.size()) {
            const QChar n = AFormat.at(i + 1);
            if (n == u'd' && next < 4) {
                result += QString::number(parts[next++]);
                ++i;
                continue;
            }
            if (n == u'%') {
                result += u'%';
                ++i;
                continue;
            }
        }
        result += c;
    }
    return result;
}

QString GetFileVersionText(const QString &AFormat)
{
#if defined(QS_VERSION_MAJOR) && defined(QS_VERSION_MINOR) && defined(QS_VERSION_PATCH) && defined(QS_VERSION_TWEAK)
    // "+ 0" keeps a part that the project version leaves out (an empty macro) at zero.
    return FormatVersionText(AFormat, QS_VERSION_MAJOR + 0, QS_VERSION_MINOR + 0, QS_VERSION_PATCH + 0,
                             QS_VERSION_TWEAK + 0);
#else
    Q_UNUSED(AFormat);
    return {};
#endif
}

QString ProgramFilePath()
{
    return QCoreApplication::applicationFilePath();
}

QString ChmHelpFilePath(const QString &AProgramPath)
{
    const QFileInfo info(AProgramPath);
    const QString suffix = info.suffix();
    QString base = AProgramPath;
    if (!suffix.isEmpty() && !info.fileName().startsWith(u'.'))
        base.chop(suffix.size() + 1);
    return base + QStringLiteral(".chm");
}
