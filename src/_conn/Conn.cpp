/*
 * Implements the connection worker thread, its buffer thread, the report records that pass between
 * them, and the named property store. The connection's Execute loop connects, flushes, reads and
 * disconnects through overridable socket steps. Each status or block of received bytes becomes a
 * TInnerMessage that PostReport hands to the buffer's queue. The buffer thread moves each record
 * into FData and dispatches it to every listener; each listener calls Done, and ReleaseDone drops
 * the buffer's hold once all are done or the record is old enough. FRefs decides when a record is
 * freed, and TReadBudget pauses socket reads while too many received bytes are still held. Start
 * must be called once the object is fully built, and Stop must run before it goes.
 */
#include "_conn/Conn.h"

#include "_conn/CustomAutomata.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

using std::chrono::milliseconds;
using std::chrono::steady_clock;

namespace {

// Indexed by the numeric TConnStatus value, so the order must follow the enum exactly; the 18
// entries match CONN_STATUS_COUNT.
const char *const STATUS_TEXTS[CONN_STATUS_COUNT] = {"Unknown",
                                                     "Strobe",
                                                     "Idle",
                                                     "Buffer Overrun",
                                                     "Clear Buffer",
                                                     "Connecting",
                                                     "Resolving",
                                                     "Connected",
                                                     "Already Connected",
                                                     "Disconnecting",
                                                     "Disconnected",
                                                     "Not Connected",
                                                     "Socket Error",
                                                     "Connection Timeout",
                                                     "Connection Refused",
                                                     "Disconnected from Device",
                                                     "Unable to Connect",
                                                     "Invalid Connection Params"};

// AFormat must take one string and then one unsigned value. Results longer than the 256-byte
// buffer are cut short by snprintf. Example: "%s:%x" with "Conn1_" and 4 gives "Conn1_:4".
std::string HexName(const char *AFormat, const std::string &AName, std::uint32_t AVer)
{
    char buf[256];
    std::snprintf(buf, sizeof(buf), AFormat, AName.c_str(), static_cast<unsigned>(AVer));
    return buf;
}

long long MsSince(steady_clock::time_point ATick)
{
    // Uses the monotonic clock, so wall-clock changes do not affect timeouts.
    return std::chrono::duration_cast<milliseconds>(steady_clock::now() - ATick).count();
}

} // namespace

QString ConnStatusText(TConnStatus AStatus)
{
    int i = static_cast<int>(AStatus);
    // Out-of-range values fall back to index 0. For example, 18 or -1 both give "Unknown".
    if (i < 0 || i >= CONN_STATUS_COUNT)
        i = 0;
    return QString::fromLatin1(STATUS_TEXTS[i]);
}

// --- TInnerMessage ---

TInnerMessage::~TInnerMessage()
{
    // Only data records own a malloc'ed block; for status records Data holds the status value
    // itself and must not be freed. The budget gets back exactly what PostReport took, with
    // negative sizes counted as 0.
    if (MT == mtData) {
        std::free(Data);
        if (FBudget)
            FBudget->Give(static_cast<std::size_t>(std::max(0, DataSize)));
    }
}

// --- TReadBudget ---

void TReadBudget::Give(std::size_t ABytes)
{
    // fetch_sub returns the count before subtracting, so the waker fires only on the crossing from
    // at or above Bound to below it. Example: before 1048600, give 100, after 1048500 < 1048576,
    // so it wakes. Later gives that are already below Bound do not signal again. The lock keeps
    // Detach from clearing FWaker between the check and Signal.
    const std::size_t before = FPending.fetch_sub(ABytes);
    if (before >= Bound && before - ABytes < Bound) {
        std::lock_guard<std::mutex> guard(FLock);
        if (FWaker)
            FWaker->Signal();
    }
}

void TReadBudget::Detach()
{
    // After this, Give still lowers the count but signals nobody.
    std::lock_guard<std::mutex> guard(FLock);
    FWaker = nullptr;
}

void TInnerMessage::DropRef()
{
    // FRefs starts at 1 for the buffer's hold; whichever drop takes it from 1 to 0 deletes the
    // record.
    if (FRefs.fetch_sub(1) == 1)
        delete this;
}

void TInnerMessage::Done()
{
    // Keep the buffer's queue alive past our last touch of the record.
    std::shared_ptr<TMessageQueue> queue = FBufferQueue;
    // Used counts listeners that have not yet called Done; the result comes from the value
    // returned before the decrement.
    const int used = Used.fetch_sub(1) - 1;
    // When this was the last reference, the record is gone and nothing below may touch it, which
    // is why the queue was copied first.
    if (FRefs.fetch_sub(1) == 1) {
        delete this;
        return;
    }
    // The last listener to finish wakes the buffer thread, so ReleaseDone drops its hold now
    // instead of at the age timeout. The queue is null for a record that was never posted.
    if (used <= 0 && queue)
        queue->Wake();
}

// --- TConnProp ---

QString TConnProp::AsString() const
{
    // At least one UTF-16 unit is needed; if the bytes hold an odd count, the trailing byte is
    // ignored.
    if (ValueType != pvtString || ValueData.size() < 2)
        return {};
    const std::size_t chars = ValueData.size() / 2;
    // Copies into char16_t storage rather than reading the byte vector in place, which keeps the
    // units aligned.
    std::vector<char16_t> text(chars);
    std::memcpy(text.data(), ValueData.data(), chars * 2);
    std::size_t len = 0;
    // Stops at the first zero unit that SetProp appends; if there is none, every unit is used.
    while (len < chars && text[len] != 0)
        ++len;
    return QString::fromUtf16(text.data(), static_cast<qsizetype>(len));
}

int TConnProp::AsInteger() const
{
    // Stays 0 when fewer than 4 bytes are stored; the bytes are read in native byte order.
    std::int32_t v = 0;
    if (ValueData.size() >= 4)
        std::memcpy(&v, ValueData.data(), 4);
    return v;
}

// --- TCustomBuffer ---

TCustomBuffer::TCustomBuffer(TCustomConnection *AOwner) : FOwner(AOwner), FQueue(std::make_shared<TMessageQueue>()) {}

TCustomBuffer::~TCustomBuffer()
{
    // The thread is stopped before the clear so the two never work on FData at once.
    StopThread();
    DoClear();
}

void TCustomBuffer::Post(TInnerMessage *AMsg, bool AStatus)
{
    // Attaching the queue lets Done wake this thread. WParam carries 1 for a status report and 0
    // for data; LParam carries the record pointer.
    AMsg->FBufferQueue = FQueue;
    FQueue->PostMessage(WM_CONN_REPORT, AStatus ? 1 : 0, reinterpret_cast<std::uintptr_t>(AMsg));
}

void TCustomBuffer::RequestClear()
{
    // The flag goes first: the strobe's wake-up must find it set.
    FWantToClear = true;
    // The strobe exists only to wake the buffer thread; TakeReports and DoClear drop strobes
    // without delivering them.
    auto *msg = new TInnerMessage;
    msg->MT = mtStatus;
    msg->Data = reinterpret_cast<void *>(std::uintptr_t(stStrobe));
    msg->TimeStamp = QsNowDateTime();
    Post(msg, true);
}

std::size_t TCustomBuffer::HeldCount() const
{
    std::lock_guard<std::mutex> guard(FDataLock);
    return FData.size();
}

void TCustomBuffer::Execute()
{
    // Each pass runs a requested clear first, then takes new reports, then releases finished ones.
    // It then sleeps until the next release deadline, or without limit (-1) when nothing is held,
    // unless woken earlier.
    while (!Terminated()) {
        if (FWantToClear.exchange(false))
            DoClear();
        TakeReports();
        ReleaseDone(false);
        FQueue->WaitForWork(NextReleaseWaitMs());
    }
    // Last pass: nothing may stay behind once the thread is gone.
    DoClear();
}

void TCustomBuffer::TakeReports()
{
    TThreadMessage m;
    // Messages other than WM_CONN_REPORT are discarded. While the owner is silent, every report is
    // dropped undelivered.
    while (FQueue->PeekMessage(m)) {
        if (m.Msg != WM_CONN_REPORT)
            continue;
        auto *msg = reinterpret_cast<TInnerMessage *>(m.LParam);
        if (m.WParam == 1) {
            if (FOwner->Silent() || msg->Status() == stStrobe)
                msg->DropRef();
            else
                Deliver(msg, WM_CONN_STATUS);
        } else {
            if (FOwner->Silent())
                msg->DropRef();
            else
                Deliver(msg, WM_CONN_DATA);
        }
    }
}

void TCustomBuffer::Deliver(TInnerMessage *AMsg, std::uint32_t AMsgId)
{
    {
        std::lock_guard<std::mutex> guard(FDataLock);
        // The record sits in FData under the buffer's initial reference; DispatchMessage then adds
        // one reference per listener.
        FData.push_back(AMsg);
    }
    FOwner->DispatchMessage(AMsgId, AMsg);
}

void TCustomBuffer::ReleaseDone(bool AAll)
{
    // The age is read once, so every record in this pass is judged against the same limit.
    const int age = FReleaseAgeMs.load();
    std::vector<TInnerMessage *> release;
    {
        std::lock_guard<std::mutex> guard(FDataLock);
        // The partition moves kept records to the front and those to release to the back. A record
        // is released on a clear, when Used is 0 or less (also when there were no listeners), or
        // when older than the age. Example: age 60000, created 61000 ms ago with Used 2; it is
        // released here, but the listeners' references keep it alive.
        auto keep = std::partition(FData.begin(), FData.end(), [&](TInnerMessage *m) {
            return !(AAll || m->Used.load() <= 0 || MsSince(m->FCreated) > age);
        });
        release.assign(keep, FData.end());
        FData.erase(keep, FData.end());
    }
    // DropRef runs outside FDataLock because it may delete the record, and the destructor can
    // reach the budget's lock and waker.
    for (TInnerMessage *m : release)
        m->DropRef();
}

void TCustomBuffer::DoClear()
{
    TThreadMessage m;
    while (FQueue->PeekMessage(m)) {
        if (m.Msg != WM_CONN_REPORT)
            continue;
        auto *msg = reinterpret_cast<TInnerMessage *>(m.LParam);
        // Unlike TakeReports, queued data reports are dropped here instead of delivered; status
        // reports still go out unless the owner is silent. Then everything held is released.
        if (m.WParam == 1 && !FOwner->Silent() && msg->Status() != stStrobe)
            Deliver(msg, WM_CONN_STATUS);
        else
            msg->DropRef();
    }
    ReleaseDone(true);
}

int TCustomBuffer::NextReleaseWaitMs() const
{
    std::lock_guard<std::mutex> guard(FDataLock);
    if (FData.empty())
        return -1;
    // Gives the ms until the oldest held record passes the age, plus 1 so the wake lands past it.
    // Example: age 60000, oldest 59500 ms gives 501; an overdue record clamps to 1.
    long long wait = FReleaseAgeMs.load();
    for (TInnerMessage *m : FData)
        wait = std::min(wait, FReleaseAgeMs.load() - MsSince(m->FCreated) + 1);
    return static_cast<int>(std::max(1LL, wait));
}

// --- TCustomConnection ---

TCustomConnection::TCustomConnection(bool ASilent) : FSilent(ASilent), FSendBuffer(1024)
{
    // Built in the body so the buffer receives this connection as its owner.
    FBuffer = std::make_unique<TCustomBuffer>(this);
}

TCustomConnection::~TCustomConnection()
{
    // Stop joins the threads while every member is still intact.
    Stop();
    // Reports may outlive us in a listener's queue; their release must not wake a freed waker.
    FReadBudget->Detach();
}

void TCustomConnection::Start()
{
    // FStarted makes repeated calls a no-op.
    if (FStarted)
        return;
    FStarted = true;
    // Checked here rather than in a constructor, where the most derived version is not yet visible.
    if ((GetVer() & 0xFFu) != CONN_BASE_VERSION)
        QsAssertionFailed("Conn Ancestor Version Differs");
    SetThreadName(HexName("%s:%x", GetName(), GetVer()));
    FBuffer->SetThreadName(HexName("Buffer of %s:%x", GetName(), GetVer()));
    // The buffer thread is started before the connection thread that posts to it.
    FBuffer->Start();
    TCustomThread::Start();
}

void TCustomConnection::Stop()
{
    // FStopped makes Stop run only once, whether from the owner or the destructor.
    if (FStopped)
        return;
    FStopped = true;
    // The connection thread is stopped first, so the clear requested below comes after its last
    // reports.
    StopThread();
    // The buffer hands out what is still queued, then lets go of everything.
    FBuffer->RequestClear();
    // Terminate ends the buffer loop, and its final DoClear runs before WaitFor returns.
    FBuffer->Terminate();
    FBuffer->WaitFor();
}

void TCustomConnection::WakeThread()
{
    FWaker.Signal();
}

void TCustomConnection::PostReport(TMessageType AType, void *AData, int ADataSize)
{
    auto *msg = new TInnerMessage;
    msg->MT = AType;
    msg->DataSize = ADataSize;
    msg->Data = AData;
    // PIDs count up from 1, one per report of either type.
    msg->PID = FPID.fetch_add(1);
    msg->TimeStamp = QsNowDateTime();
    if (AType == mtData) {
        // The record holds the budget by shared_ptr, so the bytes can be given back even after the
        // connection is gone; a negative size counts as 0.
        msg->FBudget = FReadBudget;
        FReadBudget->Take(static_cast<std::size_t>(std::max(0, ADataSize)));
    }
    FBuffer->Post(msg, AType == mtStatus);
}

void TCustomConnection::SetDisconnectInactive(bool AValue)
{
    FDisconnectInactive = AValue;
    // The wake-up makes the thread recompute its inactivity wait.
    WakeUp();
}

bool TCustomConnection::Connect()
{
    // A connect already established or pending is reported as stAlreadyConnected and refused.
    if (FConnected.load() == stConnected || FWaitForConnect.load()) {
        ReportStatus(stAlreadyConnected);
        return false;
    }
    // Owners see stConnecting before any stInvalidConnectionParams. The real attempt happens later
    // in Execute.
    ReportStatus(stConnecting);
    // Checked before the flag is raised so that the thread never starts an attempt with bad params.
    if (!ConnectParamsValid()) {
        ReportStatus(stInvalidConnectionParams);
        return false;
    }
    FWaitForConnect = true;
    WakeUp();
    return true;
}

void TCustomConnection::Disconnect(TConnStatus ADisconnectMessage)
{
    // The given status is reported at once; the actual disconnect happens in step 3 of Execute.
    ReportStatus(ADisconnectMessage);
    FWantDisconnect = true;
    WakeUp();
}

void TCustomConnection::ClearBuffer()
{
    FBuffer->RequestClear();
}

void TCustomConnection::PushCommand(const void *AData, int ADataSize)
{
    // The result of WriteData is ignored, so a push while disconnected is silently lost.
    if (AData && ADataSize > 0)
        WriteData(AData, ADataSize);
}

bool TCustomConnection::WriteData(const void *AData, int ASize)
{
    // Appends only while connected. Once everything sent has caught up (FSendIdx >= FSendLength),
    // writing restarts at offset 0.
    if (ASize <= 0 || !AData || FConnected.load() != stConnected)
        return false;
    {
        std::lock_guard<std::mutex> guard(FSendBufferCS);
        if (FSendIdx >= FSendLength)
            FSendIdx = FSendLength = 0;
        const std::size_t need = static_cast<std::size_t>(FSendLength) + static_cast<std::size_t>(ASize);
        // Growth rounds up to a multiple of 1024: length 1000 plus 100 gives 1100, so the buffer
        // grows to 2048. The buffer never shrinks.
        if (need > FSendBuffer.size())
            FSendBuffer.resize((need + 1023) / 1024 * 1024);
        std::memcpy(FSendBuffer.data() + FSendLength, AData, static_cast<std::size_t>(ASize));
        FSendLength += ASize;
    }
    WakeUp();
    return true;
}

bool TCustomConnection::SendPending()
{
    std::lock_guard<std::mutex> guard(FSendBufferCS);
    // True while bytes between FSendIdx and FSendLength remain unsent.
    return FSendIdx < FSendLength;
}

TConnStatus TCustomConnection::ConnectSocket()
{
    // These base steps touch no socket and report success; overrides supply the link's work.
    FLastConnectAnnounce = QsNowDateTime();
    return stConnected;
}

TConnStatus TCustomConnection::DisconnectSocket()
{
    FLastConnectAnnounce = 0.0;
    return stDisconnecting;
}

TConnStatus TCustomConnection::ReadData(void *&AData, int &ASize)
{
    // The base link never delivers data.
    AData = nullptr;
    ASize = 0;
    return stConnected;
}

TConnStatus TCustomConnection::FlushSend()
{
    return stConnected;
}

void TCustomConnection::DataReceived(void *AData, int ASize)
{
    // Restarts the inactivity clock. Ownership of AData passes to the report, and the record's
    // destructor frees it.
    FLastReadData = QsNowDateTime();
    FLastReadTick = steady_clock::now();
    PostReport(mtData, AData, ASize);
}

void TCustomConnection::WaitForActivity(int ATimeoutMs, bool, bool &)
{
    // The base ignores the connecting and settled arguments.
    FWaker.Wait(ATimeoutMs);
}

void TCustomConnection::SetProp(const QString &APropName, TPropValueType APropType, const void *APropValue,
                                int APropSize)
{
    // Names are stored in upper case, so lookups ignore case.
    const QString name = APropName.toUpper();
    std::lock_guard<std::mutex> guard(FPropsCS);
    auto it = std::find_if(FProps.begin(), FProps.end(), [&](const TConnProp &p) { return p.Name == name; });
    // An existing property keeps the ValueType it was created with; only the value is replaced.
    if (it == FProps.end()) {
        TConnProp prop;
        prop.Name = name;
        prop.ValueType = APropType;
        FProps.push_back(std::move(prop));
        it = FProps.end() - 1;
    }
    // A null value or a size of zero or less stores an empty value.
    const int size = (APropValue && APropSize > 0) ? APropSize : 0;
    it->ValueSize = size;
    it->ValueData.assign(static_cast<const std::uint8_t *>(APropValue),
                         static_cast<const std::uint8_t *>(APropValue) + size);
}

void TCustomConnection::SetProp(const QString &APropName, const QString &APropValue)
{
    // Adds one zero UTF-16 unit, so "abc" is stored as 8 bytes.
    std::vector<char16_t> text(static_cast<std::size_t>(APropValue.size()) + 1, 0);
    std::memcpy(text.data(), APropValue.utf16(), static_cast<std::size_t>(APropValue.size()) * 2);
    SetProp(APropName, pvtString, text.data(), static_cast<int>(text.size() * 2));
}

void TCustomConnection::SetProp(const QString &APropName, int APropValue)
{
    const std::int32_t v = APropValue;
    // Stored as 4 bytes in native byte order.
    SetProp(APropName, pvtInteger, &v, 4);
}

void TCustomConnection::SetProperties(const QStringList &) {}

const TConnProp *TCustomConnection::GetProp(int AIndex) const
{
    std::lock_guard<std::mutex> guard(FPropsCS);
    // Returns null for an index outside the list.
    if (AIndex < 0 || AIndex >= static_cast<int>(FProps.size()))
        return nullptr;
    return &FProps[static_cast<std::size_t>(AIndex)];
}

const TConnProp *TCustomConnection::GetPropS(const QString &AName) const
{
    const QString name = AName.toUpper();
    std::lock_guard<std::mutex> guard(FPropsCS);
    for (const TConnProp &p : FProps)
        if (p.Name == name)
            return &p;
    return nullptr;
}

int TCustomConnection::PropCount() const
{
    std::lock_guard<std::mutex> guard(FPropsCS);
    return static_cast<int>(FProps.size());
}

void TCustomConnection::AddThreadListener(TMessageQueue *AThread)
{
    // A null listener is ignored; registering the same queue twice removes it.
    if (!AThread)
        return;
    std::lock_guard<std::mutex> guard(FLisCS);
    auto it = std::find(FThrdListeners.begin(), FThrdListeners.end(), AThread);
    if (it == FThrdListeners.end())
        FThrdListeners.push_back(AThread);
    else
        FThrdListeners.erase(it);
}

void TCustomConnection::RemoveThreadListener(TMessageQueue *AThread)
{
    std::lock_guard<std::mutex> guard(FLisCS);
    FThrdListeners.erase(std::remove(FThrdListeners.begin(), FThrdListeners.end(), AThread), FThrdListeners.end());
}

bool TCustomConnection::HasThreadListener(TMessageQueue *AThread)
{
    std::lock_guard<std::mutex> guard(FLisCS);
    return std::find(FThrdListeners.begin(), FThrdListeners.end(), AThread) != FThrdListeners.end();
}

void TCustomConnection::AddWindowListener(IMessageSink *AWnd)
{
    if (!AWnd)
        return;
    std::lock_guard<std::mutex> guard(FLisCS);
    auto it = std::find(FWndListeners.begin(), FWndListeners.end(), AWnd);
    if (it == FWndListeners.end())
        FWndListeners.push_back(AWnd);
    else
        FWndListeners.erase(it);
}

void TCustomConnection::DispatchMessage(std::uint32_t AMsgID, TInnerMessage *AMsg)
{
    std::lock_guard<std::mutex> guard(FLisCS);
    // Used and FRefs are both raised by the full listener count. With no listeners Used is 0, so
    // the next ReleaseDone pass frees the record.
    const int count = static_cast<int>(FThrdListeners.size() + FWndListeners.size());
    // Counted in full before the first post, so an early listener cannot free it under us.
    AMsg->Used = count;
    AMsg->FRefs.fetch_add(count);
    const auto self = reinterpret_cast<std::uintptr_t>(this);
    const auto rec = reinterpret_cast<std::uintptr_t>(AMsg);
    for (TMessageQueue *q : FThrdListeners)
        q->PostMessage(AMsgID, self, rec);
    // Window sinks are retried every 1 ms until one accepts. FLisCS is held meanwhile, so listener
    // changes wait too.
    for (IMessageSink *w : FWndListeners)
        while (!w->PostMessage(AMsgID, self, rec))
            std::this_thread::sleep_for(milliseconds(1));
}

void TCustomConnection::Execute()
{
    // Counts consecutive in-progress results from ConnectSocket.
    int attempts = 0;
    bool settled = false; // a background connect finished since the last attempt
    while (!Terminated()) {
        bool waited = false;

        // 1. Connecting.
        if (FWaitForConnect.load() && !FWantDisconnect.load()) {
            const int reconnect = std::max(0, FReconnectTimeout.load());
            const long long since = MsSince(FLastConnectTick);
            // Within the reconnect window after the last announce, and with no background connect
            // finished, the loop waits out the rest plus 1 ms instead of trying again. Example:
            // reconnect 1000, since 300, so it waits 701.
            if (FLastConnectAnnounce.load() != 0.0 && !settled && since <= reconnect) {
                WaitForActivity(static_cast<int>(reconnect - since + 1), true, settled);
                waited = true;
            } else {
                settled = false;
                ReportStatus(stConnecting);
                FLastConnectAnnounce = QsNowDateTime();
                FLastConnectTick = steady_clock::now();
                // stConnecting means an attempt is still in progress. WaitForActivity with
                // AConnecting true sets settled when it finishes, and the next pass calls
                // ConnectSocket again.
                const TConnStatus st = ConnectSocket();
                FConnected = st;
                if (st == stConnected) {
                    FWaitForConnect = false;
                    FLastReadData = 0.0;
                    attempts = 0;
                    // Owners wait for this status before they start talking to the device.
                    ReportStatus(stConnected);
                } else if (st == stConnecting) {
                    // With the default of 5, the sixth in-progress result gives up, reports
                    // stUnableToConnect and then stConnectTimeout, and requests a disconnect.
                    if (attempts >= FConnectAttempts.load()) {
                        FWaitForConnect = false;
                        FWantDisconnect = true;
                        attempts = 0;
                        ReportStatus(stUnableToConnect);
                        ReportStatus(stConnectTimeout);
                        bool ignored = false;
                        WaitForActivity(reconnect, false, ignored);
                    } else {
                        ++attempts;
                        WaitForActivity(reconnect, true, settled);
                    }
                    waited = true;
                } else {
                    // Any other result reports stUnableToConnect, then the specific failure, and
                    // requests a disconnect.
                    FWaitForConnect = false;
                    FWantDisconnect = true;
                    attempts = 0;
                    ReportStatus(stUnableToConnect);
                    ReportStatus(st);
                    bool ignored = false;
                    WaitForActivity(reconnect, false, ignored);
                    waited = true;
                }
            }
        } else {
            attempts = 0;
        }

        // 2. Connected work.
        if (FConnected.load() == stConnected && !FWantDisconnect.load()) {
            bool gotData = false;
            TConnStatus st = FlushSend();
            if (st != stConnected) {
                ReportStatus(st);
                FWantDisconnect = true;
            }
            void *data = nullptr;
            int size = 0;
            // While the budget is full, the read is skipped but the link still counts as
            // connected. Give's wake-up ends the wait below once the budget drops under its bound.
            st = ReadPaused() ? stConnected : ReadData(data, size);
            if (st == stConnected && data && size > 0) {
                DataReceived(data, size);
                gotData = true;
            } else {
                // Frees any block returned with an error or zero size; free of null does nothing.
                std::free(data);
                if (st != stConnected) {
                    ReportStatus(st);
                    FWantDisconnect = true;
                }
            }
            // FLastReadData is reset on connect, so the first connected pass starts the inactivity
            // clock here.
            if (FLastReadData.load() == 0.0) {
                FLastReadData = QsNowDateTime();
                FLastReadTick = steady_clock::now();
            }
            int wait = -1;
            if (FDisconnectInactive.load()) {
                // Example: timeout 60000 with 45000 ms since the last read, so it waits at most
                // 15000. An expired timer reports stSocketError and disconnects.
                const long long left = FNoDataTimeout.load() - MsSince(FLastReadTick);
                if (left <= 0) {
                    ReportStatus(stSocketError);
                    FWantDisconnect = true;
                } else {
                    wait = static_cast<int>(left);
                }
            }
            // After data arrives, the loop runs again at once to read more, and only sleeps when
            // nothing came.
            if (!gotData && !waited && !FWantDisconnect.load()) {
                bool ignored = false;
                WaitForActivity(wait, false, ignored);
                waited = true;
            }
        } else if (!FWantDisconnect.load() && !waited && !FWaitForConnect.load()) {
            // Idle: nothing happens until Connect, Disconnect or Terminate wakes us.
            bool ignored = false;
            WaitForActivity(-1, false, ignored);
        }

        // 3. Disconnecting.
        if (FWantDisconnect.exchange(false)) {
            FWaitForConnect = false;
            settled = false;
            // A live link gets a last flush and one final read, then the DisconnectSocket status,
            // then stDisconnected. Otherwise stNotConnected comes first.
            if (FConnected.load() == stConnected) {
                FlushSend();
                void *data = nullptr;
                int size = 0;
                if (ReadData(data, size) == stConnected && data && size > 0)
                    DataReceived(data, size);
                else
                    std::free(data);
                const TConnStatus st = DisconnectSocket();
                FConnected = st;
                ReportStatus(st);
                FConnected = stDisconnected;
                ReportStatus(stDisconnected);
            } else {
                FConnected = stDisconnected;
                ReportStatus(stNotConnected);
                ReportStatus(DisconnectSocket());
                ReportStatus(stDisconnected);
            }
            // Clearing the announce time lets the next Connect start at once, since the wait at
            // the top of the loop requires it to be nonzero.
            FLastConnectAnnounce = 0.0;
        }
    }
}

// --- TAConnTCP ---

void TAConnTCP::SetProp(const QString &APropName, TPropValueType APropType, const void *APropValue, int APropSize)
{
    TCustomConnection::SetProp(APropName, APropType, APropValue, APropSize);
    // All properties are rescanned under the same lock that Host and Port take. PORT is used only
    // as a 4-byte integer. Because a property keeps its first type, a PORT first stored as a
    // string never updates FPort.
    std::lock_guard<std::mutex> guard(FPropsCS);
    for (const TConnProp &p : FProps) {
        if (p.Name == QLatin1String("HOST") && p.ValueType == pvtString)
            FHost = p.AsString();
        else if (p.Name == QLatin1String("PORT") && p.ValueType == pvtInteger && p.ValueSize == 4)
            FPort = p.AsInteger();
    }
}

void TAConnTCP::SetProperties(const QStringList &AProps)
{
    // The first entry is the host and the second the port; toInt gives 0 for non-numeric text, and
    // extra entries are ignored.
    if (AProps.size() > 0)
        SetProp(QStringLiteral("HOST"), AProps.at(0));
    if (AProps.size() > 1)
        SetProp(QStringLiteral("PORT"), AProps.at(1).toInt());
}

QString TAConnTCP::Host() const
{
    std::lock_guard<std::mutex> guard(FPropsCS);
    return FHost;
}

int TAConnTCP::Port() const
{
    std::lock_guard<std::mutex> guard(FPropsCS);
    return FPort;
}

bool TAConnTCP::SameSocketAddress(const QString &AHost, int APort) const
{
    std::lock_guard<std::mutex> guard(FPropsCS);
    // The port must match exactly, while the host is compared ignoring case.
    return FPort == APort && FHost.compare(AHost, Qt::CaseInsensitive) == 0;
}
