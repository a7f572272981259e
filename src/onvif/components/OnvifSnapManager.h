// Still pictures of an ONVIF device: each channel's snapshot URI, asked once, gives a JPEG picture over HTTP,
// which goes to the host's procedure wrapped in the private frame format.
#pragma once

#include <cstdint>
#include <map>
#include <string>

#include "xenolink/ISnapManager.h"
#include "xenolink/ServerInfo.h"

namespace RPC::Onvif {

class COnvifSnapManager final : public Quelto::Snapshot::ISnapManager {
public:
    explicit COnvifSnapManager(Quelto::Component::ServerInfo info);
    ~COnvifSnapManager() override;
    COnvifSnapManager(const COnvifSnapManager&) = delete;
    COnvifSnapManager& operator=(const COnvifSnapManager&) = delete;

    // The client owns the manager: destroy does nothing.
    void destroy() override;
    Quelto::Bascor::CVersion getVersion() override;

    bool reserved1() override;
    bool reserved2() override;
    // Fetches `count` pictures of `channel` one after the other. False when the channel has no snapshot URI,
    // at the first picture that cannot be fetched (an HTTP status other than 200 included), and when a picture
    // had to be dropped because its size could not be read; the pictures delivered until then stay delivered.
    bool snapshot(int channel, int count) override;
    bool attach(const Json::Value& parameters, const PictureProc& proc) override;
    bool detach(const Json::Value& parameters, const PictureProc& proc) override;

private:
    bool download(const std::string& uri, std::string& picture) const;
    // False when the picture was dropped.
    bool deliver(const std::string& picture);

    const Quelto::Component::ServerInfo m_serverInfo;
    std::map<int, std::string> m_snapUris;  // by channel, kept once the device gave one
    PictureProc m_fileProc;
    int m_channel = 0;
    uint32_t m_sequence = 0;
};

}  // namespace RPC::Onvif
