// Reachability tests and local addresses over short-lived TCP connections. The address that a camera is told
// to push to is localIpOnConn towards that camera: the local end of the route to it.
#pragma once

#include <string>

namespace RPC {

enum SocketWaitMode : int {
    kWaitReadable = 0,
    kWaitWritable = 1,
    kWaitEither = 2,
};

// Waits up to `timeoutMs` for the socket to become readable, writable or either (`mode`, above): a positive
// count when ready, 0 on time-out, -1 on error. Another mode answers 0 at once.
int waitSocketReady(int socket, int timeoutMs, int mode);

// True when a TCP connection to `ip`:`port` comes up within `timeoutUs` microseconds; it is closed at once.
bool connectServer(const char* ip, unsigned short port, int timeoutUs, int protocol = 0);

// The dotted local IPv4 address of a TCP connection to the peer, made within 1.5 s and closed again; empty
// when the peer cannot be reached.
std::string localIpOnConn(const std::string& remoteIp, int port);

// Writes the last IPv4 address that this machine's host name resolves to into `out`, which stays as it was
// when the name does not resolve. Often a loopback address: never tell a camera to call it. Always true.
bool localIpByHostName(std::string& out);

}  // namespace RPC
