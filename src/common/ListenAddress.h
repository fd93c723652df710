#pragma once

// "[ADDR:]PORT": where the status endpoint listens. A port alone means the loopback address, so
// nothing is reachable from outside unless the operator names an address.

#include <QHostAddress>
#include <QString>

struct TListenAddress
{
    QHostAddress Address;
    quint16 Port = 0;

    // "127.0.0.1:9100", "[::1]:9100": the form the logs and the balloons show.
    QString Text() const;
};

// ADDR is an IPv4 address, an IPv6 address in brackets, or "*" for every interface; PORT 1-65535.
// No host names: resolving one would make the start depend on the name service. False with
// AError (for the usage text or the settings balloon) when AText is not of that form.
bool ParseListenAddress(const QString &AText, TListenAddress &AOut, QString *AError = nullptr);
