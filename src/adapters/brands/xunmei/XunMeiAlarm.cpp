#include "adapters/brands/xunmei/Xunmei.h"
#include "adapters/kit/AlarmSources.h"
#include "base/Log.h"
#include "xenolink/Thread.h"

namespace RPC::HttpRtsp {

CXunMeiEventHandle::CXunMeiEventHandle(CHttpClient& http) : CEventHandle(http) {
    setRepeatedAttachAnswer(false);
    Kit::HeldConnectionSource::Hooks hooks;
    hooks.onData = [this](std::string& buffer) { onData(buffer); };
    hooks.retryMs = kRetryMs;
    hooks.connectOnTicks = true;
    setSource(makeClosed<Kit::HeldConnectionSource>(camera(), "XunMeiIPC_Alarm",
                                                    Kit::Timing{.delayMs = 0, .periodMs = 300, .timeoutMs = 0},
                                                    std::move(hooks), kAlarmPort));
}

std::string_view CXunMeiEventHandle::codeOf(std::string_view record) {
    if (record.size() < kRecordSize)
        return {};
    uint32_t type = 0;
    for (int i = 3; i >= 0; --i)
        type = type << 8 | static_cast<uint8_t>(record[4 + i]);
    switch (type) {
        case 1:
            return "MoveDetection";
        case 2:
            return "AlarmLocal";
        default:
            return {};
    }
}

void CXunMeiEventHandle::onData(std::string& buffer) {
    // Records follow each other without a frame; a tail cut by the read waits for the rest of its record.
    size_t taken = 0;
    for (; buffer.size() - taken >= kRecordSize; taken += kRecordSize) {
        const std::string code(codeOf(std::string_view(buffer).substr(taken, kRecordSize)));
        if (code.empty())
            continue;
        emit(code, 0, Action::kActionStart);
        Quelto::Bascor::CThread::sleep(kPulseMs);
        emit(code, 0, Action::kActionStop);
    }
    buffer.erase(0, taken);
}

}  // namespace RPC::HttpRtsp
