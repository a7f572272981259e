// How a playback and a record download open their media: a port from the pool, the component's media server
// listening on it in the receive pool, and then the INVITE of the recording. The server listens before the
// INVITE leaves, so that the first packets the device sends are not lost; the answer's "c=" address is let
// in once it comes.
#pragma once

#include <cstdint>

#include "gb28181/media/GB28181SocketServer.h"
#include "gb28181/signalling/GB28181Call.h"
#include "gb28181/signalling/Operations.h"
#include "xenolink/ServerInfo.h"

namespace RPC::GB28181 {

struct RecordingStream {
    Operation<RecStreamRequest> operation = Op::startRecReplay;  // or Op::startRecDown
    int channel = 0;                                             // the device's channel
    int64_t start = 0;                                           // seconds of the Unix epoch
    int64_t end = 0;
    GB28181SocketServer::FrameProc frames;  // the component's own procedure on the server
};

// Opens the recording on `server` for the device that `record` names, over the server's transport: a TCP
// server is offered as RTP/AVP/TCP, and the device connects to it. `port` gets the port taken
// (0 when none was) and `call` the dialog. False, with a log line, when a step fails; the caller then closes
// what was opened: the call, the server's place in the receive pool and the port.
bool openRecordingStream(const Quelto::Component::ServerInfo& record, GB28181SocketServer& server, CGB28181Call& call,
                         int& port, const RecordingStream& recording);

}  // namespace RPC::GB28181
