#include "gb28181/signalling/RecordSearchHandler.h"

#include <algorithm>
#include <climits>

#include "base/Log.h"
#include "base/XmlNode.h"
#include "gb28181/signalling/DeviceManage.h"
#include "gb28181/signalling/MessageHandler.h"
#include "gb28181/signalling/OperationSupport.h"

namespace RPC::GB28181 {

namespace {

std::string childText(const CXmlNode& node, const char* name) {
    CXmlNode* child = node.getChild(name);
    return child ? child->getTextString() : std::string();
}

RecordItem buildRecordItem(const CXmlNode& item) {
    return RecordItem{childText(item, "DeviceID"), childText(item, "Name"),    childText(item, "StartTime"),
                      childText(item, "EndTime"),  childText(item, "Secrecy"), childText(item, "Type")};
}

// The first `num` "Item"s of the list; fewer when the list holds fewer.
std::vector<RecordItem> recordItems(const CXmlNode& list, unsigned num) {
    std::vector<RecordItem> items;
    for (unsigned i = 0; i < num && items.size() < CRecordSearchHandler::kMaxRecordItems; ++i) {
        CXmlNode* item = list.getChild("Item", static_cast<int>(i));
        if (item == nullptr)
            break;
        items.push_back(buildRecordItem(*item));
    }
    return items;
}

int saturatingAdd(int count, unsigned num) {
    return static_cast<int>(std::min<long long>(static_cast<long long>(count) + num, INT_MAX));
}

}  // namespace

std::string CRecordSearchHandler::buildRecInfoContent(const RecSearchRequest& request, const std::string& channelId) {
    return buildManscdp("Query", "RecordInfo", channelId, [&](CXmlNode& root) {
        root.addChildString("StartTime", request.startTime, false);
        root.addChildString("EndTime", request.endTime, false);
        root.addChildElement("FilePath", "", false);
        root.addChildElement("Address", "", false);
        root.addChildInt("Secrecy", 0, false);
        root.addChildString("Type", request.recordType, false);
        root.addChildString("RecorderID", channelId, false);
    });
}

int CRecordSearchHandler::queryRecInfoHandler(const RecSearchRequest& request) {
    DevicePtr device = requestDevice(request);
    if (!device)
        return -1;
    const std::string channelId = channelIdAt(*device, request.channelIndex);
    if (channelId.empty())
        return -1;
    const std::string body = buildRecInfoContent(request, channelId);
    if (body.empty())
        return -1;
    // The answers of this search start a new entry.
    device->ClearCurentRecordInfo(channelId);
    if (CMessageHandler::instance()->sendCommand(*device, device->getDeviceID(), body) == -1) {
        XL_LOG(kLogWarning, " Send record info query pdu failed!");
        return -1;
    }
    return 0;
}

int CRecordSearchHandler::onHandlerOutCallInfo(const std::string& cmdType, CXmlDocumentRef& body, bool,
                                               const MessageSender& sender) {
    if (cmdType != "RecordInfo")
        return -1;
    return onRecHandler(body, sender);
}

int CRecordSearchHandler::onRecHandler(CXmlDocumentRef& body, const MessageSender& sender) {
    // The answer speaks for the device that its From names, which must have registered from where it came.
    DevicePtr device = CDeviceManage::instance()->getDeviceFrom(sender.deviceIp, sender.deviceId);
    if (!device || device->getDeviceID() != sender.deviceId) {
        XL_LOG(kLogWarning, "Get device failed table=%s\n", RPC::peerExcerpt(sender.deviceId).c_str());
        return -1;
    }
    CXmlNode* root = body.getRoot();
    if (root == nullptr)
        return -1;
    const std::string channelId = getDeviceID(body);
    CXmlNode* list = root->getChild("RecordList");
    const unsigned num = list ? list->getAttributeUInt("Num") : 0;
    CXmlNode* sumNode = root->getChild("SumNum");
    const int sumNum = sumNode ? sumNode->getTextInt() : 0;

    return device->updateRecordSearch([&](std::vector<RecSearchResult>& entries) {
        auto entry = std::find_if(entries.begin(), entries.end(),
                                  [&](const RecSearchResult& e) { return e.channelId == channelId; });
        if (entry != entries.end()) {
            if (list == nullptr)
                return -1;
            std::vector<RecordItem> items = recordItems(*list, num);
            // The count grows by what the answer announces, once its first item is there.
            if (!items.empty())
                entry->receivedCount = saturatingAdd(entry->receivedCount, num);
            const size_t room = kMaxRecordItems - std::min(kMaxRecordItems, entry->items.size());
            const size_t taken = std::min(room, items.size());
            entry->items.insert(entry->items.end(), std::make_move_iterator(items.begin()),
                                std::make_move_iterator(items.begin() + static_cast<std::ptrdiff_t>(taken)));
            if (items.size() < num) {
                XL_LOG(kLogWarning, "pointer is null\n");
                return -1;
            }
            return 0;
        }
        if (entries.size() >= kMaxEntries) {
            XL_LOG(kLogWarning, "record search entries of device %s are full\n", sender.deviceId.c_str());
            return -1;
        }
        RecSearchResult created;
        created.channelId = channelId;
        created.sumNum = sumNum;
        if (sumNum != 0) {
            if (list == nullptr)
                return -1;
            created.items = recordItems(*list, num);
            if (created.items.size() < num) {
                XL_LOG(kLogWarning, "pointer is null\n");
                return -1;
            }
            created.receivedCount = saturatingAdd(0, num);
        }
        entries.push_back(std::move(created));
        return 0;
    });
}

}  // namespace RPC::GB28181
