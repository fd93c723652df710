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
#include <mutex>
#include <system_error>
#include <thread>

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

// The outcome of one background host name lookup, shared by the socket and the lookup's thread.
struct TLookupState
{
    std::mutex Lock;
    bool Done = false;
    int Error = 0;
    TSocketAddress Address;
    TSocketWaker Ready; // signalled once, when Done is set
};

class TPosixTcpSocket final : public ITcpSocket
{
public:
    explicit TPosixTcpSocket(TSocketResolver AResolver) : FResolver(std::move(AResolver)) {}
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
        FLookup.reset();
        FConnectPending = false;
        TSocketAddress addr;
        if (NumericAddress(AHost, APort, addr))
            return ConnectTo(addr);
        auto lookup = std::make_shared<TLookupState>();
        if (lookup->Ready.Handle() < 0 || !StartLookupThread(lookup, AHost, APort)) {
            // No thread or no waker to spare: look it up here, as blocking as the resolver is.
            const int err = Resolve(FResolver, AHost, APort, addr);
            return err != 0 ? err : ConnectTo(addr);
        }
        FLookup = std::move(lookup);
        FConnectPending = true;
        return EINPROGRESS;
    }

    int ConnectResult(bool &AComplete) override
    {
        AComplete = false;
        if (FFd < 0)
            return EBADF;
        if (FLookup) {
            TSocketAddress addr;
            int err = 0;
            {
                std::lock_guard<std::mutex> guard(FLookup->Lock);
                if (!FLookup->Done)
                    return 0;
                err = FLookup->Error;
                addr = FLookup->Address;
            }
            FLookup.reset();
            FConnectPending = false;
            if (err == 0)
                err = ConnectTo(addr);
            if (err == EINPROGRESS)
                return 0; // the connect itself goes on in the background
            AComplete = true;
            return err;
        }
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
        // A lookup still running is abandoned: its thread frees the state when the resolver returns.
        FLookup.reset();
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
        int sockIdx = -1, wakeIdx = -1, lookupIdx = -1;
        if (FLookup) {
            // Nothing to see on a socket that has no address yet; the lookup's end is the "connect".
            if (AEvents & seWrite) {
                fds[count] = {static_cast<int>(FLookup->Ready.Handle()), POLLIN, 0};
                lookupIdx = static_cast<int>(count++);
            }
        } else if (FFd >= 0) {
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
        if (lookupIdx >= 0 && fds[lookupIdx].revents != 0)
            seen |= seWrite;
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
    static bool NumericAddress(const std::string &AHost, const std::string &APort, TSocketAddress &AAddress)
    {
        in_addr host{};
        if (::inet_pton(AF_INET, AHost.c_str(), &host) != 1)
            return false;
        if (APort.empty() || APort.size() > 5 ||
            APort.find_first_not_of("0123456789") != std::string::npos)
            return false;
        const unsigned long port = std::stoul(APort);
        if (port > 65535)
            return false;
        AAddress.Host = host.s_addr;
        AAddress.Port = htons(static_cast<std::uint16_t>(port));
        return true;
    }

    // A resolver that throws has failed like one that found nothing; nothing escapes a thread.
    static int Resolve(const TSocketResolver &AResolver, const std::string &AHost, const std::string &APort,
                       TSocketAddress &AAddress)
    {
        try {
            return AResolver(AHost, APort, AAddress);
        } catch (...) {
            return QS_SOCKET_LOOKUP_FAILED_BASE + (EAI_FAIL < 0 ? -EAI_FAIL : EAI_FAIL);
        }
    }

    int ConnectTo(const TSocketAddress &AAddress)
    {
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = AAddress.Host;
        addr.sin_port = AAddress.Port;
        if (::connect(FFd, reinterpret_cast<sockaddr *>(&addr), sizeof(addr)) == 0)
            return 0;
        int err = LastError();
        if (err == EINPROGRESS || err == EINTR) {
            FConnectPending = true;
            return EINPROGRESS;
        }
        return err;
    }

    bool StartLookupThread(const std::shared_ptr<TLookupState> &ALookup, const std::string &AHost,
                           const std::string &APort)
    {
        try {
            // Detached: stopping a connection must never wait for a name server. The thread owns
            // copies of everything it touches, so it may outlive this socket and its connection.
            std::thread([lookup = ALookup, resolver = FResolver, host = AHost, port = APort] {
                TSocketAddress addr;
                const int err = Resolve(resolver, host, port, addr);
                {
                    std::lock_guard<std::mutex> guard(lookup->Lock);
                    lookup->Error = err;
                    lookup->Address = addr;
                    lookup->Done = true;
                }
                lookup->Ready.Signal();
            }).detach();
            return true;
        } catch (const std::system_error &) {
            return false;
        }
    }

    long FFd = -1;
    bool FConnectPending = false;
    TSocketResolver FResolver;
    std::shared_ptr<TLookupState> FLookup; // a host name lookup under way
};

} // namespace

int QsResolveHost(const std::string &AHost, const std::string &APort, TSocketAddress &AAddress)
{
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
    AAddress.Host = addr.sin_addr.s_addr;
    AAddress.Port = addr.sin_port;
    return 0;
}

std::unique_ptr<ITcpSocket> QsCreateTcpSocket()
{
    return QsCreateTcpSocket(nullptr);
}

std::unique_ptr<ITcpSocket> QsCreateTcpSocket(TSocketResolver AResolver)
{
    return std::make_unique<TPosixTcpSocket>(AResolver ? std::move(AResolver) : TSocketResolver(&QsResolveHost));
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
