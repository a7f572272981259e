// The namespaces the simulated device speaks, and the prefixes it writes them with.
//
// Real cameras pick their own prefixes, so the device deliberately answers with prefixes that no client would
// hard-code: a client must resolve names by namespace, never by spelling.
#pragma once

#include <string_view>

namespace xlsim::ns {

inline constexpr std::string_view soap12 = "http://www.w3.org/2003/05/soap-envelope";
inline constexpr std::string_view soap11 = "http://schemas.xmlsoap.org/soap/envelope/";
inline constexpr std::string_view xsd = "http://www.w3.org/2001/XMLSchema";
inline constexpr std::string_view xsi = "http://www.w3.org/2001/XMLSchema-instance";
inline constexpr std::string_view wsse =
    "http://docs.oasis-open.org/wss/2004/01/oasis-200401-wss-wssecurity-secext-1.0.xsd";
inline constexpr std::string_view wsu =
    "http://docs.oasis-open.org/wss/2004/01/oasis-200401-wss-wssecurity-utility-1.0.xsd";
inline constexpr std::string_view wsa = "http://www.w3.org/2005/08/addressing";
inline constexpr std::string_view xop = "http://www.w3.org/2004/08/xop/include";
inline constexpr std::string_view wsnt = "http://docs.oasis-open.org/wsn/b-2";
inline constexpr std::string_view wstop = "http://docs.oasis-open.org/wsn/t-1";
inline constexpr std::string_view wsrfbf = "http://docs.oasis-open.org/wsrf/bf-2";
inline constexpr std::string_view wsrfr = "http://docs.oasis-open.org/wsrf/r-2";
inline constexpr std::string_view tt = "http://www.onvif.org/ver10/schema";
inline constexpr std::string_view ter = "http://www.onvif.org/ver10/error";
inline constexpr std::string_view tns1 = "http://www.onvif.org/ver10/topics";
inline constexpr std::string_view tds = "http://www.onvif.org/ver10/device/wsdl";
inline constexpr std::string_view trt = "http://www.onvif.org/ver10/media/wsdl";
inline constexpr std::string_view tptz = "http://www.onvif.org/ver20/ptz/wsdl";
inline constexpr std::string_view timg = "http://www.onvif.org/ver20/imaging/wsdl";
inline constexpr std::string_view tev = "http://www.onvif.org/ver10/events/wsdl";
inline constexpr std::string_view tmd = "http://www.onvif.org/ver10/deviceIO/wsdl";
inline constexpr std::string_view tan = "http://www.onvif.org/ver20/analytics/wsdl";
inline constexpr std::string_view trc = "http://www.onvif.org/ver10/recording/wsdl";
inline constexpr std::string_view tse = "http://www.onvif.org/ver10/search/wsdl";
inline constexpr std::string_view trp = "http://www.onvif.org/ver10/replay/wsdl";

// The maker extensions this device carries. No standard names them, so their URIs are the device's own; a
// client that wants them must be told these (they are settings on the client side).
inline constexpr std::string_view auxSwitches = "urn:xenolink:sim:ptz-aux";           // switch operations
inline constexpr std::string_view auxSwitchTypes = "urn:xenolink:sim:ptz-aux-types";  // a switch's Type, State
inline constexpr std::string_view videoFormat = "urn:xenolink:sim:video-format";      // GetVideoFormat, Set...

struct Binding {
    std::string_view prefix;
    std::string_view uri;
};

// Every namespace a reply may use, declared once on each reply's Envelope.
inline constexpr Binding kReplyBindings[] = {
    {"s12", soap12},
    {"xs", xsd},
    {"xi", xsi},
    {"ad", wsa},
    {"sch", tt},
    {"er", ter},
    {"tpc", tns1},
    {"dm", tds},
    {"md", trt},
    {"pz", tptz},
    {"im", timg},
    {"ev", tev},
    {"io", tmd},
    {"an", tan},
    {"rc", trc},
    {"sr", tse},
    {"rp", trp},
    {"bn", wsnt},
    {"tp", wstop},
    {"bf", wsrfbf},
    {"rs", wsrfr},
    {"ax", auxSwitches},
    {"axt", auxSwitchTypes},
    {"vf", videoFormat},
};

// The prefix under which a reply writes `uri`, or empty when it has none.
constexpr std::string_view replyPrefix(std::string_view uri) {
    for (const auto& b : kReplyBindings)
        if (b.uri == uri)
            return b.prefix;
    return {};
}

}  // namespace xlsim::ns
