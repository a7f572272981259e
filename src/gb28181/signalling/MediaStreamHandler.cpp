#include "gb28181/signalling/MediaStreamHandler.h"

#include <optional>

#include "base/Log.h"
#include "gb28181/signalling/CallMsgHandler.h"
#include "gb28181/signalling/DeviceManage.h"
#include "gb28181/signalling/OperationSupport.h"
#include "xenolink/Time.h"

namespace RPC::GB28181 {

namespace {

// The sequence texts of the Subject are the same in every INVITE.
constexpr const char* kSenderSequence = ":03d7a8ef3276a8ef327,";
constexpr const char* kReceiverSequence = ":0552354c54f3354c54f";

// The fields that every offer of ours starts with: our ID and the address the device is to send to.
struct OfferOrigin {
    std::string serverId;
    std::string address;
};

std::optional<OfferOrigin> offerOrigin(std::string_view receiveAddress, int port) {
    OfferOrigin origin{CDeviceManage::instance()->getServerID(), std::string(receiveAddress)};
    if (!isSdpField(origin.serverId) || !isSdpField(origin.address) || port <= 0 || port > 65535) {
        XL_LOG(kLogWarning, "an offer needs our ID, a receive address and a port 1 to 65535 (got %d)\n", port);
        return std::nullopt;
    }
    return origin;
}

// The lines that every offer starts with, up to its media line: our ID and the address the device is to send to,
// the session name and, for a recording, its channel (u=) and time range (t=; "0 0" asks for no range).
std::string sessionLines(const OfferOrigin& origin, std::string_view session,
                         const std::optional<CMediaStreamHandler::Recording>& recording) {
    const CMediaStreamHandler::Recording range = recording.value_or(CMediaStreamHandler::Recording{});
    const std::string recorded = recording ? "u=" + std::string(range.channelId) + ":3\r\n" : "";
    return "v=0\r\no=" + origin.serverId + " 0 0 IN IP4 " + origin.address + "\r\ns=" + std::string(session) + "\r\n" +
           recorded + "c=IN IP4 " + origin.address + "\r\nt=" + std::to_string(range.startTime) + " " +
           std::to_string(range.endTime) + "\r\n";
}

// The audio offers of talk and broadcast, which differ in their session name and direction.
std::string audioOffer(const TalkStreamRequest& request, const char* session, const char* direction) {
    auto origin = offerOrigin(request.receiveAddress, request.audioPort);
    if (!origin)
        return {};
    return sessionLines(*origin, session, std::nullopt) + "m=audio " + std::to_string(request.audioPort) + " " +
           sdpTransport(request.transport) + " 8\r\na=rtpmap:8 G711/8000/1/8\r\na=" + direction + "\r\n";
}

// Registered, with a channel to send to.
bool registeredWithChannels(const Device& device) { return device.getDevRegState() != 0 && device.getChannelNum() > 0; }

}  // namespace

CMediaStreamHandler::Invitation CMediaStreamHandler::audioInvitation(const TalkStreamRequest& request,
                                                                     const char* handlerName,
                                                                     const char* sendFailedLog) {
    return {.channelIndex = request.channelIndex,
            .call = request.call,
            .ready =
                [&request, handlerName](const Device& device) {
                    if (registeredWithChannels(device))
                        return true;
                    XL_LOG(kLogWarning, "%s The device[%s] haven't registed and catalog info\n", handlerName,
                           request.deviceIp.c_str());
                    return false;
                },
            .sendFailedLog = sendFailedLog};
}

const char* sdpTransport(int transport) { return transport == kTransportTcp ? "RTP/AVP/TCP" : "RTP/AVP"; }

uint64_t CMediaStreamHandler::getSSRC() {
    return Quelto::Bascor::CTime::getCurrentMilliSecond() % 100000000 + 300000000 + 1;
}

std::string CMediaStreamHandler::buildSubject(const std::string& channelId, uint8_t decoderFlag) {
    const std::string serverId = CDeviceManage::instance()->getServerID();
    const std::string& first = decoderFlag == 0 ? channelId : serverId;
    const std::string& second = decoderFlag == 0 ? serverId : channelId;
    return first + kSenderSequence + second + kReceiverSequence;
}

std::string CMediaStreamHandler::buildVideoOffer(const VideoOffer& offer) {
    auto origin = offerOrigin(offer.receiveAddress, offer.receivePort);
    if (!origin)
        return {};
    const char* mark = offer.recording ? "1" : "0";
    return sessionLines(*origin, offer.session, offer.recording) + "m=video " + std::to_string(offer.receivePort) +
           " " + sdpTransport(offer.transport) + " 96\r\na=recvonly\r\na=rtpmap:96 PS/90000\r\ny=" + mark +
           std::to_string(getSSRC()) + "\r\n";
}

int CMediaStreamHandler::invite(const DeviceRequest& request, const Invitation& invitation,
                                const std::function<std::string(const std::string&)>& buildOffer) {
    if (invitation.call == nullptr) {
        XL_LOG(kLogWarning, "pointer is null\n");
        return -1;
    }
    DevicePtr device = requestDevice(request);
    if (!device || (invitation.ready && !invitation.ready(*device)))
        return -1;
    const std::string channelId = channelIdAt(*device, invitation.channelIndex);
    if (channelId.empty())
        return -1;
    const std::string sdp = buildOffer(channelId);
    if (sdp.empty())
        return -1;
    const Device::Address address = device->address();
    const int result = CCallMsgHandler::instance()->sendInviteReq(
        sdp, CDeviceManage::buildSipUri(channelId, address.ip, address.port),
        buildSubject(channelId, invitation.decoderFlag), *invitation.call, device, channelId);
    if (result == -1)
        XL_LOG(kLogWarning, "%s", invitation.sendFailedLog);
    return result;
}

int CMediaStreamHandler::bye(const StopStreamRequest& request, const char* failedLog, bool removeWhenByeFails) {
    DevicePtr device = requestDevice(request);
    if (!device)
        return -1;
    const InviteInfo& dialog = request.dialog;
    const int result = CCallMsgHandler::instance()->sendByeReq(dialog.cid, dialog.did, dialog.tid) == 0 ? 0 : -1;
    if (result == -1)
        XL_LOG(kLogWarning, "%s", failedLog);
    if (result == 0 || removeWhenByeFails)
        device->deleteChannelInviteInfo(device->getChannleID(request.channelIndex), dialog);
    return result;
}

std::string CLiveStreamHandler::buildLiveStreamPduContent(const LiveStreamRequest& request) {
    return buildVideoOffer({.session = "Play",
                            .receiveAddress = request.receiveAddress,
                            .receivePort = request.receivePort,
                            .transport = request.transport,
                            .recording = std::nullopt});
}

int CLiveStreamHandler::sendInviteMessage(const LiveStreamRequest& request) {
    const Invitation invitation{.channelIndex = request.channelIndex,
                                .call = request.call,
                                .decoderFlag = request.decoderFlag,
                                .ready =
                                    [&request](const Device& device) {
                                        if (registeredWithChannels(device))
                                            return true;
                                        XL_LOG(kLogWarning,
                                               "liveStreamHandler The device[%s] haven't registed and catalog infor\n",
                                               request.deviceIp.c_str());
                                        return false;
                                    },
                                .sendFailedLog = "Send live stream request pdu failed!"};
    return invite(request, invitation, [&request](const std::string&) { return buildLiveStreamPduContent(request); });
}

int CLiveStreamHandler::sendByeMessage(const StopStreamRequest& request) {
    return bye(request, "<CLiveStreamHandler::stopLiveStreamHandler> Send stop LiveStream request pdu failed!", false);
}

std::string CBroadcastStreamHandler::buildBroadcastStreamPduContent(const TalkStreamRequest& request) {
    return audioOffer(request, "BroadCast", "sendonly");
}

int CBroadcastStreamHandler::startBroadcastStreamHandler(const TalkStreamRequest& request) {
    XL_LOG(kLogWarning, "<CBroadcastStreamHandler::handler>\n");
    const Invitation invitation =
        audioInvitation(request, "BroadcastStreamHandler", "Send Broadcast stream request pdu failed!");
    return invite(request, invitation, [&request](const std::string& channelId) {
        XL_LOG(kLogWarning, "********ChannelID=%s*****\n", channelId.c_str());
        return buildBroadcastStreamPduContent(request);
    });
}

int CBroadcastStreamHandler::stopBroadcastStreamHandler(const StopStreamRequest& request) {
    XL_LOG(kLogWarning, "<CBroadcastStreamHandler::handler>\n");
    return bye(request, "Send stop BroadcastStream request pdu failed!", false);
}

std::string CTalkStreamHandler::buildTalkStreamPduContent(const TalkStreamRequest& request) {
    return audioOffer(request, "Talk", "sendrecv");
}

int CTalkStreamHandler::startTalkStreamHandler(const TalkStreamRequest& request) {
    const Invitation invitation = audioInvitation(request, "TalkStreamHandler", "Send Talk stream request pdu failed!");
    return invite(request, invitation, [&request](const std::string&) { return buildTalkStreamPduContent(request); });
}

int CTalkStreamHandler::stopTalkStreamHandler(const StopStreamRequest& request) {
    return bye(request, "Send stop TalkStream request pdu failed!", false);
}

}  // namespace RPC::GB28181
