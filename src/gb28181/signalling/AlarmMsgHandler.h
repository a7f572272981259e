// Alarm notifications: the body goes to the operation handler, which reports it to the device's event manager.
#pragma once

#include "gb28181/signalling/IOBject.h"

namespace RPC::GB28181 {

class CAlarmMsgHandler : public CIOBject {
public:
    int onHandlerOutCallInfo(const std::string& cmdType, CXmlDocumentRef& body, bool notGb2312,
                             const MessageSender& sender) override;
};

}  // namespace RPC::GB28181
