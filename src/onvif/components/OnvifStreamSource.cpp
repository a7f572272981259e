/*
 * Opens one channel's live stream, either over RTSP or by joining a multicast group, as the socket
 * type and the channel decide in openMedia. The first open picks the keep-alive method and a
 * transport from the camera's maker and model and keeps the method for later opens. The RTSP way
 * asks for a stream URI and starts a client on it; the multicast way writes a group and port to
 * the camera, has it start sending, and then joins. Both clients deliver to onMonitor, and read
 * copies the running RTSP session's SDP under the base's mutex.
 */
#include "onvif/components/OnvifStreamSource.h"

#include <json/value.h>

#include <cstring>
#include <random>
#include <string_view>

#include "base/ExpRtspClient.h"
#include "base/Log.h"
#include "base/RtspClientBuilder.h"
#include "base/Url.h"
#include "onvif/framework/OnvifInfoCenter.h"
#include "onvif/framework/OnvifJson.h"
#include "onvif/framework/OnvifVideoEncoder.h"
#include "platform/rtsp/MulticastStreamClient.h"
#include "xenolink/ComponentVersion.h"

namespace RPC::Onvif {

using Quelto::Rivosvr::IMulticastStreamClient;
using Quelto::Stream::CMediaFrame;

namespace {

constexpr int kKeepAliveOptions = 0;
constexpr int kKeepAliveGetParameter = 7;
constexpr int kKeepAliveNone = -1;
constexpr unsigned kStreamIdleTimeoutMs = 60000;
constexpr const char* kDefaultMulticastGroup = "239.0.0.0";
constexpr int kLowestMulticastPort = 1024;

// Makers whose cameras drop or refuse keep-alive requests on a playing session.
constexpr std::string_view kNoKeepAliveMakers[] = {
    "Sunell", "QUELTO", "HIKVISION", "ONVIF PSIA", "Honeywell Video Systems", "Hisense TransTech Co., Ltd.", "RTT",
};

// The model whose camera answers OPTIONS badly and streams reliably only over UDP.
constexpr std::string_view kUdpModel = "SNB-3000";

// The match is exact and case-sensitive, and a codec not named here gives 0. The number goes to
// the multicast client as the encoding of the stream it receives.
int multicastEncoding(const std::string& compression) {
    if (compression == "H.264" || compression == "H264")
        return 1;
    if (compression == "MPEG4")
        return 2;
    if (compression == "MJPEG" || compression == "JPEG")
        return 3;
    return 0;
}

// Holds a multicast client that has already been started; openMulticast makes one only after Start
// succeeded, so the pointer is never null here.
class MulticastMedia final : public COnvifStreamBase::Media {
public:
    explicit MulticastMedia(std::unique_ptr<IMulticastStreamClient> client) : m_client(std::move(client)) {}
    // The base closes a stream by destroying its media, so this is where reception ends. Stop
    // comes before the member's own destruction.
    ~MulticastMedia() override { m_client->Stop(); }

private:
    std::unique_ptr<IMulticastStreamClient> m_client;
};

}  // namespace

// Returns the keep-alive method and the transport, 0 for RTSP and 1 for UDP. The order of the
// tests matters: a maker in the list wins even over the UDP model, and a camera that matches
// nothing gets OPTIONS with transport 0.
RtspKeepAlive keepAliveFor(const std::string& maker, const std::string& model) {
    for (std::string_view silent : kNoKeepAliveMakers) {
        // Whole names are compared, case included, so a maker that reports a longer or differently
        // written name is not matched.
        if (maker == silent) {
            XL_LOG(kLogInfo, "RTSP KeepAlive Method is rtsp_method_t(-1))\n");
            return {kKeepAliveNone, 0};
        }
    }
    // The UDP model is left out here so that it reaches the next test; otherwise this maker's
    // SNB-3000 would get transport 0.
    if (maker == "Network Digital Video" && model != kUdpModel) {
        XL_LOG(kLogInfo, "RTSP KeepAlive Method is RTSP_GET_PARAMETER\n");
        return {kKeepAliveGetParameter, 0};
    }
    if (model == kUdpModel) {
        XL_LOG(kLogInfo, "RTSP KeepAlive Method is RTSP_GET_PARAMETER\n");
        XL_LOG(kLogInfo, "SNB-3000 Set UDP\n");
        return {kKeepAliveGetParameter, 1};
    }
    XL_LOG(kLogInfo, "RTSP KeepAlive Method is RTSP_OPTIONS\n");
    return {kKeepAliveOptions, 0};
}

// Draws an even port, since RTP by convention takes an even port and RTCP the odd one above it.
// The draw runs from 0 to (65534 - 1024) / 2 = 32255, which gives 1024 to 65534, so the port above
// still fits in 16 bits.
int drawMulticastPort() {
    // One generator per thread, seeded at that thread's first draw, so concurrent opens of
    // different sources need no lock.
    thread_local std::mt19937 generator{std::random_device{}()};
    std::uniform_int_distribution<int> pairs(0, (65534 - kLowestMulticastPort) / 2);
    return kLowestMulticastPort + 2 * pairs(generator);
}

COnvifStreamSource::COnvifStreamSource(int localChannel, int remoteChannel, const ServerInfo& info,
                                       Quelto::Stream::StreamType type, std::string protocol)
    : m_iLocalChn(localChannel),
      m_iRemoteChn(remoteChannel),
      m_serverInfo(info),
      m_streamType(type),
      m_protocol(std::move(protocol)) {
    XL_LOG(kLogInfo, "m_iLocalChn:%d, m_iRemoteChn = %d, StreamType:%d, Protocol:%s\n", m_iLocalChn, m_iRemoteChn,
           static_cast<int>(m_streamType), m_protocol.c_str());
    XL_LOG(kLogError, "COnvifStreamSource::COnvifStreamSource() this=%p\n", static_cast<void*>(this));
}

COnvifStreamSource::~COnvifStreamSource() {
    XL_LOG(kLogError, "COnvifStreamSource::~COnvifStreamSource() this=%p\n", static_cast<void*>(this));
}

Quelto::Bascor::CVersion COnvifStreamSource::getVersion() {
    return Quelto::Component::makeVersion("COnvifStreamSource", Quelto::Component::Versions::kOnvifLiveStream);
}

bool COnvifStreamSource::getChannel(int& channel) const {
    XL_LOG(kLogInfo, "COnvifStreamSourceManager::getChannel\n");
    channel = m_iRemoteChn;
    return true;
}

bool COnvifStreamSource::getStreamType(Quelto::Stream::StreamType& type) const {
    XL_LOG(kLogInfo, "COnvifStreamSourceManager::getStreamType\n");
    type = m_streamType;
    return true;
}

// The name the framework's configuration and profile requests take; getStreamUrl gets the type as
// a number instead. A type other than main counts as "Extra".
const char* COnvifStreamSource::streamName() const {
    return m_streamType == Quelto::Media::kStreamMain ? "Main" : "Extra";
}

std::unique_ptr<COnvifStreamBase::Media> COnvifStreamSource::openMedia() {
    XL_LOG(kLogInfo, "this = %p, socketType=%d\n", static_cast<void*>(this), m_serverInfo.socketType);
    if (!m_keepAlive) {
        // Asked at the first open rather than at construction, so that making the source asks the camera
        // nothing.
        COnvifInfoCenter& cache = COnvifInfoCenter::instance();
        m_keepAlive = keepAliveFor(cache.getDeviceInfoItem(m_serverInfo, "Manufacturer"),
                                   cache.getDeviceInfoItem(m_serverInfo, "Model"));
        // Only a starting value: openRtsp overwrites it for socket types 0, 1 and 2, and uses it
        // as it stands for the others.
        m_transport = m_keepAlive->transport;
    }
    // Socket type 2 on another channel goes on to openRtsp, which asks the camera for a multicast
    // stream set up through RTSP.
    if (m_serverInfo.socketType == 2 && m_iRemoteChn == kMulticastClientChannel) {
        std::unique_ptr<Media> media = openMulticast();
        if (!media)
            XL_LOG(kLogError, "StartMulticast failed\n");
        return media;
    }
    std::unique_ptr<Media> media = openRtsp();
    if (!media)
        XL_LOG(kLogError, "StartRTSPSession failed\n");
    return media;
}

std::unique_ptr<COnvifStreamBase::Media> COnvifStreamSource::openRtsp() {
    Json::Value setup(Json::objectValue);
    Json::Value& streamSetup = setup["StreamSetup"];
    // The choice is made twice over, in the setup that the camera bases its URI on and in
    // m_transport, which the RTSP client uses. The two have to agree, or the client would ask for
    // a transport other than the one the URI was given for.
    switch (m_serverInfo.socketType) {
        case 0:
            streamSetup["Stream"] = "RTP-Unicast";
            streamSetup["Transport"]["Protocol"] = "RTSP";
            m_transport = 0;
            break;
        case 1:
            streamSetup["Stream"] = "RTP-Unicast";
            streamSetup["Transport"]["Protocol"] = "UDP";
            m_transport = 1;
            break;
        case 2:
            XL_LOG(kLogError, "StartRTSPSession Multicast\n");
            streamSetup["Stream"] = "RTP-Multicast";
            streamSetup["Transport"]["Protocol"] = "UDP";
            m_transport = 1;
            break;
        // No fixed transport: the one from keepAliveFor applies, so an SNB-3000 outside the listed
        // makers asks for UDP here.
        default:
            streamSetup["Stream"] = "RTP-Unicast";
            streamSetup["Transport"]["Protocol"] = m_transport == 0 ? "RTSP" : "UDP";
            break;
    }

    const std::string uri =
        COnvifInfoCenter::instance().getStreamUrl(m_serverInfo, m_iRemoteChn, static_cast<int>(m_streamType), setup);
    // This start fails even when the multicast settings are taken below; a later start asks for
    // the URI again and may then get one.
    if (uri.empty()) {
        XL_LOG(kLogError, "[ERRLN]\n");
        XL_LOG(kLogError, "getStreamUri fail\n");
        if (m_serverInfo.socketType == 2) {
            // A camera that gives no multicast URI may give one once it has multicast settings.
            XL_LOG(kLogInfo, "Try to set Multicast info!\n");
            if (const std::optional<Multicast> multicast = setDefaultMulticast())
                XL_LOG(kLogError, "Multicast Information:%s,%d\n", multicast->group.c_str(), multicast->port);
            else
                XL_LOG(kLogError, "set multicast information failed!\n");
        }
        return nullptr;
    }
    m_streamUri = uri;
    XL_LOG(kLogInfo, "getStreamUri: %s\n", RPC::urlForLog(m_streamUri).c_str());

    THandlerPtr<CExpRtspClient> client = makeRtspClient({
        .server = m_serverInfo,
        .keepAlive = m_keepAlive->method,
        .idleTimeoutMs = kStreamIdleTimeoutMs,
        .multicast = m_serverInfo.socketType == 2,
    });
    // On both failures the client is given up with its local owner and null goes back to
    // openMedia. Only a started client is handed to RtspMedia.
    switch (startRtspClient(
        *client, {m_streamUri, m_transport, CExpRtspClient::FrameProc(&COnvifStreamSource::onMonitor, this)})) {
        case RtspStartResult::kStarted:
            return std::make_unique<RtspMedia>(std::move(client));
        case RtspStartResult::kNotAttached:
            XL_LOG(kLogError, "Attach  proc is falied\n");
            return nullptr;
        case RtspStartResult::kNotStarted:
            XL_LOG(kLogError, "Start RTSPClient is failed\n");
            XL_LOG(kLogError, "m_pRtspClient->Close\n ");
            return nullptr;
    }
    return nullptr;
}

// Reads the encoder configuration, replaces its multicast part and writes the whole back, so that
// the other video settings go to the camera as they were read. Nothing comes back when either the
// read or the write fails. Both ways of opening use it.
std::optional<COnvifStreamSource::Multicast> COnvifStreamSource::setDefaultMulticast() {
    // The source's own channel: without one the framework would read and change another channel's encoder.
    Json::Value configuration(Json::objectValue);
    configuration["RemoteChannel"] = m_iRemoteChn;
    configuration["streamType"] = streamName();
    if (!COnvifInfoCenter::instance().getVideoEncodeCfgInfo(m_serverInfo, configuration, true)) {
        XL_LOG(kLogError, "[ERRLN]\n");
        return std::nullopt;
    }
    Multicast multicast;
    multicast.group = kDefaultMulticastGroup;
    // The group is the same for each source, so the port is what tells their streams apart. Each
    // call draws a new one.
    multicast.port = drawMulticastPort();
    // The codec as the camera is configured now; a profile read earlier may predate a change of codec.
    multicast.encoding = multicastEncoding(readString(configuration, {"Video", "Compression"}));

    Json::Value request(Json::objectValue);
    request["RemoteChannel"] = m_iRemoteChn;
    request["streamType"] = streamName();
    // The token is passed on only when the configuration read above gave one as a string.
    if (const Json::Value& token = member(configuration, "VideoConfigurationToken"); token.isString())
        request["VideoConfigurationToken"] = token;
    // Starts from the video settings just read; without them the request would carry nothing but
    // the multicast part.
    request["Video"] =
        member(configuration, "Video").isObject() ? configuration["Video"] : Json::Value(Json::objectValue);
    Json::Value& settings = request["Video"]["Multicast"];
    // Emptied first, so that no member of the camera's former multicast settings goes back with
    // the new ones.
    settings = Json::Value(Json::objectValue);
    settings["IPv4Address"] = multicast.group;
    settings["Port"] = multicast.port;
    // The camera is not to send by itself: openMulticast starts the stream explicitly with
    // startMulticastStream.
    settings["AutoStart"] = false;
    // A TTL of 1 keeps the packets within the local network, because routers do not forward them.
    settings["TTL"] = 1;
    Json::Value reply(Json::objectValue);
    if (!setVideoEncoderCfg(m_serverInfo, request, reply)) {
        XL_LOG(kLogError, "[ERRLN]\n");
        return std::nullopt;
    }
    // These are the values that were sent, not values read back from the reply.
    return multicast;
}

// The order is check, configure, start sending, join. Each step relies on the one before it, and a
// failure at any of them returns null, so the host's callback does not stay attached.
std::unique_ptr<COnvifStreamBase::Media> COnvifStreamSource::openMulticast() {
    if (m_iRemoteChn < 0) {
        XL_LOG(kLogError, "m_iRemoteChn is Invalid,m_iRemoteChn = %d\n", m_iRemoteChn);
        return nullptr;
    }
    Json::Value profile(Json::objectValue);
    profile["streamType"] = streamName();
    profile["RemoteChannel"] = m_iRemoteChn;
    if (!COnvifInfoCenter::instance().getProfile(m_serverInfo, profile)) {
        XL_LOG(kLogError, "StartMulticast::getVideoEncodeCfgInfo is failed,m_iLocalChn:%d\n", m_iLocalChn);
        return nullptr;
    }
    // Tests only whether the camera offers multicast at all. The address and port found here are
    // not used, since setDefaultMulticast replaces them.
    if (!isJsonMember(profile, "Multicast", "Address", "IPv4Address") || !isJsonMember(profile, "Multicast", "Port")) {
        XL_LOG(kLogError, "get getVideoEncodeCfgInfo error, unsupport Multicast!\n");
        return nullptr;
    }
    // The group is joined only once the camera has taken the settings that make it send there.
    const std::optional<Multicast> multicast = setDefaultMulticast();
    if (!multicast) {
        XL_LOG(kLogError, "set multicast information failed!\n");
        return nullptr;
    }
    XL_LOG(kLogError, "Multicast Information:%s,%d\n", multicast->group.c_str(), multicast->port);
    if (!COnvifInfoCenter::instance().startMulticastStream(m_serverInfo, m_iRemoteChn, static_cast<int>(m_streamType)))
        return nullptr;
    XL_LOG(kLogWarning, "Encoding of VideoEncoderConfiguration is %d\n", multicast->encoding);

    // Create returns a bare pointer, which is owned from here on, so the failed start below frees
    // the client.
    std::unique_ptr<IMulticastStreamClient> client(IMulticastStreamClient::Create(IMulticastStreamClient::kClientRtp));
    if (!client) {
        XL_LOG(kLogError, "COnvifRealTimeRTSPClient m_pMulticastStreamClient is NULL\n ");
        return nullptr;
    }
    const Quelto::Rivosvr::MulticastEncoding encoding{multicast->encoding, 0};
    // The cast loses nothing, as the drawn port is at most 65534. The group, port and encoding are
    // the ones setDefaultMulticast has just settled with the camera.
    if (client->Start(multicast->group.c_str(), static_cast<uint16_t>(multicast->port),
                      IMulticastStreamClient::FrameProc(&COnvifStreamSource::onMonitor, this), encoding) < 0) {
        XL_LOG(kLogError, "Start m_pMulticastStreamClient failed!\n");
        return nullptr;
    }
    return std::make_unique<MulticastMedia>(std::move(client));
}

// Receives the frames of both the RTSP and the multicast client. Invalid frames are logged and
// still passed on, stamped like the others with the remote channel and the stream type, which are
// set on a copy because the frame is const.
void COnvifStreamSource::onMonitor(const CMediaFrame& frame) {
    if (!frame.valid())
        XL_LOG(kLogWarning, "RTSP's session is Down,will be ReStart\n");
    CMediaFrame stamped(frame);
    stamped.setChannel(m_iRemoteChn);
    stamped.setStreamType(static_cast<int>(m_streamType));
    emitFrame(stamped);
}

bool COnvifStreamSource::read(void* buffer, unsigned int& length) {
    // Held until the copy is done: the text belongs to the client, and close takes the media away
    // under this mutex before destroying it.
    std::lock_guard lock(mutex());
    // Null when nothing is open and also for a multicast stream, which has no RTSP session to take
    // an SDP from.
    const auto* rtsp = dynamic_cast<const RtspMedia*>(media());
    if (rtsp == nullptr) {
        XL_LOG(kLogError, "read SDP err! m_pRtspClient is NULL\n");
        return false;
    }
    const char* sdp = rtsp->client().getSdp();
    if (sdp == nullptr) {
        XL_LOG(kLogError, "read SDP err! sdpInfo is NULL\n");
        return false;
    }
    const size_t size = std::strlen(sdp);
    const unsigned int capacity = length;
    // On entry length is the buffer's capacity, on return the size of the SDP, set before the
    // check so that a refused call still reports it. For an SDP of 700 bytes and a length of 512
    // the answer is false with length 700, and a second call with that much room succeeds.
    length = static_cast<unsigned int>(size);
    if (buffer == nullptr || size > capacity) {
        XL_LOG(kLogError, "read SDP: %u bytes do not fit in %u\n", length, capacity);
        return false;
    }
    XL_LOG(kLogError, "read SDP count = %d\n", static_cast<int>(size));
    // No terminating zero is copied; the caller has to go by length.
    std::memcpy(buffer, sdp, size);
    return true;
}

}  // namespace RPC::Onvif
