#include "_conn/ConnTCPfun.h"

#include "_conn/CustomAutomata.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace {
constexpr int SOCKET_BUFFER_SIZE = 16384;
}

TConn1TCPfun::TConn1TCPfun(bool ASilent) : TAConnTCP(ASilent) {}

TConn1TCPfun::~TConn1TCPfun()
{
    // The thread uses the socket: stop it before the socket goes.
    StopThread();
    DestroySocket();
    Stop();
}

bool TConn1TCPfun::HasSocket() const
{
    std::lock_guard<std::mutex> guard(FSocketCS);
    return FSocket != nullptr;
}

std::string TConn1TCPfun::LocalName() const
{
    std::lock_guard<std::mutex> guard(FSocketCS);
    return FSocket ? FSocket->LocalName() : std::string();
}

bool TConn1TCPfun::ConnectParamsValid() const
{
    std::lock_guard<std::mutex> guard(FPropsCS);
    return !FHost.isEmpty() && FPort != 0;
}

void TConn1TCPfun::SetSocketFactory(TSocketFactory AFactory)
{
    std::lock_guard<std::mutex> guard(FSocketCS);
    FSocketFactory = std::move(AFactory);
}

bool TConn1TCPfun::CreateSocket()
{
    std::unique_ptr<ITcpSocket> sock;
    {
        std::lock_guard<std::mutex> guard(FSocketCS);
        sock = FSocketFactory ? FSocketFactory() : QsCreateTcpSocket();
    }
    int err = sock->Open();
    if (err == 0)
        err = sock->SetTimeouts(0, 0);
    if (err == 0)
        err = sock->SetBufferSizes(SOCKET_BUFFER_SIZE, SOCKET_BUFFER_SIZE);
    if (err != 0) {
        FLastSocketError = err;
        return false;
    }
    std::lock_guard<std::mutex> guard(FSocketCS);
    FSocket = std::move(sock);
    FAsyncConnected = FAsyncDisConnected = FConnectInFlight = false;
    FConnectError = 0;
    return true;
}

void TConn1TCPfun::DestroySocket()
{
    std::unique_ptr<ITcpSocket> sock;
    {
        std::lock_guard<std::mutex> guard(FSocketCS);
        sock = std::move(FSocket);
    }
    if (sock)
        sock->Close();
    FAsyncConnected = false;
    FAsyncDisConnected = false;
    FConnectInFlight = false;
    FConnectError = 0;
}

TConnStatus TConn1TCPfun::ConnectSocket()
{
    TAConnTCP::ConnectSocket();
    if (!HasSocket() && !CreateSocket())
        return stSocketError;
    if (FAsyncConnected)
        return stConnected;

    std::lock_guard<std::mutex> guard(FSocketCS);
    if (FConnectInFlight) {
        // The background connect is still ours to finish: never start a second one on the socket.
        int err = FConnectError;
        bool complete = err != 0;
        if (!complete)
            err = FSocket->ConnectResult(complete);
        if (!complete)
            return stConnecting; // still under way: one more attempt spent
        FConnectInFlight = false;
        FConnectError = 0;
        if (err == 0) {
            FAsyncConnected = true;
            return stConnected;
        }
        FLastSocketError = err;
        return stSocketError;
    }

    QString host;
    int port = 0;
    {
        std::lock_guard<std::mutex> props(FPropsCS);
        host = FHost;
        port = FPort;
    }
    const int err = FSocket->StartConnect(host.toStdString(), std::to_string(port));
    if (err == 0) {
        // Connected at once; the next pass reports it like a background completion.
        FAsyncConnected = true;
        return stConnecting;
    }
    if (QsSocketInProgress(err)) {
        FConnectInFlight = true;
        return stConnecting;
    }
    if (QsSocketAlreadyStarted(err) || QsSocketAlreadyConnected(err))
        return stConnected;
    FLastSocketError = err;
    return stSocketError;
}

TConnStatus TConn1TCPfun::DisconnectSocket()
{
    TAConnTCP::DisconnectSocket();
    DestroySocket();
    return stDisconnecting;
}

TConnStatus TConn1TCPfun::ReadData(void *&AData, int &ASize)
{
    AData = nullptr;
    ASize = 0;
    if (!HasSocket() && !CreateSocket())
        return stSocketError;
    {
        std::lock_guard<std::mutex> guard(FSocketCS);
        std::size_t avail = 0;
        int err = FSocket->BytesAvailable(avail);
        if (err == 0 && avail > 0) {
            // One report at most this big, so the read budget is overshot by one read at most.
            avail = std::min<std::size_t>(avail, 64 * 1024);
            void *block = std::malloc(avail);
            std::size_t got = 0;
            err = FSocket->Receive(block, avail, got);
            if (err != 0 || got == 0) {
                std::free(block);
            } else {
                if (got < avail)
                    block = std::realloc(block, got);
                AData = block;
                ASize = static_cast<int>(got);
            }
        }
        if (err != 0) {
            FLastSocketError = err;
            return stSocketError;
        }
    }
    if (ASize == 0 && FAsyncDisConnected) {
        FAsyncDisConnected = false;
        return stDisconnectedFromDevice;
    }
    return stConnected;
}

TConnStatus TConn1TCPfun::FlushSend()
{
    std::lock_guard<std::mutex> sendGuard(FSendBufferCS);
    if (FSendIdx >= FSendLength)
        return stConnected;
    std::lock_guard<std::mutex> guard(FSocketCS);
    if (!FSocket)
        return stConnected;
    std::size_t sent = 0;
    const int err =
        FSocket->Send(FSendBuffer.data() + FSendIdx, static_cast<std::size_t>(FSendLength - FSendIdx), sent);
    if (err != 0 && !QsSocketWouldBlock(err)) {
        FSendIdx = FSendLength = 0;
        FLastSocketError = err;
        return stSocketError;
    }
    FSendIdx += static_cast<int>(sent);
    return stConnected;
}

bool TConn1TCPfun::SendNow(const std::uint8_t *AData, int ASize)
{
    std::size_t sent = 0;
    int err = 0;
    {
        std::lock_guard<std::mutex> sendGuard(FSendBufferCS);
        // Bytes still waiting in the buffer go first, or the stream would be reordered.
        if (FSendIdx < FSendLength)
            return false;
        std::lock_guard<std::mutex> guard(FSocketCS);
        if (!FSocket)
            return false;
        err = FSocket->Send(AData, static_cast<std::size_t>(ASize), sent);
    }
    if (err != 0 && !QsSocketWouldBlock(err)) {
        FLastSocketError = err;
        FWantDisconnect = true;
        WakeUp();
        return true;
    }
    if (sent < static_cast<std::size_t>(ASize))
        return TAConnTCP::WriteData(AData + sent, ASize - static_cast<int>(sent));
    return true;
}

bool TConn1TCPfun::WriteData(const void *AData, int ASize)
{
    if (ASize <= 0 || !AData || FConnected.load() != stConnected)
        return false;
    if (FBufferedSend.load())
        return TAConnTCP::WriteData(AData, ASize);
    if (SendNow(static_cast<const std::uint8_t *>(AData), ASize))
        return true;
    // A full socket or a backlog: the connection thread sends it in order.
    return TAConnTCP::WriteData(AData, ASize);
}

void TConn1TCPfun::Disconnect(TConnStatus)
{
    if (FConnected.load() != stConnected)
        ReportStatus(stNotConnected);
    TAConnTCP::Disconnect(stDisconnecting);
}

void TConn1TCPfun::WaitForActivity(int ATimeoutMs, bool AConnecting, bool &ASettled)
{
    const bool connected = FConnected.load() == stConnected;
    unsigned events = seNone;
    ITcpSocket *sock = nullptr;
    {
        std::lock_guard<std::mutex> guard(FSocketCS);
        sock = FSocket.get();
    }
    if (sock && AConnecting && FConnectInFlight)
        events = seWrite;
    else if (sock && connected)
        events = (ReadPaused() ? 0u : unsigned(seRead)) | (SendPending() ? unsigned(seWrite) : 0u);
    if (events == seNone) {
        Waker().Wait(ATimeoutMs);
        return;
    }
    // Only this thread replaces or frees the socket, so polling it without the lock is safe.
    const unsigned seen = sock->Wait(events, &Waker(), ATimeoutMs);
    if (events == seWrite) {
        if (seen & (seWrite | seHangup)) {
            std::lock_guard<std::mutex> guard(FSocketCS);
            bool complete = false;
            const int err = FSocket->ConnectResult(complete);
            if (complete) {
                if (err == 0)
                    FAsyncConnected = true;
                else
                    FConnectError = err;
                FConnectInFlight = err == 0 ? false : true;
                ASettled = true;
            }
        }
        return;
    }
    if (seen & (seRead | seHangup)) {
        std::lock_guard<std::mutex> guard(FSocketCS);
        std::size_t avail = 0;
        // Readable with nothing to read: the peer has closed the link.
        if (FSocket->BytesAvailable(avail) != 0 || avail == 0) {
            if (!FAsyncConnected)
                ReportStatus(stUnableToConnect);
            FAsyncDisConnected = true;
            FAsyncConnected = false;
        }
    }
}
