#include "onvif/components/OnvifMurrel.h"

#include "base/Log.h"
#include "onvif/framework/OnvifOperations.h"
#include "platform/runtime/NoThrow.h"
#include "xenolink/ComponentVersion.h"

namespace RPC::Onvif {

using Quelto::Bascor::CTime;
using Quelto::Component::makeVersion;
namespace Versions = Quelto::Component::Versions;

COnvifMurrel::COnvifMurrel(const Quelto::Component::ServerInfo& info) : m_serverInfo(info) {}
COnvifMurrel::~COnvifMurrel() = default;

void COnvifMurrel::destroy() {}

Quelto::Bascor::CVersion COnvifMurrel::getVersion() { return makeVersion("OnvifClientMurrel", Versions::kUndated); }

bool COnvifMurrel::reboot() {
    return Quelto::Bascor::answerWithoutThrowing("COnvifMurrel::reboot", false, [&] {
        const bool rebooted = Onvif::reboot(m_serverInfo);
        if (rebooted)
            XL_LOG(kLogInfo, "COnvifMurrel::reboot success\n");
        else
            XL_LOG(kLogInfo, "COnvifMurrel::reboot failed\n");
        return rebooted;
    });
}

// ONVIF offers none of these to a recorder; the host is told yes and keeps what it had.
bool COnvifMurrel::config(const Json::Value&) { return true; }
bool COnvifMurrel::exit() { return true; }
bool COnvifMurrel::restart() { return true; }
bool COnvifMurrel::shutdown() { return true; }
bool COnvifMurrel::beep(unsigned int, unsigned int) { return true; }
bool COnvifMurrel::getProcessInfo(std::string&) { return true; }
bool COnvifMurrel::reserved8(std::string&) { return true; }
bool COnvifMurrel::getDeviceType(std::string&) { return true; }
bool COnvifMurrel::getHardwareVersion(std::string&) { return true; }
bool COnvifMurrel::getSerialNo(std::string&) { return true; }
bool COnvifMurrel::getCPUCount(unsigned int&) { return true; }
bool COnvifMurrel::getCPUUsage(unsigned int, unsigned int&) { return true; }
bool COnvifMurrel::reserved14(unsigned int, unsigned int&) { return true; }
bool COnvifMurrel::getContextSwitches(unsigned int, unsigned int&) { return true; }
bool COnvifMurrel::getMemoryInfo(unsigned int&, unsigned int&) { return true; }
bool COnvifMurrel::getLocalNo(unsigned int&) { return true; }
bool COnvifMurrel::getMachineName(std::string&) { return true; }
bool COnvifMurrel::getProductDefinition(const char*, Json::Value&) { return true; }
bool COnvifMurrel::setProductDefinition(const char*, const Json::Value&) { return true; }
bool COnvifMurrel::getExitTime(CTime&) { return true; }
bool COnvifMurrel::getExitState(int&) { return true; }
bool COnvifMurrel::isAppAutoStart(bool&) { return true; }
bool COnvifMurrel::setState(const char*) { return true; }
bool COnvifMurrel::getSystemInfo(Json::Value&) { return true; }
bool COnvifMurrel::reserved26(Json::Value&) { return true; }
bool COnvifMurrel::reserved27(Json::Value&) { return true; }
bool COnvifMurrel::reserved28(Json::Value&) { return true; }
bool COnvifMurrel::reserved29() { return true; }

}  // namespace RPC::Onvif
