#include "onvif/components/OnvifUpgrader.h"

#include <algorithm>
#include <charconv>
#include <limits>
#include <memory>
#include <optional>
#include <string_view>

#include "base/Log.h"
#include "base/RPCHttpClient.h"
#include "base/Url.h"
#include "onvif/framework/OnvifJson.h"
#include "onvif/framework/OnvifOperations.h"
#include "platform/runtime/NoThrow.h"
#include "xenolink/ComponentVersion.h"

namespace RPC::Onvif {

namespace {

constexpr size_t kImageLimit = size_t{16} * 1024 * 1024;  // an image stays below this
constexpr uint32_t kUploadTimeoutMs = 300000;
// How long the device may take to answer the upload, and to take each piece of it.
constexpr int64_t kReplyTimeoutMs = 10000;
// The image goes out in pieces, so that a cancel stops it between two of them.
constexpr size_t kUploadSlice = size_t{64} * 1024;

// The delay of the forms PT<n>S, PT<n>M and PT<n>H, in milliseconds; nothing for any other text (another unit,
// a combined duration, a number that does not parse).
std::optional<uint32_t> delayMs(const std::string& duration) {
    if (duration.empty())
        return 0;
    const std::string_view text = std::string_view(duration).substr(0, 63);
    if (text.size() < 4 || text.substr(0, 2) != "PT")
        return std::nullopt;
    uint64_t unitMs;
    switch (text.back()) {
        case 'S':
            unitMs = 1000;
            break;
        case 'M':
            unitMs = uint64_t{60} * 1000;
            break;
        case 'H':
            unitMs = uint64_t{3600} * 1000;
            break;
        default:
            return std::nullopt;
    }
    const std::string_view digits = text.substr(2, text.size() - 3);
    uint32_t count = 0;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), count);
    if (error != std::errc{} || end != digits.data() + digits.size() ||
        count * unitMs > std::numeric_limits<uint32_t>::max())
        return std::nullopt;
    return static_cast<uint32_t>(count * unitMs);
}

}  // namespace

COnvifUpgrader::COnvifUpgrader(const Quelto::Component::ServerInfo& info) : m_serverInfo(info) {}

COnvifUpgrader::~COnvifUpgrader() {
    // An upload under way stops before its next piece.
    m_cancelled = true;
    m_upgradeTimer.stopAndWait();
}

void COnvifUpgrader::destroy() {}

Quelto::Bascor::CVersion COnvifUpgrader::getVersion() {
    return Quelto::Component::makeVersion("OnvifClientUpgrader", Quelto::Component::Versions::kOnvif);
}

void COnvifUpgrader::setState(const char* state, int progress) {
    Json::Value record(Json::objectValue);
    {
        std::lock_guard lock(m_mutex);
        m_state = state;
        m_progress = progress;
        record["State"] = m_state;
        record["Progress"] = m_progress;
        record["File"] = m_file;
    }
    m_stateSignal(record);
}

void COnvifUpgrader::dropImage() {
    std::lock_guard lock(m_mutex);
    m_image = std::vector<uint8_t>();
    m_prepared = false;
}

bool COnvifUpgrader::prepare() {
    return Quelto::Bascor::answerWithoutThrowing("COnvifUpgrader::prepare", false, [&] {
        {
            std::lock_guard lock(m_mutex);
            if (m_uploading)
                return false;
        }
        // A scheduled upload of the last image is dropped.
        m_upgradeTimer.stop();
        setState("Preparing", 0);
        {
            std::lock_guard lock(m_mutex);
            try {
                m_image.reserve(kImageLimit);
            } catch (const std::bad_alloc&) {
                m_image = std::vector<uint8_t>();
                m_prepared = false;
            }
            if (m_image.capacity() >= kImageLimit) {
                m_image.clear();
                m_prepared = true;
                m_mode = Mode::none;
                m_uploadUri.clear();
                m_uploadDelay.clear();
                m_expectedDownTime.clear();
                m_cancelled = false;
            }
            if (!m_prepared) {
                XL_LOG(kLogError, "init NotEnoughMemory xxxxxxxxxxxxxxxxxxxx\n");
            }
        }
        if (!m_prepared) {
            setState("NotEnoughMemory", 0);
            return false;
        }

        Json::Value request(Json::objectValue), reply(Json::objectValue);
        const bool answered = startFirmwareUpgrade(m_serverInfo, request, reply);
        const Json::Value& uri = member(reply, "UploadUri");
        std::lock_guard lock(m_mutex);
        if (answered && uri.isString() && !uri.asString().empty()) {
            m_mode = Mode::http;
            m_uploadUri = uri.asString();
            if (const Json::Value& delay = member(reply, "UploadDelay"); delay.isString())
                m_uploadDelay = delay.asString();
            if (const Json::Value& downTime = member(reply, "ExpectedDownTime"); downTime.isString())
                m_expectedDownTime = downTime.asString();
        } else {
            m_mode = Mode::mtom;
        }
        return true;
    });
}

bool COnvifUpgrader::appendData(const unsigned char* data, unsigned int length) {
    return Quelto::Bascor::answerWithoutThrowing("COnvifUpgrader::appendData", false, [&] {
        if (data == nullptr)
            return false;
        {
            std::lock_guard lock(m_mutex);
            if (!m_prepared)
                return false;
            if (m_image.size() + length < kImageLimit) {
                m_image.insert(m_image.end(), data, data + length);
                return true;
            }
        }
        XL_LOG(kLogError, " init NotEnoughMemory xxxxxxxxxxm_upgradeFileSize+len >= 16 * 1024 * 1024xxxxxxxxxx\n");
        setState("NotEnoughMemory", 0);
        dropImage();
        return false;
    });
}

bool COnvifUpgrader::setFile(const char*) { return false; }

bool COnvifUpgrader::cancel() {
    return Quelto::Bascor::answerWithoutThrowing("COnvifUpgrader::cancel", false, [&] {
        m_cancelled = true;
        // Unless cancel comes from a state procedure of the upload itself, the upload has ended here; the image
        // it sends is its own, so dropping ours cannot pull it away.
        m_upgradeTimer.stopAndWait();
        setState("Cancelled", 0);
        dropImage();
        return true;
    });
}

bool COnvifUpgrader::execute(int) {
    return Quelto::Bascor::answerWithoutThrowing("COnvifUpgrader::execute", false, [&] {
        std::optional<uint32_t> delay;
        {
            std::lock_guard lock(m_mutex);
            if (m_prepared && !m_image.empty())
                delay = delayMs(m_uploadDelay);
        }
        if (!delay) {
            dropImage();
            return false;
        }
        if (!m_upgradeTimer.start(Quelto::Bascor::CTimer::Procedure(&COnvifUpgrader::upload, this), *delay, 0, 0,
                                  kUploadTimeoutMs)) {
            XL_LOG(kLogError, "m_upgradeTimer.start failed!\n");
            dropImage();
            return false;
        }
        return true;
    });
}

bool COnvifUpgrader::getState(Json::Value& state) {
    return Quelto::Bascor::answerWithoutThrowing("COnvifUpgrader::getState", false, [&] {
        if (!state.isObject())
            state = Json::Value(Json::objectValue);
        std::lock_guard lock(m_mutex);
        state["State"] = m_state;
        state["Progress"] = m_progress;
        state["File"] = m_file;
        return true;
    });
}

bool COnvifUpgrader::attachState(const StateProc& proc) {
    return Quelto::Bascor::answerWithoutThrowing("COnvifUpgrader::attachState", false, [&] {
        const int result = m_stateSignal.attach(proc);
        if (result == Quelto::Bascor::kSignalAlreadyAttached) {
            XL_LOG(kLogDebug, "COnvifUpgrader::attach proc had been attached\n");
            return false;
        }
        if (result < 0) {
            XL_LOG(kLogError, "COnvifUpgrader::attach proc failed\n");
            return false;
        }
        return true;
    });
}

bool COnvifUpgrader::detachState(const StateProc& proc) {
    return Quelto::Bascor::answerWithoutThrowing("COnvifUpgrader::detachState", false, [&] {
        if (m_stateSignal.detach(proc, true) < 0) {
            XL_LOG(kLogError, "COnvifUpgrader::detach proc failed\n");
            return false;
        }
        return true;
    });
}

// ---- the upload, on the timer's thread

void COnvifUpgrader::upload(unsigned long) {
    Upload job;
    {
        std::lock_guard lock(m_mutex);
        if (m_cancelled || !m_prepared)
            return;
        // The image is the upload's now: the host cannot append to it or take it away meanwhile.
        job.mode = m_mode;
        job.uri = m_uploadUri;
        job.image = std::move(m_image);
        m_image = std::vector<uint8_t>();
        m_prepared = false;
        m_uploading = true;
    }
    XL_LOG(kLogError, "**************** upgrade mode:[%s]  upgrade uri:[%s]\n",
           job.mode == Mode::http   ? "http"
           : job.mode == Mode::mtom ? "mtom"
                                    : "",
           urlForLog(job.uri).c_str());
    Outcome outcome = Outcome::none;
    if (job.mode == Mode::http)
        outcome = uploadOverHttp(job);
    else if (job.mode == Mode::mtom)
        outcome = uploadOverMtom(job);
    {
        std::lock_guard lock(m_mutex);
        m_uploading = false;
    }
    // Told last, so that a host that hears the outcome may prepare the next upgrade at once. A cancelled
    // upload has said "Cancelled" already.
    if (cancelled())
        return;
    if (outcome == Outcome::succeeded)
        setState("Succeeded", 100);
    else if (outcome == Outcome::failed)
        setState("Failed", 0);
}

COnvifUpgrader::Outcome COnvifUpgrader::uploadOverHttp(const Upload& job) {
    const std::optional<UrlParts> parts = splitUrl(job.uri);
    if (!parts || parts->host.empty() || parts->path.empty()) {
        XL_LOG(kLogInfo, "m_pHttpUpgrade is NULL\n");
        return Outcome::failed;
    }
    // The device's own upload address takes the device's login; any other gets the default HTTP user.
    std::unique_ptr<CRPCHttpClient> client;
    if (!m_serverInfo.userName.empty() && parts->host == m_serverInfo.address) {
        Quelto::Component::ServerInfo target = m_serverInfo;
        target.port = parts->port.value_or(80);
        client = std::make_unique<CRPCHttpClient>(target);
        client->setRequestUri(parts->path.c_str());
    } else {
        client = std::make_unique<CRPCHttpClient>(job.uri.c_str());
    }
    client->setTimeout(kReplyTimeoutMs);
    client->setHttpMethod(CRPCHttpClient::kPost);
    client->setContentType("application/octetstream");
    client->setContentLength(static_cast<int64_t>(job.image.size()));
    if (!client->sendRequest(nullptr, 0)) {
        XL_LOG(kLogInfo, "send http header failed.\n");
        return Outcome::failed;
    }

    setState("Upgrading", 0);
    for (size_t sent = 0; sent < job.image.size(); sent += kUploadSlice) {
        if (cancelled())
            return Outcome::none;
        if (!client->sendRequest(job.image.data() + sent, std::min(kUploadSlice, job.image.size() - sent))) {
            XL_LOG(kLogInfo, "senRequest is failed\n");
            return Outcome::failed;
        }
    }
    // The reply may ask for a login, and the retry sends the image once more.
    if (cancelled())
        return Outcome::none;
    client->handleHttpRsp(5);
    HttpHeadInfo head;
    Quelto::Memory::CPacket body;
    client->getResponse(head, body);
    XL_LOG(kLogError, "rspHttpHeadInfo.httpRspCode   [%d]\n", head.httpRspCode);
    if (head.httpRspCode == 200) {
        XL_LOG(kLogInfo, "Upgrade Session reslut code:  200 OK:\n");
        return Outcome::succeeded;
    }
    if (head.httpRspCode != 0)
        XL_LOG(kLogInfo, "upgrade is failed,Data is invalid %d\n", head.httpRspCode);
    else
        XL_LOG(kLogError, "receive response time out\n");
    return Outcome::failed;
}

COnvifUpgrader::Outcome COnvifUpgrader::uploadOverMtom(const Upload& job) {
    if (job.image.empty())
        return Outcome::none;
    setState("Upgrading", 0);
    if (cancelled())
        return Outcome::none;
    Json::Value request(Json::objectValue), reply(Json::objectValue);
    request["DataAddress"] = static_cast<Json::UInt64>(reinterpret_cast<uintptr_t>(job.image.data()));
    request["DataLength"] = static_cast<Json::UInt>(job.image.size());
    if (!upgradeSystemFirmware(m_serverInfo, request, reply)) {
        XL_LOG(kLogError, "mtom failed xxxxxxxxxxxxxxxxxxxxxxxxxxxxxx\n");
        return Outcome::failed;
    }
    XL_LOG(kLogInfo, "COnvifUpgrader::upgradeSystemFirmware through mtom success\n");
    if (const std::string message = jsonText(reply, "Message"); !message.empty())
        XL_LOG(kLogInfo, "%s\n", RPC::peerExcerpt(message).c_str());
    return Outcome::succeeded;
}

}  // namespace RPC::Onvif
