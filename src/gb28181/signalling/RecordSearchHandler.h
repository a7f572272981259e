// Record search: "recInfoSearch" asks a device which recordings one channel holds in a time range (a MANSCDP
// RecordInfo Query), and the device's RecordInfo answers, one or more per search, are gathered in that
// channel's entry of the device record, where the record-search component polls for them. A query first
// empties the channel's entry, so that a search never returns an earlier search's recordings.
#pragma once

#include <string>

#include "gb28181/signalling/IOBject.h"
#include "gb28181/signalling/Records.h"

namespace RPC::GB28181 {

class CRecordSearchHandler : public CIOBject {
public:
    // At most this many recordings are kept per channel, and entries for this many channels per device.
    static constexpr size_t kMaxRecordItems = 65536;
    static constexpr size_t kMaxEntries = 4096;

    int onHandlerOutCallInfo(const std::string& cmdType, CXmlDocumentRef& body, bool notGb2312,
                             const MessageSender& sender) override;

    // 0 sent, -1 not: no device, a channel index outside its list, or a send that failed.
    int queryRecInfoHandler(const RecSearchRequest& request);
    static std::string buildRecInfoContent(const RecSearchRequest& request, const std::string& channelId);
    // One RecordInfo answer of the device `deviceId` registered from `deviceIp`. 0 taken, -1 refused.
    int onRecHandler(CXmlDocumentRef& body, const MessageSender& sender);
};

}  // namespace RPC::GB28181
