// One RTSP client session on the reactor: it connects, describes and sets up the stream, tells its owner by
// messages, hands every RTP packet to the receivers of its media buffer, keeps the session alive and reports
// reception to the server. Its calls come from any thread; its work runs on its reactor thread.
#pragma once

#include <memory>

#include "platform/net/MediaBuffer.h"
#include "platform/net/NetHandler.h"
#include "platform/rtsp/RtspTypes.h"
#include "platform/rtsp/Sdp.h"
#include "xenolink/Export.h"

namespace Quelto::Rivosvr {

class XL_PLATFORM_API CRtspClientSession : public Tramnet::CNetHandler {
public:
    // A new session, on the loop of the handler `neighbour` (its owner) when one is named.
    static Tramnet::THandlerPtr<CRtspClientSession> Create(long neighbour = 0);

    // Before Start. The keep-alive goes at half the session's time-out (RTSP_NONE: none); the idle time-out
    // is in milliseconds without media (0: none, 60000 unless set).
    void SetKeepAlive(rtsp_method_t method);
    void SetStreamIdleTimeout(unsigned milliseconds);
    // Credentials for a 401. Without a user name, the URL's user information serves.
    void SetAuthInfo(const char* user, const char* password);
    // CLIENT_OPTION_MULTICAST_MODE asks for multicast where the mode is UDP.
    void SetOptions(int option);

    // Connects without waiting and posts the progress messages (rtsp_message_t) to the handler `owner`;
    // MSG_RTSP_SETUP_READY comes after the last SETUP, and no PLAY goes out until the owner asks. The URL is
    // sent byte for byte but for its user information. Negative for a URL that names no RTSP server, or a second start.
    int Start(const char* url, long owner, rtp_protocol_t mode);

    // Where the packets go: each RTP packet as it is, out of its interleaved record or its datagram; never
    // RTCP. One hand-off may carry several, as one read brought them.
    Tramnet::CMediaBuffer* GetMediaBuffer() { return &m_mediaBuffer; }
    // The description, complete once MSG_RTSP_SETUP_READY has come.
    const CSdpInfo* GetSdpInfo() const { return &m_sdp; }

    // PLAY over a normal-play-time range in seconds (live: 0, 0); an end of 0 leaves it open.
    int Play(float start, float end, float scale, bool flag);
    // PLAY over a clock range; a null start sends no Range, which goes on from where a pause left off.
    int Play(const UtcTime* start, const UtcTime* end, float scale, bool flag);
    int Pause();
    // A request of `method` whose text, if any, goes as a text/parameters body; nobody waits for the reply
    // (the reply buffer is not written). Before MSG_RTSP_SETUP_READY it waits in a queue.
    int SendExtMsg(rtsp_method_t method, const char* text, char* reply, int replyLength);
    // Every later request of `method` carries the header, in place of any other of its name.
    int SetCmdExtKey(rtsp_method_t method, const char* name, const char* value);

    // Sends TEARDOWN when a session exists and retires the handler; posts nothing to the owner.
    void Close() override;

    struct Impl;

protected:
    explicit CRtspClientSession(long neighbour);
    ~CRtspClientSession() override;

    int handle_input(int handle) override;
    int handle_output(int handle) override;
    int handle_exception(int handle) override;
    int handle_input_timeout(int handle) override;
    int handle_message(long id, long message, long argument) override;

private:
    friend struct Impl;
    Tramnet::CMediaBuffer m_mediaBuffer;
    CSdpInfo m_sdp;
    std::unique_ptr<Impl> m_impl;
};

}  // namespace Quelto::Rivosvr
