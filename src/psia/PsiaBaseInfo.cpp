#include "psia/PsiaBaseInfo.h"

#include <map>
#include <memory>
#include <tuple>

#include "base/Log.h"

namespace RPC::PSIA {

namespace {

using Key = std::tuple<std::string, int, unsigned>;

struct Lists {
    std::mutex mutex;
    std::map<Key, std::unique_ptr<CPsiaBaseInfo>> records;
};

// Never destroyed: managers may read their records until the process ends.
Lists& lists() {
    static Lists* const made = new Lists;
    return *made;
}

}  // namespace

CPsiaBaseInfo* CPsiaBaseInfo::instance(const std::string& address, int port, unsigned channel) {
    Lists& all = lists();
    std::lock_guard lock(all.mutex);
    std::unique_ptr<CPsiaBaseInfo>& record = all.records[Key{address, port, channel}];
    if (record)
        XL_LOG(kLogDebug, "CPsiaBaseInfo:the CPsiaBaseInfo already exist\n");
    else
        record = std::make_unique<CPsiaBaseInfo>();
    return record.get();
}

CPsiaBaseInfo* CPsiaBaseInfo::find(const std::string& address, int port, unsigned channel) {
    Lists& all = lists();
    std::lock_guard lock(all.mutex);
    const auto found = all.records.find(Key{address, port, channel});
    return found != all.records.end() ? found->second.get() : nullptr;
}

bool CPsiaBaseInfo::UpdateAllBaseInfo(Json::Value value) {
    std::lock_guard lock(m_mutex);
    m_baseInfo.swap(value);
    return true;
}

bool CPsiaBaseInfo::UpdateStreamingChannelInfo(Json::Value value) {
    std::lock_guard lock(m_mutex);
    m_streamingChannels.swap(value);
    return true;
}

bool CPsiaBaseInfo::UpdateVideoEncoderInfo(Json::Value value) {
    std::lock_guard lock(m_mutex);
    m_videoEncoder.swap(value);
    return true;
}

bool CPsiaBaseInfo::UpdateCapabilityInfo(Json::Value value) {
    std::lock_guard lock(m_mutex);
    m_capability.swap(value);
    return true;
}

bool CPsiaBaseInfo::read(const Json::Value& slot, Json::Value& out) const {
    std::lock_guard lock(m_mutex);
    if (slot.empty())
        return false;
    out = slot;
    return true;
}

bool CPsiaBaseInfo::GetStreamingChannelInfo(Json::Value& out) const { return read(m_streamingChannels, out); }

bool CPsiaBaseInfo::GetCapabilityInfo(Json::Value& out) const { return read(m_capability, out); }

}  // namespace RPC::PSIA
