// A device on loopback that answers each ONVIF operation with a recorded reply. Its replies use prefixes of
// their own, as cameras do, so that a core which reads by prefix spelling fails here.
#pragma once

#include <json/value.h>

#include <map>
#include <mutex>
#include <string>

#include "onvif/services/OnvifCore.h"
#include "support/HttpTestServer.h"

namespace onviftest {

// Declared on the envelope's root element, so a body handed to answer() can use the dev, sch, med,
// dio and er prefixes without declaring them itself.
inline const std::string kNamespaces =
    "xmlns:SOAP-ENV=\"http://www.w3.org/2003/05/soap-envelope\" "
    "xmlns:dev=\"http://www.onvif.org/ver10/device/wsdl\" xmlns:sch=\"http://www.onvif.org/ver10/schema\" "
    "xmlns:med=\"http://www.onvif.org/ver10/media/wsdl\" xmlns:dio=\"http://www.onvif.org/ver10/deviceIO/wsdl\" "
    "xmlns:er=\"http://www.onvif.org/ver10/error\"";

inline std::string envelope(const std::string& body) {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?><SOAP-ENV:Envelope " + kNamespaces +
           "><SOAP-ENV:Header/><SOAP-ENV:Body>" + body + "</SOAP-ENV:Body></SOAP-ENV:Envelope>";
}

inline std::string fault() {
    return envelope(
        "<SOAP-ENV:Fault><SOAP-ENV:Code><SOAP-ENV:Value>SOAP-ENV:Sender</SOAP-ENV:Value><SOAP-ENV:Subcode>"
        "<SOAP-ENV:Value>er:InvalidArgVal</SOAP-ENV:Value></SOAP-ENV:Subcode></SOAP-ENV:Code><SOAP-ENV:Reason>"
        "<SOAP-ENV:Text xml:lang=\"en\">refused</SOAP-ENV:Text></SOAP-ENV:Reason></SOAP-ENV:Fault>");
}

// Content-Length is the byte count of the body, so it stays right for non-ASCII text. Any status
// other than 200 gets the reason "Error".
inline std::string httpReply(const std::string& body, int status = 200) {
    return "HTTP/1.1 " + std::to_string(status) + (status == 200 ? " OK" : " Error") +
           "\r\nContent-Type: application/soap+xml; charset=utf-8\r\nContent-Length: " + std::to_string(body.size()) +
           "\r\nConnection: close\r\n\r\n" + body;
}

// The operation's element name in a request: the local name of the Body's first child.
inline std::string operationOf(const std::string& body) {
    // The search for '<' starts behind the Body tag's own bracket. In "<s:Body><tds:GetProfiles/>"
    // it therefore finds the '<' of GetProfiles, and the result is "GetProfiles". An empty Body
    // yields an empty name.
    const std::size_t bodyAt = body.find(":Body>");
    const std::size_t open = body.find('<', bodyAt == std::string::npos ? 0 : bodyAt);
    if (bodyAt == std::string::npos || open == std::string::npos)
        return {};
    const std::size_t end = body.find_first_of(" />", open);
    std::string name = body.substr(open + 1, end - open - 1);
    // Without a prefix find gives npos, and npos + 1 wraps to 0, so the whole name is kept.
    return name.substr(name.find(':') + 1);
}

class ScriptedDevice {
public:
    ScriptedDevice()
        : m_server([this](const xltest::HttpTestServer::Request& request, int) {
              std::lock_guard lock(m_mutex);
              const auto found = m_replies.find(operationOf(request.body));
              // An operation nobody scripted is answered with the fault and HTTP status 400, so a
              // test notices an unexpected request.
              if (found == m_replies.end())
                  return xltest::HttpTestServer::Reply{httpReply(fault(), 400)};
              return xltest::HttpTestServer::Reply{found->second};
          }) {}

    // The whole HTTP reply to an operation, by the local name of its request element.
    void script(const std::string& operation, const std::string& httpBytes) {
        // The handler reads the map under the same lock, so a reply can be scripted while the
        // server is running. A second call for an operation replaces its reply.
        std::lock_guard lock(m_mutex);
        m_replies[operation] = httpBytes;
    }
    void answer(const std::string& operation, const std::string& responseBody) {
        script(operation, httpReply(envelope(responseBody)));
    }

    std::string url(const std::string& path = "/onvif/device_service") const {
        return "http://127.0.0.1:" + std::to_string(m_server.port()) + path;
    }
    // An empty user also empties the password, which gives a key without credentials.
    RPC::Onvif::OnvifCoreKey key(const std::string& user = "") const {
        RPC::Onvif::OnvifCoreKey key;
        key.ip = "127.0.0.1";
        key.port = m_server.port();
        key.user = user;
        key.password = user.empty() ? "" : "secret";
        return key;
    }
    Json::Value input() const {
        Json::Value in(Json::objectValue);
        in["XAddr"] = url();
        return in;
    }
    std::vector<xltest::HttpTestServer::Request> requests() const { return m_server.requests(); }

private:
    // The order of these members matters: m_server comes last because its handler uses the mutex
    // and the map, so it is constructed after them and destroyed before them.
    std::mutex m_mutex;
    std::map<std::string, std::string> m_replies;
    xltest::HttpTestServer m_server;
};

}  // namespace onviftest
