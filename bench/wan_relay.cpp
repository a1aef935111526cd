// A user-space stand-in for a wide-area link, for the benchmarks (this kernel has no netem).
//
//   wan-relay --rtt MS --mbit RATE LISTEN_PORT:TARGET_HOST:TARGET_PORT ...
//
// Every mapping listens on 127.0.0.1 and forwards to its target. All mappings share one link:
//   - each direction has its own bandwidth cap, shared by every connection in that direction;
//     the link sends one segment at a time and takes turns between the connections with data
//     waiting (fair queueing, as a router's default queue discipline does), so a bulk transfer
//     does not hold a short reply behind its whole backlog;
//   - a segment arrives one-way delay (RTT / 2) after it left the link;
//   - a new connection pays for the handshake that the local accept skipped: the client's first
//     bytes leave no earlier than one RTT after it connected, the server's no earlier than 1.5 RTT.
// Reading from a socket stops while its connection has a window's worth of bytes waiting, which
// is what keeps a sender from queueing more than the link carries.
//
// Prints "ready" once every mapping listens. Runs until SIGTERM/SIGINT or until its parent ends.

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <memory>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
using Ns = std::int64_t;

Ns now()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch()).count();
}

constexpr std::size_t kSegment = 1448;      // one TCP segment's payload on an Ethernet path
constexpr std::size_t kWindow = 512 * 1024; // bytes a connection may have queued per direction

volatile sig_atomic_t g_stop = 0;
void onSignal(int)
{
    g_stop = 1;
}

struct Segment
{
    Ns at; // read from the sender (waiting) or arriving at the far end (in flight)
    std::string bytes;
};

struct Link;

// One direction of one connection.
struct Flow
{
    int from = -1, to = -1;
    Ns gate = 0; // no byte leaves before this (handshake)
    Link* link = nullptr;
    std::deque<Segment> wait; // read, not yet sent by the link
    std::size_t waiting = 0;
    std::deque<Segment> flight; // sent by the link, arriving at the far end in order
    std::size_t inFlight = 0;
    std::string writing; // arrived, not yet taken by the receiving socket
    bool eof = false;    // the sender closed; shut the receiver down once all is through
    bool shut = false;
    bool linked = false; // is in its link's round
    std::size_t queued() const { return waiting + inFlight + writing.size(); }
    bool drained() const { return waiting == 0 && flight.empty() && writing.empty(); }
};

struct Conn
{
    int client = -1, server = -1;
    Flow up, down; // up: client to server
    bool dead = false;
};

// One direction of the shared link.
struct Link
{
    double nsPerByte = 0;
    Ns delay = 0;
    Ns busyUntil = 0;
    std::deque<Flow*> round; // flows with bytes waiting, served in turn

    void enqueue(Flow* f)
    {
        if (!f->linked) {
            f->linked = true;
            round.push_back(f);
        }
    }

    // Puts segments on the wire while the link is free at `t`; returns the next time to look.
    Ns pump(Ns t)
    {
        std::size_t skipped = 0;
        while (!round.empty() && busyUntil <= t && skipped < round.size()) {
            Flow* f = round.front();
            round.pop_front();
            if (f->waiting == 0) {
                f->linked = false;
                skipped = 0;
                continue;
            }
            if (f->gate > t) { // still in its handshake: let the others go
                round.push_back(f);
                ++skipped;
                continue;
            }
            skipped = 0;
            Segment& head = f->wait.front();
            const std::size_t n = std::min(kSegment, head.bytes.size());
            std::string seg = head.bytes.substr(0, n);
            head.bytes.erase(0, n);
            const Ns readAt = head.at;
            if (head.bytes.empty())
                f->wait.pop_front();
            f->waiting -= n;
            const Ns start = std::max({busyUntil, f->gate, readAt});
            busyUntil = start + Ns(nsPerByte * double(n));
            f->inFlight += n;
            f->flight.push_back({busyUntil + delay, std::move(seg)});
            if (f->waiting > 0)
                round.push_back(f);
            else
                f->linked = false;
        }
        if (round.empty())
            return INT64_MAX;
        // Busy: when the segment on the wire is through. Idle with every waiting flow still in
        // its handshake: at the first gate.
        Ns earliestGate = INT64_MAX;
        for (const Flow* f : round)
            earliestGate = std::min(earliestGate, f->gate);
        return std::max(busyUntil, earliestGate);
    }
};

struct Mapping
{
    int listenFd = -1;
    sockaddr_in target{};
};

void nonBlocking(int fd)
{
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
    int one = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
}

bool parseMapping(const char* text, Mapping* m, int* listenPort)
{
    char host[64];
    int lp = 0, tp = 0;
    if (std::sscanf(text, "%d:%63[^:]:%d", &lp, host, &tp) != 3)
        return false;
    m->target.sin_family = AF_INET;
    m->target.sin_port = htons(std::uint16_t(tp));
    if (inet_pton(AF_INET, host, &m->target.sin_addr) != 1)
        return false;
    // Loopback only: this is a bench instrument, not a forwarder.
    if ((ntohl(m->target.sin_addr.s_addr) >> 24) != 127)
        return false;
    *listenPort = lp;
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    double rttMs = 80, mbit = 20;
    std::vector<Mapping> maps;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--rtt" && i + 1 < argc) {
            rttMs = std::atof(argv[++i]);
        } else if (a == "--mbit" && i + 1 < argc) {
            mbit = std::atof(argv[++i]);
        } else {
            Mapping m;
            int port = 0;
            if (!parseMapping(argv[i], &m, &port)) {
                std::fprintf(stderr, "wan-relay: bad mapping '%s' (LISTEN_PORT:127.x.x.x:PORT)\n", argv[i]);
                return 2;
            }
            m.listenFd = socket(AF_INET, SOCK_STREAM, 0);
            int one = 1;
            setsockopt(m.listenFd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
            sockaddr_in a4{};
            a4.sin_family = AF_INET;
            a4.sin_port = htons(std::uint16_t(port));
            a4.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            if (bind(m.listenFd, reinterpret_cast<sockaddr*>(&a4), sizeof a4) != 0 ||
                listen(m.listenFd, 64) != 0) {
                std::fprintf(stderr, "wan-relay: cannot listen on 127.0.0.1:%d: %s\n", port,
                             std::strerror(errno));
                return 1;
            }
            nonBlocking(m.listenFd);
            maps.push_back(m);
        }
    }
    if (maps.empty() || rttMs < 0 || mbit <= 0) {
        std::fprintf(stderr,
                     "usage: wan-relay [--rtt MS] [--mbit RATE] LISTEN_PORT:127.0.0.1:TARGET_PORT ...\n");
        return 2;
    }
    signal(SIGTERM, onSignal);
    signal(SIGINT, onSignal);
    signal(SIGPIPE, SIG_IGN);
    prctl(PR_SET_PDEATHSIG, SIGTERM);
    // The link's timing should not suffer from the load it measures; allowed or not, go on.
    if (setpriority(PRIO_PROCESS, 0, -10) != 0)
        errno = 0;

    const Ns rtt = Ns(rttMs * 1e6);
    Link upLink, downLink;
    upLink.nsPerByte = downLink.nsPerByte = 8e3 / mbit; // 1e9 ns/s * 8 bit / (mbit * 1e6 bit/s)
    upLink.delay = downLink.delay = rtt / 2;

    std::vector<std::unique_ptr<Conn>> conns;
    std::printf("ready\n");
    std::fflush(stdout);

    std::vector<pollfd> fds;
    std::vector<Flow*> readers;
    while (!g_stop) {
        const Ns t = now();
        Ns wake = std::min(upLink.pump(t), downLink.pump(t));

        // Arrivals: hand over what reached the far end.
        for (auto& c : conns) {
            for (Flow* f : {&c->up, &c->down}) {
                while (!f->flight.empty() && f->flight.front().at <= t) {
                    f->inFlight -= f->flight.front().bytes.size();
                    f->writing += f->flight.front().bytes;
                    f->flight.pop_front();
                }
                if (!f->flight.empty())
                    wake = std::min(wake, f->flight.front().at);
                if (!f->writing.empty() && !c->dead) {
                    const ssize_t w = send(f->to, f->writing.data(), f->writing.size(), MSG_NOSIGNAL);
                    if (w > 0)
                        f->writing.erase(0, std::size_t(w));
                    else if (w < 0 && errno != EAGAIN && errno != EWOULDBLOCK)
                        c->dead = true;
                }
                if (f->eof && !f->shut && f->drained() && !c->dead) {
                    shutdown(f->to, SHUT_WR);
                    f->shut = true;
                }
            }
        }
        // Closed connections leave once nothing of theirs is queued on a link.
        for (auto it = conns.begin(); it != conns.end();) {
            Conn& c = **it;
            const bool done = c.dead || (c.up.shut && c.down.shut);
            if (done && !c.up.linked && !c.down.linked) {
                close(c.client);
                close(c.server);
                it = conns.erase(it);
            } else {
                if (c.dead) { // an abort: drop whatever waits
                    c.up.waiting = c.down.waiting = 0;
                    c.up.wait.clear();
                    c.down.wait.clear();
                }
                ++it;
            }
        }

        fds.clear();
        readers.clear();
        for (const Mapping& m : maps)
            fds.push_back({m.listenFd, POLLIN, 0});
        for (auto& c : conns) {
            if (c->dead)
                continue;
            for (Flow* f : {&c->up, &c->down}) {
                if (!f->eof && f->queued() < kWindow) {
                    fds.push_back({f->from, POLLIN, 0});
                    readers.push_back(f);
                }
                if (!f->writing.empty()) // wakes the loop, which writes at its top
                    fds.push_back({f->to, POLLOUT, 0});
            }
        }
        Ns wait = wake == INT64_MAX ? Ns(1e9) : std::max<Ns>(0, wake - now());
        timespec ts{time_t(wait / 1000000000), long(wait % 1000000000)};
        if (ppoll(fds.data(), fds.size(), &ts, nullptr) < 0) {
            if (errno == EINTR)
                continue;
            break;
        }
        const Ns t2 = now();
        std::size_t k = 0;
        for (const Mapping& m : maps) {
            if (fds[k++].revents & POLLIN) {
                for (int n = 0; n < 16; ++n) {
                    const int cfd = accept(m.listenFd, nullptr, nullptr);
                    if (cfd < 0)
                        break;
                    const int sfd = socket(AF_INET, SOCK_STREAM, 0);
                    nonBlocking(cfd);
                    nonBlocking(sfd);
                    if (connect(sfd, reinterpret_cast<const sockaddr*>(&m.target), sizeof m.target) != 0 &&
                        errno != EINPROGRESS) {
                        close(cfd);
                        close(sfd);
                        continue;
                    }
                    auto c = std::make_unique<Conn>();
                    c->client = cfd;
                    c->server = sfd;
                    c->up.from = cfd;
                    c->up.to = sfd;
                    c->up.gate = t2 + rtt;
                    c->up.link = &upLink;
                    c->down.link = &downLink;
                    c->down.from = sfd;
                    c->down.to = cfd;
                    c->down.gate = t2 + rtt + rtt / 2;
                    conns.push_back(std::move(c));
                }
            }
        }
        std::size_t r = 0;
        for (; r < readers.size(); ++r, ++k) {
            if (!(fds[k].revents & (POLLIN | POLLHUP | POLLERR)))
                continue;
            Flow* f = readers[r];
            char buf[65536];
            const std::size_t room = std::min(sizeof buf, kWindow - std::min(kWindow, f->queued()));
            const ssize_t n = recv(f->from, buf, std::max<std::size_t>(room, 1), 0);
            if (n > 0) {
                f->wait.push_back({t2, std::string(buf, std::size_t(n))});
                f->waiting += std::size_t(n);
                f->link->enqueue(f);
            } else if (n == 0) {
                f->eof = true;
            } else if (errno != EAGAIN && errno != EWOULDBLOCK) {
                for (auto& c : conns)
                    if (&c->up == f || &c->down == f)
                        c->dead = true;
            }
        }
    }
    for (auto& c : conns) {
        close(c->client);
        close(c->server);
    }
    return 0;
}
