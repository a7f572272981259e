#include "hikvision/HikvisionFileStreamSource.h"

#include <algorithm>
#include <cctype>
#include <charconv>

#include "base/Log.h"
#include "hikvision/HikvisionNetMsgHandle.h"
#include "platform/runtime/NoThrow.h"
#include "xenolink/ComponentVersion.h"
#include "xenolink/LastError.h"

namespace RPC::HIKVISION {

using Quelto::Stream::CMediaFrame;

namespace {

constexpr std::string_view kRemoteChannelMark = "RemoteChan:";
constexpr size_t kMaxChannelDigits = 15;

bool notSupported() {
    Quelto::Bascor::setLastError(Quelto::Bascor::kErrorNotSupported);
    return false;
}

}  // namespace

CHikvisionFileStreamSourceManager::CHikvisionFileStreamSourceManager(const Quelto::Component::ServerInfo& info,
                                                                     std::string path,
                                                                     std::shared_ptr<CHikvisionSession> session)
    : m_serverInfo(info),
      m_filePath(std::move(path)),
      m_session(std::move(session)),
      m_handle(std::make_unique<CHikvisionNetMsgHandle>(info)) {
    const std::string_view text = m_filePath;
    if (!text.empty()) {
        const size_t first = text.find(';');
        m_fileName = std::string(text.substr(0, first));
        if (first != std::string_view::npos) {
            const std::string_view rest = text.substr(first + 1);
            if (const size_t second = rest.find(';'); second != std::string_view::npos)
                XL_LOG(kLogInfo, "strstime=%s,stretime=%s\n", std::string(rest.substr(0, second)).c_str(),
                       std::string(rest.substr(second + 1)).c_str());
        }
    }
    if (const size_t mark = text.find(kRemoteChannelMark); mark != std::string_view::npos) {
        std::string_view digits = text.substr(mark + kRemoteChannelMark.size(), kMaxChannelDigits);
        const auto blank = std::find_if(digits.begin(), digits.end(), [](char c) { return std::isspace(c) != 0; });
        digits = digits.substr(0, static_cast<size_t>(blank - digits.begin()));
        std::from_chars(digits.data(), digits.data() + digits.size(), m_remoteChannel);
        XL_LOG(kLogInfo, "RemotoChannel = %d,StreamType:%d,m_strFilePath:%s\n", m_remoteChannel, 0, m_filePath.c_str());
    } else {
        XL_LOG(kLogError, "path error [%s]\n", m_filePath.c_str());
    }
}

CHikvisionFileStreamSourceManager::~CHikvisionFileStreamSourceManager() {
    XL_LOG(kLogInfo, "~CHikvisionFileStreamSourceManager called\n");
}

void CHikvisionFileStreamSourceManager::closeBeforeDestruction() {
    m_destroying = true;
    m_frames.close();
    m_stops.wait();
    m_handle.reset();
}

Quelto::Bascor::CVersion CHikvisionFileStreamSourceManager::getVersion() {
    return Quelto::Component::makeVersion("CHikvisionFileStreamSourceManager", Quelto::Component::Versions::kProtocol);
}

bool CHikvisionFileStreamSourceManager::start(const FrameProc& proc) {
    const char* const function = __func__;  // this function's, not the guarding lambda's
    return Quelto::Bascor::answerWithoutThrowing("CHikvisionFileStreamSourceManager::start", false, [&] {
        XL_LOG(kLogError, "this = %p %s :%s\n", static_cast<void*>(this), "HikvisionFileStreamSource.cpp", function);
        const int attached = m_frames.start(proc);
        if (attached == kFanOutOpenFailed)
            return false;
        if (attached < 0) {
            XL_LOG(kLogError, "\n");
            return false;
        }
        XL_LOG(kLogWarning, " attach'Num = %d\n", attached);
        return true;
    });
}

bool CHikvisionFileStreamSourceManager::openPlayBack() {
    if (!m_handle->startPlayBackReq(m_remoteChannel, m_fileName,
                                    FrameProc(&CHikvisionFileStreamSourceManager::onPlayBack, this),
                                    m_session->current())) {
        XL_LOG(kLogInfo, "this = %p startStream failed\n", static_cast<void*>(this));
        return false;
    }
    return true;
}

bool CHikvisionFileStreamSourceManager::closePlayBack() {
    return m_destroying || m_handle->stopPlayBackReq(FrameProc(&CHikvisionFileStreamSourceManager::onPlayBack, this));
}

bool CHikvisionFileStreamSourceManager::stop(const FrameProc& proc) {
    XL_LOG(kLogInfo, "stop called\n");
    const int remaining = m_stops.stop([&] { return m_frames.stop(proc); });
    if (remaining == Quelto::Bascor::kSignalNotAttached) {
        XL_LOG(kLogError, " isAttached is false\n");
        return false;
    }
    XL_LOG(kLogWarning, " attach'Num = %d\n", std::max(remaining, 0));
    return remaining == 0;  // false while the playback goes on for the others, or when it failed to end
}

void CHikvisionFileStreamSourceManager::onPlayBack(const CMediaFrame& frame) {
    if (!frame.valid())
        XL_LOG(kLogWarning, "CMediaFrame is unvaild\n");
    if (m_frames.isOpen())
        m_frames(frame);
}

bool CHikvisionFileStreamSourceManager::pause() {
    std::lock_guard lock(m_controlMutex);
    return notSupported();
}

bool CHikvisionFileStreamSourceManager::resume() {
    std::lock_guard lock(m_controlMutex);
    return true;
}

bool CHikvisionFileStreamSourceManager::setSpeed(float speed) { return speed == 1.0f ? true : notSupported(); }

bool CHikvisionFileStreamSourceManager::seekBySeconds(int) {
    std::lock_guard lock(m_controlMutex);
    return notSupported();
}

bool CHikvisionFileStreamSourceManager::getState(uint32_t& state) {
    state = kPlayingState;
    return true;
}

bool CHikvisionFileStreamSourceManager::setTimeRange(const Quelto::Bascor::CTime& start,
                                                     const Quelto::Bascor::CTime& end) {
    std::lock_guard lock(m_controlMutex);
    m_begin = start;
    m_end = end;
    return true;
}

bool CHikvisionFileStreamSourceManager::getSpeed(float& speed) {
    speed = 1.0f;
    return true;
}

}  // namespace RPC::HIKVISION
