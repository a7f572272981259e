#include "onvif/components/OnvifStreamBase.h"

#include <utility>

#include "base/ExpRtspClient.h"
#include "base/Log.h"
#include "platform/runtime/NoThrow.h"

namespace RPC::Onvif {

COnvifStreamBase::RtspMedia::RtspMedia(THandlerPtr<CExpRtspClient> client) : m_client(std::move(client)) {}

COnvifStreamBase::RtspMedia::~RtspMedia() = default;

COnvifStreamBase::~COnvifStreamBase() = default;

bool COnvifStreamBase::start(const FrameProc& proc) {
    return Quelto::Bascor::answerWithoutThrowing("COnvifStreamBase::start", false, [&] {
        const int attached = m_frames.start(proc);
        if (startRefused(attached))
            XL_LOG(kLogError, "proc attach failed iRet=%d,this = %p\n", attached, static_cast<void*>(this));
        else if (attached > 0)
            XL_LOG(kLogInfo, "attach'Num = %d this = %p\n", attached, static_cast<void*>(this));
        return startAnswer(attached);
    });
}

bool COnvifStreamBase::stop(const FrameProc& proc) {
    const int left = m_stops.stop([&] { return m_frames.stop(proc); });
    if (left == Quelto::Bascor::kSignalNotAttached) {
        XL_LOG(kLogError, " isAttached is false\n");
        return false;
    }
    XL_LOG(kLogInfo, "attach'Num = %d\n", left);
    return true;
}

bool COnvifStreamBase::open() {
    // Unlocked: a slow camera's answers must not hold up the host's reads, pauses and seeks.
    std::unique_ptr<Media> opened = openMedia();
    std::lock_guard lock(m_mutex);
    m_media = std::move(opened);
    return m_media != nullptr;
}

bool COnvifStreamBase::close() {
    std::unique_ptr<Media> closing;
    {
        std::lock_guard lock(m_mutex);
        closing = std::move(m_media);
    }
    // Closing waits for a frame being delivered on another thread, whose callback may call this source; inside a
    // frame callback it waits for nobody (stop).
    closing.reset();
    return true;
}

}  // namespace RPC::Onvif
