#include "platform/network/port_probe.h"

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

sockaddr_in loopback(int port) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return address;
}

// A socket on 127.0.0.1 at `port` (0: any free port), bound as a server binds when `reuse`.
int boundSocket(int port, bool reuse) {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    const int on = 1;
    if (reuse) {
        ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    }
    auto address = loopback(port);
    EXPECT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    return fd;
}

int portOf(int fd) {
    sockaddr_in address{};
    socklen_t length = sizeof address;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    return ntohs(address.sin_port);
}

TEST(PortProbe, AListenerOrAPlainBindTakesThePortAClosedConnectionDoesNot) {
    const int listener = boundSocket(0, true);
    const int port = portOf(listener);
    ASSERT_EQ(::listen(listener, 1), 0);
    EXPECT_TRUE(platform::isLoopbackPortTaken(port));

    // A connection whose server side closes first lingers on the port once the listener is gone.
    const int client = ::socket(AF_INET, SOCK_STREAM, 0);
    const auto address = loopback(port);
    ASSERT_EQ(::connect(client, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
    const int accepted = ::accept(listener, nullptr, nullptr);
    ASSERT_GE(accepted, 0);
    ::close(accepted);
    ::close(listener);
    const int plain = ::socket(AF_INET, SOCK_STREAM, 0);
    EXPECT_NE(::bind(plain, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
    ::close(plain);
    EXPECT_FALSE(platform::isLoopbackPortTaken(port));
    ::close(client);

    const int withoutReuse = boundSocket(0, false);
    EXPECT_TRUE(platform::isLoopbackPortTaken(portOf(withoutReuse)));
    const int freePort = portOf(withoutReuse);
    ::close(withoutReuse);
    EXPECT_FALSE(platform::isLoopbackPortTaken(freePort));
}

}  // namespace
