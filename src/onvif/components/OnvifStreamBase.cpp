#include "onvif/components/OnvifStreamBase.h"

#include <utility>

#include "base/ExpRtspClient.h"
#include "base/Log.h"

namespace RPC::Onvif {

COnvifStreamBase::RtspMedia::~RtspMedia() { m_client->Close(); }

COnvifStreamBase::~COnvifStreamBase() { closeMedia(); }

bool COnvifStreamBase::start(const FrameProc& proc) {
    std::lock_guard lock(m_mutex);
    const int attached = m_frames.attach(proc);
    if (attached == Quelto::Bascor::kSignalAlreadyAttached)
        return true;
    if (attached < 1) {
        XL_LOG(kLogError, "proc attach failed iRet=%d,this = %p\n", attached, static_cast<void*>(this));
        return false;
    }
    XL_LOG(kLogInfo, "attach'Num = %d this = %p\n", attached, static_cast<void*>(this));
    if (m_media)
        return true;
    m_media = openMedia();
    if (!m_media) {
        m_frames.detach(proc);
        return false;
    }
    return true;
}

bool COnvifStreamBase::stop(const FrameProc& proc) {
    // Not under the mutex: a callback that is running may itself be stopping, and waiting for it with the mutex
    // held would wait for ever.
    const int left = m_frames.detach(proc, true);
    if (left < 0) {
        XL_LOG(kLogError, " isAttached is false\n");
        return false;
    }
    XL_LOG(kLogInfo, "attach'Num = %d\n", left);
    std::unique_ptr<Media> closing;
    {
        std::lock_guard lock(m_mutex);
        // A start may have come in between: only the count as it stands now decides.
        if (m_frames.count() == 0)
            closing = std::move(m_media);
    }
    // Closing waits for a frame being delivered on another thread, whose callback may call this source.
    closing.reset();
    return true;
}

void COnvifStreamBase::closeMedia() {
    std::unique_ptr<Media> closing;
    {
        std::lock_guard lock(m_mutex);
        closing = std::move(m_media);
    }
    closing.reset();
}

}  // namespace RPC::Onvif
