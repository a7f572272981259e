// The live stream of a KZPL device as a stream source. Only the main stream is served. The first frame
// callback opens the stream through the SIP server (which lets it join the device's stream when another
// source has one already), the last one closes it; frames come on a worker of the receivers' pool.
#pragma once

#include "base/FanOut.h"
#include "base/LiveStreamSource.h"
#include "base/StreamStops.h"

namespace RPC::KZPL {

class CKZPLStreamSourceManager final : public CLiveStreamSource {
public:
    CKZPLStreamSourceManager(int channel, const Quelto::Component::ServerInfo& info, int streamType);
    Quelto::Bascor::CVersion getVersion() override;

    // False for a stream type other than the main stream, and when the device is not online or the request
    // cannot be sent; nothing stays attached then.
    bool start(const FrameProc& proc) override;
    // Inside any frame callback it waits for no other thread (CStreamStops).
    bool stop(const FrameProc& proc) override;

    bool getChannel(int& channel) const;
    bool getStreamType(int& streamType) const;

private:
    // Closes the stream when callbacks are still attached.
    void closeBeforeDestruction() override;
    // Frames of the device's stream, to every callback of this source.
    void onFrame(const Quelto::Stream::CMediaFrame& frame);
    Json::Value request() const;
    FrameProc relay() { return FrameProc(&CKZPLStreamSourceManager::onFrame, this); }
    bool open();
    bool close();

    const int m_channel;
    const int m_streamType;
    const Quelto::Component::ServerInfo m_serverInfo;
    CStreamStops m_stops;
    TFanOut<const Quelto::Stream::CMediaFrame&> m_frames{{.entry = "CKZPLStreamSourceManager::start",
                                                          .open = [this] { return open(); },
                                                          .close = [this] { return close(); }}};

    XL_CLOSED_BY_DELETE(CKZPLStreamSourceManager) = default;
};

}  // namespace RPC::KZPL
