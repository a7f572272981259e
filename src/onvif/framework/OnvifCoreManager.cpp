#include "onvif/framework/OnvifCoreManager.h"

#include <new>
#include <tuple>

#include "onvif/services/OnvifDeviceIOService.h"
#include "onvif/services/OnvifDeviceManagement.h"
#include "onvif/services/OnvifEventHanding.h"
#include "onvif/services/OnvifImagingCfg.h"
#include "onvif/services/OnvifMediaCfg.h"
#include "onvif/services/OnvifPTZControl.h"
#include "onvif/services/OnvifRecordingCtl.h"
#include "onvif/services/OnvifRecordingSearch.h"
#include "onvif/services/OnvifReplayCtl.h"
#include "onvif/services/OnvifVideoAnalytics.h"

namespace RPC::Onvif {

namespace {

template <class Core>
std::unique_ptr<COnvifProtoCore> make(const OnvifCoreKey& key) {
    return std::unique_ptr<COnvifProtoCore>(new (std::nothrow) Core(key));
}

struct CoreMaker {
    const char* type;
    std::unique_ptr<COnvifProtoCore> (*make)(const OnvifCoreKey&);
};

constexpr CoreMaker kMakers[] = {
    {"DeviceManagement", make<COnvifDeviceManagement>},
    {"MediaCfg", make<COnvifMediaCfg>},
    {"PtzControl", make<COnvifPTZControl>},
    {"EventHanding", make<COnvifEventHanding>},
    {"ImagingCfg", make<COnvifImagingCfg>},
    {"VideoAnalytics", make<COnvifVideoAnalytics>},
    {"DeviceIOService", make<COnvifDeviceIOService>},
    {"RecordingControl", make<COnvifRecordingCtl>},
    {"RecordingSearch", make<COnvifRecordingResearch>},
    {"ReplayControl", make<COnvifReplayCtl>},
};

}  // namespace

std::unique_ptr<COnvifProtoCore> createOperationCore(const OnvifCoreKey& key) {
    for (const CoreMaker& maker : kMakers)
        if (key.operType == maker.type)
            return maker.make(key);
    XL_LOG(kLogError, "operType[%s] has not matched!\n", key.operType.c_str());
    XL_LOG(kLogError, "[ERRLN]\n");
    return nullptr;
}

bool COnvifCoreManager::KeyLess::operator()(const OnvifCoreKey& a, const OnvifCoreKey& b) const {
    return std::tie(a.ip, a.port, a.qualifier1, a.qualifier2, a.operType, a.user, a.password) <
           std::tie(b.ip, b.port, b.qualifier1, b.qualifier2, b.operType, b.user, b.password);
}

COnvifCoreManager& COnvifCoreManager::instance() {
    static COnvifCoreManager manager;
    return manager;
}

COnvifProtoCore* COnvifCoreManager::getCore(const ServerInfo& device, std::string operType, int qualifier1,
                                            int qualifier2) {
    OnvifCoreKey key;
    key.port = device.port;
    key.qualifier1 = qualifier1;
    key.qualifier2 = qualifier2;
    key.ip = device.address;
    key.user = device.userName;
    key.password = device.password;
    key.operType = std::move(operType);

    Quelto::Bascor::CMutexGuard guard(m_mutex);
    auto found = m_cores.find(key);
    if (found != m_cores.end())
        return found->second.get();
    std::unique_ptr<COnvifProtoCore> core = createOperationCore(key);
    if (!core) {
        XL_LOG(kLogError, "[ERRLN]\n");
        return nullptr;
    }
    // A camera's clock is one, whichever login asks: a new core starts from what is known of it.
    if (const auto clock = m_clocks.find({device.address, device.port}); clock != m_clocks.end()) {
        core->setTimeDifference(clock->second.timeDifference);
        core->setTimeZone(clock->second.timeZone);
    }
    COnvifProtoCore* result = core.get();
    m_cores.emplace(std::move(key), std::move(core));
    return result;
}

DeviceClock COnvifCoreManager::deviceClock(const ServerInfo& device) const {
    Quelto::Bascor::CMutexGuard guard(m_mutex);
    const auto found = m_clocks.find({device.address, device.port});
    return found == m_clocks.end() ? DeviceClock{} : found->second;
}

void COnvifCoreManager::setTimeDifference(const ServerInfo& device, int seconds, bool measured) {
    Quelto::Bascor::CMutexGuard guard(m_mutex);
    DeviceClock& clock = m_clocks[{device.address, device.port}];
    clock.timeDifference = seconds;
    if (measured)
        clock.measured = seconds;
    for (auto& [key, core] : m_cores)
        if (key.ip == device.address && key.port == device.port)
            core->setTimeDifference(seconds);
}

void COnvifCoreManager::setTimeZone(const ServerInfo& device, int seconds) {
    Quelto::Bascor::CMutexGuard guard(m_mutex);
    m_clocks[{device.address, device.port}].timeZone = seconds;
    for (auto& [key, core] : m_cores)
        if (key.ip == device.address && key.port == device.port)
            core->setTimeZone(seconds);
}

}  // namespace RPC::Onvif
