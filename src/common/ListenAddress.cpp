/*
 * Turns operator text of the form "[ADDR:]PORT" into a TListenAddress and back. ParseListenAddress
 * splits host from port, accepts the port only as plain digits, then maps the host to loopback, to
 * every interface or to a literal IP address. Text renders the result in the same form for the
 * logs.
 */
#include "common/ListenAddress.h"

#include <algorithm>

using namespace Qt::StringLiterals;

QString TListenAddress::Text() const
{
    // QHostAddress::Any is written as "*", the spelling ParseListenAddress accepts for every
    // interface, so this text reads back to the same address.
    if (Address == QHostAddress::Any)
        return u"*:"_s + QString::number(Port);
    const QString host =
        Address.protocol() == QAbstractSocket::IPv6Protocol ? u'[' + Address.toString() + u']' : Address.toString();
    return host + u':' + QString::number(Port);
}

bool ParseListenAddress(const QString &AText, TListenAddress &AOut, QString *AError)
{
    const auto fail = [&](const QString &AWhy) {
        if (AError)
            *AError = AWhy;
        return false;
    };
    const QString text = AText.trimmed();
    if (text.isEmpty())
        return fail(u"an address needs at least a port"_s);

    QString host, port = text;
    if (text.startsWith(u'[')) {
        const qsizetype close = text.indexOf(u"]:"_s);
        if (close < 0)
            return fail(u"\""_s + text + u"\" is not [IPv6]:PORT"_s);
        host = text.mid(1, close - 1);
        port = text.mid(close + 2);
    } else if (const qsizetype colon = text.lastIndexOf(u':'); colon >= 0) {
        host = text.left(colon);
        port = text.mid(colon + 1);
        if (host.contains(u':'))
            return fail(u"an IPv6 address goes in brackets: [ADDR]:PORT"_s);
        if (host.isEmpty())
            return fail(u"\""_s + text + u"\" has an empty address"_s);
    }

    bool ok = false;
    const uint number = port.toUInt(&ok);
    // toUInt accepts blanks and a sign: only digits are a port here.
    const bool digits = !port.isEmpty() && std::all_of(port.begin(), port.end(), [](QChar c) { return c.isDigit(); });
    // Example: "0" and "65536" parse as numbers but fall outside 1-65535; "+80" and " 80" fail the
    // digits test.
    if (!ok || !digits || number < 1 || number > 65535)
        return fail(u"\""_s + port + u"\" is not a port number (1-65535)"_s);

    TListenAddress out;
    out.Port = quint16(number);
    if (host.isEmpty()) {
        out.Address = QHostAddress(QHostAddress::LocalHost);
    } else if (host == u"*"_s) {
        out.Address = QHostAddress(QHostAddress::Any);
    } else {
        QHostAddress a;
        if (!a.setAddress(host) ||
            (a.protocol() != QAbstractSocket::IPv4Protocol && a.protocol() != QAbstractSocket::IPv6Protocol))
            return fail(u"\""_s + host + u"\" is not an IP address"_s);
        if (a.protocol() == QAbstractSocket::IPv6Protocol && !text.startsWith(u'['))
            return fail(u"an IPv6 address goes in brackets: [ADDR]:PORT"_s);
        out.Address = a;
    }
    // AOut is written only on success, so a failed parse leaves the caller's previous value in
    // place.
    AOut = out;
    return true;
}
