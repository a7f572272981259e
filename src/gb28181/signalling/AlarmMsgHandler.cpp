#include "gb28181/signalling/AlarmMsgHandler.h"

#include "base/XmlNode.h"
#include "gb28181/signalling/OperHandler.h"

namespace RPC::GB28181 {

int CAlarmMsgHandler::onHandlerOutCallInfo(const std::string& cmdType, CXmlDocumentRef& body, bool,
                                           const MessageSender& sender) {
    if (cmdType != "Alarm")
        return -1;
    return COperHandler::instance()->onHandlerOutCallInfo(body.print(), sender);
}

}  // namespace RPC::GB28181
