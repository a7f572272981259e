// The stream handlers of the operation dispatch: each turns a component's start request into an INVITE to one
// channel of a device, with the SDP offer of its kind, through the component's call object, and its stop
// request into a BYE inside the dialog. Live video ("startLiveStream"), two-way talk ("startTalkStream") and
// broadcast ("startBroadcastStream") are here; playback and download are in RecordStreamHandler.h.
//
// A 0 from a start means that the INVITE left; the answer goes to the request's call alone (GB28181Call.h).
// An index outside the device's channel list fails and sends nothing.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "gb28181/signalling/IOBject.h"
#include "gb28181/signalling/Records.h"

namespace RPC::GB28181 {

class Device;

class CMediaStreamHandler : public CIOBject {
public:
    // The SSRC of a new offer: the millisecond clock modulo 100000000, plus 300000001, so always nine digits.
    // The offer's y= value puts one digit before it: "0" for live, "1" for playback and download.
    static uint64_t getSSRC();
    // The Subject header of GB/T 28181 (sender ID and sequence, receiver ID and sequence): the channel sends
    // and we receive, unless the decoder flag is set, when we send to the channel.
    static std::string buildSubject(const std::string& channelId, uint8_t decoderFlag);

    // A recording that a video offer asks for: the channel that recorded it and its time range.
    struct Recording {
        std::string_view channelId;
        int64_t startTime = 0;
        int64_t endTime = 0;
    };
    // What a video offer asks for: live video, or a recording (which the offer names in a u= line and whose
    // time range it gives in its t= line), sent as PS over RTP to the receive address and port.
    struct VideoOffer {
        std::string_view session;
        std::string_view receiveAddress;
        int receivePort = 0;
        int transport = kTransportUdp;
        std::optional<Recording> recording;
    };
    // The offer of every video INVITE; "" when our ID, the address or the port cannot stand in it.
    static std::string buildVideoOffer(const VideoOffer& offer);

protected:
    // What an INVITE of a stream handler needs besides its request and its offer.
    struct Invitation {
        int channelIndex = 0;
        CGB28181Call* call = nullptr;
        uint8_t decoderFlag = 0;
        // Whether the device may take the INVITE yet; logs why not.
        std::function<bool(const Device&)> ready;
        const char* sendFailedLog = "";
    };
    // Looks the request's device up, checks it and the channel, and sends the offer that `buildOffer` makes
    // for the channel ID (an empty offer sends nothing). 0 sent, -1 not.
    int invite(const DeviceRequest& request, const Invitation& invitation,
               const std::function<std::string(const std::string&)>& buildOffer);
    // The invitation of a talk or broadcast stream to the request's channel, ready once the device has
    // registered with its catalog; `handlerName` names the handler in the log line of a device not yet ready.
    static Invitation audioInvitation(const TalkStreamRequest& request, const char* handlerName,
                                      const char* sendFailedLog);
    // BYE in the request's dialog, and the dialog off the channel's record: after the BYE left, or in any case
    // with `removeWhenByeFails`. 0 sent, -1 not.
    int bye(const StopStreamRequest& request, const char* failedLog, bool removeWhenByeFails);

    // Numbers the MANSRTSP requests of this handler, from 1; taking and raising it is one step.
    int nextCSeq() { return m_cseq.fetch_add(1); }

private:
    std::atomic<int> m_cseq{1};
};

// "startLiveStream" (LiveStreamRequest) and "stopLiveStream" (StopStreamRequest).
class CLiveStreamHandler : public CMediaStreamHandler {
public:
    int sendInviteMessage(const LiveStreamRequest& request);
    int sendByeMessage(const StopStreamRequest& request);
    // The "Play" offer for the request's receive address and port.
    static std::string buildLiveStreamPduContent(const LiveStreamRequest& request);
};

// "startBroadcastStream" (TalkStreamRequest) and "stopBroadcastStream": the device receives our audio.
class CBroadcastStreamHandler : public CMediaStreamHandler {
public:
    int startBroadcastStreamHandler(const TalkStreamRequest& request);
    int stopBroadcastStreamHandler(const StopStreamRequest& request);
    static std::string buildBroadcastStreamPduContent(const TalkStreamRequest& request);
};

// "startTalkStream" and "stopTalkStream": as broadcast, but the audio goes both ways ("s=Talk",
// "a=sendrecv"), which the call handler expects of the device's answer.
class CTalkStreamHandler : public CMediaStreamHandler {
public:
    int startTalkStreamHandler(const TalkStreamRequest& request);
    int stopTalkStreamHandler(const StopStreamRequest& request);
    static std::string buildTalkStreamPduContent(const TalkStreamRequest& request);
};

// The m= transport of a request's transport flag.
const char* sdpTransport(int transport);

}  // namespace RPC::GB28181
