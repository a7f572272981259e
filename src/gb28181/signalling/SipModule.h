// Our GB/T 28181 SIP server: it takes the host's settings, runs a SIP stack of its own on ServerIP:ServerPort
// with the registration, call and message handlers attached, and reports the media receivers' statistics.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>

#include <json/value.h>

#include "gb28181/media/GB28181StreamStatistics.h"
#include "platform/sip/SipStack.h"
#include "xenolink/Timer.h"

namespace RPC::GB28181 {

class COperHandler;
class CMessageHandler;
class CCallMsgHandler;
class CRegisterHandler;

class CSipMoudle {
public:
    static CSipMoudle* instance();

    // Settings: "ServerIP", "ServerID", "ServerPort", "AuthType" (read, logged, not used: every REGISTER is
    // challenged) and "AuthPassword", without which the server does not start. 0 started, -1 refused or
    // failed (a failed bind included).
    int startSipModule(const Json::Value& table);
    // 0; also before any start.
    int stopSipModule();

    COperHandler* getOperHandler();
    CMessageHandler* getMessageHandler();
    CCallMsgHandler* getCallMsgHandler();
    // Always 2: the digest challenge.
    uint8_t getRegisterAuthType() const { return 2; }

    // The stack, for tests: its port after a start on port 0.
    Quelto::Sipvane::ISipvane& stack() { return *m_stack; }

    void onGB280181_StreamNum_Timer(unsigned long parameter);
    void onGB280181_StreamCount_Timer(unsigned long parameter);

private:
    CSipMoudle();

    std::mutex m_lock;  // start and stop
    std::unique_ptr<Quelto::Sipvane::ISipvane> m_stack;
    Quelto::Bascor::CTimer m_numTimer{"GB280181_StreamNum_Timer"};
    Quelto::Bascor::CTimer m_countTimer{"GB280181_StreamCount_Timer"};
};

}  // namespace RPC::GB28181
