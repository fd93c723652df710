#include "DevTestSupport.h"

#include "../support/HexBytes.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cctype>
#include <cerrno>
#include <fcntl.h>
#include <netinet/in.h>
#include <stdexcept>
#include <sys/socket.h>
#include <unistd.h>

namespace devtest {

std::vector<std::uint8_t> Unhex(const std::string &AHex)
{
    return testhex::Unhex(AHex);
}

std::string Hex(const std::vector<std::uint8_t> &AData)
{
    return testhex::Hex(AData);
}

std::string WireHex(const std::vector<std::uint8_t> &ARaw)
{
    // Sized once and filled in place: GCC 12 at -O2 misreads an insert into a one-byte vector as a
    // copy out of bounds (-Warray-bounds, -Wstringop-overread).
    std::vector<std::uint8_t> wire(ARaw.size() + 2);
    wire.front() = 0xFE;
    std::copy(ARaw.begin(), ARaw.end(), wire.begin() + 1);
    wire.back() = 0xFF;
    return Hex(wire);
}

TRawPeer::TRawPeer()
{
    FListen = ::socket(AF_INET, SOCK_STREAM, 0);
    if (FListen < 0)
        throw std::runtime_error("socket");
    int one = 1;
    ::setsockopt(FListen, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = 0;
    if (::bind(FListen, reinterpret_cast<sockaddr *>(&addr), sizeof addr) != 0 || ::listen(FListen, 4) != 0)
        throw std::runtime_error("bind/listen");
    socklen_t len = sizeof addr;
    ::getsockname(FListen, reinterpret_cast<sockaddr *>(&addr), &len);
    FPort = ntohs(addr.sin_port);
    ::fcntl(FListen, F_SETFL, ::fcntl(FListen, F_GETFL) | O_NONBLOCK);
}

TRawPeer::~TRawPeer()
{
    if (FPeer >= 0)
        ::close(FPeer);
    if (FListen >= 0)
        ::close(FListen);
}

bool TRawPeer::TryAccept()
{
    if (FPeer >= 0)
        return true;
    FPeer = ::accept(FListen, nullptr, nullptr);
    if (FPeer < 0)
        return false;
    ::fcntl(FPeer, F_SETFL, ::fcntl(FPeer, F_GETFL) | O_NONBLOCK);
    return true;
}

bool TRawPeer::TryRead(std::vector<std::uint8_t> &AOut)
{
    if (FPeer < 0)
        return false;
    std::uint8_t buf[1024];
    const ssize_t n = ::recv(FPeer, buf, sizeof buf, 0);
    if (n <= 0)
        return false;
    AOut.insert(AOut.end(), buf, buf + n);
    return true;
}

void TRawPeer::Write(const std::vector<std::uint8_t> &AData)
{
    std::size_t at = 0;
    while (FPeer >= 0 && at < AData.size()) {
        const ssize_t n = ::send(FPeer, AData.data() + at, AData.size() - at, MSG_NOSIGNAL);
        if (n > 0)
            at += static_cast<std::size_t>(n);
        else if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK)
            return;
    }
}

} // namespace devtest
