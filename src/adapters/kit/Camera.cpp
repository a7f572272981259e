#include "adapters/kit/Camera.h"

#include "base/HttpClient.h"
#include "base/Json.h"
#include "base/Network.h"
#include "platform/http/Url.h"

namespace RPC::HttpRtsp::Kit {

Quelto::Component::ServerInfo Camera::server() const { return m_http->getServerInfo(); }

std::string Camera::address() const { return server().address; }

int Camera::port() const { return server().port; }

std::string Camera::authority(int port) const {
    const Quelto::Component::ServerInfo record = server();
    return Quelto::Webtrel::hostAuthority(record.address, port != 0 ? port : record.port);
}

std::string Camera::user() const { return server().userName; }

std::string Camera::password() const { return server().password; }

CHttpRtspDeviceBaseInfo& Camera::cache() const { return *CHttpRtspDeviceBaseInfo::instance(address()); }

std::optional<std::string> Camera::model() const {
    std::string model;
    if (!cache().GetModelName(model))
        return std::nullopt;
    return model;
}

unsigned Camera::rtspPort() const {
    Json::Value service;
    cache().GetStreamServiceInfo(service);
    const int64_t port = RPC::readInt64(service, {"RtspPort"}, 0);
    return port >= 1 && port <= 65535 ? static_cast<unsigned>(port) : kDefaultRtspPort;
}

std::string Camera::localAddress() const {
    const Quelto::Component::ServerInfo record = server();
    return RPC::localIpOnConn(record.address, record.port);
}

}  // namespace RPC::HttpRtsp::Kit
