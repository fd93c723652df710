/*
 * The TCP side of the encoder simulator: one epoll loop watches a wake eventfd, one listener per
 * encoder and every accepted connection, telling them apart by the TWatch kind stored in each
 * event. Open builds the encoders and listeners, and Run then waits and dispatches accepts, reads
 * and writes under FLock. After each batch, Run fires due delayed answers, dumps state on request
 * and frees closed connections. Received bytes go through the UECP parser into Pending and then to
 * TSimEncoder::HandlePacket. Each answer is queued at once or parked on the FTimers heap, and
 * Flush sends it. Other threads change encoders, read records or restart them through locked
 * methods and wake the loop by writing the eventfd.
 */
#include "SimServer.h"

#include "_UECP/PAUECP.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

namespace encsim {

// One per encoder, at the encoder's index. Listening false means the socket is bound but not
// listening, so connects are refused. Accepted also counts links closed right after accept; Open
// goes down in Close; Restarts counts power cycles.
struct TSimServer::TListener : TWatch
{
    int Index = 0;
    int Fd = -1;
    int Port = 0;
    bool Listening = false;
    std::uint64_t Accepted = 0;
    int Open = 0;
    std::uint64_t Restarts = 0;
};

// One accepted link. Frames numbers its frames from 1, and Out from OutPos on holds bytes not yet
// sent. WantWrite tells whether EPOLLOUT is registered. Closed is set by Close before ReapClosed
// erases the object. LastDue is the latest due time given to a delayed answer of this link.
struct TSimServer::TConnection : TWatch
{
    std::uint64_t Id = 0;
    int Fd = -1;
    int Encoder = 0;
    int Frames = 0;
    TpaUECP Parser;
    std::vector<std::vector<std::uint8_t>> Pending; // packets cut by the parser, not yet handled
    std::vector<std::uint8_t> Out;
    std::size_t OutPos = 0;
    bool WantWrite = false;
    bool CloseWhenFlushed = false;
    bool Closed = false;
    std::chrono::steady_clock::time_point LastDue{};
};

namespace {

// Wall-clock seconds with a fraction, for TSimFrameRecord::Time; steady_clock is used for timers
// instead.
double WallSeconds()
{
    using namespace std::chrono;
    return duration<double>(system_clock::now().time_since_epoch()).count();
}

// Enough descriptors for every listener plus a connection each and some slack.
void RaiseFileLimit(int AWanted)
{
    rlimit lim{};
    if (getrlimit(RLIMIT_NOFILE, &lim) != 0)
        return;
    const rlim_t wanted = static_cast<rlim_t>(AWanted);
    if (lim.rlim_cur >= wanted)
        return;
    // Only the soft limit moves. With 1000 encoders the wanted value is 2064: a soft limit of 1024
    // under an unlimited hard limit becomes 2064, and under a hard limit of 1500 it becomes 1500.
    // A failing setrlimit is ignored.
    lim.rlim_cur = lim.rlim_max == RLIM_INFINITY ? wanted : std::min(wanted, lim.rlim_max);
    setrlimit(RLIMIT_NOFILE, &lim);
}

} // namespace

// One 64 KiB receive buffer shared by all connections; only Read touches it, inside the loop under
// FLock.
TSimServer::TSimServer(TSimConfig AConfig) : FConfig(std::move(AConfig)), FReadBuffer(64 * 1024) {}

TSimServer::~TSimServer()
{
    for (auto &[id, conn] : FConnections)
        if (conn->Fd >= 0)
            ::close(conn->Fd);
    for (auto &l : FListeners)
        if (l->Fd >= 0)
            ::close(l->Fd);
    if (FWake >= 0)
        ::close(FWake);
    if (FEpoll >= 0)
        ::close(FEpoll);
}

// Binds the listener's socket. When Port is 0 the kernel picks the port and getsockname writes it
// back into AListener.Port. An encoder with RefuseConnections set gets a bound socket that neither
// listens nor is registered with epoll.
bool TSimServer::OpenListener(TListener &AListener, std::string &AError)
{
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        AError = std::string("socket: ") + std::strerror(errno);
        return false;
    }
    int one = 1;
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<std::uint16_t>(AListener.Port));
    if (inet_pton(AF_INET, FConfig.BindAddress.c_str(), &addr.sin_addr) != 1) {
        ::close(fd);
        AError = "not an IPv4 address: \"" + FConfig.BindAddress + "\"";
        return false;
    }
    if (::bind(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr) != 0) {
        AError = "bind " + FConfig.BindAddress + ":" + std::to_string(AListener.Port) + ": " + std::strerror(errno);
        ::close(fd);
        return false;
    }
    socklen_t len = sizeof addr;
    getsockname(fd, reinterpret_cast<sockaddr *>(&addr), &len);
    AListener.Port = ntohs(addr.sin_port);
    AListener.Fd = fd;
    AListener.Listening = false;
    // A socket that is bound but not listening keeps the port and answers connects with a reset,
    // which is exactly "connection refused" for the client.
    if (!FEncoders[static_cast<std::size_t>(AListener.Index)]->Config().Faults.RefuseConnections) {
        if (::listen(fd, 64) != 0) {
            AError = std::string("listen: ") + std::strerror(errno);
            return false;
        }
        AListener.Listening = true;
        epoll_event ev{};
        ev.events = EPOLLIN;
        ev.data.ptr = static_cast<TWatch *>(&AListener);
        epoll_ctl(FEpoll, EPOLL_CTL_ADD, fd, &ev);
    }
    return true;
}

// Must succeed before Run, which returns at once while FEpoll is unset. The range check refuses,
// for example, BasePort 65530 with Count 10, since the last port would be 65539.
bool TSimServer::Open(std::string &AError)
{
    std::lock_guard lock(FLock);
    if (FConfig.Count < 1) {
        AError = "no encoders";
        return false;
    }
    if (FConfig.BasePort > 0 && FConfig.BasePort + FConfig.Count - 1 > 65535) {
        AError = "ports beyond 65535";
        return false;
    }
    // Two descriptors per encoder, its listener and one connection, plus 64.
    RaiseFileLimit(2 * FConfig.Count + 64);
    FEpoll = epoll_create1(EPOLL_CLOEXEC);
    FWake = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (FEpoll < 0 || FWake < 0) {
        AError = std::string("epoll/eventfd: ") + std::strerror(errno);
        return false;
    }
    epoll_event ev{};
    ev.events = EPOLLIN;
    // Run recognises a wake by this watch's kind.
    ev.data.ptr = &FWakeWatch;
    epoll_ctl(FEpoll, EPOLL_CTL_ADD, FWake, &ev);

    for (int i = 0; i < FConfig.Count; ++i) {
        // With BasePort 7000, encoder 2 gets 7002; without a base port each encoder gets 0 and the
        // kernel chooses.
        const int port = FConfig.BasePort > 0 ? FConfig.BasePort + i : 0;
        FEncoders.push_back(std::make_unique<TSimEncoder>(i, port, FConfig.MakeEncoder(i, port)));
        auto listener = std::make_unique<TListener>();
        listener->Kind = TWatch::wkListener;
        listener->Index = i;
        listener->Port = port;
        if (!OpenListener(*listener, AError))
            return false;
        if (port == 0) {
            // The site name may carry the port, which is known only now.
            FEncoders.back()->SetPort(listener->Port);
            // The whole configuration is rebuilt with the real port, replacing the one built with
            // port 0.
            FEncoders.back()->Config() = FConfig.MakeEncoder(i, listener->Port);
        }
        FPorts.push_back(listener->Port);
        FListeners.push_back(std::move(listener));
    }
    return true;
}

// Brings encoder AIndex's listener in line with its RefuseConnections fault; nothing happens when
// it already matches. Connections accepted earlier are not touched.
void TSimServer::UpdateListener(int AIndex)
{
    TListener &l = *FListeners[static_cast<std::size_t>(AIndex)];
    const bool refuse = FEncoders[static_cast<std::size_t>(AIndex)]->Config().Faults.RefuseConnections;
    if (refuse == !l.Listening)
        return;
    if (!refuse) {
        if (::listen(l.Fd, 64) == 0) {
            l.Listening = true;
            epoll_event ev{};
            ev.events = EPOLLIN;
            ev.data.ptr = static_cast<TWatch *>(&l);
            epoll_ctl(FEpoll, EPOLL_CTL_ADD, l.Fd, &ev);
        }
        return;
    }
    // A listening socket cannot stop listening: bind a fresh one to the same port instead.
    epoll_ctl(FEpoll, EPOLL_CTL_DEL, l.Fd, nullptr);
    ::close(l.Fd);
    l.Fd = -1;
    std::string error;
    if (!OpenListener(l, error))
        std::fprintf(stderr, "encoder-sim: encoder %d: %s\n", AIndex, error.c_str());
}

void TSimServer::Stop()
{
    // Needs no FLock: the flag is atomic, and the eventfd write makes epoll_wait return so the
    // loop sees the flag.
    FStopFlag.store(true);
    if (FWake >= 0) {
        std::uint64_t one = 1;
        [[maybe_unused]] ssize_t n = ::write(FWake, &one, sizeof one);
    }
}

void TSimServer::RequestStateDump()
{
    FDumpFlag.store(true);
    if (FWake >= 0) {
        std::uint64_t one = 1;
        [[maybe_unused]] ssize_t n = ::write(FWake, &one, sizeof one);
    }
}

// Milliseconds until the earliest delayed answer, rounded up so the loop does not wake just before
// it is due and spin. For example, 2.3 ms left gives 3 and an overdue answer gives 0. It returns
// -1 (wait without limit) when no timer is set and never more than 60000.
int TSimServer::NextTimeoutMs() const
{
    if (FTimers.empty())
        return -1;
    auto left = std::chrono::ceil<std::chrono::milliseconds>(FTimers.top().Due - std::chrono::steady_clock::now());
    return left.count() < 0 ? 0 : static_cast<int>(std::min<long long>(left.count(), 60000));
}

void TSimServer::Run()
{
    if (FEpoll < 0)
        return;
    std::vector<epoll_event> events(256);
    // FLock is released around epoll_wait so other threads can use the server while the loop
    // sleeps, then held for the whole batch.
    while (!FStopFlag.load()) {
        int timeout;
        {
            std::lock_guard lock(FLock);
            timeout = NextTimeoutMs();
        }
        int n = epoll_wait(FEpoll, events.data(), static_cast<int>(events.size()), timeout);
        // On EINTR n stays negative, so no event is dispatched, but timers and reaping still run.
        if (n < 0 && errno != EINTR)
            break;
        std::lock_guard lock(FLock);
        for (int i = 0; i < n; ++i) {
            TWatch *w = static_cast<TWatch *>(events[static_cast<std::size_t>(i)].data.ptr);
            const std::uint32_t what = events[static_cast<std::size_t>(i)].events;
            switch (w->Kind) {
            case TWatch::wkWake: {
                std::uint64_t count;
                // Draining the eventfd stops it reporting readable; several wake writes collapse
                // into one counter.
                while (::read(FWake, &count, sizeof count) > 0) {
                }
                break;
            }
            case TWatch::wkListener:
                Accept(*static_cast<TListener *>(w));
                break;
            case TWatch::wkConnection: {
                auto &conn = *static_cast<TConnection *>(w);
                if (conn.Closed)
                    break;
                // Hang-up and error go to Read too, where recv reports the end or the error and
                // the connection is closed.
                if (what & (EPOLLIN | EPOLLHUP | EPOLLERR))
                    Read(conn);
                if (!conn.Closed && (what & EPOLLOUT))
                    Flush(conn);
                break;
            }
            }
        }
        RunTimers();
        if (FDumpFlag.exchange(false))
            DumpState();
        // Connections are freed only here, after the batch: a later event of the same batch may
        // still point at one that was closed earlier in it.
        ReapClosed();
    }
}

// Accepts until accept4 fails, taking every pending connect of this wakeup. The parser callback
// copies each cut packet into Pending of the connection that owns the parser.
void TSimServer::Accept(TListener &AListener)
{
    for (;;) {
        int fd = ::accept4(AListener.Fd, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd < 0)
            return; // EAGAIN, or a listener that was just switched to refusing
        int one = 1;
        setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        auto conn = std::make_unique<TConnection>();
        conn->Kind = TWatch::wkConnection;
        conn->Id = FNextConnection++;
        conn->Fd = fd;
        conn->Encoder = AListener.Index;
        TConnection *raw = conn.get();
        conn->Parser.SetOnPacket([raw](TCustomAutomata *Sender) {
            for (int i = 0; i < Sender->PacketCount(); ++i) {
                const TPack *p = Sender->GetPacket(i);
                raw->Pending.emplace_back(p->Data.get(), p->Data.get() + p->DataSize);
            }
        });
        ++AListener.Accepted;
        ++AListener.Open;
        epoll_event ev{};
        ev.events = EPOLLIN;
        ev.data.ptr = static_cast<TWatch *>(raw);
        epoll_ctl(FEpoll, EPOLL_CTL_ADD, fd, &ev);
        FConnections.emplace(raw->Id, std::move(conn));
        // A CloseAfter of 0 is counted as an accept and then closed at once, so the client sees a
        // link that ends immediately.
        if (FEncoders[static_cast<std::size_t>(AListener.Index)]->Config().Faults.CloseAfter == 0)
            Close(*raw);
    }
}

// Reads until EAGAIN. A recv of 0 (peer closed) or any other error closes the link.
void TSimServer::Read(TConnection &AConn)
{
    for (;;) {
        ssize_t n = ::recv(AConn.Fd, FReadBuffer.data(), FReadBuffer.size(), 0);
        if (n > 0) {
            // Bytes after a close decision are not looked at: the encoder has hung up.
            if (!AConn.CloseWhenFlushed) {
                AConn.Parser.OnData(FReadBuffer.data(), static_cast<std::size_t>(n));
                OnPackets(AConn);
            }
            if (AConn.Closed)
                return;
            continue;
        }
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
            return;
        if (n < 0 && errno == EINTR)
            continue;
        Close(AConn); // peer closed or failed
        return;
    }
}

// Swapping empties Pending, so packets not reached after a break (a close decision or a restart)
// are dropped rather than handled later.
void TSimServer::OnPackets(TConnection &AConn)
{
    TSimEncoder &enc = *FEncoders[static_cast<std::size_t>(AConn.Encoder)];
    std::vector<std::vector<std::uint8_t>> packets;
    packets.swap(AConn.Pending);
    for (const auto &p : packets) {
        if (AConn.CloseWhenFlushed || AConn.Closed)
            break;
        TSimFrameRecord rec;
        rec.Time = WallSeconds();
        rec.Connection = AConn.Id;
        rec.FrameNo = ++AConn.Frames;
        const int restartAfter = enc.Config().Faults.RestartAfter;
        // With RestartAfter 3, frames 1 to 3 are executed and frame 4 is recorded unexecuted. The
        // restart then closes this and every other link of the encoder; -1 means no restart.
        if (restartAfter >= 0 && rec.FrameNo > restartAfter) {
            // The frame arrives as the encoder goes down: kept in the record, never executed.
            rec.Encoder = AConn.Encoder;
            Record(std::move(rec));
            enc.Config().Faults.RestartAfter = -1; // a power cycle happens once
            RestartLocked(AConn.Encoder);
            break;
        }
        TSimReply reply = enc.HandlePacket(p.data(), p.size(), rec.FrameNo, rec);
        Record(std::move(rec));
        if (!reply.Send)
            continue;
        const auto now = std::chrono::steady_clock::now();
        // Answers of one connection leave in order even when the delay was changed meanwhile.
        if (reply.DelayMs > 0 || AConn.LastDue > now) {
            auto due = now + std::chrono::milliseconds(reply.DelayMs);
            if (due < AConn.LastDue)
                due = AConn.LastDue;
            AConn.LastDue = due;
            FTimers.push(TTimedReply{due, FTimerOrder++, AConn.Id, std::move(reply.Bytes), reply.CloseAfterSend});
            if (reply.CloseAfterSend)
                AConn.CloseWhenFlushed = true; // no further frame is executed
        } else {
            Queue(AConn, std::move(reply.Bytes), reply.CloseAfterSend);
        }
    }
}

// Sends every answer whose time has come. top() is const in a priority_queue, so the entry is
// moved out just before pop. Answers of links that are closed or gone are dropped.
void TSimServer::RunTimers()
{
    const auto now = std::chrono::steady_clock::now();
    while (!FTimers.empty() && FTimers.top().Due <= now) {
        TTimedReply t = std::move(const_cast<TTimedReply &>(FTimers.top()));
        FTimers.pop();
        auto it = FConnections.find(t.Connection);
        if (it == FConnections.end() || it->second->Closed)
            continue;
        Queue(*it->second, std::move(t.Bytes), t.Close);
    }
}

// Takes over the buffer when nothing is waiting, otherwise appends behind the unsent bytes, then
// tries to send at once.
void TSimServer::Queue(TConnection &AConn, std::vector<std::uint8_t> &&ABytes, bool AClose)
{
    if (AConn.Out.empty()) {
        AConn.Out = std::move(ABytes);
        AConn.OutPos = 0;
    } else {
        AConn.Out.insert(AConn.Out.end(), ABytes.begin(), ABytes.end());
    }
    if (AClose)
        AConn.CloseWhenFlushed = true;
    Flush(AConn);
}

// Sends until Out is drained or the socket is full. On a full socket it registers EPOLLOUT, and
// drops it again once drained. MSG_NOSIGNAL makes a reset peer give an error here instead of
// raising SIGPIPE; any error other than EINTR or EAGAIN closes the link.
void TSimServer::Flush(TConnection &AConn)
{
    while (AConn.OutPos < AConn.Out.size()) {
        ssize_t n = ::send(AConn.Fd, AConn.Out.data() + AConn.OutPos, AConn.Out.size() - AConn.OutPos, MSG_NOSIGNAL);
        if (n > 0) {
            AConn.OutPos += static_cast<std::size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            if (!AConn.WantWrite) {
                AConn.WantWrite = true;
                epoll_event ev{};
                ev.events = EPOLLIN | EPOLLOUT;
                ev.data.ptr = static_cast<TWatch *>(&AConn);
                epoll_ctl(FEpoll, EPOLL_CTL_MOD, AConn.Fd, &ev);
            }
            return;
        }
        Close(AConn);
        return;
    }
    AConn.Out.clear();
    AConn.OutPos = 0;
    if (AConn.WantWrite) {
        AConn.WantWrite = false;
        epoll_event ev{};
        ev.events = EPOLLIN;
        ev.data.ptr = static_cast<TWatch *>(&AConn);
        epoll_ctl(FEpoll, EPOLL_CTL_MOD, AConn.Fd, &ev);
    }
    // Only a close with nothing still waiting on a timer: a delayed answer must go out first.
    if (AConn.CloseWhenFlushed) {
        bool waiting = false;
        // A priority_queue cannot be iterated, so a copy is popped through.
        auto timers = FTimers; // small: only delayed answers
        for (; !timers.empty() && !waiting; timers.pop())
            waiting = timers.top().Connection == AConn.Id;
        if (!waiting)
            Close(AConn);
    }
}

// Can be called more than once. The object stays in FConnections until ReapClosed, so pointers in
// the current epoll batch still refer to it; Run skips it through Closed.
void TSimServer::Close(TConnection &AConn)
{
    if (AConn.Closed)
        return;
    AConn.Closed = true;
    epoll_ctl(FEpoll, EPOLL_CTL_DEL, AConn.Fd, nullptr);
    ::close(AConn.Fd);
    AConn.Fd = -1;
    --FListeners[static_cast<std::size_t>(AConn.Encoder)]->Open;
    FClosed.push_back(AConn.Id);
}

void TSimServer::ReapClosed()
{
    for (std::uint64_t id : FClosed)
        FConnections.erase(id);
    FClosed.clear();
}

// Called with FLock held. Each record is written as a JSON line to the record stream and, when
// keeping is on, stored. notify_all wakes WaitForRecords.
void TSimServer::Record(TSimFrameRecord &&ARecord)
{
    if (FRecordStream) {
        std::string line = ARecord.ToJson();
        line += '\n';
        std::fwrite(line.data(), 1, line.size(), FRecordStream);
        std::fflush(FRecordStream);
    }
    if (FKeepRecords) {
        FRecords.push_back(std::move(ARecord));
        FRecordsChanged.notify_all();
    }
}

// Writes one state line per encoder to the state stream, or to stderr when none is set.
void TSimServer::DumpState()
{
    std::FILE *out = FStateStream ? FStateStream : stderr;
    for (const auto &enc : FEncoders) {
        std::string line = enc->StateJson();
        line += '\n';
        std::fwrite(line.data(), 1, line.size(), out);
    }
    std::fflush(out);
}

void TSimServer::SetRecordStream(std::FILE *AStream)
{
    std::lock_guard lock(FLock);
    FRecordStream = AStream;
}

void TSimServer::SetKeepRecords(bool AKeep)
{
    std::lock_guard lock(FLock);
    FKeepRecords = AKeep;
}

void TSimServer::SetStateStream(std::FILE *AStream)
{
    std::lock_guard lock(FLock);
    FStateStream = AStream;
}

// An index out of range is ignored. After AWork the listener follows any change of
// RefuseConnections, so a harness setter takes effect on the next connect.
void TSimServer::WithEncoder(int AIndex, const std::function<void(TSimEncoder &)> &AWork)
{
    std::lock_guard lock(FLock);
    if (AIndex < 0 || AIndex >= Count())
        return;
    AWork(*FEncoders[static_cast<std::size_t>(AIndex)]);
    if (FEpoll >= 0)
        UpdateListener(AIndex);
}

std::vector<TSimFrameRecord> TSimServer::Records() const
{
    std::lock_guard lock(FLock);
    return FRecords;
}

void TSimServer::ClearRecords()
{
    std::lock_guard lock(FLock);
    FRecords.clear();
}

// Counts records kept since the last ClearRecords and returns false on timeout. With keeping off
// the count does not grow.
bool TSimServer::WaitForRecords(std::size_t ACount, std::chrono::milliseconds ATimeout) const
{
    std::unique_lock lock(FLock);
    return FRecordsChanged.wait_for(lock, ATimeout, [&] { return FRecords.size() >= ACount; });
}

// The wake makes a sleeping loop go around, so the connections closed here are freed by
// ReapClosed.
void TSimServer::Restart(int AIndex)
{
    {
        std::lock_guard lock(FLock);
        if (AIndex < 0 || AIndex >= Count())
            return;
        RestartLocked(AIndex);
    }
    if (FWake >= 0) {
        std::uint64_t one = 1;
        [[maybe_unused]] ssize_t n = ::write(FWake, &one, sizeof one);
    }
}

// Caller holds FLock. Only the on-air values return to the power-on ones from MakeEncoder;
// identity and faults stay as they are.
void TSimServer::RestartLocked(int AIndex)
{
    TListener &l = *FListeners[static_cast<std::size_t>(AIndex)];
    ++l.Restarts;
    FEncoders[static_cast<std::size_t>(AIndex)]->Config().OnAir = FConfig.MakeEncoder(AIndex, l.Port).OnAir;
    // Closed now, freed by the loop after its present batch of events (which may still name them).
    for (auto &[id, conn] : FConnections)
        if (conn->Encoder == AIndex && !conn->Closed)
            Close(*conn);
}

// Like the two getters below, this returns 0 for an index out of range.
std::uint64_t TSimServer::Restarts(int AIndex) const
{
    std::lock_guard lock(FLock);
    return AIndex >= 0 && AIndex < Count() ? FListeners[static_cast<std::size_t>(AIndex)]->Restarts : 0;
}

std::uint64_t TSimServer::ConnectionsAccepted(int AIndex) const
{
    std::lock_guard lock(FLock);
    return AIndex >= 0 && AIndex < Count() ? FListeners[static_cast<std::size_t>(AIndex)]->Accepted : 0;
}

int TSimServer::OpenConnections(int AIndex) const
{
    std::lock_guard lock(FLock);
    return AIndex >= 0 && AIndex < Count() ? FListeners[static_cast<std::size_t>(AIndex)]->Open : 0;
}

// One line per encoder in index order, each ending in a newline.
std::string TSimServer::StateJson() const
{
    std::lock_guard lock(FLock);
    std::string out;
    for (const auto &enc : FEncoders) {
        out += enc->StateJson();
        out += '\n';
    }
    return out;
}

} // namespace encsim
