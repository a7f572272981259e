// Drives the readers of what ONVIF devices send: a SOAP reply (MTOM packages included) read through the paths
// that the services ask for, and the Notify posts that the event centre turns into alarm edges.
#include <cstddef>
#include <cstdint>
#include <string>

#include "FuzzInput.h"
#include "onvif/framework/OnvifEventCenter.h"
#include "soap/Namespaces.h"
#include "soap/SOAPMessage.h"

using namespace Quelto::SOAPFramework;

namespace {

void readReply(const std::string& text, bool soap12) {
    CSOAPMessage message(text.c_str());
    message.setNamespaces(soap12 ? soap12Namespaces() : soap11Namespaces());
    message.addNamespace("tds", "http://www.onvif.org/ver10/device/wsdl");
    message.addNamespace("trt", "http://www.onvif.org/ver10/media/wsdl");
    message.addNamespace("tt", "http://www.onvif.org/ver10/schema");
    message.getString("/SOAP-ENV:Envelope/SOAP-ENV:Body/SOAP-ENV:Fault/SOAP-ENV:Code/SOAP-ENV:Value");
    message.getString("SOAP-ENV:Body/trt:GetProfilesResponse/trt:Profiles[%d]@token", 1);
    message.getString("SOAP-ENV:Body/trt:GetProfilesResponse/trt:Profiles[%d]/tt:Name", 2);
    const int profiles = message.getCount("SOAP-ENV:Body/trt:GetProfilesResponse/trt:Profiles");
    for (int i = 1; i <= profiles && i < 8; ++i)
        message.getInt(
            "SOAP-ENV:Body/trt:GetProfilesResponse/trt:Profiles[%d]/tt:VideoEncoderConfiguration/"
            "tt:Resolution/tt:Width",
            i);
    message.getBool("SOAP-ENV:Body/tds:GetSystemDateAndTimeResponse/tds:SystemDateAndTime/tt:DaylightSavings");
    message.getDouble("SOAP-ENV:Body/*/tt:Position/tt:PanTilt@x");
    char buffer[64];
    message.getText("SOAP-ENV:Body/tds:GetDeviceInformationResponse/tds:Model", buffer, sizeof buffer);
    for (int n = 1; n < 4; ++n) {
        message.getChildName("SOAP-ENV:Body", n);
        message.getChildNameAsWritten(nullptr, n);
    }
    message.selectPart(1);
    std::string out;
    message.serialize(out);
}

void notify(std::string_view body, uint8_t choice) {
    using RPC::Onvif::COnvifEventCenter;
    struct Host {
        void onEvent(std::string, int, COnvifEventCenter::Action, const Json::Value*, const Json::Value*) {}
    };
    static Host host;
    static COnvifEventCenter* const center = [] {
        COnvifEventCenter* created = COnvifEventCenter::instance();
        // One camera whose notifications become edges at once, one whose go through a trigger.
        created->attachDevice({"192.0.2.9", "General", "X1"}, COnvifEventCenter::EventProc(&Host::onEvent, &host));
        created->attachDevice({"192.0.2.10", "Acme", "X1"}, COnvifEventCenter::EventProc(&Host::onEvent, &host));
        return created;
    }();
    center->onNotify(body, choice & 0x80 ? "192.0.2.9" : "192.0.2.10");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    XlFuzz::Input input(data, size);
    const uint8_t choice = input.byte();
    if (choice & 1)
        notify(input.restText(), choice);
    else
        readReply(std::string(input.restText()), choice & 2);
    return 0;
}
