/*
 * Gives tests a real HTTP endpoint with canned answers, and a port that refuses connections. The
 * constructor binds, listens and starts the thread, which takes one connection at a time: it reads
 * the request head, copies the current behaviour and sends the pieces. The behaviour is shared
 * with the test under a mutex, and the stop flag and the counter are atomic. The list of held
 * connections needs no lock, because the destructor touches it only after joining the thread.
 */
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "foundation/mutex.h"

namespace platform::testing {

// A one-thread HTTP server on a loopback address (127.0.0.1 unless told) that answers every
// connection with `answer` (raw bytes) sent in pieces `pause` apart; with `close` false it then
// keeps the connection open, with `answer` empty it never says anything. `answerFromNowOn` changes
// what later connections get.
class LoopbackHttpServer {
  public:
    struct Behaviour {
        std::vector<std::string> pieces;
        std::chrono::milliseconds pause{0};
        bool close = true;
    };

    // `headers`: more header lines, each ending in CR LF.
    static std::string response(int status, const std::string& body,
                                const std::string& headers = "") {
        // The length is the body's size in bytes, so "{}" announces 2.
        return "HTTP/1.1 " + std::to_string(status) + " X\r\n" + headers +
               "Content-Type: application/json\r\nContent-Length: " + std::to_string(body.size()) +
               "\r\nConnection: close\r\n\r\n" + body;
    }

    explicit LoopbackHttpServer(Behaviour behaviour, std::string host = "127.0.0.1")
        : behaviour_(std::move(behaviour)), host_(std::move(host)) {
        listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        // The zeroed port asks the kernel for a free one, and getsockname then tells which it
        // chose.
        sockaddr_in address{};
        address.sin_family = AF_INET;
        ::inet_pton(AF_INET, host_.c_str(), &address.sin_addr);
        ::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address);
        socklen_t length = sizeof address;
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length);
        port_ = ntohs(address.sin_port);
        ::listen(listener_, 8);
        // Started last, because the thread uses the listener at once. Clients may connect as soon
        // as the constructor returns: the listen queue holds them until they are accepted.
        thread_ = std::thread([this] { serve(); });
    }
    ~LoopbackHttpServer() {
        // The flag is set first, then the shutdown wakes a blocked accept, then the thread is
        // joined. The listener is closed only after that, so its number cannot be reused while the
        // thread still accepts on it.
        stopping_ = true;
        ::shutdown(listener_, SHUT_RDWR);
        thread_.join();
        ::close(listener_);
        for (int connection : held_) {
            ::close(connection);
        }
    }

    int port() const { return port_; }
    std::string url(const std::string& path = "/api/resolve/bridge") const {
        return "http://" + host_ + ":" + std::to_string(port_) + path;
    }
    // A connection whose behaviour has already been copied finishes with the old one.
    void answerFromNowOn(Behaviour behaviour) {
        foundation::MutexLock lock(mutex_);
        behaviour_ = std::move(behaviour);
    }
    // How many connections it has taken so far.
    int connections() const { return connections_; }

  private:
    void serve() {
        while (!stopping_) {
            int connection = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
            // The destructor's shutdown ends up here, and so does any other accept error.
            if (connection < 0) {
                return;
            }
            // Counted before the request is read, so a client that connects and sends nothing
            // counts too.
            ++connections_;
            readRequestHead(connection);
            // Works on a copy, so the mutex is not held during sends and pauses.
            const Behaviour behaviour = current();
            // MSG_NOSIGNAL turns a client that has gone away into an ignored error; a SIGPIPE
            // would end the whole test program. The pause also follows the last piece, before the
            // close.
            for (const auto& piece : behaviour.pieces) {
                ::send(connection, piece.data(), piece.size(), MSG_NOSIGNAL);
                std::this_thread::sleep_for(behaviour.pause);
            }
            if (behaviour.close) {
                ::close(connection);
            } else {
                held_.push_back(connection);
            }
        }
    }
    Behaviour current() {
        foundation::MutexLock lock(mutex_);
        return behaviour_;
    }
    static void readRequestHead(int connection) {
        std::string head;
        char buffer[1024];
        // Searches everything received so far, since the blank line may be split between two
        // reads. A request body is not waited for.
        while (head.find("\r\n\r\n") == std::string::npos) {
            ssize_t n = ::recv(connection, buffer, sizeof buffer, 0);
            if (n <= 0) {
                return;
            }
            head.append(buffer, static_cast<size_t>(n));
        }
    }

    foundation::Mutex mutex_;
    Behaviour behaviour_ GUARDED_BY(mutex_);
    std::string host_;
    int listener_ = -1;
    int port_ = 0;
    std::atomic<bool> stopping_{false};
    std::atomic<int> connections_{0};
    std::vector<int> held_;
    std::thread thread_;
};

// A loopback port with nothing listening on it.
inline int refusingPort() {
    int probe = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(probe, reinterpret_cast<sockaddr*>(&address), sizeof address);
    socklen_t length = sizeof address;
    ::getsockname(probe, reinterpret_cast<sockaddr*>(&address), &length);
    ::close(probe);
    return ntohs(address.sin_port);
}

}  // namespace platform::testing
