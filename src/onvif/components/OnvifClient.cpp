#include "onvif/components/OnvifClient.h"

#include <json/value.h>

#include <chrono>
#include <cstdint>
#include <ctime>
#include <string_view>

#include "base/ClosedBeforeDestruction.h"
#include "base/Log.h"
#include "base/Network.h"
#include "base/Url.h"
#include "onvif/components/OnvifConfigManager.h"
#include "onvif/components/OnvifEventManager.h"
#include "onvif/components/OnvifMediaFileFind.h"
#include "onvif/components/OnvifMurrel.h"
#include "onvif/components/OnvifPtz.h"
#include "onvif/components/OnvifRecordingStreamSource.h"
#include "onvif/components/OnvifSnapManager.h"
#include "onvif/components/OnvifStreamSource.h"
#include "onvif/components/OnvifUpgrader.h"
#include "onvif/framework/OnvifCoreManager.h"
#include "onvif/framework/OnvifDeviceTime.h"
#include "onvif/framework/OnvifInfoCenter.h"
#include "onvif/framework/OnvifProfiles.h"
#include "onvif/services/OnvifLoginAttempt.h"
#include "onvif/services/OnvifText.h"
#include "platform/runtime/NoThrow.h"
#include "xenolink/ComponentVersion.h"

namespace RPC::Onvif {

using Quelto::Bascor::CMutexGuard;
using Quelto::Bascor::CTime;

namespace {

constexpr int kBrokenTimeoutUs = 3'000'000;
constexpr int kUtcPlus8 = 28800;  // what a zone of -1 stands for

// Cameras of these makers take the time they are sent as the wall clock of a zone of their own, so they are
// sent it shifted by that zone. The first row that matches counts.
struct ClockShift {
    std::string_view maker;
    bool anyLetterCase;      // the maker compared in lower case
    std::string_view model;  // empty: any model
    int seconds;
};

constexpr ClockShift kClockShifts[] = {
    {"hikvision", true, "DS-2CD8264FWD-EI", 28800},
    {"h.264", true, {}, 28800},
    {"siqura", true, {}, 28800},
    {"LG Electronics", false, {}, 57600},
    {"uniview", true, {}, 57600},
    {"Network Digital Video", false, "HIHD_64", 57600},
    {"VIMICRO", false, {}, 57600},
    {"CSST", false, {}, 50400},
};

int clockShift(const std::string& maker, const std::string& model) {
    const std::string lowerMaker = toLower(maker);
    for (const ClockShift& row : kClockShifts) {
        if ((row.anyLetterCase ? lowerMaker : maker) != row.maker)
            continue;
        if (row.model.empty() || row.model == model)
            return row.seconds;
    }
    return 0;
}

// The UTC calendar date and time of a count of seconds since 1970 (proleptic Gregorian calendar).
UtcTime utcOf(int64_t seconds) {
    int64_t days = seconds / 86400;
    int64_t rest = seconds % 86400;
    if (rest < 0) {
        rest += 86400;
        --days;
    }
    days += 719468;  // from 1970-01-01 to 0000-03-01
    const int64_t era = (days >= 0 ? days : days - 146096) / 146097;
    const int64_t dayOfEra = days - era * 146097;
    const int64_t yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
    const int64_t dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
    const int64_t monthFromMarch = (5 * dayOfYear + 2) / 153;
    UtcTime time;
    time.day = static_cast<int>(dayOfYear - (153 * monthFromMarch + 2) / 5 + 1);
    time.month = static_cast<int>(monthFromMarch < 10 ? monthFromMarch + 3 : monthFromMarch - 9);
    time.year = static_cast<int>(yearOfEra + era * 400 + (time.month <= 2 ? 1 : 0));
    time.hour = static_cast<int>(rest / 3600);
    time.minute = static_cast<int>(rest / 60 % 60);
    time.second = static_cast<int>(rest % 60);
    return time;
}

// The object that `made` holds, made from `args` on the first call. None of these objects asks the device
// anything while it is made, so the client's mutex is held only briefly.
template <class T, class... Args>
T* madeOnce(Quelto::Bascor::CMutex& mutex, std::unique_ptr<T>& made, const Args&... args) {
    CMutexGuard guard(mutex);
    if (!made)
        made = makeOwned<T>(args...);
    return made.get();
}

// The host's time as it stands, read as a calendar date without any zone.
UtcTime fieldsOf(const CTime& time) {
    UtcTime fields;
    fields.year = time.year;
    fields.month = time.month;
    fields.day = time.day;
    fields.hour = time.hour;
    fields.minute = time.minute;
    fields.second = time.second;
    return fields;
}

}  // namespace

COnvifClient::COnvifClient(const ServerInfo& info) : m_serverInfo(info) {
    XL_LOG(kLogError, "COnvifClient::Constructor:this[%p] %s-%d\n", static_cast<void*>(this),
           m_serverInfo.address.c_str(), m_serverInfo.port);
}

COnvifClient::~COnvifClient() {
    XL_LOG(kLogError, "COnvifClient::Destructor:this[%p] %s-%d\n", static_cast<void*>(this),
           m_serverInfo.address.c_str(), m_serverInfo.port);
    // Managers first, then the streams and the PTZ objects, then the searches and the playbacks.
    m_configManager.reset();
    m_eventManager.reset();
    m_snapManager.reset();
    m_upgrader.reset();
    m_murrel.reset();
    m_streamSources.clear();
    m_ptz.clear();
    m_mediaFileFind.reset();
    m_recordingStreamSources.clear();
}

void COnvifClient::destroy() { delete this; }

Quelto::Bascor::CVersion COnvifClient::getVersion() {
    return Quelto::Component::makeVersion("OnvifClient", Quelto::Component::Versions::kOnvif);
}

bool COnvifClient::isBroken() {
    // Port 0 is the device's HTTP port, as in every address the framework makes for it.
    const int port = m_serverInfo.port == 0 ? 80 : m_serverInfo.port;
    if (port > 0 && port <= 0xFFFF &&
        connectServer(m_serverInfo.address.c_str(), static_cast<unsigned short>(port), kBrokenTimeoutUs)) {
        XL_LOG(kLogError, "COnvifClient::isBroken connect the server \n");
        return false;
    }
    XL_LOG(kLogError, "COnvifClient::isBroken connect the server failed\n");
    return true;
}

void COnvifClient::forgetDevice() {
    if (!COnvifInfoCenter::instance().modInfoState(m_serverInfo, AllInfoTypes, 0))
        XL_LOG(kLogWarning, "ONVIF_INFO_CENTER::modInfoState fail!\n");
}

bool COnvifClient::login() {
    return Quelto::Bascor::answerWithoutThrowing("COnvifClient::login", false, [&] {
        if (m_bLogin.load())
            return true;

        // Nothing goes out to a host name or to the broadcast address.
        const std::string& address = m_serverInfo.address;
        if (!isDottedIpv4(address) || address == "255.255.255.255") {
            XL_LOG(kLogError, "&&&&&&&&&&&&&pStrIP = %s invalid!\n", address.c_str());
            XL_LOG(kLogError, "\n***************IP address invalid!!!\n");
            return false;
        }

        // A wrong password is tried once: the first refusal ends the login, before the camera counts more. A camera
        // that left two requests in a row without any answer ends it too, rather than making each further request
        // wait as long; one such request alone is a busy camera, and the login goes on.
        const COnvifLoginAttempt attempt;
        const auto begun = std::chrono::steady_clock::now();
        auto refused = [&] {
            if (attempt.refused() && !COnvifCoreManager::instance().deviceClock(m_serverInfo).measured) {
                // Every request of the login is stamped by the device's clock, and this one's could not be read: a
                // device whose clock is far from ours refuses a right password as it refuses a wrong one.
                XL_LOG(kLogError,
                       "COnvifClient::login %s-%d not authorized: the device refused the request, its credentials or "
                       "its time stamp, whose clock could not be read\n",
                       address.c_str(), m_serverInfo.port);
            } else if (attempt.refused()) {
                XL_LOG(kLogError, "COnvifClient::login %s-%d not authorized: the device refused the credentials\n",
                       address.c_str(), m_serverInfo.port);
            } else if (attempt.unanswered()) {
                const auto waited =
                    std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - begun);
                XL_LOG(kLogError,
                       "COnvifClient::login %s-%d: the device took the request but did not answer in %lld ms\n",
                       address.c_str(), m_serverInfo.port, static_cast<long long>(waited.count()));
            } else {
                return false;
            }
            forgetDevice();
            return true;
        };
        // The request that made the login fail, for a host that tells the user why: the credentials were not
        // refused, or `refused` would have said so.
        auto failed = [&] {
            if (!attempt.failure().empty())
                XL_LOG(kLogError, "COnvifClient::login %s-%d failed at %s\n", address.c_str(), m_serverInfo.port,
                       attempt.failure().c_str());
        };

        COnvifInfoCenter& cache = COnvifInfoCenter::instance();
        Json::Value capabilities(Json::objectValue);
        if (!cache.getDeviceCapsInfo(m_serverInfo, capabilities, true)) {
            if (refused())
                return false;
            XL_LOG(kLogError, "get Device Capbilities[ALL] fail!\n");
            // Ask once more; when the device still gives no service addresses, the usual ones stand in.
            Json::Value media(Json::objectValue);
            media["Category"] = "Media";
            if (!cache.getDeviceCapsInfo(m_serverInfo, media, true))
                makeDefaultCapabilities(m_serverInfo, media);
        }

        if (refused())
            return false;

        if (Quelto::Manager::IConfigManager* config = getConfigManager()) {
            Json::Value profiles(Json::objectValue);
            config->getConfig("Profiles", profiles);
        }
        if (refused())
            return false;

        Json::Value in(Json::objectValue), out(Json::objectValue);
        const bool gotProfiles = getProfiles(m_serverInfo, in, out);
        XL_LOG(kLogInfo, "COnvifClient::login get Device Profiles !\n");
        if (refused())
            return false;
        if (!gotProfiles) {
            XL_LOG(kLogError, "COnvifClient::login get Device Profiles fail!\n");
            const std::string maker = cache.getDeviceInfoItem(m_serverInfo, "Manufacturer");
            if (maker.empty()) {
                failed();
                forgetDevice();
                XL_LOG(kLogInfo, "COnvifClient::login get GetDeviceInformation failed and modInfoState!\n");
                return false;
            }
            if (!cache.generateDefProfileToken(m_serverInfo, maker)) {
                failed();
                forgetDevice();
                XL_LOG(kLogInfo, "COnvifClient::login generateDefProfileToken failed and modInfoState!\n");
                return false;
            }
        }
        m_bLogin.store(true);
        return true;
    });
}

bool COnvifClient::logout() {
    m_bLogin.store(false);
    forgetDevice();
    return true;
}

bool COnvifClient::getCurrentTime(CTime&) { return false; }

bool COnvifClient::setCurrentTime(const CTime& time, int zone) {
    if (zone == -1)
        zone = kUtcPlus8;
    int64_t seconds;
    if (time == CTime()) {
        seconds = static_cast<int64_t>(std::time(nullptr));
    } else {
        const UtcTime fields = fieldsOf(time);
        if (!isValidUtcTime(fields)) {
            XL_LOG(kLogError, "setCurrentTime: no such time %s\n", time.format().c_str());
            return false;
        }
        seconds = secondsSince1970(fields) - zone;
    }

    COnvifInfoCenter& cache = COnvifInfoCenter::instance();
    const std::string maker = cache.getDeviceInfoItem(m_serverInfo, "Manufacturer");
    const std::string model = cache.getDeviceInfoItem(m_serverInfo, "Model");
    XL_LOG(kLogInfo, "manufacturer=%s, model=%s\n", maker.c_str(), model.c_str());
    seconds += clockShift(maker, model);

    const UtcTime utc = utcOf(seconds);
    Json::Value request(Json::objectValue);
    request["Date"]["Year"] = utc.year;
    request["Date"]["Month"] = utc.month;
    request["Date"]["Day"] = utc.day;
    request["Time"]["Hour"] = utc.hour;
    request["Time"]["Minute"] = utc.minute;
    request["Time"]["Second"] = utc.second;
    request["Time"]["Zone"] = zone;
    request["Manufacture"] = toLower(maker);
    XL_LOG(kLogInfo, "setSystemDateAndTime1 [%s]\n", request.toStyledString().c_str());

    Json::Value reply(Json::objectValue);
    if (!setSystemDateAndTime(m_serverInfo, request, reply)) {
        XL_LOG(kLogError, "setSystemDateAndTime failed\n");
        return false;
    }
    return true;
}

// ---- the interface objects

Quelto::Manager::IConfigManager* COnvifClient::getConfigManager() {
    return madeOnce(m_mutex, m_configManager, m_serverInfo);
}

Quelto::Manager::IEventManager* COnvifClient::getEventManager() {
    return madeOnce(m_mutex, m_eventManager, m_serverInfo, 0, 0);
}

Quelto::Manager::IMurrel* COnvifClient::getIMurrel() { return madeOnce(m_mutex, m_murrel, m_serverInfo); }

Quelto::Snapshot::ISnapManager* COnvifClient::getSnapManager() {
    return madeOnce(m_mutex, m_snapManager, m_serverInfo);
}

Quelto::Manager::IUpgrader* COnvifClient::getUpgrader() { return madeOnce(m_mutex, m_upgrader, m_serverInfo); }

Quelto::Storage::IMediaFileFind* COnvifClient::getMediaFileFind() {
    return madeOnce(m_mutex, m_mediaFileFind, m_serverInfo);
}

Quelto::Stream::IStreamSource* COnvifClient::getIStreamSource(int channel, Quelto::Stream::StreamType type,
                                                              const std::string& protocol) {
    // Making a source asks the camera nothing, so the mutex is held only briefly.
    CMutexGuard guard(m_mutex);
    for (const auto& source : m_streamSources) {
        int sourceChannel = 0;
        Quelto::Stream::StreamType sourceType{};
        source->getChannel(sourceChannel);
        source->getStreamType(sourceType);
        XL_LOG(kLogInfo, "Channel = %d,StreamType = %d\n", sourceChannel, static_cast<int>(sourceType));
        if (sourceChannel == channel && sourceType == type)
            return source.get();
    }
    m_streamSources.push_back(makeClosed<COnvifStreamSource>(0, channel, m_serverInfo, type, protocol));
    return m_streamSources.back().get();
}

Quelto::Comm::IPtz* COnvifClient::getIPtz(int channel) {
    XL_LOG(kLogError, "getIPtz iRemoteChn=%d\n", channel);
    PtzSlot* slot;
    {
        CMutexGuard guard(m_mutex);
        std::unique_ptr<PtzSlot>& entry = m_ptz[channel];
        if (!entry)
            entry = std::make_unique<PtzSlot>();
        slot = entry.get();
    }
    // A second caller for the same channel waits for the first; other channels and devices do not.
    std::call_once(slot->made, [&] { slot->ptz = std::make_unique<COnvifPtz>(channel, m_serverInfo); });
    return slot->ptz.get();
}

Quelto::Stream::IStreamSource* COnvifClient::getRecordingStreamSource(const std::string& path) {
    CMutexGuard guard(m_mutex);
    for (const auto& source : m_recordingStreamSources) {
        if (source->getFilePath() == path) {
            XL_LOG(kLogError, "COnvifRecordingStreamSource obj exist [%s]\n", path.c_str());
            return source.get();
        }
    }
    m_recordingStreamSources.push_back(makeClosed<COnvifRecordingStreamSource>(m_serverInfo, path));
    return m_recordingStreamSources.back().get();
}

}  // namespace RPC::Onvif
