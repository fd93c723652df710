#include "data/PassFinger.h"

#include "common/Common.h"

#include <QCryptographicHash>

namespace PassFinger {

T128BitDigest Compute(const QString &APassword, const char *ASalt)
{
    const QByteArray text = StringToWin1252(APassword + QLatin1String(ASalt));
    const QByteArray md5 = QCryptographicHash::hash(text, QCryptographicHash::Md5);
    T128BitDigest d;
    std::memcpy(d.Bytes.data(), md5.constData(), 16);
    return d;
}

bool Matches(const T128BitDigest &AStored, const T128BitDigest &AEntered)
{
    return !AStored.IsZero() && AStored == AEntered;
}

} // namespace PassFinger
