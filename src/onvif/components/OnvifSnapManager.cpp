/*
 * Fetches JPEG pictures on request: snapshot looks up the channel's URI, then for each picture
 * download gets the bytes over HTTP and deliver wraps them in a frame for the attached procedure.
 * This runs within the snapshot call, so the procedure is called before snapshot returns. The URI
 * map, the procedure, the current channel and the frame sequence persist between calls, and attach
 * has to come first for pictures to reach the host.
 */
#include "onvif/components/OnvifSnapManager.h"

#include <algorithm>
#include <memory>
#include <optional>
#include <span>
#include <utility>

#include "base/HttpClient.h"
#include "base/Log.h"
#include "base/QlavFrameHeader.h"
#include "base/Url.h"
#include "onvif/framework/OnvifInfoCenter.h"
#include "platform/media/EsAnalyser.h"
#include "platform/runtime/NoThrow.h"
#include "xenolink/ComponentVersion.h"
#include "xenolink/Time.h"

namespace RPC::Onvif {

namespace {

using Quelto::Media::QlavFrameType;
using Quelto::Media::QlavVideoCodec;

// 1 MiB is 1048576 bytes, which leaves 56 for the head and trailer.
constexpr size_t kFrameCapacity = 1048632;  // a picture of 1 MiB with the frame's head and trailer
constexpr uint8_t kSnapshotMediaType = 74;
constexpr int kSnapshotStreamType = 4;
constexpr int kDefaultHttpPort = 80;

// The size that the picture declares, with a log line when it has one.
std::optional<Quelto::Media::PictureFormat> jpegPictureSize(std::span<const uint8_t> picture) {
    const auto size = Quelto::Media::parseJpegSize(picture);
    if (size)
        XL_LOG(kLogError, "GetJPEGPhotoSize, w=%d, h=%d\n", size->width, size->height);
    return size;
}

}  // namespace

COnvifSnapManager::COnvifSnapManager(Quelto::Component::ServerInfo info) : m_serverInfo(std::move(info)) {}

COnvifSnapManager::~COnvifSnapManager() = default;

void COnvifSnapManager::destroy() {}

Quelto::Bascor::CVersion COnvifSnapManager::getVersion() {
    return Quelto::Component::makeVersion("OnvifSnapManager", Quelto::Component::Versions::kUndated);
}

bool COnvifSnapManager::reserved1() { return true; }
bool COnvifSnapManager::reserved2() { return true; }

// One procedure is held at a time: a second attach replaces the first. The parameters are not
// used.
bool COnvifSnapManager::attach(const Json::Value&, const PictureProc& proc) {
    return Quelto::Bascor::answerWithoutThrowing("COnvifSnapManager::attach", false, [&] {
        m_fileProc = proc;
        return true;
    });
}

// Clears whatever procedure is attached, without comparing it with the one passed in.
bool COnvifSnapManager::detach(const Json::Value&, const PictureProc&) {
    return Quelto::Bascor::answerWithoutThrowing("COnvifSnapManager::detach", false, [&] {
        m_fileProc = PictureProc();
        return true;
    });
}

bool COnvifSnapManager::snapshot(int channel, int count) {
    return Quelto::Bascor::answerWithoutThrowing("COnvifSnapManager::snapshot", false, [&] {
        // deliver reads the channel from this member when it stamps the frame.
        m_channel = channel;
        // The reference writes straight into the map. A failed lookup leaves the entry empty, so
        // the next snapshot of this channel asks again.
        std::string& uri = m_snapUris[channel];
        if (uri.empty())
            uri = COnvifInfoCenter::instance().getSnapUrl(m_serverInfo, channel);
        if (uri.empty()) {
            XL_LOG(kLogError, "[ERRLN]\n");
            XL_LOG(kLogError, "get streamUri failed\n");
            return false;
        }
        bool allDelivered = true;
        for (int i = 0; i < count; ++i) {
            std::string picture;
            if (!download(uri, picture))
                return false;
            // deliver stands first so that it still runs after an earlier drop. With a count of 3
            // and an unreadable second picture, the first and third are delivered and the answer
            // is false.
            allDelivered = deliver(picture) && allDelivered;
        }
        return allDelivered;
    });
}

bool COnvifSnapManager::download(const std::string& uri, std::string& picture) const {
    // The picture is asked of the device's own address, whatever host the URI names; a URI without a port
    // means the default HTTP port, not the device's.
    const std::optional<UrlParts> parts = splitUrl(uri);
    // The host must be a dotted IPv4 address even though the request goes to the address in
    // m_serverInfo.
    if (!parts || !isDottedIpv4(parts->host)) {
        XL_LOG(kLogError, "downLoad SnapshotMedia falied!\n");
        return false;
    }
    Quelto::Component::ServerInfo device = m_serverInfo;
    // Port 8080 in the URI is kept; a missing port or port 0 becomes 80. Only this copy changes,
    // not the stored server info.
    device.port = parts->port.value_or(0) > 0 ? *parts->port : kDefaultHttpPort;
    const std::string path = parts->path.empty() ? "/" : parts->path;

    CHttpClient client(device);
    Quelto::Webtrel::CHttpParser* reply = nullptr;
    const int result = client.downLoad(path.c_str(), reply);
    // Takes the reply before the result is looked at, so the early returns below release it too.
    const std::unique_ptr<Quelto::Webtrel::CHttpParser> owned(reply);
    if (result != 0 || owned == nullptr) {
        XL_LOG(kLogError, "downLoad SnapshotMedia falied!\n");
        return false;
    }
    // An error page is no picture.
    if (owned->GetStatusCode() != 200) {
        XL_LOG(kLogError, "downLoad SnapshotMedia falied! status %d\n", owned->GetStatusCode());
        return false;
    }
    const size_t length = owned->GetContentLength();
    XL_LOG(kLogError, "get SnapshotMediaUri iLen = %d!\n", static_cast<int>(length));
    // The length is passed because picture data may hold zero bytes. An empty body leaves the
    // picture empty and still returns true; the size check in deliver decides about it.
    if (length > 0 && owned->GetContent() != nullptr)
        picture.assign(owned->GetContent(), length);
    return true;
}

bool COnvifSnapManager::deliver(const std::string& picture) {
    // The cast keeps the low 16 bits, so the stamp starts again at 0 every 65536 milliseconds.
    const uint16_t stamp = static_cast<uint16_t>(Quelto::Bascor::CTime::getCurrentMilliSecond());
    const uint32_t dateTime = Quelto::Media::qlavDateTimeNow();
    // The number is used up even when the picture is dropped below, which leaves a gap in the
    // sequence that the host sees.
    const uint32_t sequence = m_sequence++;
    const std::span<const uint8_t> payload(reinterpret_cast<const uint8_t*>(picture.data()), picture.size());
    const auto size = jpegPictureSize(payload);
    if (!size) {
        XL_LOG(kLogError, "heartbeat, Get JPEG Photo Size failed!\n");
        return false;
    }

    // The head takes only the low eight bits of the channel, so 257 becomes 1 there; setChannel
    // below carries the full number.
    QlavFrameHeader head(QlavFrameType::jpeg, m_channel & 0xFF, sequence, dateTime, stamp);
    head.addChecksum(payload).addPictureSize(size->width, size->height).addVideo(1, QlavVideoCodec::jpeg, 25);
    // Larger pictures get a frame of their own total length instead of the usual capacity.
    Quelto::Stream::CMediaFrame frame(std::max<size_t>(kFrameCapacity, head.totalLength(payload.size())));
    head.write(frame, payload);
    frame.setType(kSnapshotMediaType);
    frame.setSequence(sequence);
    frame.setChannel(m_channel);
    frame.setStreamType(kSnapshotStreamType);

    if (m_fileProc.empty()) {
        XL_LOG(kLogError, "m_fileProc 为NULL!\n");
        return true;
    }
    m_fileProc(Json::Value(Json::objectValue), frame);
    return true;
}

}  // namespace RPC::Onvif
