#include "gb28181/signalling/RegisterHandler.h"

#include <cstdio>

#include "base/Log.h"
#include "gb28181/signalling/DeviceManage.h"
#include "gb28181/signalling/DeviceQueries.h"
#include "platform/runtime/LogLimiter.h"
#include "xenolink/Time.h"

namespace RPC::GB28181 {

using Quelto::Sipvane::CSipRequestPdu;

namespace {

// What a REGISTER without the device's credentials makes us say: anyone can send those, from any address.
Quelto::Bascor::CLogLimiter& g_challengedLines =
    *new Quelto::Bascor::CLogLimiter("GB28181: lines of REGISTERs without a device's credentials");

}  // namespace

CRegisterHandler* CRegisterHandler::instance() {
    static CRegisterHandler* handler = new CRegisterHandler();  // lives until the process ends
    return handler;
}

Quelto::Bascor::CVersion CRegisterHandler::getVersion() const {
    return {"GB28181RegisterHandler", 2, 0, 0, nullptr, Quelto::Bascor::kBuildDate};
}

void CRegisterHandler::setStack(Quelto::Sipvane::ISipvane* stack, std::string password) {
    std::lock_guard lock(m_lock);
    m_stack = stack;
    m_password = std::move(password);
}

int CRegisterHandler::getExpiresValue(const std::string& text) {
    if (text.empty())
        return 60;
    int seconds = 0;
    for (char c : text) {
        if (c < '0' || c > '9')
            break;
        if (seconds > 100000000)
            break;
        seconds = seconds * 10 + (c - '0');
    }
    return seconds;
}

void CRegisterHandler::onRegisterReq(const CSipRequestPdu& request, const std::string& remoteIp, int remotePort) {
    if (remoteIp.empty()) {
        XL_LOG(kLogWarning, "pointer is null\n");
        return;
    }
    const std::string from = request.header("From");
    if (from.empty()) {
        XL_LOG_LIMITED(g_challengedLines, remoteIp, XL_LOG(kLogWarning, "head From value is empty\n"));
        return;
    }
    // The user part of the From URI, not whatever follows the first colon (a display name may hold one).
    const std::string deviceId = Quelto::Sipvane::sipUriUser(from);
    if (deviceId.empty()) {
        XL_LOG_LIMITED(g_challengedLines, remoteIp, {
            XL_LOG(kLogInfo, "FromHead=%s\n", RPC::peerExcerpt(from).c_str());
            XL_LOG(kLogWarning, "head From format failed\n");
        });
        return;
    }
    if (request.header("Expires").empty()) {
        XL_LOG_LIMITED(g_challengedLines, remoteIp, XL_LOG(kLogWarning, "getExpiresValue head value is empty!"));
        return;
    }
    onRegister(request, remoteIp, remotePort, deviceId);
}

void CRegisterHandler::onRegister(const CSipRequestPdu& request, const std::string& remoteIp, int remotePort,
                                  const std::string& deviceId) {
    Quelto::Sipvane::ISipvane* stack = nullptr;
    std::string password;
    {
        std::lock_guard lock(m_lock);
        stack = m_stack;
        password = m_password;
    }
    if (stack == nullptr)
        return;
    using Quelto::Sipvane::DigestCheck;
    const DigestCheck check =
        request.hasHeader("Authorization") ? stack->checkDigest(request, kRealm, password) : DigestCheck::refused;
    if (check == DigestCheck::accepted) {
        XL_LOG(kLogInfo, "deviceIP=%s send RegisterReq\n", remoteIp.c_str());
        onRegisterOk(request, remoteIp, remotePort, deviceId);
        return;
    }
    XL_LOG_LIMITED(g_challengedLines, remoteIp, XL_LOG(kLogInfo, "deviceIP=%s send RegisterReq\n", remoteIp.c_str()));
    auto response = stack->buildResponse(request.getTid(), 401);
    if (!response) {
        XL_LOG(kLogError, "buildGeneralRegisterRsp failed\n");
        return;
    }
    // A right answer over a nonce that served already is a replay, or a device that keeps its nonce: the
    // challenge says stale, and a device answers it at once.
    if (stack->genMd5DigestUnAuthRsp(*response, kRealm, check == DigestCheck::stale) != 0)
        XL_LOG(kLogError, "genMd5DigestUnAuthRsp failed\n");
    if (!stack->sendResponse(std::move(response)))
        XL_LOG(kLogError, "sendRegisterRsp failed\n");
}

void CRegisterHandler::onRegisterOk(const CSipRequestPdu& request, const std::string& remoteIp, int remotePort,
                                    const std::string& deviceId) {
    Quelto::Sipvane::ISipvane* stack = nullptr;
    {
        std::lock_guard lock(m_lock);
        stack = m_stack;
    }
    const std::string expires = request.header("Expires");
    auto response = stack ? stack->buildResponse(request.getTid(), 200) : nullptr;
    if (!response) {
        XL_LOG(kLogError, "<CRegisterHandler::onRegisterUnAuthorReq> Buile RegisterUnAuthorRsp pdu failed!");
        return;
    }
    Quelto::Bascor::CTime now = Quelto::Bascor::CTime::getCurrentTime();
    char date[128];
    std::snprintf(date, sizeof date, "%04d-%02d-%02dT%02d:%02d:%02d.%03d", now.year, now.month, now.day, now.hour,
                  now.minute, now.second, static_cast<int>(Quelto::Bascor::CTime::getCurrentMilliSecond() % 1000));
    response->addHeader("Date", date);
    if (!response->addHeader("Expires", expires)) {
        XL_LOG(kLogError, "<CRegisterHandler::onRegisterUnAuthorReq> Send RegisterUnAuthorRsp pdu failed!");
        return;
    }
    AddDevice(deviceId, remoteIp, remotePort, getExpiresValue(expires), *stack, std::move(response));
}

bool CRegisterHandler::AddDevice(const std::string& id, const std::string& ip, int port, int expires,
                                 Quelto::Sipvane::ISipvane& stack,
                                 std::unique_ptr<Quelto::Sipvane::CSipResponsePdu> ok) {
    // The registry knows the device before the device hears that it is registered: its first keepalive may
    // come at once, from another port, whose messages are handled beside this one.
    CDeviceManage* registry = CDeviceManage::instance();
    bool changed = true;
    bool added = false;
    if (expires == 0) {
        changed = registry->deleteDevice(id, ip) == 0;
        if (changed)
            XL_LOG(kLogWarning, "deleteDevice [%s:%s] device\n", id.c_str(), ip.c_str());
        else
            XL_LOG(kLogWarning, "deleteDevice error");
    } else {
        added = registry->getDeviceByID(id) == nullptr;
        changed = registry->addDevice(id, ip, port) == 0;
        if (changed)
            XL_LOG(kLogDebug, "add [%s:%s]device\n", id.c_str(), ip.c_str());
        else
            XL_LOG(kLogWarning, "addDevice error\n");
    }
    if (!stack.sendResponse(std::move(ok))) {
        XL_LOG(kLogError, "<CRegisterHandler::onRegisterUnAuthorReq> Send RegisterUnAuthorRsp pdu failed!");
        // A device that never heard it was registered is not: the stack is stopping.
        if (added && changed)
            registry->deleteDevice(id, ip);
        return false;
    }
    if (!changed || expires == 0)
        return changed;

    DevicePtr device = registry->getDeviceByID(id);
    if (!device) {
        XL_LOG(kLogWarning, "Get device failed!");
        return true;
    }
    if (device->getDevRegState() == 0) {
        XL_LOG(kLogWarning, "The device has been loginOuted!");
        return true;
    }
    XL_LOG(kLogInfo, "register catalog req send to ip=%s\n", device->getDeviceIP().c_str());
    if (queryCatalog(*device) == -1)
        XL_LOG(kLogWarning, "<CDeviceStaHandler::onDevKeepLiveHandler> Send device catalog pdu failed!");
    device->setSendCataLog(1);
    return true;
}

}  // namespace RPC::GB28181
