#pragma once

// Clients for the endpoint's tests: Qt's own HTTP client, and a raw socket that sends exactly the
// bytes a test crafts.

#include <QElapsedTimer>
#include <QEventLoop>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTcpSocket>
#include <QTimer>
#include <QUrl>

#include <functional>

namespace statustest {

struct THttpAnswer
{
    int Status = 0; // 0: no answer
    QByteArray ContentType;
    QByteArray Allow;
    QByteArray Body;
};

// One request with QNetworkAccessManager (the event loop runs meanwhile).
inline THttpAnswer HttpRequest(QNetworkAccessManager &ANam, const QByteArray &AVerb, quint16 APort,
                               const QString &APath, const QByteArray &ABody = {})
{
    QNetworkRequest req(QUrl(QStringLiteral("http://127.0.0.1:%1%2").arg(APort).arg(APath)));
    req.setTransferTimeout(10000);
    QNetworkReply *reply =
        ABody.isNull() ? ANam.sendCustomRequest(req, AVerb) : ANam.sendCustomRequest(req, AVerb, ABody);
    QEventLoop loop;
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    loop.exec();
    THttpAnswer a;
    a.Status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    a.ContentType = reply->rawHeader("Content-Type");
    a.Allow = reply->rawHeader("Allow");
    a.Body = reply->readAll();
    reply->deleteLater();
    return a;
}

inline THttpAnswer HttpGet(QNetworkAccessManager &ANam, quint16 APort, const QString &APath)
{
    return HttpRequest(ANam, "GET", APort, APath);
}

// What came back on a raw connection.
struct TRawAnswer
{
    QByteArray Bytes;
    bool Closed = false; // the server closed or reset the connection
    int Status() const
    {
        if (!Bytes.startsWith("HTTP/1.1 ") || Bytes.size() < 12)
            return 0;
        return Bytes.mid(9, 3).toInt();
    }
};

// The received bytes hold one whole answer (headers and Content-Length bytes of body).
inline bool AnswerComplete(const QByteArray &ABytes)
{
    const qsizetype end = ABytes.indexOf("\r\n\r\n");
    if (end < 0)
        return false;
    const QByteArray head = ABytes.left(end).toLower();
    const qsizetype at = head.indexOf("content-length:");
    if (at < 0)
        return true;
    const qsizetype lineEnd = head.indexOf("\r\n", at);
    const qint64 length = head.mid(at + 15, lineEnd < 0 ? -1 : lineEnd - at - 15).trimmed().toLongLong();
    return ABytes.size() >= end + 4 + length;
}

// Sends ASend on ASocket, then reads until AStop says enough, the connection ends, or AWaitMs.
inline TRawAnswer RawExchange(QTcpSocket &ASocket, const QByteArray &ASend, int AWaitMs,
                              const std::function<bool(const QByteArray &)> &AStop = AnswerComplete)
{
    TRawAnswer a;
    if (!ASend.isEmpty())
        ASocket.write(ASend);
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < AWaitMs) {
        if (ASocket.state() != QAbstractSocket::ConnectedState) {
            a.Closed = true;
            break;
        }
        ASocket.waitForReadyRead(20);
        a.Bytes += ASocket.readAll();
        if (AStop && AStop(a.Bytes))
            break;
    }
    a.Bytes += ASocket.readAll();
    if (ASocket.state() != QAbstractSocket::ConnectedState)
        a.Closed = true;
    return a;
}

inline TRawAnswer RawRequest(quint16 APort, const QByteArray &ASend, int AWaitMs = 5000,
                             const std::function<bool(const QByteArray &)> &AStop = AnswerComplete)
{
    QTcpSocket s;
    s.connectToHost(QHostAddress::LocalHost, APort);
    if (!s.waitForConnected(3000))
        return {};
    return RawExchange(s, ASend, AWaitMs, AStop);
}

// Runs the event loop until APred holds or AMs passed.
inline bool SpinUntil(const std::function<bool()> &APred, int AMs = 5000)
{
    QElapsedTimer t;
    t.start();
    while (!APred()) {
        if (t.elapsed() > AMs)
            return APred();
        QEventLoop loop;
        QTimer::singleShot(10, &loop, &QEventLoop::quit);
        loop.exec();
    }
    return true;
}

} // namespace statustest
