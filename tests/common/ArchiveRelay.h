#pragma once

#include <QtGlobal>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <list>
#include <mutex>
#include <thread>

namespace talma::test {

// A TCP relay in front of a local server (the DICOM archive) for faults of a transfer. Each
// connection passes the requests on and the answers back up to `limit` bytes of answer per
// connection; then, with Mode::Cut, closes it (a transfer broken off halfway), with Mode::Hold,
// holds the rest back until release() (a slow link under a big answer, made exact).
class ArchiveRelay
{
public:
    enum class Mode { Cut, Hold };

    ArchiveRelay(quint16 upstreamPort, qint64 limit, Mode mode = Mode::Cut)
        : m_upstream(upstreamPort), m_limit(limit), m_mode(mode)
    {
        m_listen = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof a;
        if (::bind(m_listen, reinterpret_cast<sockaddr*>(&a), len) != 0 || ::listen(m_listen, 16) != 0 ||
            ::getsockname(m_listen, reinterpret_cast<sockaddr*>(&a), &len) != 0)
            return;
        m_port = ntohs(a.sin_port);
        m_acceptor = std::thread([this] { accept(); });
    }
    ~ArchiveRelay()
    {
        m_stop = true;
        ::shutdown(m_listen, SHUT_RDWR);
        if (m_acceptor.joinable())
            m_acceptor.join();
        const std::lock_guard lock(m_mutex);
        for (std::thread& t : m_connections)
            t.join();
        ::close(m_listen);
    }
    ArchiveRelay(const ArchiveRelay&) = delete;
    ArchiveRelay& operator=(const ArchiveRelay&) = delete;

    quint16 port() const { return m_port; }
    // Bytes of answers passed on, over all connections.
    qint64 relayed() const { return m_relayed; }
    // Whether an answer is being held back now.
    bool holding() const { return m_holding > 0; }
    void release() { m_released = true; }

private:
    void accept()
    {
        while (!m_stop) {
            const int client = ::accept(m_listen, nullptr, nullptr);
            if (client < 0)
                return;
            const std::lock_guard lock(m_mutex);
            m_connections.emplace_back([this, client] { serve(client); });
        }
    }

    void serve(int client)
    {
        const int up = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        a.sin_port = htons(m_upstream);
        qint64 passed = 0;
        if (::connect(up, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0) {
            char buf[65536];
            pollfd fds[2] = {{client, POLLIN, 0}, {up, POLLIN, 0}};
            while (!m_stop && ::poll(fds, 2, 200) >= 0) {
                if (fds[0].revents & (POLLIN | POLLHUP)) {
                    const ssize_t n = ::read(client, buf, sizeof buf);
                    if (n <= 0 || ::write(up, buf, size_t(n)) != n)
                        break;
                }
                if (fds[1].revents & (POLLIN | POLLHUP)) {
                    const ssize_t n = ::read(up, buf, sizeof buf);
                    if (n <= 0)
                        break;
                    ssize_t pass = n;
                    if (passed + n > m_limit && m_mode == Mode::Cut) {
                        pass = ssize_t(m_limit - passed);
                    } else if (passed + n > m_limit && !m_released) {
                        ++m_holding;
                        while (!m_released && !m_stop)
                            std::this_thread::sleep_for(std::chrono::milliseconds(10));
                        --m_holding;
                    }
                    if (pass > 0 && ::write(client, buf, size_t(pass)) != pass)
                        break;
                    passed += pass;
                    m_relayed += pass;
                    if (pass < n)
                        break;
                }
            }
        }
        ::close(up);
        ::close(client);
    }

    quint16 m_upstream;
    qint64 m_limit;
    Mode m_mode;
    int m_listen = -1;
    quint16 m_port = 0;
    std::atomic<bool> m_stop{false};
    std::atomic<bool> m_released{false};
    std::atomic<int> m_holding{0};
    std::atomic<qint64> m_relayed{0};
    std::mutex m_mutex;
    std::thread m_acceptor;
    std::list<std::thread> m_connections;
};

} // namespace talma::test
