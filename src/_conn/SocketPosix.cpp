// POSIX sockets (Linux, macOS, BSD); a Winsock implementation would sit beside this file.
#include "_conn/Socket.h"

#if !defined(_WIN32)

#include <arpa/inet.h>
#include <cerrno>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>
#if defined(__linux__)
#include <sys/eventfd.h>
#endif

#include <cstring>

namespace {

int LastError()
{
    return errno;
}

int PollRetry(pollfd *AFds, nfds_t ACount, int ATimeoutMs)
{
    for (;;) {
        int rc = ::poll(AFds, ACount, ATimeoutMs);
        if (rc >= 0 || errno != EINTR)
            return rc;
    }
}

class TPosixTcpSocket final : public ITcpSocket
{
public:
    ~TPosixTcpSocket() override { Close(); }

    int Open() override
    {
        Close();
        int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, IPPROTO_TCP);
        if (fd < 0)
            return LastError();
        int flags = ::fcntl(fd, F_GETFL, 0);
        if (flags < 0 || ::fcntl(fd, F_SETFL, flags | O_NONBLOCK) < 0) {
            int err = LastError();
            ::close(fd);
            return err;
        }
#if defined(SO_NOSIGPIPE)
        int one = 1;
        ::setsockopt(fd, SOL_SOCKET, SO_NOSIGPIPE, &one, sizeof(one));
#endif
        FFd = fd;
        FConnectPending = false;
        return 0;
    }

    bool IsOpen() const override
    {
        return FFd >= 0;
    }

    int SetTimeouts(int ARecvMs, int ASendMs) override
    {
        if (FFd < 0)
            return EBADF;
        timeval rt{ARecvMs / 1000, (ARecvMs % 1000) * 1000};
        timeval st{ASendMs / 1000, (ASendMs % 1000) * 1000};
        if (::setsockopt(FFd, SOL_SOCKET, SO_RCVTIMEO, &rt, sizeof(rt)) < 0 ||
            ::setsockopt(FFd, SOL_SOCKET, SO_SNDTIMEO, &st, sizeof(st)) < 0)
            return LastError();
        return 0;
    }

    int SetBufferSizes(int ARecv, int ASend) override
    {
        if (FFd < 0)
            return EBADF;
        if (::setsockopt(FFd, SOL_SOCKET, SO_RCVBUF, &ARecv, sizeof(ARecv)) < 0 ||
            ::setsockopt(FFd, SOL_SOCKET, SO_SNDBUF, &ASend, sizeof(ASend)) < 0)
            return LastError();
        return 0;
    }

    int StartConnect(const std::string &AHost, const std::string &APort) override
    {
        if (FFd < 0)
            return EBADF;
        addrinfo hints{};
        hints.ai_family = AF_INET;
        hints.ai_socktype = SOCK_STREAM;
        hints.ai_protocol = IPPROTO_TCP;
        addrinfo *found = nullptr;
        int rc = ::getaddrinfo(AHost.c_str(), APort.c_str(), &hints, &found);
        if (rc != 0 || !found) {
            if (found)
                ::freeaddrinfo(found);
            if (rc == EAI_SYSTEM)
                return LastError();
            const int code = rc != 0 ? rc : EAI_NONAME;
            return QS_SOCKET_LOOKUP_FAILED_BASE + (code < 0 ? -code : code);
        }
        sockaddr_in addr{};
        std::memcpy(&addr, found->ai_addr, sizeof(addr));
        ::freeaddrinfo(found);
        if (::connect(FFd, reinterpret_cast<sockaddr *>(&addr), sizeof(addr)) == 0)
            return 0;
        int err = LastError();
        if (err == EINPROGRESS || err == EINTR) {
            FConnectPending = true;
            return EINPROGRESS;
        }
        return err;
    }

    int ConnectResult(bool &AComplete) override
    {
        AComplete = false;
        if (FFd < 0)
            return EBADF;
        if (!FConnectPending) {
            AComplete = true;
            return 0;
        }
        pollfd pfd{static_cast<int>(FFd), POLLOUT, 0};
        if (PollRetry(&pfd, 1, 0) < 0)
            return LastError();
        if (pfd.revents == 0)
            return 0;
        AComplete = true;
        FConnectPending = false;
        int soerr = 0;
        socklen_t len = sizeof(soerr);
        if (::getsockopt(FFd, SOL_SOCKET, SO_ERROR, &soerr, &len) < 0)
            return LastError();
        return soerr;
    }

    int BytesAvailable(std::size_t &ACount) override
    {
        ACount = 0;
        if (FFd < 0)
            return EBADF;
        int n = 0;
        if (::ioctl(FFd, FIONREAD, &n) < 0)
            return LastError();
        ACount = n > 0 ? static_cast<std::size_t>(n) : 0;
        return 0;
    }

    int Receive(void *ABuffer, std::size_t ASize, std::size_t &AReceived) override
    {
        AReceived = 0;
        if (FFd < 0)
            return EBADF;
        for (;;) {
            ssize_t n = ::recv(FFd, ABuffer, ASize, 0);
            if (n >= 0) {
                AReceived = static_cast<std::size_t>(n);
                return 0;
            }
            int err = LastError();
            if (err == EINTR)
                continue;
            return (err == EAGAIN || err == EWOULDBLOCK) ? 0 : err;
        }
    }

    int Send(const void *AData, std::size_t ASize, std::size_t &ASent) override
    {
        ASent = 0;
        if (FFd < 0)
            return EBADF;
#if defined(MSG_NOSIGNAL)
        const int flags = MSG_NOSIGNAL;
#else
        const int flags = 0;
#endif
        for (;;) {
            ssize_t n = ::send(FFd, AData, ASize, flags);
            if (n >= 0) {
                ASent = static_cast<std::size_t>(n);
                return 0;
            }
            int err = LastError();
            if (err == EINTR)
                continue;
            return err;
        }
    }

    void Close() override
    {
        if (FFd >= 0)
            ::close(FFd); // errors while closing are of no use to anybody
        FFd = -1;
        FConnectPending = false;
    }

    std::string LocalName() const override
    {
        if (FFd < 0)
            return {};
        sockaddr_in addr{};
        socklen_t len = sizeof(addr);
        if (::getsockname(FFd, reinterpret_cast<sockaddr *>(&addr), &len) < 0)
            return {};
        char text[INET_ADDRSTRLEN] = {};
        if (!::inet_ntop(AF_INET, &addr.sin_addr, text, sizeof(text)))
            return {};
        return text;
    }

    unsigned Wait(unsigned AEvents, TSocketWaker *AWaker, int ATimeoutMs) override
    {
        pollfd fds[2];
        nfds_t count = 0;
        int sockIdx = -1, wakeIdx = -1;
        if (FFd >= 0) {
            short ev = 0;
            if (AEvents & seRead)
                ev |= POLLIN;
            if (AEvents & seWrite)
                ev |= POLLOUT;
            fds[count] = {static_cast<int>(FFd), ev, 0};
            sockIdx = static_cast<int>(count++);
        }
        if (AWaker) {
            fds[count] = {static_cast<int>(AWaker->Handle()), POLLIN, 0};
            wakeIdx = static_cast<int>(count++);
        }
        int rc = PollRetry(fds, count, ATimeoutMs);
        if (rc <= 0)
            return rc == 0 ? seTimeout : seNone;
        unsigned seen = seNone;
        if (sockIdx >= 0) {
            short re = fds[sockIdx].revents;
            if (re & POLLIN)
                seen |= seRead;
            if (re & POLLOUT)
                seen |= seWrite;
            if (re & (POLLHUP | POLLERR | POLLNVAL))
                seen |= seHangup;
        }
        if (wakeIdx >= 0 && (fds[wakeIdx].revents & POLLIN)) {
            seen |= seWake;
            AWaker->Drain();
        }
        return seen;
    }

private:
    long FFd = -1;
    bool FConnectPending = false;
};

} // namespace

std::unique_ptr<ITcpSocket> QsCreateTcpSocket()
{
    return std::make_unique<TPosixTcpSocket>();
}

TSocketWaker::TSocketWaker()
{
#if defined(__linux__)
    int fd = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    FReadHandle = fd;
    FWriteHandle = fd;
#else
    int p[2] = {-1, -1};
    if (::pipe(p) == 0) {
        for (int fd : p) {
            ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL, 0) | O_NONBLOCK);
            ::fcntl(fd, F_SETFD, FD_CLOEXEC);
        }
    }
    FReadHandle = p[0];
    FWriteHandle = p[1];
#endif
}

TSocketWaker::~TSocketWaker()
{
    if (FReadHandle >= 0)
        ::close(static_cast<int>(FReadHandle));
    if (FWriteHandle >= 0 && FWriteHandle != FReadHandle)
        ::close(static_cast<int>(FWriteHandle));
}

void TSocketWaker::Signal()
{
#if defined(__linux__)
    std::uint64_t one = 1;
    ssize_t rc = ::write(static_cast<int>(FWriteHandle), &one, sizeof(one));
#else
    char one = 1;
    ssize_t rc = ::write(static_cast<int>(FWriteHandle), &one, 1);
#endif
    (void)rc; // a full pipe/counter already means "signalled"
}

void TSocketWaker::Drain()
{
    char buf[64];
    while (::read(static_cast<int>(FReadHandle), buf, sizeof(buf)) > 0) {
    }
}

bool TSocketWaker::Wait(int TimeoutMs)
{
    pollfd pfd{static_cast<int>(FReadHandle), POLLIN, 0};
    int rc = PollRetry(&pfd, 1, TimeoutMs);
    if (rc > 0 && (pfd.revents & POLLIN)) {
        Drain();
        return true;
    }
    return false;
}

bool QsSocketInProgress(int AError)
{
    return AError == EINPROGRESS || AError == EWOULDBLOCK || AError == EAGAIN;
}

bool QsSocketAlreadyStarted(int AError)
{
    return AError == EALREADY;
}

bool QsSocketAlreadyConnected(int AError)
{
    return AError == EISCONN;
}

bool QsSocketWouldBlock(int AError)
{
    return AError == EWOULDBLOCK || AError == EAGAIN;
}

bool QsSocketRefused(int AError)
{
    return AError == ECONNREFUSED;
}

bool QsSocketLookupFailed(int AError)
{
    return AError > QS_SOCKET_LOOKUP_FAILED_BASE;
}

bool QsSocketNoRoute(int AError)
{
    return AError == EHOSTUNREACH || AError == ENETUNREACH || AError == ENETDOWN || AError == EHOSTDOWN;
}

bool QsSocketTimedOut(int AError)
{
    return AError == ETIMEDOUT;
}

std::string QsSocketErrorText(int AError)
{
    if (AError == 0)
        return {};
    if (QsSocketLookupFailed(AError)) {
        const int code = AError - QS_SOCKET_LOOKUP_FAILED_BASE;
        return ::gai_strerror(EAI_NONAME < 0 ? -code : code); // glibc's codes are negative
    }
    char buffer[256] = {};
    // The GNU variant may return a static text instead of filling the buffer.
#if defined(__GLIBC__) && defined(_GNU_SOURCE)
    return ::strerror_r(AError, buffer, sizeof buffer);
#else
    return ::strerror_r(AError, buffer, sizeof buffer) == 0 ? std::string(buffer) : std::to_string(AError);
#endif
}

#endif // !_WIN32
