// What the ONVIF live and playback sources share: the host's frame callbacks, of which the first opens the
// media and the last closes it, and the media that is open meanwhile.
#pragma once

#include <memory>
#include <mutex>

#include "base/ClosedBeforeDestruction.h"
#include "base/FanOut.h"
#include "base/HandlerPtr.h"
#include "base/StreamStops.h"
#include "xenolink/IStreamSource.h"
#include "xenolink/MediaFrame.h"

namespace RPC {
class CExpRtspClient;
}

namespace RPC::Onvif {

// Deleting a source closes its media before any part of it goes, the derived source's included.
class COnvifStreamBase : public CClosedBeforeDestruction, public Quelto::Stream::IStreamSource {
public:
    // Attaches the callback; the first one opens the media. A callback attached already changes nothing and
    // answers true. When the media cannot be opened the callback does not stay attached.
    bool start(const FrameProc& proc) override;
    // Detaches the callback; the last one closes the media. From a host thread, once this returns the callback
    // is not called again. Inside any frame callback it waits for no other thread (CStreamStops): a call under
    // way elsewhere ends on its own, and deleting the source waits for it.
    bool stop(const FrameProc& proc) override;

    // An open stream. Destroying it closes the stream; from any other thread than a frame callback's, no frame
    // of it is delivered once that is done.
    class Media {
    public:
        virtual ~Media() = default;
    };

    // A stream played through the RTSP wrapper, which it takes over.
    class RtspMedia final : public Media {
    public:
        explicit RtspMedia(THandlerPtr<CExpRtspClient> client);
        ~RtspMedia() override;
        CExpRtspClient& client() const { return *m_client; }

    private:
        THandlerPtr<CExpRtspClient> m_client;
    };

protected:
    COnvifStreamBase() = default;

    // Opens the media for the first callback; null when it cannot. It runs with no lock held, since it may ask
    // the camera for seconds, and never while another open or a close runs; what it shares with the host's
    // other calls it reads or writes under mutex().
    virtual std::unique_ptr<Media> openMedia() = 0;

    // Hands a frame to every attached callback.
    void emitFrame(const Quelto::Stream::CMediaFrame& frame) { m_frames(frame); }

    // Guards the open media and what derived sources do with it; never held while the camera is asked.
    std::mutex& mutex() const { return m_mutex; }
    // The open media, or null; read with mutex() held.
    Media* media() const { return m_media.get(); }

private:
    void closeBeforeDestruction() override {
        m_frames.close();
        m_stops.wait();
    }
    bool open();
    bool close();

    mutable std::mutex m_mutex;
    std::unique_ptr<Media> m_media;
    CStreamStops m_stops;
    TFanOut<const Quelto::Stream::CMediaFrame&> m_frames{
        {.entry = "COnvifStreamBase::start", .open = [this] { return open(); }, .close = [this] { return close(); }}};

    XL_CLOSED_BY_DELETE(COnvifStreamBase);
};

}  // namespace RPC::Onvif
