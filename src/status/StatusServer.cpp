#include "status/StatusServer.h"

#include "status/StatusRender.h"

#include <QAbstractHttpServer>
#include <QDateTime>
#include <QEventLoop>
#include <QHttpServerRequest>
#include <QHttpServerResponder>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>
#include <QTimer>

#include <future>

using namespace Qt::StringLiterals;

namespace {

using TStatus = QHttpServerResponder::StatusCode;

// A fixed answer for the cases where the request is not read to its end, so the HTTP library has
// nothing to answer: the connection closes after it.
QByteArray CannedAnswer(const char *AStatusLine, const QByteArray &ABody)
{
    return QByteArray("HTTP/1.1 ") + AStatusLine +
           "\r\nContent-Type: text/plain; charset=utf-8\r\nConnection: close\r\nContent-Length: " +
           QByteArray::number(ABody.size()) + "\r\n\r\n" + ABody;
}

// Sends AAnswer (may be empty) and closes: unread input is dropped meanwhile, and whatever the
// client does, the socket is gone after ALingerMs.
void CloseWith(QTcpSocket *ASocket, const QByteArray &AAnswer, int ALingerMs)
{
    // The HTTP library reads inside a transaction that keeps every byte; nothing may be kept now.
    QObject::disconnect(ASocket, &QIODevice::readyRead, nullptr, nullptr);
    if (ASocket->isTransactionStarted())
        ASocket->commitTransaction();
    ASocket->readAll();
    QObject::connect(ASocket, &QIODevice::readyRead, ASocket, [ASocket] { ASocket->readAll(); });
    QObject::connect(ASocket, &QAbstractSocket::disconnected, ASocket, &QObject::deleteLater);
    QTimer::singleShot(ALingerMs, ASocket, [ASocket] {
        ASocket->abort();
        ASocket->deleteLater();
    });
    if (!AAnswer.isEmpty())
        ASocket->write(AAnswer);
    ASocket->disconnectFromHost();
}

const char *const GuardProperty = "qsConnectionGuard";

// The bounds of one served connection. A child of its socket: it goes when the socket goes, also
// when the HTTP library has cut the socket's signals.
class TConnectionGuard : public QObject
{
public:
    TConnectionGuard(QTcpSocket *ASocket, const TStatusLimits &ALimits, std::shared_ptr<TStatusCounters> ACounters)
        : QObject(ASocket), FSocket(ASocket), FLimits(ALimits), FCounters(std::move(ACounters))
    {
        ++FCounters->Open;
        ASocket->setProperty(GuardProperty, QVariant::fromValue(static_cast<QObject *>(this)));
        // Connected before the HTTP library connects its own reader: this one sees the bytes first.
        connect(ASocket, &QIODevice::readyRead, this, &TConnectionGuard::BeforeRead);
        FDeadline.setSingleShot(true);
        connect(&FDeadline, &QTimer::timeout, this, &TConnectionGuard::DeadlinePassed);
        FDeadline.start(FLimits.RequestTimeoutMs);
    }
    ~TConnectionGuard() override { --FCounters->Open; }

    static TConnectionGuard *Of(QTcpSocket *ASocket)
    {
        return static_cast<TConnectionGuard *>(ASocket->property(GuardProperty).value<QObject *>());
    }
    QTcpSocket *Socket() const { return FSocket; }

    // Connected after the HTTP library's reader.
    void AfterRead()
    {
        if (!FRefused)
            FLeft = FSocket->bytesAvailable();
    }

    // An answer went out; the next request starts now. False: the client does not take its answers
    // and the connection has been dropped.
    bool Answered()
    {
        FReceived = 0;
        FSawLineEnd = false;
        FChecked = false;
        FDeadline.start(FLimits.RequestTimeoutMs);
        if (FSocket->bytesToWrite() <= FLimits.MaxPendingWriteBytes)
            return true;
        // Not from inside the library's reader, which still holds the socket's transaction.
        QMetaObject::invokeMethod(
            this, [this] { Refuse({}); }, Qt::QueuedConnection);
        return false;
    }

private:
    void BeforeRead()
    {
        const qint64 available = FSocket->bytesAvailable();
        const qint64 fresh = available - FLeft;
        if (fresh <= 0)
            return;
        const QByteArray seen = FSocket->peek(available);
        if (!FSawLineEnd && seen.indexOf('\n', FLeft) >= 0)
            FSawLineEnd = true;
        FReceived += fresh;
        FLeft = available;
        // What the HTTP library would take as it is: a version it does not speak, or a body length
        // that is no length, is answered here.
        if (!FChecked && seen.contains("\r\n\r\n")) {
            FChecked = true;
            if (const QByteArray refusal = CheckHead(seen.left(seen.indexOf("\r\n\r\n"))); !refusal.isEmpty()) {
                Refuse(refusal);
                return;
            }
        }
        if (FReceived <= FLimits.MaxRequestBytes)
            return;
        const QByteArray body = "request larger than " + QByteArray::number(FLimits.MaxRequestBytes) + " bytes\n";
        Refuse(FSawLineEnd ? CannedAnswer("431 Request Header Fields Too Large", body)
                           : CannedAnswer("414 URI Too Long", body));
    }

    // The answer that refuses a request head, or nothing when the library may take it.
    static QByteArray CheckHead(const QByteArray &AHead)
    {
        const QList<QByteArray> lines = AHead.split('\n');
        const QList<QByteArray> request = lines.first().trimmed().split(' ');
        if (request.size() == 3 && request[2].startsWith("HTTP/") && request[2] != "HTTP/1.1" &&
            request[2] != "HTTP/1.0")
            return CannedAnswer("505 HTTP Version Not Supported", "HTTP/1.1 only\n");
        for (qsizetype i = 1; i < lines.size(); ++i) {
            const QByteArray line = lines[i].trimmed();
            const qsizetype colon = line.indexOf(':');
            if (colon < 0 || line.left(colon).trimmed().toLower() != "content-length")
                continue;
            const QByteArray value = line.mid(colon + 1).trimmed();
            bool number = !value.isEmpty();
            for (char c : value)
                number = number && c >= '0' && c <= '9';
            if (!number)
                return CannedAnswer("400 Bad Request", "Content-Length is not a length\n");
        }
        return {};
    }

    void DeadlinePassed()
    {
        if (FReceived > 0 || FSocket->bytesAvailable() > 0)
            Refuse(CannedAnswer("408 Request Timeout", "request not complete in time\n"));
        else
            Refuse({}); // an idle kept-alive connection
    }

    void Refuse(const QByteArray &AAnswer)
    {
        if (FRefused)
            return;
        FRefused = true;
        FDeadline.stop();
        ++FCounters->Refused;
        CloseWith(FSocket, AAnswer, FLimits.LingerMs);
    }

    QTcpSocket *FSocket;
    const TStatusLimits &FLimits;
    std::shared_ptr<TStatusCounters> FCounters;
    QTimer FDeadline;
    qint64 FReceived = 0; // bytes of the request under way
    qint64 FLeft = 0;     // bytes the library left unread after its last turn
    bool FSawLineEnd = false;
    bool FChecked = false; // the request's head was looked at
    bool FRefused = false;
};

// Accepts connections within the limits and hands them to the HTTP library.
class TGuardedTcpServer : public QTcpServer
{
public:
    TGuardedTcpServer(const TStatusLimits &ALimits, std::shared_ptr<TStatusCounters> ACounters)
        : FLimits(ALimits), FCounters(std::move(ACounters))
    {
    }

    // After the HTTP library is bound: it connects its reader to each socket as the socket is
    // announced, so this second reader of the guard, connected later, runs after it.
    void FollowLibrary()
    {
        connect(this, &QTcpServer::newConnection, this, [this] {
            for (const QPointer<TConnectionGuard> &g : std::exchange(FFresh, {}))
                if (g)
                    connect(g->Socket(), &QIODevice::readyRead, g, &TConnectionGuard::AfterRead);
        });
    }

protected:
    void incomingConnection(qintptr AHandle) override
    {
        auto *socket = new QTcpSocket(this);
        if (!socket->setSocketDescriptor(AHandle)) {
            delete socket;
            return;
        }
        if (FCounters->Open.load() >= FLimits.MaxConnections) {
            ++FCounters->Refused;
            if (FCounters->Closing.load() >= FLimits.MaxClosing) {
                socket->abort();
                delete socket;
                return;
            }
            ++FCounters->Closing;
            // No receiver: it must run also when the socket goes with this server.
            connect(socket, &QObject::destroyed, [c = FCounters] { --c->Closing; });
            // Not 503: that is /healthz's "unhealthy", and a watchdog must not restart a healthy
            // program because idle clients hold every place.
            CloseWith(socket, CannedAnswer("429 Too Many Requests", "too many connections\n"), FLimits.LingerMs);
            return;
        }
        // Bounds what one connection can make the socket hold; the guard refuses long before.
        socket->setReadBufferSize(2 * qint64(FLimits.MaxRequestBytes));
        FFresh.append(new TConnectionGuard(socket, FLimits, FCounters));
        addPendingConnection(socket);
    }

private:
    const TStatusLimits &FLimits;
    std::shared_ptr<TStatusCounters> FCounters;
    QList<QPointer<TConnectionGuard>> FFresh;
};

} // namespace

// The three pages and nothing else. Lives in the endpoint's thread.
class TStatusHttpServer : public QAbstractHttpServer
{
public:
    TStatusHttpServer(const TSchedulerSnapshotHub &AHub, QString AVersion, std::function<TEpochMs()> ANow,
                      std::shared_ptr<TStatusCounters> ACounters)
        : FHub(AHub), FVersion(std::move(AVersion)), FNow(std::move(ANow)), FCounters(std::move(ACounters))
    {
    }

protected:
    bool handleRequest(const QHttpServerRequest &ARequest, QTcpSocket *ASocket) override
    {
        const QString path = ARequest.url().path();
        enum
        {
            pMetrics,
            pStatus,
            pHealth,
            pNone
        } page = pNone;
        if (path == u"/metrics"_s)
            page = pMetrics;
        else if (path == u"/status"_s)
            page = pStatus;
        else if (path == u"/healthz"_s)
            page = pHealth;

        QHttpServerResponder r = makeResponder(ARequest, ASocket);
        if (page == pNone) {
            r.write("not found\n", {{"Content-Type", "text/plain; charset=utf-8"}}, TStatus::NotFound);
        } else if (ARequest.method() != QHttpServerRequest::Method::Get) {
            r.write("only GET\n", {{"Content-Type", "text/plain; charset=utf-8"}, {"Allow", "GET"}},
                    TStatus::MethodNotAllowed);
        } else {
            const std::shared_ptr<const TSchedulerSnapshot> snap = FHub.Current();
            switch (page) {
            case pMetrics:
                r.write(Cached(snap, FMetrics, [&] { return RenderMetrics(*snap, FVersion); }),
                        {{"Content-Type", MetricsContentType}, {"Cache-Control", "no-store"}});
                break;
            case pStatus:
                r.write(
                    Cached(snap, FStatus, [&] { return RenderStatus(*snap, FVersion).toJson(QJsonDocument::Compact); }),
                    {{"Content-Type", "application/json"}, {"Cache-Control", "no-store"}});
                break;
            default: {
                const THealth h = CheckHealth(*snap, FNow());
                r.write(h.Reason + '\n', {{"Content-Type", "text/plain; charset=utf-8"}, {"Cache-Control", "no-store"}},
                        h.Ok ? TStatus::Ok : TStatus::ServiceUnavailable);
            }
            }
        }
        ++FCounters->Answered;
        if (TConnectionGuard *guard = TConnectionGuard::Of(ASocket))
            guard->Answered();
        return true;
    }

    void missingHandler(const QHttpServerRequest &ARequest, QTcpSocket *ASocket) override
    {
        makeResponder(ARequest, ASocket).write(TStatus::NotFound);
    }

private:
    // A page made from one picture, kept while that picture is the newest: scrapes come more
    // often than pictures, and a page of a few hundred devices is worth making once.
    struct TPage
    {
        std::shared_ptr<const TSchedulerSnapshot> From;
        QByteArray Bytes;
    };
    template <class TMake>
    const QByteArray &Cached(const std::shared_ptr<const TSchedulerSnapshot> &ASnapshot, TPage &APage, TMake AMake)
    {
        if (APage.From != ASnapshot) {
            APage.Bytes = AMake();
            APage.From = ASnapshot;
        }
        return APage.Bytes;
    }

    const TSchedulerSnapshotHub &FHub;
    QString FVersion;
    std::function<TEpochMs()> FNow;
    std::shared_ptr<TStatusCounters> FCounters;
    TPage FMetrics, FStatus;
};

TStatusServer::TStatusServer(const TSchedulerSnapshotHub &AHub, QString AVersion, std::function<TEpochMs()> ANow,
                             TStatusLimits ALimits)
    : FHub(AHub), FVersion(std::move(AVersion)), FNow(std::move(ANow)), FLimits(ALimits),
      FCounters(std::make_shared<TStatusCounters>())
{
    if (!FNow)
        FNow = [] { return QDateTime::currentMSecsSinceEpoch(); };
}

TStatusServer::~TStatusServer()
{
    Stop();
}

bool TStatusServer::Start(const TListenAddress &AAddress, QString *AError)
{
    Stop();
    // What the thread tells this one goes through promises, not Qt's own hand-overs: Qt is not
    // built with ThreadSanitizer, which then could not see that the thread's writes come first.
    struct TListening
    {
        QString Error;
        quint16 Port = 0;
    };
    std::promise<TListening> listening;
    std::future<TListening> started = listening.get_future();
    auto ended = std::make_shared<std::promise<void>>();
    FEnded = ended->get_future();
    // The server and its sockets are made, used and deleted in the endpoint's thread only.
    FThread.reset(QThread::create([this, AAddress, &listening, ended] {
        auto server = std::make_unique<TStatusHttpServer>(FHub, FVersion, FNow, FCounters);
        auto *tcp = new TGuardedTcpServer(FLimits, FCounters);
        tcp->setParent(server.get());
        if (!tcp->listen(AAddress.Address, AAddress.Port)) {
            listening.set_value({tcp->errorString(), 0});
            server.reset();
            ended->set_value();
            return;
        }
        server->bind(tcp);
        tcp->FollowLibrary();
        FServer = server.get();
        listening.set_value({{}, tcp->serverPort()});
        QEventLoop loop; // until Stop quits the thread
        loop.exec();
        server.reset();
        ended->set_value();
    }));
    FThread->setObjectName(u"Status endpoint"_s);
    FThread->start();
    const TListening result = started.get();
    if (!FServer) {
        Stop();
        if (AError)
            *AError = result.Error;
        return false;
    }
    FBound = AAddress;
    FBound.Port = result.Port;
    return true;
}

void TStatusServer::Stop()
{
    if (!FThread)
        return;
    // Owner stops, waits, deletes: the server and its connections go in their own thread as its
    // loop ends, then the thread is joined.
    FThread->quit();
    FEnded.wait();
    FThread->wait();
    FThread.reset();
    FServer = nullptr;
    FBound = {};
}
