#include "gb28181/components/GB28181RecordingStream.h"

#include "base/Log.h"
#include "gb28181/components/GB28181DeviceLookup.h"
#include "gb28181/media/GB28181PortPool.h"
#include "gb28181/media/GB28181StreamProcessManager.h"
#include "gb28181/signalling/DeviceManage.h"

namespace RPC::GB28181 {

namespace {

bool listen(GB28181SocketServer& server, const Device& device, int port, const RecordingStream& recording) {
    // A stop from inside a frame callback left the last read of this server's socket to end on its own, inside the
    // parse handle that this start sets up again, so the start waits for that read before it touches the server.
    // It waits for the reactor thread of the server's last reading handler alone, whose read hands nothing on any
    // more but a frame already under way; from inside that read's own frame procedure it returns at once. That
    // thread may be inside another stream's callback, so inside a callback nothing may be under way here: the
    // playback then starts on a new server (CGB28181FileStreamSourceManager::startSession), and the download
    // makes one for each start.
    detail::awaitReads(*server.state());
    // Each logs its line under the one name, whichever transport its server has.
    if (recording.operation.name == Op::startRecDown.name)
        XL_LOG(kLogInfo, "UDPServer using [%d] listening\n", port);
    else
        XL_LOG(kLogInfo, "TCPServer using [%d] listening\n", port);
    server.SetDeviceIP(device.getDeviceIP());
    if (server.Listen(static_cast<uint16_t>(port)) < 0)
        return false;
    server.SetStreamMode(recording.channel);
    server.SetAlwaysActive(false);
    const int attached = server.AttachFrameProc(recording.frames);
    XL_LOG(kLogInfo, "attach'Num = %d\n", attached);
    if (attached < 0) {
        XL_LOG(kLogError, "Attach failed\n");
        return false;
    }
    return GB28181StreamProcessManager::instance().AddTask(&server) >= 0;
}

bool invite(const Device& device, GB28181SocketServer& server, CGB28181Call& call, int port,
            const RecordingStream& recording) {
    call.setAnswerProcedure([&server](const CallAnswer& answer) { server.SetAnswerIP(answer.mediaAddress); });
    // The device hung up: the component hears it as it would hear silence, without the wait.
    call.setHangupProcedure([&server] { GB28181StreamProcessManager::instance().DropTask(&server); });
    RecStreamRequest request;
    request.deviceIp = device.getDeviceIP();
    request.deviceId = device.getDeviceID();
    request.channelIndex = recording.channel;
    request.receiveAddress = CDeviceManage::instance()->getDeviceServerAddr(request.deviceId);
    request.receivePort = port;
    request.startTime = recording.start;
    request.endTime = recording.end;
    request.operation = recording.operation.name;
    request.transport = server.GetTransportType() == MediaTransport::tcp ? kTransportTcp : kTransportUdp;
    request.call = &call;
    XL_LOG(kLogInfo, "rec IP is=%s\n", request.receiveAddress.c_str());
    if (handleOperation(recording.operation, request) < 0) {
        XL_LOG(kLogError, "startLiveStream failed\n");
        return false;
    }
    return true;
}

}  // namespace

bool openRecordingStream(const Quelto::Component::ServerInfo& record, GB28181SocketServer& server, CGB28181Call& call,
                         int& port, const RecordingStream& recording) {
    port = 0;
    DevicePtr device = findDevice(record.address, record.deviceId);
    if (!device) {
        XL_LOG(kLogError, "StartSIPSession failed\n");
        return false;
    }
    port = takeMediaPort();
    if (port == 0)
        return false;
    if (!listen(server, *device, port, recording) || !invite(*device, server, call, port, recording)) {
        XL_LOG(kLogError, "StartSIPSession failed\n");
        return false;
    }
    return true;
}

}  // namespace RPC::GB28181
