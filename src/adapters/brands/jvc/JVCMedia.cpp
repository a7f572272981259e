#include <algorithm>

#include "adapters/brands/jvc/JVC.h"
#include "adapters/core/HttpRtspUtility.h"
#include "base/HttpMediaClient.h"
#include "base/Log.h"

namespace RPC::HttpRtsp {

CJVCMediaSession::CJVCMediaSession(CHttpClient& http, int channel, Quelto::Media::VideoGroupMode mode,
                                   Quelto::Media::StreamType type)
    : CRtspMediaSession(http, channel, mode, type) {}

CJVCMediaSession::~CJVCMediaSession() {
    std::shared_ptr<CHttpMediaClient> client;
    std::vector<FrameProc> procs;
    {
        std::lock_guard lock(m_httpMutex);
        client = std::move(m_http);
        procs.swap(m_httpProcs);
    }
    for (const FrameProc& proc : procs)
        client->stop(proc);
}

std::string CJVCMediaSession::httpRequest(const std::string& authority) {
    return "GET /api/video?encode=mpeg4 HTTP/1.1\r\nHost: " + authority + "\r\n\r\n";
}

bool CJVCMediaSession::GetManuFactoryModel(Json::Value& model) {
    const std::optional<std::string> name = camera().model();
    if (!name) {
        XL_LOG(kLogError, "CJVCMediaSession: the device cache holds no model yet\n");
        return false;
    }
    model["ModelName"] = *name;
    return true;
}

std::optional<Kit::StreamTarget> CJVCMediaSession::target(const Kit::Camera& camera, unsigned port) {
    static constexpr const char* kPaths[] = {"/PSIA/Streaming/channels/0", "/PSIA/Streaming/channels/1",
                                             "/PSIA/Streaming/channels/2"};
    const int type = static_cast<int>(streamType());
    if (type < 0 || type > 2) {
        XL_LOG(kLogError, "streamType is error!\n");
        return std::nullopt;
    }
    if (!camera.model()) {
        XL_LOG(kLogError, "CMediaSession: GetManuFactoryModell failed\n");
        return std::nullopt;
    }
    Kit::StreamTarget target{
        .url = Kit::rtspUrl(camera, port, kPaths[type]), .keepAlive = Kit::KeepAlive::getParameter, .transport = 1};
    if (const int rate = GetFrameRate(camera.address().c_str(), type); rate >= 1 && rate <= 30)
        target.frameRate = rate;
    return target;
}

bool CJVCMediaSession::StartMediaSession(FrameProc proc) {
    const std::optional<std::string> model = camera().model();
    if (model && *model == Jvc::kHttpModel)
        return startHttp(proc);
    return CRtspMediaSession::StartMediaSession(proc);
}

bool CJVCMediaSession::startHttp(const FrameProc& proc) {
    if (streamType() != Quelto::Media::kStreamMain) {
        XL_LOG(kLogError, "VN-V685U Donot have extra stream!\n");
        return false;
    }
    const std::string address = camera().address();
    if (address.empty() || !Kit::isRawSafe(address)) {
        XL_LOG(kLogError, "CJVCMediaSession: the camera address cannot go into a Host header\n");
        return false;
    }
    std::vector<std::shared_ptr<CHttpMediaClient>> over;  // let go once the lock is released
    std::lock_guard lock(m_httpMutex);
    for (auto& stopped : m_stoppedHttp)
        if (stopped->isThreadOver())
            over.push_back(std::move(stopped));
    std::erase(m_stoppedHttp, nullptr);
    if (std::find(m_httpProcs.begin(), m_httpProcs.end(), proc) != m_httpProcs.end())
        return true;
    if (m_http == nullptr) {
        m_http = makeClosed<CHttpMediaClient>(channel(), camera().server(), static_cast<int>(streamType()), "JVC");
        m_http->setStreamOption(1);
        m_http->setStreamFlag(1);
    }
    // A running stream is shared: the client connects only for its first procedure.
    if (!m_http->start(httpRequest(camera().authority()), proc)) {
        XL_LOG(kLogInfo, "CHttpMediaSession start failed\n");
        if (m_httpProcs.empty())
            m_http.reset();
        return false;
    }
    m_httpProcs.push_back(proc);
    return true;
}

bool CJVCMediaSession::StopMediaSession(FrameProc proc) {
    std::shared_ptr<CHttpMediaClient> client;
    bool last = false;
    {
        std::lock_guard lock(m_httpMutex);
        const auto found = std::find(m_httpProcs.begin(), m_httpProcs.end(), proc);
        if (found != m_httpProcs.end()) {
            m_httpProcs.erase(found);
            client = m_http;
            last = m_httpProcs.empty();
            if (last)
                m_http.reset();
        }
    }
    if (client == nullptr)
        return CRtspMediaSession::StopMediaSession(proc);
    // Outside the lock: the stop waits for a frame call under way, which may be stopping another procedure.
    const bool stopped = client->stop(proc);
    if (last) {
        XL_LOG(kLogInfo, "CJVCMediaSession: the HTTP stream ended with its last procedure\n");
        // Deleting the client waits for its thread, which may be another camera's callback stopping this one's
        // caller in turn: from inside a callback it stays until the session goes, or a later start finds it over.
        if (Quelto::Bascor::insideReceiver()) {
            std::lock_guard lock(m_httpMutex);
            m_stoppedHttp.push_back(std::move(client));
        }
    }
    return stopped;
}

}  // namespace RPC::HttpRtsp
