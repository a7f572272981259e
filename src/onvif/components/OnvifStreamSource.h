// The live video of one ONVIF channel and stream, as the host's stream source. The first callback opens the
// stream: the channel profile's stream URI played over RTSP, or for channel 31 with multicast chosen, the
// group that the camera is told to send to. Every frame reaches the callbacks stamped with channel and stream.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "onvif/components/OnvifStreamBase.h"
#include "xenolink/ServerInfo.h"

namespace Quelto::Rivosvr {
class IMulticastStreamClient;
}

namespace RPC::Onvif {

using Quelto::Component::ServerInfo;

// How the wrapper keeps a camera's RTSP session alive, and over which transport it asks for the stream when
// the host's record does not say.
struct RtspKeepAlive {
    int method;     // 0 OPTIONS, 7 GET_PARAMETER, -1 none
    int transport;  // 0 interleaved over TCP, 1 UDP
};
RtspKeepAlive keepAliveFor(const std::string& maker, const std::string& model);

// Default multicast settings write an even port from 1024 up, the RTP convention that leaves the odd one
// above for RTCP.
int drawMulticastPort();

class COnvifStreamSource final : public COnvifStreamBase {
public:
    // The only channel that is received from its multicast group without RTSP.
    static constexpr int kMulticastClientChannel = 31;

    COnvifStreamSource(int localChannel, int remoteChannel, const ServerInfo& info, Quelto::Stream::StreamType type,
                       std::string protocol);

    // The client owns the source: destroy does nothing.
    void destroy() override {}
    Quelto::Bascor::CVersion getVersion() override;

    // A live stream cannot be paused, sped up or moved in: each of these answers false.
    bool pause() override { return false; }
    bool resume() override { return false; }
    bool setSpeed(float) override { return false; }
    bool seek(int, Quelto::Bascor::CFile::SeekPosition) override { return false; }
    bool seekByTime(const Quelto::Bascor::CTime&) override { return false; }
    bool stepFrame(int, bool) override { return false; }

    // Copies the session's description. `length` gives the buffer's size on entry and the description's on
    // return; false, with the size needed, when it does not fit, and false without a session.
    bool read(void* buffer, unsigned int& length) override;

    bool getChannel(int& channel) const;
    bool getStreamType(Quelto::Stream::StreamType& type) const;

private:
    struct Multicast {
        std::string group;
        int port = 0;
        int encoding = 0;  // 1 H.264, 2 MPEG-4, 3 JPEG, 0 none of them
    };

    std::unique_ptr<Media> openMedia() override;
    std::unique_ptr<Media> openRtsp();
    std::unique_ptr<Media> openMulticast();
    // Tells the camera to multicast the stream to a group and port of our choosing; nothing when it refuses.
    std::optional<Multicast> setDefaultMulticast();
    void onMonitor(const Quelto::Stream::CMediaFrame& frame);
    const char* streamName() const;

    const int m_iLocalChn;
    const int m_iRemoteChn;
    const ServerInfo m_serverInfo;
    const Quelto::Stream::StreamType m_streamType;
    const std::string m_protocol;

    // Read from the camera's information at the first open; only opens use them, and opens never overlap.
    std::optional<RtspKeepAlive> m_keepAlive;
    int m_transport = 0;
    std::string m_streamUri;

    XL_CLOSED_BY_DELETE(COnvifStreamSource);
};

}  // namespace RPC::Onvif
