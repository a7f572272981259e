/*
 * Reads and writes the text parts of KZPL's SIP messages: the device ID in a From header, the
 * address in a Via header, and the XML bodies. Received text is checked piece by piece, and what
 * does not fit comes back as an empty optional, an empty string or port 0. In the other direction
 * it builds the XML body that asks for live video and the time stamp for a registration. The
 * functions keep no state between calls.
 */
#include "kzpl/KZPLMessages.h"

#include <cstdio>

#include "base/XmlNode.h"
#include "platform/net/SockAddrIPv4.h"
#include "xenolink/Time.h"

namespace RPC::KZPL {

namespace {

bool isDigit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

std::optional<std::string> deviceIdOfFrom(std::string_view from) {
    const size_t colon = from.find(':');
    if (colon == std::string_view::npos)
        return std::nullopt;
    const size_t at = from.find('@', colon + 1);
    if (at == std::string_view::npos || at == colon + 1 || at - colon - 1 > kMaxDeviceIdLength)
        return std::nullopt;
    const std::string_view id = from.substr(colon + 1, at - colon - 1);
    for (const char c : id) {
        // Where char is signed, bytes from 0x80 up would be negative and fail the test against
        // 0x20; unsigned, they pass.
        const auto u = static_cast<unsigned char>(c);
        if (u <= 0x20 || u == 0x7F || c == '<' || c == '>' || c == '"')
            return std::nullopt;
    }
    return std::string(id);
}

std::optional<ViaAddress> parseVia(std::string_view via) {
    const size_t sip = via.find("SIP");
    if (sip == std::string_view::npos)
        return std::nullopt;
    const size_t blank = via.find(' ', sip);
    if (blank == std::string_view::npos)
        return std::nullopt;
    const size_t colon = via.find(':', blank);
    if (colon == std::string_view::npos)
        return std::nullopt;
    const size_t semicolon = via.find(';', colon);
    std::string ip(via.substr(blank + 1, colon - blank - 1));
    while (!ip.empty() && ip.front() == ' ')
        ip.erase(0, 1);
    const std::string_view portText =
        via.substr(colon + 1, semicolon == std::string_view::npos ? std::string_view::npos : semicolon - colon - 1);
    int port = 0;
    size_t digits = 0;
    for (const char c : portText) {
        if (!isDigit(c))
            break;
        port = port * 10 + (c - '0');
        // Stopping at the sixth digit keeps the sum far below the limit of int; the range is
        // checked after the loop.
        if (++digits > 5)
            return std::nullopt;
    }
    if (digits == 0 || port <= 0 || port > 65535)
        return std::nullopt;
    if (ip.empty() || !Quelto::Tramnet::CSockAddrIPv4(ip.c_str(), 0).IsValid())
        return std::nullopt;
    return ViaAddress{std::move(ip), port};
}

bool isKeepalive(std::string_view variable) {
    return variable == "Keepalive" || variable == "KeepAlive" || variable == "keepalive";
}

std::optional<BodyFields> parseBody(std::string_view body) {
    // The parser takes a C string, and a string_view need not end in a null character.
    const std::string text(body);
    CXmlDocumentRef document;
    if (document.parse(text.c_str()) != 0)
        return std::nullopt;
    CXmlNodeRef root(document.getRoot());
    BodyFields fields;
    if (const CXmlNodeRef variable = root.getChild("Variable")) {
        // Tells a body with an empty Variable from one that has none.
        fields.hasVariable = true;
        fields.variable = variable->getTextString();
    }
    if (const CXmlNodeRef sendSocket = root.getChild("SendSocket"))
        fields.sendSocket = sendSocket->getTextString();
    return fields;
}

std::string sendSocketIp(std::string_view sendSocket) {
    const size_t blank = sendSocket.find(' ');
    return blank == std::string_view::npos ? std::string() : std::string(sendSocket.substr(0, blank));
}

uint16_t sendSocketPort(std::string_view sendSocket) {
    const size_t blank = sendSocket.rfind(' ');
    if (blank == std::string_view::npos || blank == sendSocket.find(' '))
        return 0;  // no third word
    const std::string_view word = sendSocket.substr(blank + 1);
    unsigned port = 0;
    for (const char c : word) {
        // The limit is tested after each digit, so a long number cannot wrap round: "70000" ends
        // at its fifth digit with 0.
        if (c < '0' || c > '9' || (port = port * 10 + static_cast<unsigned>(c - '0')) > 65535)
            return 0;
    }
    return static_cast<uint16_t>(port);
}

std::string buildInviteBody(std::string_view serverIp, std::string_view translateMode, int port) {
    char receiveSocket[64];
    std::snprintf(receiveSocket, sizeof receiveSocket, "%.*s %.*s %d", static_cast<int>(serverIp.size()),
                  serverIp.data(), static_cast<int>(translateMode.size()), translateMode.data(), port);
    // The body asks for the device's one live stream; channel and stream type are not part of it.
    static constexpr std::pair<const char*, const char*> kFixed[] = {
        {"Variable", "RealLive"}, {"StreamNo", "0"},          {"Format", "720P"}, {"BitRate", "4000"},
        {"FrameRate", "25"},      {"CodeCompression", "IPP"}, {"GOP", "20"},      {"WithAudio", "YES"},
    };
    CXmlDocumentRef document;
    CXmlNode* root = document.create("1.0", "UTF-8", nullptr);
    if (root == nullptr || root->setNameAndText("Action", nullptr, false) != 0)
        return {};
    for (const auto& [name, text] : kFixed)
        root->addChildElement(name, text, false);
    root->addChildElement("ReceiveSocket", receiveSocket, false);
    return document.print();
}

std::string registerDate() {
    const Quelto::Bascor::CTime now = Quelto::Bascor::CTime::getCurrentTime();
    char text[64];
    // The fields are padded with zeros to a fixed width, so 42 milliseconds end the text as
    // ".042".
    std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d.%03d", now.year, now.month, now.day, now.hour,
                  now.minute, now.second, static_cast<int>(Quelto::Bascor::CTime::getCurrentMilliSecond() % 1000));
    return text;
}

}  // namespace RPC::KZPL
