#include "adapters/kit/EventHandle.h"

#include "adapters/kit/AlarmSources.h"
#include "adapters/kit/ClassName.h"
#include "base/Log.h"
#include "platform/runtime/DeliveryGate.h"
#include "platform/runtime/NoThrow.h"

namespace RPC::HttpRtsp::Kit {

CEventHandle::CEventHandle(CHttpClient& http) : m_camera(http) {}

CEventHandle::~CEventHandle() = default;

// A source that a detach from inside a callback closed may still be finishing a delivery on its own thread: that
// ends before any part of the brand goes.
void CEventHandle::closeBeforeDestruction() {
    m_signal.close();
    if (m_source != nullptr)
        m_source->awaitClosed();
}

bool CEventHandle::openSource() {
    if (m_source == nullptr || !m_source->open()) {
        XL_LOG(kLogError, "%s::attach: the alarm source cannot be opened\n", classNameOf(*this).c_str());
        return false;
    }
    return true;
}

bool CEventHandle::closeOpenSource() {
    if (m_source != nullptr)
        m_source->close();
    return true;
}

Quelto::Bascor::CVersion CEventHandle::getVersion() { return adapterVersion(classNameOf(*this)); }

void CEventHandle::setSource(std::unique_ptr<AlarmSource> source) { m_source = std::move(source); }

bool CEventHandle::isOpen() const { return m_signal.isOpen(); }

bool CEventHandle::attach(const EventProc&, int) { return false; }

bool CEventHandle::attach(const EventProc& proc) {
    return Quelto::Bascor::answerWithoutThrowing("CEventHandle::attach", false, [&] {
        const int attached = m_signal.start(proc);
        if (attached == Quelto::Bascor::kSignalAlreadyAttached)
            return m_repeatedAttachAnswer;
        return attached > 0;
    });
}

bool CEventHandle::detach(const EventProc& proc, bool wait) {
    return Quelto::Bascor::answerWithoutThrowing("CEventHandle::detach", false, [&] {
        // From inside a callback (any camera's, on a timer, a push server's dispatch thread or a brand's thread) the
        // source closes without waiting for its delivery under way on another thread, which may be a callback
        // letting go of this thread's camera. From any other thread it waits, and with `wait` so does the signal.
        const Quelto::Bascor::CUnwaitedCloses unwaited(Quelto::Bascor::insideReceiver());
        if (m_signal.stop(proc, wait) == Quelto::Bascor::kSignalNotAttached) {
            XL_LOG(kLogError, "%s::detach proc have not been attached\n", classNameOf(*this).c_str());
            return m_strayDetachAnswer;
        }
        return true;
    });
}

bool CEventHandle::notify(const std::string& code, int index, Action action, const Json::Value* data,
                          const Json::Value* extra) {
    return Quelto::Bascor::answerWithoutThrowing("CEventHandle::notify", false, [&] {
        m_signal(code, index, action, data, extra);
        return true;
    });
}

void CEventHandle::emit(const std::string& code, int index, Action action) {
    m_signal(code, index, action, nullptr, nullptr);
}

}  // namespace RPC::HttpRtsp::Kit
