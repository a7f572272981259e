// The one event handle of the brands: the host's procedures on a signal, an alarm source that the first
// procedure opens and the last one closes, and reporters that turn what the source reads into starts and
// stops. A brand gives the source and its parsing; see AlarmSources.h and AlarmReporters.h.
//
//     CArecontEventHandle::CArecontEventHandle(CHttpClient& http) : CEventHandle(http) {
//         setSource(makeClosed<Kit::PollSource>("Arecont_IPCAlarmTime", Kit::Timing{1000, 5000, 3500},
//                                                     [this] { poll(); }));
//     }
#pragma once

#include <memory>
#include <string>

#include "adapters/core/AdapterVersion.h"
#include "adapters/kit/Camera.h"
#include "base/ClosedBeforeDestruction.h"
#include "base/FanOut.h"
#include "xenolink/IEventManager.h"

namespace RPC::HttpRtsp::Kit {

class AlarmSource;

// Deleting a handle closes its source before any part of the brand goes: no hook runs on a half-destroyed
// handle, and no procedure runs afterwards.
class CEventHandle : public CClosedBeforeDestruction, public Quelto::Manager::IEventManager {
public:
    explicit CEventHandle(CHttpClient& http);

    XL_ADAPTER_OWNED_OBJECT
    // "HttpRtsp::" and the brand class's name.
    Quelto::Bascor::CVersion getVersion() override;

    // Attaching at a slot position is not offered: false.
    bool attach(const EventProc& proc, int position) override;
    // The first procedure opens the source; when that fails nothing stays attached. A procedure attached
    // already changes nothing and gets repeatedAttachAnswer().
    bool attach(const EventProc& proc) override;
    // The last procedure closes the source. With `wait`, from another thread, a call of the procedure under way
    // has ended on return. A procedure that was not attached gets strayDetachAnswer().
    bool detach(const EventProc& proc, bool wait) override;
    bool checkTimeSection(const Json::Value&) override { return true; }
    // Reports the event to every procedure. True.
    bool notify(const std::string& code, int index, Action action, const Json::Value* data,
                const Json::Value* extra) override;
    bool latchEvent(const EventProc&, const std::string&, int, int) override { return false; }
    bool enumEvents(const EventVisitor&, const EventProc&) override { return false; }
    bool allocateEventID(unsigned long&) override { return false; }
    bool getEventIndexes(const std::string&, Json::Value&) override { return false; }

    // Whether a source is open now.
    bool isOpen() const;

protected:
    const Camera& camera() const { return m_camera; }
    // The brand's source; set in its constructor. Without one, attach fails.
    void setSource(std::unique_ptr<AlarmSource> source);
    AlarmSource* source() const { return m_source.get(); }
    // What a second attach of the same procedure answers (brands differ); true unless set.
    void setRepeatedAttachAnswer(bool answer) { m_repeatedAttachAnswer = answer; }
    // What a detach of a procedure that is not attached answers (brands differ); false unless set.
    void setStrayDetachAnswer(bool answer) { m_strayDetachAnswer = answer; }
    // Emits (code, index, action, null, null) to every procedure, on the calling thread, under no lock.
    void emit(const std::string& code, int index, Action action);

private:
    void closeBeforeDestruction() override;
    bool openSource();
    bool closeOpenSource();

    const Camera m_camera;
    std::unique_ptr<AlarmSource> m_source;
    bool m_repeatedAttachAnswer = true;
    bool m_strayDetachAnswer = false;
    TFanOut<std::string, int, Action, const Json::Value*, const Json::Value*> m_signal{
        {.entry = "CEventHandle::attach",
         .open = [this] { return openSource(); },
         .close = [this] { return closeOpenSource(); }}};

    XL_CLOSED_BY_DELETE(CEventHandle);
};

}  // namespace RPC::HttpRtsp::Kit
