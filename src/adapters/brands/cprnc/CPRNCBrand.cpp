#include "adapters/brands/Brands.h"
#include "adapters/brands/cprnc/CPRNC.h"
#include "adapters/kit/AlarmSources.h"
#include "adapters/kit/CpkncFamily.h"
#include "base/Log.h"

namespace RPC::HttpRtsp {

CCPRNCEventHandle::CCPRNCEventHandle(CHttpClient& http)
    : CEventHandle(http),
      m_edges([this](const std::string& code, int index, Kit::Action action) { emit(code, index, action); }) {
    setRepeatedAttachAnswer(false);
    Kit::HeldConnectionSource::Hooks hooks;
    hooks.onData = [this](std::string& buffer) { onData(buffer); };
    setSource(makeClosed<Kit::HeldConnectionSource>(camera(), "CPRNC_IPCAlarmTime",
                                                    Kit::Timing{.delayMs = 1000, .periodMs = 3000, .timeoutMs = 3500},
                                                    std::move(hooks), kAlarmPort));
}

bool CCPRNCEventHandle::notify(const std::string&, int, Action, const Json::Value*, const Json::Value*) {
    XL_LOG(kLogDebug, "CEventManagerClient::notify\n");
    return true;
}

bool CCPRNCEventHandle::isMotionAlarm(std::string_view text) {
    // The camera's text ends at its first NUL.
    text = text.substr(0, text.find('\0'));
    int raised = 0;
    size_t from = 0;
    for (;;) {
        const size_t end = text.find('$', from);
        const std::string_view field = text.substr(from, end == std::string_view::npos ? end : end - from);
        if (!field.empty() && static_cast<signed char>(field.front()) > '1' && ++raised >= 2)
            return true;
        if (end == std::string_view::npos)
            return false;
        from = end + 1;
    }
}

void CCPRNCEventHandle::onData(std::string& buffer) {
    // Each tick judges everything it read.
    m_edges.report("MoveDetection", 0, isMotionAlarm(buffer));
    buffer.clear();
}

const Kit::BrandRow& cprncBrand() {
    static const Kit::BrandRow row{.name = "CPRNC",
                                   .factories = {Kit::Factory::config, Kit::Factory::talk, Kit::Factory::event},
                                   .session = &Kit::sessionOf<CCPKNCMediaSession>,
                                   .ptz = Kit::ptzOf<CCPKNCPtzCtrl>,
                                   .events = Kit::eventsOf<CCPRNCEventHandle>,
                                   .config = Kit::configOf<CCPRNCConfigOprManager>};
    return row;
}

}  // namespace RPC::HttpRtsp
