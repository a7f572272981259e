// Drives the readers of what GB/T 28181 devices send to our SIP server: the headers and body of a datagram, the
// URIs in its headers, the SDP of an answer to our INVITE, and the MANSCDP body of a MESSAGE from a registered
// device (keepalive, alarm, catalog, device information and status, record search), handled as the server
// handles it. The KZPL server reads the same datagrams' From, Via and XML body with readers of its own.
#include <cstddef>
#include <cstdint>
#include <string>

#include "FuzzInput.h"
#include "gb28181/signalling/CallMsgHandler.h"
#include "gb28181/signalling/DeviceManage.h"
#include "gb28181/signalling/MessageHandler.h"
#include "kzpl/KZPLMessages.h"
#include "platform/sip/SipPdu.h"

using namespace Quelto::Sipvane;

namespace {

constexpr const char* kDeviceId = "34020000001320000001";
constexpr const char* kDeviceIp = "192.0.2.20";

void datagram(std::string_view text) {
    CSipRequestPdu request("MESSAGE", "sip:34020000002000000001@192.0.2.1:5060");
    std::string firstLine;
    readSipMessage(text, firstLine, request);
    for (const char* name : {"From", "To", "Contact", "Via"}) {
        const std::string value = request.header(name);
        sipUriUser(value);
        sipUriHost(value);
    }
    RPC::GB28181::CCallMsgHandler::ContactInfo contact;
    RPC::GB28181::CCallMsgHandler::getContactInfo(request.header("Contact"), contact);
    RPC::GB28181::CCallMsgHandler::parseAnswer(request.getBody(), "video");
    RPC::KZPL::deviceIdOfFrom(request.header("From"));
    RPC::KZPL::parseVia(request.header("Via"));
    if (const auto fields = RPC::KZPL::parseBody(request.getBody())) {
        RPC::KZPL::isKeepalive(fields->variable);
        RPC::KZPL::sendSocketIp(fields->sendSocket);
    }
}

void manscdp(std::string_view body) {
    static const bool registered = [] {
        auto* registry = RPC::GB28181::CDeviceManage::instance();
        registry->addDevice(kDeviceId, kDeviceIp, 5060);
        registry->getDeviceByID(kDeviceId)->setDevRegState(1);
        return true;
    }();
    (void)registered;
    CSipRequestPdu request("MESSAGE", "sip:34020000002000000001@192.0.2.1:5060");
    request.setHeaderRaw("From", std::string("<sip:") + kDeviceId + "@3402000000>;tag=1");
    request.setBody("Application/MANSCDP+xml", body);
    request.setSource({kDeviceIp, 5060});
    RPC::GB28181::CMessageHandler::instance()->onSipOutcallReq(request);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    XlFuzz::Input input(data, size);
    if (input.byte() & 1)
        manscdp(input.restText());
    else
        datagram(input.restText());
    return 0;
}
