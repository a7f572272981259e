// The base of the GB28181 handler objects: those that serve the device operations (each operation reaches a
// member that takes its request record, through the table in OperHandler.cpp) and those that take an incoming
// MANSCDP body by its CmdType. And the process-wide SN counter that numbers every MANSCDP request we send.
#pragma once

#include <cstdint>
#include <string>

namespace RPC {
class CXmlDocumentRef;
}

namespace RPC::GB28181 {

// Who sent an incoming MESSAGE: the user part of its From URI and the address of the datagram.
struct MessageSender {
    std::string deviceId;
    std::string deviceIp;
};

class CIOBject {
public:
    virtual ~CIOBject() = default;
    // A MANSCDP body, in UTF-8 whatever it came in; `notGb2312` is true unless it came in GB2312, GBK or
    // GB18030. 0 or -1.
    virtual int onHandlerOutCallInfo(const std::string& cmdType, CXmlDocumentRef& body, bool notGb2312,
                                     const MessageSender& sender) {
        (void)cmdType;
        (void)body;
        (void)notGb2312;
        (void)sender;
        return 0;
    }

    // The text of the root's "DeviceID"; empty without one.
    static std::string getDeviceID(CXmlDocumentRef& body);
    // The next SN, from 1, in one atomic step.
    static uint32_t getSN();
};

}  // namespace RPC::GB28181
