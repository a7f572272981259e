#include "gb28181/signalling/RecordStreamHandler.h"

#include <cstdio>

#include "base/Log.h"
#include "gb28181/signalling/CallMsgHandler.h"
#include "gb28181/signalling/OperationSupport.h"
#include "gb28181/signalling/Operations.h"

namespace RPC::GB28181 {

std::string CRecordStreamHandler::buildRecordStreamPduContent(const RecStreamRequest& request, std::string_view session,
                                                              std::string_view channelId) {
    return buildVideoOffer({.session = session,
                            .receiveAddress = request.receiveAddress,
                            .receivePort = request.receivePort,
                            .transport = request.transport,
                            .recording = Recording{channelId, request.startTime, request.endTime}});
}

int CRecordStreamHandler::recordStreamHandler(const RecStreamRequest& request) {
    const Invitation invitation{
        .channelIndex = request.channelIndex,
        .call = request.call,
        .ready =
            [](const Device& device) {
                const int registered = device.getDevRegState();
                const int catalog = device.getCataLogRecvFlag();
                if (registered != 0 && catalog != 0)
                    return true;
                XL_LOG(kLogWarning,
                       "The device haven't registed, can't start replay Stream!!!,registe:%d,catastat:%d\n", registered,
                       catalog);
                return false;
            },
        .sendFailedLog = "Send device replay Stream pdu failed!"};
    // The record names its operation itself: playback and download share the handler.
    const std::string_view session = request.operation == Op::startRecReplay.name ? "Playback"
                                     : request.operation == Op::startRecDown.name ? "Download"
                                                                                  : "";
    return invite(request, invitation, [&request, session](const std::string& channelId) {
        return buildRecordStreamPduContent(request, session, channelId);
    });
}

std::string CRecordStreamHandler::buildRecCtrContent(const RecCtrlRequest& request) {
    const int cseq = nextCSeq();
    char body[2048] = {};
    if (request.command == "PLAY") {
        std::snprintf(body, sizeof body, "%s RTSP/1.0\r\nCSeq: %d\r\nScale: %f\r\nRange: npt=%lld-%lld\r\n", "PLAY",
                      cseq, static_cast<double>(request.scale), static_cast<long long>(request.rangeStart),
                      static_cast<long long>(request.rangeEnd));
    } else if (request.command == "PAUSE") {
        std::snprintf(body, sizeof body, "%s RTSP/1.0\r\nCSeq: %d\r\nPauseTime: npt=%lld-\r\n", "PAUSE", cseq,
                      static_cast<long long>(request.rangeStart));
    } else {
        XL_LOG(kLogWarning, "Error rtsp cmd\n");
        return {};
    }
    return body;
}

int CRecordStreamHandler::recControlHandler(const RecCtrlRequest& request) {
    if (!requestDevice(request))
        return -1;
    const std::string body = buildRecCtrContent(request);
    if (body.empty())
        return -1;
    const InviteInfo& dialog = request.dialog;
    if (CCallMsgHandler::instance()->sendRecCtrReq(body, dialog.cid, dialog.did, dialog.tid) != 0) {
        XL_LOG(kLogWarning, "Send replay contral pdu failed!");
        return -1;
    }
    return 0;
}

int CRecordStreamHandler::stopRecordStreamHandler(const StopStreamRequest& request) {
    return bye(request, "Send device stop replay Stream pdu failed!", true);
}

}  // namespace RPC::GB28181
