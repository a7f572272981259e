// The base of every brand's media session: what the live stream source of an adapter camera asks of the
// session that plays one channel and stream. Brands build on Kit::CRtspMediaSession, which implements it over
// the RTSP client wrapper; a brand with another transport implements these slots itself.
#pragma once

#include <json/json.h>

#include "xenolink/Export.h"
#include "xenolink/Function.h"
#include "xenolink/IDevVideoEnc.h"
#include "xenolink/MediaFrame.h"

namespace RPC {

class XL_API CBaseMediaSession {
public:
    using FrameProc = Quelto::Bascor::TFunction1<void, const Quelto::Stream::CMediaFrame&>;

    CBaseMediaSession() = default;
    CBaseMediaSession(const CBaseMediaSession&) = delete;
    CBaseMediaSession& operator=(const CBaseMediaSession&) = delete;
    virtual ~CBaseMediaSession();

    // Asks the camera for a key frame; false when the brand cannot.
    virtual bool setIFrame() = 0;
    // Attaches `proc` to the session's frames. The first attachment builds the URL and opens the stream; later
    // ones only attach. True when `proc` is attached and the stream runs.
    virtual bool StartMediaSession(FrameProc proc) = 0;
    // Detaches `proc`; the last one closes the stream. False when `proc` was not attached.
    virtual bool StopMediaSession(FrameProc proc) = 0;
    // The state of the open stream; false when none is open.
    virtual bool GetSessionState(Quelto::Media::IDevVideoEnc::State& state) = 0;
    virtual bool GetStreamUrl(Json::Value& url) = 0;
    virtual bool GetCurEncInfo(Json::Value& info) = 0;
    virtual bool GetCurStreamStatisticsInfo(Json::Value& info) = 0;
    // A URL description that the host gave the "General" source ("MainUrl", "SubUrl", "protocol"); other
    // brands ignore it and answer true.
    virtual bool SetGenealRtspUrl(Json::Value& description);

private:
    virtual bool GetManuFactoryModel(Json::Value& model) = 0;
    // Builds the brand's URL for the session's channel and stream type.
    virtual bool CreatStreamUrl(unsigned int rtspPort) = 0;

    friend class CBaseMediaSessionAccess;
};

// What the kit's session base calls of the private slots.
class CBaseMediaSessionAccess {
public:
    static bool createUrl(CBaseMediaSession& session, unsigned int port) { return session.CreatStreamUrl(port); }
    static bool model(CBaseMediaSession& session, Json::Value& out) { return session.GetManuFactoryModel(out); }
};

}  // namespace RPC
