// The GB28181 benchmark: many live GB/T 28181 streams through the library's receiver, against a bare loop
// that only reads the same datagrams.
#pragma once

namespace bench {

// `argv` holds the arguments after "gb28181".
int gb28181(int argc, char** argv);
// The same with "--devices N": N devices register with digest and keep alive at the library's SIP server.
int gb28181Devices(int argc, char** argv);

}  // namespace bench
