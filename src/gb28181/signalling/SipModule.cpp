#include "gb28181/signalling/SipModule.h"

#include "base/Json.h"
#include "base/Log.h"
#include "gb28181/signalling/CallMsgHandler.h"
#include "gb28181/signalling/DeviceManage.h"
#include "gb28181/signalling/MessageHandler.h"
#include "gb28181/signalling/OperHandler.h"
#include "gb28181/signalling/RegisterHandler.h"

namespace RPC::GB28181 {

namespace {

constexpr const char* kUserAgent = "Quelto UAS/3.0";
constexpr size_t kReportedSlots = 56;

}  // namespace

CSipMoudle* CSipMoudle::instance() {
    static CSipMoudle* module = new CSipMoudle();  // lives until the process ends
    return module;
}

CSipMoudle::CSipMoudle() : m_stack(Quelto::Sipvane::ISipvane::create()) {
    m_numTimer.start(Quelto::Bascor::CTimer::Procedure(&CSipMoudle::onGB280181_StreamNum_Timer, this), 5000, 5000);
    m_countTimer.start(Quelto::Bascor::CTimer::Procedure(&CSipMoudle::onGB280181_StreamCount_Timer, this), 30000,
                       30000);
}

int CSipMoudle::startSipModule(const Json::Value& table) {
    if (!table.isObject() || !table.isMember("ServerIP") || !table.isMember("ServerID") ||
        !table.isMember("ServerPort") || !table.isMember("AuthType")) {
        XL_LOG(kLogWarning, "startSipModule table=%s\n", settingsForLog(table).c_str());
        return -1;
    }
    const std::string serverIp = readString(table, {"ServerIP"});
    const std::string serverId = readString(table, {"ServerID"});
    const int serverPort = readInt(table, {"ServerPort"}, -1);
    const int authType = readInt(table, {"AuthType"});
    const std::string password = readString(table, {"AuthPassword"});
    XL_LOG(kLogWarning, "sip server start[%s:%d]\n", serverIp.c_str(), serverPort);
    if (password.empty()) {
        XL_LOG(kLogWarning, "startSipModule: no AuthPassword, so no device could register; the server stays down\n");
        return -1;
    }
    if (serverPort < 0 || serverPort > 65535) {
        XL_LOG(kLogWarning, "startSipModule table=%s\n", settingsForLog(table).c_str());
        return -1;
    }
    std::lock_guard lock(m_lock);
    CDeviceManage* registry = CDeviceManage::instance();
    registry->setServerIP(serverIp);
    registry->setServerID(serverId);
    registry->setServerPort(serverPort);
    COperHandler::instance();
    CRegisterHandler* registration = CRegisterHandler::instance();
    CCallMsgHandler* calls = CCallMsgHandler::instance();
    CMessageHandler* messages = CMessageHandler::instance();

    Quelto::Sipvane::SipServerConfig config;
    config.serverAddress = serverIp;
    config.serverPort = serverPort;
    config.serverId = serverId;
    config.ownUri = registry->getServerSipUri();
    config.userAgent = kUserAgent;
    XL_LOG(kLogWarning, "set [%d]registerAuthType=%d\n", authType, getRegisterAuthType());
    m_stack->configure(config);
    if (!m_stack->start()) {
        XL_LOG(kLogWarning, "Sip module start failed!");
        return -1;
    }
    registration->setStack(m_stack.get(), password);
    calls->setStack(m_stack.get());
    messages->setStack(m_stack.get());
    m_stack->attachHandler(static_cast<Quelto::Sipvane::ISipCallHandler*>(calls));
    m_stack->attachHandler(static_cast<Quelto::Sipvane::ISipPasRegisterHandler*>(registration));
    m_stack->attachHandler(static_cast<Quelto::Sipvane::ISipOutcallHandler*>(messages));
    return 0;
}

int CSipMoudle::stopSipModule() {
    std::lock_guard lock(m_lock);
    m_stack->detachHandler(Quelto::Sipvane::HandlerKind::call);
    m_stack->detachHandler(Quelto::Sipvane::HandlerKind::registration);
    m_stack->detachHandler(Quelto::Sipvane::HandlerKind::outcall);
    m_stack->stop();
    CRegisterHandler::instance()->setStack(nullptr, {});
    CCallMsgHandler::instance()->setStack(nullptr);
    CMessageHandler::instance()->setStack(nullptr);
    return 0;
}

COperHandler* CSipMoudle::getOperHandler() { return COperHandler::instance(); }
CMessageHandler* CSipMoudle::getMessageHandler() { return CMessageHandler::instance(); }
CCallMsgHandler* CSipMoudle::getCallMsgHandler() { return CCallMsgHandler::instance(); }

void CSipMoudle::onGB280181_StreamNum_Timer(unsigned long) {
    XL_LOG(kLogWarning, "GB280181_StreamNum_Timer [g_GB280181_StreamNum = %d]\n", g_GB280181_StreamNum.load());
}

void CSipMoudle::onGB280181_StreamCount_Timer(unsigned long) {
    double sum = 0;
    for (size_t i = 0; i < kReportedSlots; ++i) {
        const uint32_t value = takeStreamCount(static_cast<int>(i));
        if (value == 0)
            XL_LOG(kLogWarning, "onGB280181_StreamCount_Timer [g_GB280181_StreamCount[%d] no data!!!]\n",
                   static_cast<int>(i));
        else
            sum += value;
    }
    const double rate = sum * 8 / 1024 / 1024 / 30;
    XL_LOG(kLogWarning, "onGB280181_StreamCount_Timer [streamRate = %0.2f Mb]\n", rate);
}

}  // namespace RPC::GB28181
