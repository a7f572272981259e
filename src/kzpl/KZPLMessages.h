// The texts of KZPL signalling apart from any socket: what the service reads out of REGISTERs, keepalives and
// INVITE answers, and the "Application/VMCP" body of its INVITE.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace RPC::KZPL {

// Device IDs are kept in 31 characters.
inline constexpr size_t kMaxDeviceIdLength = 31;

// The device ID of a From value: the text between its first colon and the at sign after it ("<sip:ID@host>"
// gives ID). Null when there is none, when it is longer than kMaxDeviceIdLength, or when it holds a blank, a
// control character or a character that would end a SIP URI's user part (<, >, ", @).
std::optional<std::string> deviceIdOfFrom(std::string_view from);

struct ViaAddress {
    std::string ip;
    int port = 0;
};
// The sent-by address of a Via value ("SIP/2.0/UDP 10.1.2.3:5060;branch=..."): the dotted address after the
// blank that follows "SIP", and the port after its colon. Null when the value has no such address and port.
std::optional<ViaAddress> parseVia(std::string_view via);

// Whether a keepalive MESSAGE's "Variable" names a keepalive; devices write it in one of three ways.
bool isKeepalive(std::string_view variable);

// The root's "Variable" and "SendSocket" of a keepalive or an INVITE answer; null when the body is not XML with
// a root element.
struct BodyFields {
    bool hasVariable = false;
    std::string variable;
    std::string sendSocket;
};
std::optional<BodyFields> parseBody(std::string_view body);

// The device address of an INVITE answer's SendSocket ("10.1.2.3 UDP 20001" gives 10.1.2.3); empty without a
// blank in it.
std::string sendSocketIp(std::string_view sendSocket);
// The port of a SendSocket ("IP MODE PORT"): where the device's media leaves from; 0 when it names none.
uint16_t sendSocketPort(std::string_view sendSocket);

// The INVITE body: the live-stream request, which tells the device where to send ("ReceiveSocket").
std::string buildInviteBody(std::string_view serverIp, std::string_view translateMode, int port);

// The Date of a REGISTER answer: local time "2014-05-21T15:12:45.007".
std::string registerDate();

}  // namespace RPC::KZPL
