#include "gb28181/signalling/RecordStreamHandler.h"

#include <cstdio>

#include "base/Log.h"
#include "gb28181/signalling/CallMsgHandler.h"
#include "gb28181/signalling/DeviceManage.h"
#include "gb28181/signalling/OperationSupport.h"
#include "gb28181/signalling/Operations.h"

namespace RPC::GB28181 {

int CRecordStreamHandler::handler(void* request, const std::string& operation) {
    static constexpr OperationRoute<CRecordStreamHandler> kRoutes[] = {
        route<&CRecordStreamHandler::recordStreamHandler>(Op::startRecReplay),
        route<&CRecordStreamHandler::recordStreamHandler>(Op::startRecDown),
        route<&CRecordStreamHandler::stopRecordStreamHandler>(Op::stopRecReplay),
        route<&CRecordStreamHandler::stopRecordStreamHandler>(Op::stopRecDown),
        route<&CRecordStreamHandler::recControlHandler>(Op::recReplayControl),
    };
    return serveOperation(*this, kRoutes, request, operation);
}

std::string CRecordStreamHandler::buildRecordStreamPduContent(const RecStreamRequest* request,
                                                              const std::string& session,
                                                              const std::string& channelId) {
    if (request == nullptr) {
        XL_LOG(kLogWarning, "pointer is null\n");
        return {};
    }
    const std::string serverId = CDeviceManage::instance()->getServerID();
    const std::string& address = request->receiveAddress;
    if (!isSdpField(serverId) || !isSdpField(address) || request->receivePort <= 0 || request->receivePort > 65535) {
        XL_LOG(kLogWarning, "an offer needs our ID, a receive address and a port 1 to 65535 (got %d)\n",
               request->receivePort);
        return {};
    }
    return "v=0\r\no=" + serverId + " 0 0 IN IP4 " + address + "\r\ns=" + session + "\r\nu=" + channelId +
           ":3\r\nc=IN IP4 " + address + "\r\nt=" + std::to_string(request->startTime) + " " +
           std::to_string(request->endTime) + "\r\nm=video " + std::to_string(request->receivePort) + " " +
           sdpTransport(request->transport) + " 96\r\na=recvonly\r\na=rtpmap:96 PS/90000\r\ny=1" +
           std::to_string(getSSRC()) + "\r\n";
}

int CRecordStreamHandler::recordStreamHandler(const RecStreamRequest* request) {
    if (request == nullptr) {
        XL_LOG(kLogWarning, "pointer is null\n");
        return -1;
    }
    Invitation invitation;
    invitation.request = request;
    invitation.channelIndex = request->channelIndex;
    invitation.call = request->call;
    invitation.ready = [](const Device& device) {
        const int registered = device.getDevRegState();
        const int catalog = device.getCataLogRecvFlag();
        if (registered != 0 && catalog != 0)
            return true;
        XL_LOG(kLogWarning, "The device haven't registed, can't start replay Stream!!!,registe:%d,catastat:%d\n",
               registered, catalog);
        return false;
    };
    invitation.sendFailedLog = "Send device replay Stream pdu failed!";
    // The record names its operation itself: playback and download share the handler.
    const std::string session = request->operation == Op::startRecReplay.name ? "Playback"
                                : request->operation == Op::startRecDown.name ? "Download"
                                                                              : "";
    return invite(invitation, [request, &session](const std::string& channelId) {
        return buildRecordStreamPduContent(request, session, channelId);
    });
}

std::string CRecordStreamHandler::buildRecCtrContent(const RecCtrlRequest* request) {
    if (request == nullptr) {
        XL_LOG(kLogWarning, "pointer is null\n");
        return {};
    }
    const int cseq = nextCSeq();
    char body[2048] = {};
    if (request->command == "PLAY") {
        std::snprintf(body, sizeof body, "%s RTSP/1.0\r\nCSeq: %d\r\nScale: %f\r\nRange: npt=%lld-%lld\r\n", "PLAY",
                      cseq, static_cast<double>(request->scale), static_cast<long long>(request->rangeStart),
                      static_cast<long long>(request->rangeEnd));
    } else if (request->command == "PAUSE") {
        std::snprintf(body, sizeof body, "%s RTSP/1.0\r\nCSeq: %d\r\nPauseTime: npt=%lld-\r\n", "PAUSE", cseq,
                      static_cast<long long>(request->rangeStart));
    } else {
        XL_LOG(kLogWarning, "Error rtsp cmd\n");
        return {};
    }
    return body;
}

int CRecordStreamHandler::recControlHandler(const RecCtrlRequest* request) {
    if (request == nullptr) {
        XL_LOG(kLogWarning, "pointer is null\n");
        return -1;
    }
    if (!findRequestDevice(request->deviceIp, request->deviceId))
        return -1;
    const std::string body = buildRecCtrContent(request);
    if (body.empty())
        return -1;
    const InviteInfo& dialog = request->dialog;
    if (CCallMsgHandler::instance()->sendRecCtrReq(body, dialog.cid, dialog.did, dialog.tid) != 0) {
        XL_LOG(kLogWarning, "Send replay contral pdu failed!");
        return -1;
    }
    return 0;
}

int CRecordStreamHandler::stopRecordStreamHandler(const StopStreamRequest* request) {
    return bye(request, "Send device stop replay Stream pdu failed!", true);
}

}  // namespace RPC::GB28181
