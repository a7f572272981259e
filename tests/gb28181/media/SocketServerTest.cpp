// The socket servers' own parts: opening their port, and the post client that sends the host's media.
#include <gtest/gtest.h>

#include "MediaTestSupport.h"
#include "gb28181/media/GB28181SocketServer.h"

namespace {

using namespace gbtest;
using RPC::GB28181::CGB28181TCPServer;
using RPC::GB28181::CGB28181UDPClient;
using RPC::GB28181::CGB28181UDPServer;
using RPC::GB28181::MediaTransport;

// Listen returns the descriptor, or -1 when the port is taken, and a failed call leaves the server
// closed so that another port can be tried.
TEST(SocketServer, ListensOnAFreePortOnlyAndKeepsAnOpenSocket) {
    Device squatter("0.0.0.0", 20100);
    CGB28181UDPServer udp;
    EXPECT_EQ(udp.Listen(20100), -1);
    EXPECT_EQ(udp.GetSocket(), -1);
    const int socket = udp.Listen(20101);
    ASSERT_GE(socket, 0);
    int buffer = 0;
    socklen_t length = sizeof buffer;
    // Linux reports twice the value set with SO_RCVBUF, so a request for 262144 bytes, granted in
    // full, meets the bound below.
    ASSERT_EQ(::getsockopt(socket, SOL_SOCKET, SO_RCVBUF, &buffer, &length), 0);
    EXPECT_GE(buffer, 524288) << "room for a key frame's burst while the reactor serves other streams";
    // A second Listen returns the open descriptor and ignores the new port; moving to another port
    // takes a Close first.
    EXPECT_EQ(udp.Listen(20102), socket) << "an open socket stays";
    udp.Close();
    EXPECT_EQ(udp.GetSocket(), -1);
    EXPECT_GE(udp.Listen(20100 + 2), 0) << "after Close the server opens anew";

    CGB28181TCPServer tcp;
    EXPECT_GE(tcp.Listen(20103), 0);
    EXPECT_EQ(tcp.GetTransportType(), MediaTransport::tcp);
    // The TCP server has no talk parser, so its handle is null and attaching a talk callback is
    // refused; the UDP server does have one.
    EXPECT_EQ(tcp.GetTalkParseHandle(), nullptr);
    EXPECT_EQ(tcp.AttachTalkFrameProc(FrameSink().proc()), -1);
    EXPECT_EQ(udp.GetTransportType(), MediaTransport::udp);
    EXPECT_NE(udp.GetTalkParseHandle(), nullptr);
}

TEST(PostClient, SendsEachDatagramToEveryDestinationInOrder) {
    Device first("127.0.0.1"), second("127.0.0.2");
    CGB28181UDPServer server;
    EXPECT_EQ(server.GetPostClient().SendPostData(Bytes{1}), -1) << "no socket yet";
    // Sending needs this step first. A second call returns 0 even with a different address, so 0
    // doesn't mean that the new address was taken up.
    ASSERT_GE(server.ConfigPostServerIP("127.0.0.1"), 0);
    EXPECT_EQ(server.ConfigPostServerIP("127.0.0.9"), 0) << "configured once";

    EXPECT_EQ(server.StartPost("127.0.0.1", first.port()), 0);
    // StartPost accepts a repeated destination and keeps one node, whereas AddPostNode reports the
    // repeat as -1.
    EXPECT_EQ(server.StartPost("127.0.0.1", first.port()), 0);
    EXPECT_EQ(server.GetPostClient().PostNodeCount(), 1u) << "the same destination once";
    EXPECT_EQ(server.GetPostClient().AddPostNode("127.0.0.1", first.port()), -1);
    EXPECT_EQ(server.GetPostClient().AddPostNode("not an address", 1), -1);
    EXPECT_EQ(server.StartPost("127.0.0.2", second.port()), 0);
    EXPECT_TRUE(server.IsPosting());

    ASSERT_EQ(server.GetPostClient().SendPostData(Bytes{'a', 'b'}), 0);
    EXPECT_EQ(first.receive(), (Bytes{'a', 'b'}));
    EXPECT_EQ(second.receive(), (Bytes{'a', 'b'}));

    EXPECT_EQ(server.StopPost("127.0.0.3", 9), 0) << "not a destination: nothing happens";
    EXPECT_EQ(server.StopPost("127.0.0.1", first.port()), 0);
    ASSERT_EQ(server.GetPostClient().SendPostData(Bytes{'c'}), 0);
    // Receiving here first shows that the datagram went out, so silence at the removed destination
    // isn't just a send that has yet to happen.
    EXPECT_EQ(second.receive(), Bytes{'c'});
    EXPECT_TRUE(first.receive(1).empty());
}

TEST(PostClient, ATalkServerSendsFromItsOwnPort) {
    // The device answers to where the audio came from: the port it was told to send to.
    Device device("127.0.0.1");
    CGB28181UDPServer server;
    ASSERT_FALSE(server.PostFromOwnSocket()) << "closed";
    ASSERT_GE(server.Listen(20110), 0);
    // Lending needs an open socket, hence Listen before it. From then on datagrams carry the
    // listening port, 20110, as their source, even after the server closes.
    ASSERT_TRUE(server.PostFromOwnSocket());
    server.StartPost("127.0.0.1", device.port());
    server.Close();  // the post client keeps the socket it was lent
    ASSERT_EQ(server.GetPostClient().SendPostData(Bytes{'x'}), 0);
    uint16_t from = 0;
    EXPECT_EQ(device.receive(5, &from), Bytes{'x'});
    EXPECT_EQ(from, 20110);
}

}  // namespace
