/*
 * Checks the loopback port probe against real sockets: a listening socket and a bound but idle one
 * must both count as taken, while a port holding just the remains of a closed connection must
 * count as free.
 */
#include "platform/network/port_probe.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include "platform/tests/loopback_sockets.h"

namespace {

using namespace platform::testing;

TEST(PortProbe, AListenerOrAPlainBindTakesThePortAClosedConnectionDoesNot) {
    const int listener = boundSocket(0, true);
    const int port = portOf(listener);
    ASSERT_EQ(::listen(listener, 1), 0);
    EXPECT_TRUE(platform::isLoopbackPortTaken(port));

    // A connection whose server side closes first lingers on the port once the listener is gone.
    const int client = connectTo(port);
    ASSERT_GE(client, 0);
    const int accepted = ::accept(listener, nullptr, nullptr);
    ASSERT_GE(accepted, 0);
    ::close(accepted);
    ::close(listener);
    // A bind without address reuse fails here, which proves that the lingering connection exists
    // before the probe is asked.
    EXPECT_EQ(boundSocket(port, false), -1);
    EXPECT_FALSE(platform::isLoopbackPortTaken(port));
    ::close(client);

    const int withoutReuse = boundSocket(0, false);
    EXPECT_TRUE(platform::isLoopbackPortTaken(portOf(withoutReuse)));
    const int released = portOf(withoutReuse);
    ::close(withoutReuse);
    EXPECT_FALSE(platform::isLoopbackPortTaken(released));
}

}  // namespace
