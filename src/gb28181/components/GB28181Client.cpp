#include "gb28181/components/GB28181Client.h"

#include "base/Log.h"
#include "gb28181/components/GB28181Murrel.h"
#include "gb28181/signalling/DeviceManage.h"
#include "xenolink/ComponentVersion.h"

namespace RPC::GB28181 {

CGB28181Client::CFactory::CFactory() { registerFactory(iid()); }
CGB28181Client::CFactory::~CFactory() { unregisterFactory(iid()); }
const char* CGB28181Client::CFactory::getClassID() { return kGb28181ClassId; }
Quelto::Component::IClient* CGB28181Client::CFactory::create(const ServerInfo& info) {
    return new CGB28181Client(info);
}

CGB28181Client::CGB28181Client(const ServerInfo& info)
    : m_info(info), m_address(info.address), m_deviceId(info.deviceId) {
    XL_LOG(kLogWarning, "CGB28181Client construction Called this:0x%p\n", static_cast<void*>(this));
}

CGB28181Client::~CGB28181Client() {
    XL_LOG(kLogWarning, "~CGB28181Client Called this:0x%p\n", static_cast<void*>(this));
    std::lock_guard lock(m_lock);
    m_murrel.reset();
}

void CGB28181Client::destroy() { delete this; }

Quelto::Bascor::CVersion CGB28181Client::getVersion() {
    return Quelto::Component::makeVersion("GB28181Client", Quelto::Component::Versions::kProtocol);
}

bool CGB28181Client::login() {
    std::lock_guard lock(m_lock);
    if (m_loggedIn)
        return true;
    if (DevicePtr device = CDeviceManage::instance()->getDevice(m_address, m_deviceId)) {
        m_registered = device->getDevRegState() != 0;
        m_channelNum = device->getChannelNum();
        m_alarmNum = device->getAlarmNum();
    } else {
        // A device that has left is not logged in to on what an earlier login found.
        m_registered = false;
        m_channelNum = 0;
        m_alarmNum = 0;
    }
    if (m_registered && m_channelNum > 0) {
        XL_LOG(kLogWarning, "login sucess:serverAddress:%s targetID:%s ChannelNum:%d AlarmNum :%d\n ",
               m_address.c_str(), m_deviceId.c_str(), m_channelNum.load(), m_alarmNum.load());
        m_loggedIn = true;
        return true;
    }
    XL_LOG(kLogWarning, "Device[%s] ,targetID:%s m_bRegister=%d m_nChannelNum=%d, m_nAlarmNum = %d\n",
           m_address.c_str(), m_deviceId.c_str(), m_registered ? 1 : 0, m_channelNum.load(), m_alarmNum.load());
    return false;
}

bool CGB28181Client::isBroken() {
    std::lock_guard lock(m_lock);
    DevicePtr device = CDeviceManage::instance()->getDevice(m_address, m_deviceId);
    if (!device) {
        XL_LOG(kLogWarning, "this:0x%p,ip=%s,isBroken=%d\n", static_cast<void*>(this), m_address.c_str(), 1);
        return true;
    }
    return device->getDevRegState() == 0 || device->getChannelNum() <= 0;
}

bool CGB28181Client::logout() {
    std::lock_guard lock(m_lock);
    XL_LOG(kLogDebug, "logout  sucess:serverAddress:%s\n", m_address.c_str());
    m_loggedIn = false;
    return true;
}

bool CGB28181Client::checkAuthority(const std::string&) { return m_registered && m_channelNum > 0; }

void CGB28181Client::OnDeviceRegisterState(bool registered) {
    std::lock_guard lock(m_lock);
    m_registered = registered;
}

Quelto::Manager::IMurrel* CGB28181Client::getIMurrel() {
    std::lock_guard lock(m_lock);
    XL_LOG(kLogDebug, "CGB28181Client::getIMurrel()\n");
    if (!m_murrel)
        m_murrel = std::make_unique<CGB28181Murrel>(m_address, m_deviceId, 0);
    return m_murrel.get();
}

}  // namespace RPC::GB28181
