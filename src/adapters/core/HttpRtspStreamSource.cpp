#include "adapters/core/HttpRtspStreamSource.h"

#include <algorithm>

#include "adapters/kit/BrandTable.h"
#include "base/HttpClient.h"
#include "base/Log.h"
#include "base/Url.h"
#include "platform/runtime/NoThrow.h"
#include "xenolink/ComponentVersion.h"

namespace RPC::HttpRtsp {

namespace {

constexpr const char* kArecont = "Arecont";
constexpr const char* kGeneral = "General";

std::unique_ptr<CBaseMediaSession> makeSession(const std::string& brand, CHttpClient& http, int channel,
                                               Quelto::Media::StreamType type) {
    const Kit::BrandRow* row = Kit::findBrand(brand);
    if (row == nullptr) {
        XL_LOG(kLogError, "UNKNOW IPC_Manufactor PARAM!!!\n");
        return nullptr;
    }
    if (row->session == nullptr)
        return nullptr;
    return row->session(http, channel, Quelto::Media::kVideoGroupDefault, type);
}

}  // namespace

CHttpRtspIStreamSource::CHttpRtspIStreamSource(std::string brand, CHttpClient& http, int channel,
                                               Quelto::Stream::StreamType type, std::string urlRule)
    : m_http(http),
      m_channel(channel),
      m_streamType(type),
      m_brand(std::move(brand)),
      m_generalUrl(std::move(urlRule)) {
    XL_LOG(kLogInfo, "CHttpRtspIStreamSource construction this=%p,m_Channel = %d,StreamType:%d\n",
           static_cast<void*>(this), m_channel, static_cast<int>(m_streamType));
}

CHttpRtspIStreamSource::~CHttpRtspIStreamSource() = default;

void CHttpRtspIStreamSource::closeBeforeDestruction() {
    XL_LOG(kLogWarning, "~CHttpRtspIStreamSource this=%p,m_Channel=%d,m_streamType=%d\n", static_cast<void*>(this),
           m_channel, static_cast<int>(m_streamType));
    std::vector<FrameProc> procs;
    {
        std::lock_guard lock(m_mutex);
        procs.swap(m_procs);
    }
    // Outside the lock: each stop waits for a call of its callback under way, which may itself be stopping.
    if (m_session != nullptr) {
        for (const FrameProc& proc : procs)
            m_session->StopMediaSession(proc);
        m_session.reset();
    }
    XL_LOG(kLogWarning, "~CHttpRtspIStreamSource Leave this=%p,m_Channel=%d,m_streamType=%d\n",
           static_cast<void*>(this), m_channel, static_cast<int>(m_streamType));
}

Quelto::Bascor::CVersion CHttpRtspIStreamSource::getVersion() {
    return Quelto::Component::makeVersion("HttpRtspIStreamSource", Quelto::Component::Versions::kAdapterMedia);
}

bool CHttpRtspIStreamSource::servedByMainStream() {
    return m_streamType == Quelto::Stream::StreamType::kStreamExtra && m_brand == kArecont &&
           (m_model.find("12186") != std::string::npos || m_model.find("2805") != std::string::npos);
}

Quelto::Component::TComPtr<Quelto::Stream::IStreamSource> CHttpRtspIStreamSource::mainStreamSource() {
    // The main stream of this very client: the lookup by the camera's record finds the client made for it.
    Quelto::Component::TComPtr<Quelto::Stream::IStreamSource> main;
    Quelto::Component::createComponentObject(main, m_channel, Quelto::Stream::StreamType::kStreamMain,
                                             Quelto::Component::ClassID("Arecont.MediaRealStream"),
                                             m_http.getServerInfo());
    return main;
}

bool CHttpRtspIStreamSource::start(const FrameProc& proc) {
    return Quelto::Bascor::answerWithoutThrowing("CHttpRtspIStreamSource::start", false, [&] {
        std::unique_lock lock(m_mutex);
        if (m_streamType == Quelto::Stream::StreamType::kStreamExtra && m_brand == kArecont) {
            if (!getModelName(m_model)) {
                XL_LOG(kLogError, "get modelNmae failed\n");
                return false;
            }
            XL_LOG(kLogError, "CHttpRtspIStreamSource:: arecont model is %s\n", m_model.c_str());
            if (servedByMainStream()) {
                lock.unlock();  // the main source guards itself
                XL_LOG(kLogError, "CHttpRtspIStreamSource:: extra start get pIStreamSourceResult\n");
                auto main = mainStreamSource();
                XL_LOG(kLogError, "extra stream start channel:%d pIStreamSourceResult= %p\n", m_channel,
                       static_cast<void*>(main.get()));
                return !main.empty() && main.get()->start(proc);
            }
        }
        if (m_session == nullptr)
            m_session = makeSession(m_brand, m_http, m_channel, m_streamType);
        if (m_session == nullptr) {
            XL_LOG(kLogError, "m_pMediassion is NULL\n");
            return false;
        }
        if (m_brand == kGeneral)
            m_session->SetGenealRtspUrl(m_options);
        if (std::find(m_procs.begin(), m_procs.end(), proc) != m_procs.end())
            return true;  // attached already: nothing changes
        if (!m_session->StartMediaSession(proc)) {
            XL_LOG(kLogError, "StartMediaSession is false\n");
            return false;
        }
        m_procs.push_back(proc);
        return true;
    });
}

bool CHttpRtspIStreamSource::stop(const FrameProc& proc) {
    // The session's stop waits for a call of `proc` under way on another thread, and that call may be stopping
    // a callback of this source itself: so the lock only guards the list, never the stop.
    CBaseMediaSession* session = nullptr;
    {
        std::lock_guard lock(m_mutex);
        if (!servedByMainStream()) {
            if (m_session == nullptr) {
                XL_LOG(kLogError, "m_pMediassion is NULL\n");
                return false;
            }
            const auto found = std::find(m_procs.begin(), m_procs.end(), proc);
            if (found == m_procs.end())
                return true;
            m_procs.erase(found);
            session = m_session.get();  // kept until the source goes
        }
    }
    if (session == nullptr) {
        XL_LOG(kLogError, "CHttpRtspIStreamSource:: stop extra  get pIStreamSourceResult\n");
        auto main = mainStreamSource();
        XL_LOG(kLogError, "CHttpRtspIStreamSource stop channel:%d pIStreamSourceResult = %p\n", m_channel,
               static_cast<void*>(main.get()));
        return !main.empty() && main.get()->stop(proc);
    }
    if (!session->StopMediaSession(proc))
        XL_LOG(kLogError, "StopMediaSession is false\n");
    return true;
}

bool CHttpRtspIStreamSource::setOptions(const Json::Value& options) {
    std::lock_guard lock(m_mutex);
    m_options = options;
    return true;
}

bool CHttpRtspIStreamSource::getChannel(int& channel) const {
    channel = m_channel;
    return true;
}

bool CHttpRtspIStreamSource::getStreamType(Quelto::Stream::StreamType& type) const {
    type = m_streamType;
    return true;
}

bool CHttpRtspIStreamSource::getGeneralUrl(std::string& url) const {
    url = m_generalUrl;
    return true;
}

bool CHttpRtspIStreamSource::getModelName(std::string& model) {
    Quelto::Webtrel::CHttpMsgCreator request;
    request.SetRequestMethod(Quelto::Webtrel::HTTP_METHOD_TYPE::get);
    request.SetURI("/get?model");
    Quelto::Webtrel::CHttpParser* reply = nullptr;
    if (m_http.downLoad(request, reply) != 0 || reply == nullptr) {
        XL_LOG(kLogError, "Send URL err!\n");
        return false;
    }
    const std::unique_ptr<Quelto::Webtrel::CHttpParser> owned(reply);
    if (reply->GetStatusCode() != 200) {
        XL_LOG(kLogError, "downLoad failed StatusCode[%d]\n", reply->GetStatusCode());
        return false;
    }
    const std::string body =
        reply->GetContent() != nullptr ? std::string(reply->GetContent(), reply->GetContentLength()) : std::string();
    XL_LOG(kLogError, "CHttpRtspIStreamSource::queryRslt = %s\n", RPC::bodyForLog(body).c_str());
    const size_t key = body.find("model=");
    if (key == std::string::npos)
        return false;
    const size_t begin = key + 6;
    const size_t end = body.find("\r\n", begin);
    model = body.substr(begin, end == std::string::npos ? std::string::npos : end - begin);
    return true;
}

CHttpRtspStreamManager::CHttpRtspStreamManager(std::string brand, CHttpClient& http)
    : m_brand(std::move(brand)), m_http(http) {
    XL_LOG(kLogInfo, "CHttpRtspStreamManager called ,this=%p\n", static_cast<void*>(this));
}

CHttpRtspStreamManager::~CHttpRtspStreamManager() {
    XL_LOG(kLogInfo, "~CHttpRtspStreamManager called ,this=%p\n", static_cast<void*>(this));
}

Quelto::Stream::IStreamSource* CHttpRtspStreamManager::GetIStreamSource(int channel, Quelto::Stream::StreamType type,
                                                                        const std::string& urlRule, int protocol) {
    std::lock_guard lock(m_mutex);
    XL_LOG(kLogInfo, "this=%p, Channel = %d,StreamType=%d, urlRule=%s\n", static_cast<void*>(this), channel,
           static_cast<int>(type), RPC::urlForLog(urlRule).c_str());
    if (m_brand != kGeneral) {
        for (const auto& source : m_sources) {
            int sourceChannel = 0;
            Quelto::Stream::StreamType sourceType{};
            source->getChannel(sourceChannel);
            source->getStreamType(sourceType);
            if (sourceChannel == channel && sourceType == type)
                return source.get();
        }
        m_sources.push_back(makeClosed<CHttpRtspIStreamSource>(m_brand, m_http, channel, type, ""));
        return m_sources.back().get();
    }
    for (const auto& source : m_generalSources) {
        std::string url;
        source->getGeneralUrl(url);
        if (url == urlRule)
            return source.get();
    }
    auto source = makeClosed<CHttpRtspIStreamSource>(m_brand, m_http, channel, type, urlRule);
    if (protocol != -1) {
        Json::Value options(Json::objectValue);
        options["MainUrl"] = urlRule;
        options["protocol"] = protocol;
        source->setOptions(options);
    }
    m_generalSources.push_back(std::move(source));
    return m_generalSources.back().get();
}

}  // namespace RPC::HttpRtsp
