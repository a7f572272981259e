#include "gb28181/signalling/DeviceStaHandler.h"

#include "base/Log.h"
#include "gb28181/signalling/DeviceManage.h"
#include "gb28181/signalling/DeviceQueries.h"
#include "xenolink/Time.h"

namespace RPC::GB28181 {

int CDeviceStaHandler::onHandlerOutCallInfo(const std::string&, CXmlDocumentRef& body, bool,
                                            const MessageSender& sender) {
    const std::string id = getDeviceID(body);
    // The body may speak for another device behind the same address, never for one elsewhere.
    DevicePtr device = CDeviceManage::instance()->getDeviceFrom(sender.deviceIp, id);
    if (!device || device->getDeviceID() != id) {
        XL_LOG(kLogWarning, "Get device failed![%s]\n", RPC::peerExcerpt(id).c_str());
        return -1;
    }
    if (device->getDevRegState() == 0) {
        XL_LOG(kLogWarning, "The device has been loginOuted!");
        return -1;
    }
    device->UpDateKeepAlivelatestTime(Quelto::Bascor::CTime::getCurrentMilliSecond());
    if (device->isCatalogReady() == 0) {
        XL_LOG(kLogInfo, "catalog send to ip=%s\n", device->getDeviceIP().c_str());
        if (queryCatalog(*device) == -1)
            XL_LOG(kLogWarning, "Send device catalog pdu failed!\n");
        device->setSendCataLog(1);
    }
    if (device->getSendStatus() == 0) {
        if (queryDeviceStatus(*device) == -1)
            XL_LOG(kLogWarning, "Send deviceStatus pdu failed!\n");
        device->setSendStatus(1);
    }
    return 0;
}

}  // namespace RPC::GB28181
