#include "psia/PSIAStreamSource.h"

#include <algorithm>
#include <charconv>
#include <vector>

#include "base/Json.h"
#include "base/Log.h"
#include "platform/runtime/NoThrow.h"
#include "psia/PSIAMsgHandle.h"
#include "xenolink/ComponentVersion.h"
#include "xenolink/Time.h"

namespace RPC::PSIA {

namespace {

using Quelto::Bascor::CTime;

// Models whose RTSP server refuses a query in the URL.
constexpr const char* kModelsWithoutQuery[] = {"DS-2CD754FWD-EI", "DS-2CD8464F-EI", "DS-2CD7253F-EIZH", "DS-2CD854F-E"};

bool plainPort(const std::string& text) {
    unsigned port = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), port);
    return error == std::errc() && end == text.data() + text.size() && port > 0 && port <= 65535;
}

}  // namespace

CPSIAStreamSourceManager::CPSIAStreamSourceManager(int localChannel, int channel, const ServerInfo& server,
                                                   int streamType)
    : m_channel(channel),
      m_localChannel(localChannel),
      m_server(server),
      m_streamType(streamType),
      m_session(server, channel,
                {.target = [this] { return getStreamUri(); },
                 .frame = [this](Quelto::Stream::CMediaFrame& frame) { onFrame(frame); },
                 .opened =
                     [this] {
                         m_check.start(Quelto::Bascor::CTimer::Procedure(&CPSIAStreamSourceManager::onCheck, this),
                                       kCheckDelayMs, kCheckPeriodMs);
                     },
                 .closing = [this] { m_check.stopAndWait(); },
                 .name = [] { return std::string("CPSIAStreamSourceManager"); }}) {
    XL_LOG(kLogInfo, "construct m_iLocalChannel:%d,m_Channel = %d,StreamType:%d,this:%p\n", m_localChannel, m_channel,
           m_streamType, static_cast<void*>(this));
}

CPSIAStreamSourceManager::~CPSIAStreamSourceManager() {
    XL_LOG(kLogInfo, "destruct m_iLocalChannel:%d,m_Channel = %d,StreamType:%d,this:%p\n", m_localChannel, m_channel,
           m_streamType, static_cast<void*>(this));
}

Quelto::Bascor::CVersion CPSIAStreamSourceManager::getVersion() {
    return Quelto::Component::makeVersion("CPSIAStreamSourceManager", Quelto::Component::Versions::kProtocol);
}

std::optional<RtspStreamTarget> CPSIAStreamSourceManager::getStreamUri() {
    CPSIAMsgHandle handle(m_server);
    Json::Value device;
    Json::Value channels;
    Json::Value request(Json::objectValue);
    request["urlPath"] = "/PSIA/System/deviceInfo";
    const bool readDevice = handle.GetPsiaInfo(request, device);
    request["urlPath"] = "/PSIA/Streaming/channels";
    if (!readDevice || !handle.GetPsiaInfo(request, channels)) {
        XL_LOG(kLogError, "GetPsiaInfo is failed:this:0x%x\n",
               static_cast<unsigned>(reinterpret_cast<uintptr_t>(this)));
        return std::nullopt;
    }
    const std::vector<const Json::Value*> list =
        asList(element(channels, {"StreamingChannelList", "StreamingChannel"}));
    const long long index = 2LL * m_channel + m_streamType;
    if (index < 0 || index >= static_cast<long long>(list.size())) {
        XL_LOG(kLogError, "can't support stream request m_Channel = %d, m_streamType = %d\n", m_channel, m_streamType);
        return std::nullopt;
    }
    const Json::Value& entry = *list[static_cast<size_t>(index)];
    std::string port = readString(entry, {"Transport", "rtspPortNo"});
    if (port.empty())
        port = "554";
    const std::string id = readString(entry, {"id"});
    if (!plainPort(port) || !isPlainToken(id)) {
        XL_LOG(kLogError, "refused the stream of m_Channel = %d, m_streamType = %d: its port or id is malformed\n",
               m_channel, m_streamType);
        return std::nullopt;
    }
    RtspStreamTarget target;
    target.url = "rtsp://" + m_server.address + ":" + port + "/PSIA/Streaming/channels/" + id;
    const std::string model = readString(device, {"DeviceInfo", "model"});
    if (std::find(std::begin(kModelsWithoutQuery), std::end(kModelsWithoutQuery), model) ==
        std::end(kModelsWithoutQuery)) {
        const std::string codec = readString(entry, {"Video", "videoCodecType"});
        if (!codec.empty() && !isPlainToken(codec)) {
            XL_LOG(kLogError, "refused the codec name of m_Channel = %d, m_streamType = %d\n", m_channel, m_streamType);
            return std::nullopt;
        }
        target.url += "?videoCodecType=" + codec;
    }
    target.keepAlive = 0;
    target.transport = readString(entry, {"Transport", "Unicast", "rtpTransportType"}) == "RTP/UDP" ? 1 : 0;
    XL_LOG(kLogInfo, "StreamUri == %s\n ", target.url.c_str());
    return target;
}

void CPSIAStreamSourceManager::onFrame(Quelto::Stream::CMediaFrame& frame) {
    m_lastFrameMs.store(CTime::getCurrentMilliSecond());
    if (!frame.valid())
        XL_LOG(kLogWarning, "RTSP's session is Down,will be ReStart\n");
    frame.setChannel(m_channel);
    frame.setStreamType(m_streamType);
}

void CPSIAStreamSourceManager::onCheck(unsigned long) {
    // The last frame's time first: a frame arriving meanwhile may carry a time later than `now`.
    const uint64_t last = m_lastFrameMs.load();
    const uint64_t now = CTime::getCurrentMilliSecond();
    if (now <= last || now - last <= kSilenceMs)
        return;
    Quelto::Stream::CMediaFrame silence;
    silence.setChannel(m_channel);
    m_session.emit(silence);
}

bool CPSIAStreamSourceManager::start(const FrameProc& proc) {
    return Quelto::Bascor::answerWithoutThrowing("CPSIAStreamSourceManager::start", false, [&] {
        XL_LOG(kLogInfo, "this = %p\n", static_cast<void*>(this));
        m_lastFrameMs.store(CTime::getCurrentMilliSecond());
        if (!m_session.start(proc)) {
            XL_LOG(kLogError, "StartRTSPSession failed\n");
            return false;
        }
        XL_LOG(kLogWarning, " m_iLocalChannel:%d,attach'Num = %d\n", m_localChannel, m_session.callbacks());
        return true;
    });
}

bool CPSIAStreamSourceManager::stop(const FrameProc& proc) {
    XL_LOG(kLogInfo, "this = %p \n", static_cast<void*>(this));
    if (!m_session.stop(proc)) {
        XL_LOG(kLogError, " isAttached is false\n");
        return false;
    }
    XL_LOG(kLogWarning, "m_iLocalChannel:%d,attach'Num = %d\n", m_localChannel, m_session.callbacks());
    return true;
}

}  // namespace RPC::PSIA
