#include "gb28181/components/GB28181MediaFileFind.h"

#include "base/Log.h"
#include "gb28181/components/GB28181DeviceLookup.h"
#include "gb28181/signalling/Records.h"
#include "platform/runtime/NoThrow.h"
#include "xenolink/ComponentVersion.h"
#include "xenolink/Thread.h"
#include "xenolink/Time.h"

namespace RPC::GB28181 {

namespace {

std::string hostTime(std::string time) {
    if (const size_t t = time.find('T'); t != std::string::npos)
        time[t] = ' ';
    return time;
}

}  // namespace

CGB28181IMediaFileFind::CGB28181IMediaFileFind(std::string address, std::string deviceId, int channel)
    : m_address(std::move(address)), m_deviceId(std::move(deviceId)), m_iRemoteChan(channel) {}

CGB28181IMediaFileFind::~CGB28181IMediaFileFind() { XL_LOG(kLogWarning, "%s :%s\n", __FILE__, __PRETTY_FUNCTION__); }

Quelto::Bascor::CVersion CGB28181IMediaFileFind::getVersion() {
    return Quelto::Component::makeVersion("CGB28181IMediaFileFind", Quelto::Component::Versions::kProtocol);
}

std::string CGB28181IMediaFileFind::getRecordTpye(const std::string& type) {
    XL_LOG(kLogWarning, "record typename=%s\n", type.c_str());
    if (type == "alarm")
        return "Event";
    if (type == "manual")
        return "Manual";
    return "Timing";
}

bool CGB28181IMediaFileFind::findFile(const Json::Value& condition) {
    return Quelto::Bascor::answerWithoutThrowing("CGB28181IMediaFileFind::findFile", false, [&] {
        if (m_searching.exchange(true)) {
            XL_LOG(kLogError, "channel is Search now, do it later!!!!!\n");
            return false;
        }
        struct Done {
            std::atomic<bool>& flag;
            ~Done() { flag = false; }
        } done{m_searching};

        if (!condition.isObject() || !condition["StartTime"].isString() || !condition["EndTime"].isString() ||
            !condition["Channel"].isUInt()) {
            XL_LOG(kLogWarning, "condition error:%s\n", condition.toStyledString().substr(0, 1024).c_str());
            return false;
        }
        m_iRemoteChan = static_cast<int>(condition["Channel"].asUInt());
        RecSearchRequest request;
        request.deviceIp = m_address;
        request.deviceId = m_deviceId;
        request.channelIndex = m_iRemoteChan;
        request.startTime = condition["StartTime"].asString();
        request.endTime = condition["EndTime"].asString();
        request.recordType = "all";
        // The signalling side empties the channel's entry before the query leaves.
        if (handleOperation(Op::recInfoSearch, request) < 0) {
            XL_LOG(kLogWarning, "pSipModule->QueryRecordInfo failed\n");
            return false;
        }
        const uint64_t start = Quelto::Bascor::CTime::getCurrentMilliSecond();
        DevicePtr device = findDevice(m_address, m_deviceId);
        if (!device)
            return false;
        const std::string channel = device->getChannleID(m_iRemoteChan);
        XL_LOG(kLogWarning, "findFile m_iRemoteChan:%d,strChanID=%s\n", m_iRemoteChan.load(), channel.c_str());
        if (channel.empty()) {
            XL_LOG(kLogWarning, "strChanID is null");
            return false;
        }
        for (;;) {
            if (device->IsFinished(channel))
                return true;
            if (Quelto::Bascor::CTime::getCurrentMilliSecond() - start > kSearchLimitMs) {
                const int count = device->GetAllRecordCount(channel);
                XL_LOG(kLogWarning, "GetAllRecordCount=%d\n", count);
                return count > 1;
            }
            Quelto::Bascor::CThread::sleep(kCheckMs);
        }
    });
}

std::string CGB28181IMediaFileFind::channelId(const char* operation) const {
    DevicePtr device = findDevice(m_address, m_deviceId);
    if (!device)
        return {};
    std::string channel = device->getChannleID(m_iRemoteChan);
    XL_LOG(kLogWarning, "%s m_iRemoteChan:%d,strChanID=%s\n", operation, m_iRemoteChan.load(), channel.c_str());
    if (channel.empty())
        XL_LOG(kLogWarning, "strChanID is null");
    return channel;
}

bool CGB28181IMediaFileFind::findNextFile(unsigned int, unsigned int&, Json::Value& result) {
    return Quelto::Bascor::answerWithoutThrowing("CGB28181IMediaFileFind::findNextFile", false, [&] {
        DevicePtr device = findDevice(m_address, m_deviceId);
        if (!device)
            return false;  // the records left with the device
        const std::string channel = channelId("findNextFile");
        RecSearchResult records;
        if (channel.empty() || !device->GetAllRecordInfo(channel, records) || records.items.empty())
            return false;
        if (!result.isObject() && !result.isNull())
            return false;
        Json::Value& infos = result["params"]["infos"];
        for (size_t i = 0; i < records.items.size(); ++i) {
            const RecordItem& item = records.items[i];
            Json::Value& info = infos[static_cast<Json::ArrayIndex>(i)];
            info["Channel"] = 0;
            info["Type"] = "qav";
            XL_LOG(kLogWarning, "record srecordTpye=%s\n", item.type.c_str());
            info["StartTime"] = hostTime(item.startTime);
            info["EndTime"] = hostTime(item.endTime);
            if (!item.type.empty())
                info["Flags"][0] = getRecordTpye(item.type);
        }
        result["params"]["found"] = static_cast<Json::UInt>(records.items.size());
        result["result"] = true;
        return true;
    });
}

bool CGB28181IMediaFileFind::getCount(uint64_t& count) {
    return Quelto::Bascor::answerWithoutThrowing("CGB28181IMediaFileFind::getCount", false, [&] {
        DevicePtr device = findDevice(m_address, m_deviceId);
        if (!device)
            return false;  // nothing is known of a departed device
        const std::string channel = channelId("getCount");
        if (channel.empty())
            return false;
        count = static_cast<uint64_t>(static_cast<int64_t>(device->GetAllRecordCount(channel)));
        return true;
    });
}

bool CGB28181IMediaFileFind::close() {
    DevicePtr device = findDevice(m_address, m_deviceId);
    if (!device)
        return true;
    const std::string channel = channelId("close");
    if (channel.empty())
        return false;
    device->ClearCurentRecordInfo(channel);
    return true;
}

}  // namespace RPC::GB28181
