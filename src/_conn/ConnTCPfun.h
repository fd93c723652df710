#pragma once

// The TCP client connection to one encoder.

#include "_conn/Conn.h"
#include "_conn/Socket.h"

#include <functional>
#include <memory>

class TConn1TCPfun : public TAConnTCP
{
public:
    explicit TConn1TCPfun(bool ASilent);
    ~TConn1TCPfun() override;

    std::string GetName() const override { return TAConnTCP::GetName() + "TCP_Client_Fundamentals_"; }
    std::uint32_t GetVer() const override { return 0x604; }
    bool WriteData(const void *AData, int ASize) override;
    void Disconnect(TConnStatus ADisconnectMessage = stDisconnecting) override;

    // The socket's local address as text (empty without a socket).
    std::string LocalName() const;
    // Socket error number behind the last stSocketError (0 = none); for logs and tests.
    int LastSocketError() const { return FLastSocketError.load(); }
    // True while a socket object exists.
    bool HasSocket() const;
    // Makes the sockets of later links (null: the platform's own). Set before connecting.
    using TSocketFactory = std::function<std::unique_ptr<ITcpSocket>()>;
    void SetSocketFactory(TSocketFactory AFactory);

protected:
    TConnStatus ConnectSocket() override;
    TConnStatus DisconnectSocket() override;
    TConnStatus ReadData(void *&AData, int &ASize) override;
    TConnStatus FlushSend() override;
    bool ConnectParamsValid() const override;
    void WaitForActivity(int ATimeoutMs, bool AConnecting, bool &ASettled) override;

    virtual bool CreateSocket();
    virtual void DestroySocket();

private:
    // Sends as much as the socket takes now; the rest goes to the send buffer for the thread.
    bool SendNow(const std::uint8_t *AData, int ASize);

    mutable std::mutex FSocketCS; // the socket object against senders in other threads
    std::unique_ptr<ITcpSocket> FSocket;
    TSocketFactory FSocketFactory; // under FSocketCS
    // Set and read only by the connection thread (the "notifications" of the original design).
    bool FAsyncConnected = false;
    bool FAsyncDisConnected = false;
    bool FConnectInFlight = false;
    int FConnectError = 0;
    std::atomic<int> FLastSocketError{0};
};
