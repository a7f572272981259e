// The live streams of an adapter camera: the stream manager keeps one source per channel and stream type (for
// "General", per URL rule), and each source plays through the media session of its brand, made at its first
// start and kept until the client goes. Callbacks come and go; the session opens for the first and closes
// for the last.
#pragma once

#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <json/json.h>

#include "adapters/core/AdapterVersion.h"
#include "adapters/core/BaseMediaSession.h"
#include "base/LiveStreamSource.h"

class CHttpClient;

namespace RPC::HttpRtsp {

class CHttpRtspIStreamSource final : public CLiveStreamSource {
public:
    CHttpRtspIStreamSource(std::string brand, CHttpClient& http, int channel, Quelto::Stream::StreamType type,
                           std::string urlRule);

    XL_ADAPTER_OWNED_OBJECT
    Quelto::Bascor::CVersion getVersion() override;

    bool start(const FrameProc& proc) override;
    bool stop(const FrameProc& proc) override;
    bool setOptions(const Json::Value& options) override;

    bool getChannel(int& channel) const;
    bool getStreamType(Quelto::Stream::StreamType& type) const;
    bool getGeneralUrl(std::string& url) const;
    // The model that "/get?model" reports (Arecont).
    bool getModelName(std::string& model);

private:
    // Stops every callback on the brand's session and lets the session go.
    void closeBeforeDestruction() override;
    // The Arecont models whose extra stream is the channel's main stream.
    bool servedByMainStream();
    Quelto::Component::TComPtr<Quelto::Stream::IStreamSource> mainStreamSource();

    CHttpClient& m_http;
    const int m_channel;
    const Quelto::Stream::StreamType m_streamType;
    const std::string m_brand;
    std::unique_ptr<CBaseMediaSession> m_session;
    std::mutex m_mutex;  // serialises start; guards the callbacks and the model, never held across a stop
    Json::Value m_options;
    std::vector<FrameProc> m_procs;
    const std::string m_generalUrl;
    std::string m_model;

    XL_CLOSED_BY_DELETE(CHttpRtspIStreamSource);
};

class CHttpRtspStreamManager {
public:
    CHttpRtspStreamManager(std::string brand, CHttpClient& http);
    ~CHttpRtspStreamManager();
    CHttpRtspStreamManager(const CHttpRtspStreamManager&) = delete;
    CHttpRtspStreamManager& operator=(const CHttpRtspStreamManager&) = delete;

    // The source of the channel and stream type (for "General": of the URL rule), made on first request and
    // owned by the manager. A "General" source made with a protocol other than -1 gets {"MainUrl": urlRule,
    // "protocol": protocol} as its options.
    Quelto::Stream::IStreamSource* GetIStreamSource(int channel, Quelto::Stream::StreamType type,
                                                    const std::string& urlRule, int protocol);

private:
    const std::string m_brand;
    std::mutex m_mutex;
    std::list<std::unique_ptr<CHttpRtspIStreamSource>> m_sources;
    std::list<std::unique_ptr<CHttpRtspIStreamSource>> m_generalSources;
    CHttpClient& m_http;
};

}  // namespace RPC::HttpRtsp
