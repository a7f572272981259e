#include "adapters/kit/EventHandle.h"

#include "adapters/kit/AlarmSources.h"
#include "adapters/kit/ClassName.h"
#include "base/Log.h"

namespace RPC::HttpRtsp::Kit {

CEventHandle::CEventHandle(CHttpClient& http) : m_camera(http) {}

CEventHandle::~CEventHandle() { closeSource(); }

void CEventHandle::closeSource() {
    std::lock_guard lock(m_mutex);
    if (m_open && m_source != nullptr)
        m_source->close();
    m_open = false;
}

Quelto::Bascor::CVersion CEventHandle::getVersion() { return adapterVersion(classNameOf(*this)); }

void CEventHandle::setSource(std::unique_ptr<AlarmSource> source) { m_source = std::move(source); }

bool CEventHandle::isOpen() const {
    std::lock_guard lock(m_mutex);
    return m_open;
}

bool CEventHandle::attach(const EventProc&, int) { return false; }

bool CEventHandle::attach(const EventProc& proc) {
    std::lock_guard lock(m_mutex);
    if (m_signal.isAttached(proc))
        return m_repeatedAttachAnswer;
    if (m_signal.attach(proc) < 0)
        return false;
    if (!m_open) {
        if (m_source == nullptr || !m_source->open()) {
            XL_LOG(kLogError, "%s::attach: the alarm source cannot be opened\n", classNameOf(*this).c_str());
            m_signal.detach(proc);
            return false;
        }
        m_open = true;
    }
    return true;
}

bool CEventHandle::detach(const EventProc& proc, bool wait) {
    {
        std::lock_guard lock(m_mutex);
        if (!m_signal.isAttached(proc)) {
            XL_LOG(kLogError, "%s::detach proc have not been attached\n", classNameOf(*this).c_str());
            return m_strayDetachAnswer;
        }
    }
    // Waited for outside the lock: the procedure may be attaching or detaching others.
    if (m_signal.detach(proc, wait) < 0)
        return false;
    std::lock_guard lock(m_mutex);
    if (m_signal.count() == 0 && m_open) {
        if (m_source != nullptr)
            m_source->close();
        m_open = false;
    }
    return true;
}

bool CEventHandle::notify(const std::string& code, int index, Action action, const Json::Value* data,
                          const Json::Value* extra) {
    m_signal(code, index, action, data, extra);
    return true;
}

void CEventHandle::emit(const std::string& code, int index, Action action) {
    m_signal(code, index, action, nullptr, nullptr);
}

}  // namespace RPC::HttpRtsp::Kit
