#include "SimClient.h"

#include "SimEncoder.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace encsim {

TSimClient::TSimClient()
{
    FParser.SetOnPacket([this](TCustomAutomata *Sender) {
        for (int i = 0; i < Sender->PacketCount(); ++i) {
            const TPack *p = Sender->GetPacket(i);
            FPackets.emplace_back(p->Data.get(), p->Data.get() + p->DataSize);
        }
    });
}

TSimClient::~TSimClient()
{
    Disconnect();
}

bool TSimClient::Connect(int APort, const std::string &AHost, std::chrono::milliseconds ATimeout)
{
    Disconnect();
    FPeerClosed = false;
    FPackets.clear();
    FParser.Clear();
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        FError = std::strerror(errno);
        return false;
    }
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<std::uint16_t>(APort));
    inet_pton(AF_INET, AHost.c_str(), &addr.sin_addr);
    int rc = ::connect(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr);
    if (rc != 0 && errno == EINPROGRESS) {
        pollfd p{fd, POLLOUT, 0};
        if (::poll(&p, 1, static_cast<int>(ATimeout.count())) != 1) {
            FError = "connect timed out";
            ::close(fd);
            return false;
        }
        int err = 0;
        socklen_t len = sizeof err;
        getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len);
        rc = err == 0 ? 0 : -1;
        errno = err;
    }
    if (rc != 0) {
        FError = std::strerror(errno);
        ::close(fd);
        return false;
    }
    int one = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    FFd = fd;
    return true;
}

void TSimClient::Disconnect()
{
    if (FFd >= 0)
        ::close(FFd);
    FFd = -1;
}

bool TSimClient::SendRaw(const std::vector<std::uint8_t> &ABytes)
{
    std::size_t done = 0;
    while (done < ABytes.size()) {
        ssize_t n = ::send(FFd, ABytes.data() + done, ABytes.size() - done, MSG_NOSIGNAL);
        if (n > 0) {
            done += static_cast<std::size_t>(n);
            continue;
        }
        if (n < 0 && (errno == EAGAIN || errno == EINTR)) {
            pollfd p{FFd, POLLOUT, 0};
            ::poll(&p, 1, 1000);
            continue;
        }
        FError = std::strerror(errno);
        return false;
    }
    return true;
}

bool TSimClient::Send(std::vector<std::unique_ptr<TUECPMessage>> AElements, std::uint8_t ASQC, std::uint16_t AAddress)
{
    TUECPFrame frame;
    frame.SetAddress(AAddress);
    frame.SetSequence(ASQC);
    for (auto &e : AElements)
        frame.AddMessage(std::move(e));
    return SendRaw(SimWireFrame(frame));
}

bool TSimClient::ReadPacket(std::vector<std::uint8_t> &APacket, std::chrono::milliseconds ATimeout)
{
    const auto deadline = std::chrono::steady_clock::now() + ATimeout;
    std::uint8_t buf[4096];
    while (FPackets.empty()) {
        if (FFd < 0 || FPeerClosed)
            return false;
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0)
            return false;
        pollfd p{FFd, POLLIN, 0};
        if (::poll(&p, 1, static_cast<int>(left.count())) <= 0)
            continue;
        ssize_t n = ::recv(FFd, buf, sizeof buf, 0);
        if (n > 0)
            FParser.OnData(buf, static_cast<std::size_t>(n));
        else if (n == 0 || (errno != EAGAIN && errno != EINTR))
            FPeerClosed = true;
    }
    APacket = std::move(FPackets.front());
    FPackets.pop_front();
    return true;
}

int TSimClient::Exchange(std::vector<std::unique_ptr<TUECPMessage>> AElements, std::uint8_t ASQC, TUECPFrame &AAnswer,
                         std::chrono::milliseconds ATimeout)
{
    if (!Send(std::move(AElements), ASQC))
        return -1;
    std::vector<std::uint8_t> packet;
    if (!ReadPacket(packet, ATimeout))
        return -1;
    return AAnswer.LoadFrom(packet);
}

std::vector<std::uint8_t> SimMessageBytes(const TUECPFrame &AFrame)
{
    TByteDynArray out;
    for (int i = 0; i < AFrame.Count(); ++i)
        AFrame.Items(i)->SaveTo(out);
    return out;
}

} // namespace encsim
