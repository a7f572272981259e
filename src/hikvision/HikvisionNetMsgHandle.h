// The transport of the HIKVISION private protocol: the requests a client, a stream source, a playback, a file
// finder or a PTZ manager sends to a device on port 8000, each on a connection of its own. The login, its
// heartbeat, the logout and the file search use short command connections; a stream or a playback keeps its
// media connection until it is stopped.
//
// The port decides what becomes of stream data. A device reached on 80 or 8001 is spoken to on 8000 and its
// data is wrapped whole into private frames; on any other port the program stream is demultiplexed.
//
// A handle is used from one thread at a time; only its reader runs beside its owner.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "hikvision/HikvisionMediaLink.h"
#include "hikvision/HikvisionProtocol.h"
#include "hikvision/HikvisionSession.h"
#include "xenolink/ServerInfo.h"
#include "xenolink/Timer.h"

namespace RPC::HIKVISION {

class CHikvisionNetMsgHandle {
public:
    using FrameProc = Quelto::Bascor::TFunction1<void, const Quelto::Stream::CMediaFrame&>;

    explicit CHikvisionNetMsgHandle(const Quelto::Component::ServerInfo& info);
    // Stops the stream or playback; once it returns no frame callback of the handle runs, unless it is called
    // from inside one.
    ~CHikvisionNetMsgHandle();
    CHikvisionNetMsgHandle(const CHikvisionNetMsgHandle&) = delete;
    CHikvisionNetMsgHandle& operator=(const CHikvisionNetMsgHandle&) = delete;

    // The port that is connected to, and whether stream data is wrapped rather than demultiplexed.
    int port() const { return m_info.port; }
    bool rewraps() const { return m_rewrap; }

    // Up to three attempts: the fixed login constants, the answer to a password challenge when the device
    // asks for one, then the user name and password encrypted. The device's record of the login that
    // succeeded.
    std::optional<LoginRecord> loginReq();
    bool logOutReq(const LoginInfo& login);
    bool loginHeartbeatReq(const LoginInfo& login);
    // On the running stream's connection; nothing is read back.
    bool mediaHeartbeatReq(const LoginInfo& login);

    // Requests the live stream of a channel ("StartChan" + channel on the device) and reads it on the
    // reactor. A handle carries one live stream: a second request while it runs sends nothing.
    bool startStreamReq(int channel, int streamType, const FrameProc& proc, const LoginInfo& login);
    // Ends the live stream, sending nothing; always true.
    bool stopStreamReq(const FrameProc& proc);

    // Plays a recorded file by its name, read every 20 ms.
    bool startPlayBackReq(int channel, const std::string& fileName, const FrameProc& proc, const LoginInfo& login);
    // Ends the playback, sending nothing; true.
    bool stopPlayBackReq(const FrameProc& proc);

    // The recordings of a channel between two times, at most `maxFiles`; nothing when the device could not be
    // asked or gave no reply.
    std::optional<std::vector<FoundRecord>> startFindFile(const LoginInfo& login, int channel, const TimeFields& start,
                                                          const TimeFields& end, size_t maxFiles);

    // One PTZ command on a connection of its own; nothing is read back.
    bool startPtzReq(int channel, int command, const LoginInfo& login, int parameter);

private:
    void onPlaybackTick(unsigned long);
    // Ends whatever stream runs and waits for its frame callbacks, unless called from inside one.
    void endStream(const FrameProc& proc);

    Quelto::Component::ServerInfo m_info;
    bool m_rewrap = false;
    const std::shared_ptr<CHikvisionMediaLink> m_link = std::make_shared<CHikvisionMediaLink>();

    // The live stream.
    bool m_started = false;
    int m_channel = 0;
    int m_streamType = 0;
    THandlerPtr<Quelto::Tramnet::CNetHandler> m_reader;

    // The playback, read on the timer.
    std::shared_ptr<CMediaStream> m_playback;
    Quelto::Bascor::CTimer m_timer{"HikvisionNetMsgHandle"};

    std::vector<FrameProc> m_procs;  // attached to the frame signal by this handle
};

}  // namespace RPC::HIKVISION
