#include "base/RtspClientBuilder.h"

#include "platform/rtsp/RtspTypes.h"

namespace RPC {

THandlerPtr<CExpRtspClient> makeRtspClient(const RtspClientSettings& settings) {
    THandlerPtr<CExpRtspClient> client(new CExpRtspClient(settings.server, settings.brand));
    if (settings.channel)
        client->setMonitorChannel(*settings.channel);
    if (settings.keepAlive)
        client->setKeepaliveMethod(*settings.keepAlive);
    if (settings.idleTimeoutMs)
        client->setStreamIdleTimeout(*settings.idleTimeoutMs);
    if (settings.frameRate)
        client->setFrameRate(*settings.frameRate);
    if (settings.multicast)
        client->setExtOption(1);
    for (const auto& [key, value] : settings.play)
        if (client->setOptions(Quelto::Rivosvr::RTSP_PLAY, key.c_str(), value.c_str()) < 0)
            return nullptr;
    return client;
}

RtspStartResult startRtspClient(CExpRtspClient& client, const RtspClientStream& stream) {
    if (client.attach(stream.receiver) < 0)
        return RtspStartResult::kNotAttached;
    if (!client.startRtspClient(stream.url.c_str(), stream.transport))
        return RtspStartResult::kNotStarted;
    return RtspStartResult::kStarted;
}

}  // namespace RPC
