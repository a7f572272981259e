// One media call to a GB/T 28181 device, as live, playback, download, talk, broadcast and the decoder make it:
// what it holds (its media socket and port), the INVITE and the wait for its answer, the dialog, and its end.
//
// A component owns one call per stream. It opens its media socket and takes its port first, hands both to the
// call with hold(), sets the procedures, and puts the call into the request record of its start operation
// ("startLiveStream", ...). The stream handler sends the INVITE through CCallMsgHandler::sendInviteReq, which
// registers the call under the INVITE's call ID before the INVITE leaves, so neither a quick answer nor the
// first packets are lost. Only this call gets the answer to its INVITE; the device and the channel are the
// INVITE's, whatever the answer's Contact says. An answer that comes when the call no longer waits for it, or
// that cannot be used, is acknowledged and ended with BYE by the call handler.
//
// hangup(), and the destructor, always release everything: the BYE goes (after the ACK) when a dialog is up,
// even when the device has left the registry; the dialog leaves the channel's record; what hold() was given is
// released; the call is idle again and may be used for the next INVITE.
//
// Threads: the procedures run on the SIP stack's thread of the device, never under a lock of the call's. A
// procedure may call hangup() of its own call. From another thread, once hangup() has returned, no procedure
// of the call runs any more; so do not call hangup() while holding a lock that a procedure takes.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "gb28181/signalling/Records.h"

namespace RPC::GB28181 {

class Device;
using DevicePtr = std::shared_ptr<Device>;

// What a device's 200 answer said.
struct CallAnswer {
    InviteInfo dialog;         // IDs, and the s= name (or "Talk", "Broadcast")
    std::string deviceIp;      // the device's registered address
    std::string channelId;     // the channel the INVITE went to
    uint16_t mediaPort = 0;    // the port of the answer's m= line: video, or audio for talk and broadcast
    uint32_t ssrc = 0;         // from the y= line (video), 0 without one
    std::string mediaAddress;  // the answer's c= address; empty without one
    std::string sdp;           // the whole answer
};

class CGB28181Call {
public:
    using AnswerProcedure = std::function<void(const CallAnswer&)>;
    using EndProcedure = std::function<void()>;

    enum class State { idle, inviting, up };

    CGB28181Call();
    ~CGB28181Call();
    CGB28181Call(const CGB28181Call&) = delete;
    CGB28181Call& operator=(const CGB28181Call&) = delete;

    // Called with the answer, when the device tells inside the dialog that the stream has ended (the end of
    // a playback or download), and when the device hangs up with BYE: its stream is then lost, as one that
    // falls silent is, only at once. Set them before the INVITE.
    void setAnswerProcedure(AnswerProcedure procedure);
    void setEndProcedure(EndProcedure procedure);
    void setHangupProcedure(EndProcedure procedure);

    // Something to release when the call ends (a media socket, a port), released in the reverse order of
    // holding.
    void hold(std::function<void()> release);

    State state() const;
    bool isUp() const { return state() == State::up; }
    // The answer of the current dialog.
    std::optional<CallAnswer> answer() const;
    InviteInfo dialog() const;
    DevicePtr device() const;
    std::string channelId() const;

    // Waits until the answer has come and its procedure has returned (true), the call has ended or `limit`
    // has passed (false). Follows the monotonic clock that tests may advance.
    bool waitForAnswer(std::chrono::milliseconds limit);

    // Ends the call as the header says. False only when a BYE was due and the stack would not send it;
    // everything is released all the same.
    bool hangup();

    struct Core;  // what the call handler keeps of the call, shared so that a late delivery stays safe

private:
    std::shared_ptr<Core> m_core;
    friend class CCallMsgHandler;
};

}  // namespace RPC::GB28181
