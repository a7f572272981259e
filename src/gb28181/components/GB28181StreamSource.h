// The live stream of one channel of a GB/T 28181 device. The first callback opens it: a port pair from the
// pool, the receiver listening on it, then the INVITE, whose answer tells the receiver where the media comes
// from; frames flow to the callbacks from the first packet on. The last callback closes it: BYE, receiver and
// ports go. A source asked for the extra stream serves the main stream of its channel, whose source holds the
// callbacks.
#pragma once

#include <string>

#include "base/FanOut.h"
#include "base/HandlerPtr.h"
#include "base/LiveStreamSource.h"
#include "base/StreamStops.h"
#include "gb28181/signalling/GB28181Call.h"
#include "xenolink/ServerInfo.h"

namespace RPC::GB28181 {

class CGB28181StreamReceiver;

class CGB28181StreamSourceManager final : public CLiveStreamSource {
public:
    // How long the first start waits for the device's answer; a stop meanwhile does not wait for it.
    static constexpr std::chrono::milliseconds kAnswerWait{2000};

    CGB28181StreamSourceManager(int localChannel, int channel, const Quelto::Component::ServerInfo& info,
                                Quelto::Stream::StreamType type, const std::string& protocol);
    Quelto::Bascor::CVersion getVersion() override;

    // True also when the callback was attached already. False when the stream cannot be opened or the
    // callback cannot be attached; nothing stays attached or open then.
    bool start(const FrameProc& proc) override;
    // False for a callback that is not attached. Inside any frame callback it waits for no other thread
    // (CStreamStops).
    bool stop(const FrameProc& proc) override;
    // A live stream takes no options.
    bool setOptions(const Json::Value&) override { return false; }

    int channel() const { return m_Channel; }
    Quelto::Stream::StreamType streamType() const { return m_streamType; }
    bool getChannel(int& channel);
    bool getStreamType(int& type);

private:
    void closeBeforeDestruction() override {
        m_frames.close();
        m_stops.wait();
    }
    Quelto::Stream::IStreamSource* mainStream();
    bool openStream();
    bool closeStream();
    void OnMonitor(const Quelto::Stream::CMediaFrame& frame);

    const int m_Channel;
    const int m_iLocalChannel;
    const Quelto::Stream::StreamType m_streamType;
    const std::string m_protocol;
    const Quelto::Component::ServerInfo m_serverInfo;
    // What the stream holds while it is open; only the fan-out's open and close touch it.
    int m_rtpPort = 0;
    int m_rtcpPort = 0;
    THandlerPtr<CGB28181StreamReceiver> m_receiver;
    CGB28181Call m_call;
    CStreamStops m_stops;
    TFanOut<const Quelto::Stream::CMediaFrame&> m_frames{{.entry = "CGB28181StreamSourceManager::start",
                                                          .open = [this] { return openStream(); },
                                                          .close = [this] { return closeStream(); }},
                                                         Quelto::Bascor::kSlotBack};

    XL_CLOSED_BY_DELETE(CGB28181StreamSourceManager);
};

}  // namespace RPC::GB28181
