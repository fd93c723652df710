#pragma once

// Connection base: a worker thread that keeps one link, plus its buffer thread that hands every
// report to the listener threads and frees it once they are all done with it.

#include "_conn/Socket.h"
#include "_conn/ThreadSupport.h"

#include <QString>
#include <QStringList>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

enum TConnStatus : int
{
    stUnknown = 0,
    stStrobe,
    stIdle,
    stBufferOverrun,
    stClearBuffer,
    stConnecting,
    stResolving,
    stConnected,
    stAlreadyConnected,
    stDisconnecting,
    stDisconnected,
    stNotConnected,
    stSocketError,
    stConnectTimeout,
    stConnectionRefused,
    stDisconnectedFromDevice,
    stUnableToConnect,
    stInvalidConnectionParams
};
constexpr int CONN_STATUS_COUNT = 18;

// Display text of a status ("Unknown" for values outside the table).
QString ConnStatusText(TConnStatus AStatus);

// Report message numbers: connection -> buffer thread, buffer thread -> listeners.
constexpr std::uint32_t WM_CONN_REPORT = 4109;
constexpr std::uint32_t WM_CONN_STATUS = 4110;
constexpr std::uint32_t WM_CONN_DATA = 4111;

constexpr std::uint8_t CONN_BASE_VERSION = 4;

enum TMessageType
{
    mtData,
    mtStatus
};

// Received bytes handed on in reports and not yet let go of by every listener. Past the bound the
// connection stops reading its socket, so a peer that sends faster than the device takes its data
// is held back by TCP itself instead of filling memory; the last release below the bound wakes it.
class TReadBudget
{
public:
    static constexpr std::size_t Bound = 1u << 20;
    explicit TReadBudget(TSocketWaker *AWaker) : FWaker(AWaker) {}
    bool Full() const { return FPending.load() >= Bound; }
    std::size_t Pending() const { return FPending.load(); }
    void Take(std::size_t ABytes) { FPending.fetch_add(ABytes); }
    void Give(std::size_t ABytes);
    // The connection is going: nobody is left to wake.
    void Detach();

private:
    std::atomic<std::size_t> FPending{0};
    std::mutex FLock;
    TSocketWaker *FWaker; // guarded by FLock
};

// One report. Created by the connection, owned by the buffer thread once posted. Each listener calls
// Done() when it has finished with it; the record is freed when the buffer thread has let go of it
// and no listener still holds it.
struct TInnerMessage
{
    TMessageType MT = mtStatus;
    int DataSize = 0;
    void *Data = nullptr; // received bytes (malloc'ed) for mtData; the status value itself for mtStatus
    std::uint32_t PID = 0;
    double TimeStamp = 0.0;
    std::atomic<int> Used{0};

    TConnStatus Status() const { return static_cast<TConnStatus>(reinterpret_cast<std::uintptr_t>(Data)); }
    const std::uint8_t *Bytes() const { return static_cast<const std::uint8_t *>(Data); }
    // A listener has finished with the record.
    void Done();

private:
    friend class TCustomBuffer;
    friend class TCustomConnection;
    ~TInnerMessage();
    void DropRef();

    std::atomic<int> FRefs{1}; // the buffer thread's hold plus one per listener still holding it
    std::chrono::steady_clock::time_point FCreated = std::chrono::steady_clock::now();
    std::shared_ptr<TMessageQueue> FBufferQueue; // woken when the last listener is done
    std::shared_ptr<TReadBudget> FBudget;        // mtData: its bytes count until the record goes
};

enum TPropValueType
{
    pvtUnknown,
    pvtString,
    pvtInteger
};

struct TConnProp
{
    QString Name; // upper case
    TPropValueType ValueType = pvtUnknown;
    int ValueSize = 0;
    std::vector<std::uint8_t> ValueData; // private copy: UTF-16 + 16-bit zero, or 4 bytes

    QString AsString() const;
    int AsInteger() const;
};

class TCustomConnection;

// The buffer thread of one connection.
class TCustomBuffer : public TCustomThread
{
public:
    explicit TCustomBuffer(TCustomConnection *AOwner);
    ~TCustomBuffer() override;

    void Post(TInnerMessage *AMsg, bool AStatus);
    void RequestClear();
    // Reports delivered and not yet released.
    std::size_t HeldCount() const;
    // Age after which a delivered report is released whatever its Used (60000 ms).
    void SetReleaseAgeMs(int AMs) { FReleaseAgeMs = AMs; }
    const std::shared_ptr<TMessageQueue> &Queue() const { return FQueue; }

protected:
    void Execute() override;
    void WakeThread() override { FQueue->Wake(); }

private:
    void TakeReports();
    void Deliver(TInnerMessage *AMsg, std::uint32_t AMsgId);
    void ReleaseDone(bool AAll);
    void DoClear();
    int NextReleaseWaitMs() const;

    TCustomConnection *FOwner;
    std::shared_ptr<TMessageQueue> FQueue;
    std::atomic<bool> FWantToClear{false};
    mutable std::mutex FDataLock; // FData is touched by the buffer thread, HeldCount by anyone
    std::vector<TInnerMessage *> FData;
    std::atomic<int> FReleaseAgeMs{60000};
};

class TCustomConnection : public TCustomThread
{
public:
    explicit TCustomConnection(bool ASilent);
    ~TCustomConnection() override;

    // --- virtual operations ---
    virtual TConnStatus GetConnected() const { return FConnected.load(); }
    virtual std::string GetName() const { return "Conn1_"; }
    virtual std::uint32_t GetVer() const { return 4; }
    virtual bool WriteData(const void *AData, int ASize);
    virtual bool Connect();
    virtual void Disconnect(TConnStatus ADisconnectMessage = stDisconnecting);
    virtual void ClearBuffer();
    virtual void PushCommand(const void *AData, int ADataSize);
    virtual void SetProp(const QString &APropName, TPropValueType APropType, const void *APropValue, int APropSize);
    virtual void SetProperties(const QStringList &AProps);

    void PushCommand(const std::string &AData) { PushCommand(AData.data(), static_cast<int>(AData.size())); }
    void PushCommand(const std::vector<std::uint8_t> &AData)
    {
        PushCommand(AData.data(), static_cast<int>(AData.size()));
    }
    void SetProp(const QString &APropName, const QString &APropValue);
    void SetProp(const QString &APropName, int APropValue);
    const TConnProp *GetProp(int AIndex) const;
    const TConnProp *GetPropS(const QString &AName) const;
    int PropCount() const;

    // Toggles: adds the listener when absent, removes it when present.
    void AddThreadListener(TMessageQueue *AThread);
    // Removes the listener if present (never adds it).
    void RemoveThreadListener(TMessageQueue *AThread);
    bool HasThreadListener(TMessageQueue *AThread);
    void AddWindowListener(IMessageSink *AWnd);
    void DispatchMessage(std::uint32_t AMsgID, TInnerMessage *AMsg);

    bool Silent() const { return FSilent.load(); }
    void SetSilent(bool AValue) { FSilent = AValue; }
    int ReconnectTimeout() const { return FReconnectTimeout.load(); }
    void SetReconnectTimeout(int AMs) { FReconnectTimeout = AMs; }
    int ConnectAttempts() const { return FConnectAttempts.load(); }
    void SetConnectAttempts(int AValue) { FConnectAttempts = AValue; }
    int NoDataTimeout() const { return FNoDataTimeout.load(); }
    void SetNoDataTimeout(int AMs) { FNoDataTimeout = AMs; }
    bool DisconnectInactive() const { return FDisconnectInactive.load(); }
    void SetDisconnectInactive(bool AValue);
    bool BufferedSend() const { return FBufferedSend.load(); }
    void SetBufferedSend(bool AValue) { FBufferedSend = AValue; }
    TConnStatus Connected() const { return GetConnected(); }
    std::string Name() const { return GetName(); }
    std::uint32_t Ver() const { return GetVer(); }
    std::uint32_t UserData = 0;

    TCustomBuffer *Buffer() const { return FBuffer.get(); }
    // Starts the buffer thread and the connection thread. Called once the object is fully built.
    void Start();
    // Stops both threads; the owner calls it (or the destructor does) before the object goes.
    void Stop();

protected:
    void Execute() override;
    void WakeThread() override;

    // Slot-order virtual operations of the link itself.
    virtual TConnStatus ConnectSocket();
    virtual TConnStatus DisconnectSocket();
    // Data: a malloc'ed block the caller then owns (or null when nothing arrived).
    virtual TConnStatus ReadData(void *&AData, int &ASize);
    virtual TConnStatus FlushSend();
    virtual void DataReceived(void *AData, int ASize);
    // False when the host/port are unusable (checked by Connect before anything is started).
    virtual bool ConnectParamsValid() const { return true; }
    // Blocks for at most ATimeoutMs (-1: none), returning early when the link has something to do or
    // somebody woke the thread. ASettled is set when a background connect finished.
    virtual void WaitForActivity(int ATimeoutMs, bool AConnecting, bool &ASettled);
    // Too much received data is still unhandled: the socket is not read until some is let go.
    bool ReadPaused() const { return FReadBudget->Full(); }

public:
    // Received bytes still held in reports (for tests and diagnostics).
    std::size_t PendingReadBytes() const { return FReadBudget->Pending(); }

protected:

    void PostReport(TMessageType AType, void *AData, int ADataSize);
    void ReportStatus(TConnStatus AStatus)
    {
        PostReport(mtStatus, reinterpret_cast<void *>(std::uintptr_t(AStatus)), 0);
    }
    void WakeUp() { FWaker.Signal(); }
    TSocketWaker &Waker() { return FWaker; }
    bool SendPending();

    std::atomic<bool> FSilent;
    std::unique_ptr<TCustomBuffer> FBuffer;
    std::atomic<std::uint32_t> FPID{1};
    std::atomic<int> FReconnectTimeout{1000};
    std::atomic<int> FConnectAttempts{5};
    std::atomic<double> FLastConnectAnnounce{0.0};
    std::atomic<TConnStatus> FConnected{stDisconnected};
    std::atomic<bool> FWaitForConnect{false};
    std::atomic<bool> FWantDisconnect{false};
    std::atomic<bool> FDisconnectInactive{false};
    std::atomic<double> FLastReadData{0.0};
    std::atomic<int> FNoDataTimeout{60000};
    std::mutex FSendBufferCS;
    std::vector<std::uint8_t> FSendBuffer;
    int FSendLength = 0;
    int FSendIdx = 0;
    std::atomic<bool> FBufferedSend{false};

    mutable std::mutex FPropsCS;
    std::vector<TConnProp> FProps;

private:
    std::mutex FLisCS;
    std::vector<TMessageQueue *> FThrdListeners;
    std::vector<IMessageSink *> FWndListeners;
    TSocketWaker FWaker;
    std::shared_ptr<TReadBudget> FReadBudget = std::make_shared<TReadBudget>(&FWaker);
    std::chrono::steady_clock::time_point FLastConnectTick{};
    std::chrono::steady_clock::time_point FLastReadTick{};
    bool FStarted = false;
    bool FStopped = false;
};

// A TCP link: host and port come from the properties "HOST" (string) and "PORT" (integer).
class TAConnTCP : public TCustomConnection
{
public:
    using TCustomConnection::SetProp;
    using TCustomConnection::TCustomConnection;

    void SetProp(const QString &APropName, TPropValueType APropType, const void *APropValue, int APropSize) override;
    void SetProperties(const QStringList &AProps) override;

    QString Host() const;
    int Port() const;
    // True when AHost (ignoring case) and APort are the link's present host and port.
    bool SameSocketAddress(const QString &AHost, int APort) const;

protected:
    QString FHost; // under FPropsCS
    int FPort = 0;
};

// Creates a connection of class T and starts its threads.
template <class T, class... TArgs> T *NewStartedConnection(TArgs &&...AArgs)
{
    T *conn = new T(std::forward<TArgs>(AArgs)...);
    conn->Start();
    return conn;
}
