#pragma once

// A local port where a connect is refused for as long as this object lives: a socket bound to it and
// never listening. Unlike a port bound and closed again, no other test can take the port meanwhile
// and answer on it.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace testrun {

class TRefusingPort
{
public:
    TRefusingPort()
    {
        FFd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof(addr);
        if (FFd >= 0 && ::bind(FFd, reinterpret_cast<sockaddr *>(&addr), len) == 0 &&
            ::getsockname(FFd, reinterpret_cast<sockaddr *>(&addr), &len) == 0)
            FPort = ntohs(addr.sin_port);
    }
    ~TRefusingPort()
    {
        if (FFd >= 0)
            ::close(FFd);
    }
    TRefusingPort(const TRefusingPort &) = delete;
    TRefusingPort &operator=(const TRefusingPort &) = delete;

    // 0 when no port could be bound.
    int Port() const { return FPort; }

private:
    int FFd = -1;
    int FPort = 0;
};

} // namespace testrun
