#include <algorithm>
#include <span>

#include "adapters/brands/samsung/Samsung.h"
#include "base/Log.h"
#include "base/QlavFrameHeader.h"
#include "base/Url.h"
#include "xenolink/Time.h"

namespace RPC::HttpRtsp {

namespace {

using Quelto::Media::QlavFrameType;
using Quelto::Media::QlavVideoCodec;

constexpr const char* kWho = "CSamsungSnapManager";
constexpr const char* kPicturePath = "/cgi-bin/video.cgi?msubmenu=jpg";
constexpr size_t kFrameCapacity = CSamsungSnapManager::kMaxPicture + 56;
constexpr uint8_t kSnapshotMediaType = 74;  // 'J'
constexpr int kSnapshotStreamType = 4;

struct PictureSize {
    int width = 0;
    int height = 0;
};

// The size from the first baseline start-of-frame marker (0xFF 0xC0) with its fields inside the picture.
std::optional<PictureSize> jpegSize(std::span<const uint8_t> picture) {
    for (size_t i = 0; i + 9 <= picture.size(); ++i)
        if (picture[i] == 0xFF && picture[i + 1] == 0xC0)
            return PictureSize{picture[i + 7] << 8 | picture[i + 8], picture[i + 5] << 8 | picture[i + 6]};
    return std::nullopt;
}

}  // namespace

bool CSamsungSnapManager::attach(const Json::Value&, const PictureProc& proc) {
    std::lock_guard lock(m_procMutex);
    m_proc = proc;
    return true;
}

bool CSamsungSnapManager::detach(const Json::Value&, const PictureProc&) {
    std::lock_guard lock(m_procMutex);
    m_proc = PictureProc();
    return true;
}

bool CSamsungSnapManager::snapshot(int channel, int count) {
    m_channel = channel;
    if (count > 0 && !RPC::isDottedIpv4(camera().address())) {
        XL_LOG(kLogError, "downLoad SnapshotMedia falied!\n");
        return false;
    }
    bool allDelivered = true;
    for (int i = 0; i < count; ++i) {
        const auto reply = Kit::cgiCall(camera(), Kit::Query(kPicturePath), kWho, Kit::ReplyPolicy::anyStatus);
        if (!reply) {
            XL_LOG(kLogError, "downLoad SnapshotMedia falied!\n");
            return false;
        }
        if (!reply->isSuccess()) {
            // An error page is no picture, even one that carries an image.
            XL_LOG(kLogError, "the camera answered %d to a snapshot request\n", reply->status);
            allDelivered = false;
            continue;
        }
        if (reply->body.size() > kMaxPicture) {
            XL_LOG(kLogError, "a picture of %zu bytes is larger than a snapshot may be\n", reply->body.size());
            allDelivered = false;
            continue;
        }
        allDelivered = deliver(reply->body) && allDelivered;
    }
    return allDelivered;
}

bool CSamsungSnapManager::deliver(const std::string& picture) {
    const auto stamp = static_cast<uint16_t>(Quelto::Bascor::CTime::getCurrentMilliSecond());
    const uint32_t dateTime = Quelto::Media::qlavDateTimeNow();
    const std::span<const uint8_t> payload(reinterpret_cast<const uint8_t*>(picture.data()), picture.size());
    const uint32_t sequence = m_sequence++;
    const std::optional<PictureSize> size = jpegSize(payload);
    if (!size) {
        XL_LOG(kLogError, "heartbeat, Get JPEG Photo Size failed!\n");
        return false;
    }
    RPC::QlavFrameHeader head(QlavFrameType::jpeg, m_channel & 0xFF, sequence, dateTime, stamp);
    head.addChecksum(payload).addPictureSize(size->width, size->height).addVideo(1, QlavVideoCodec::jpeg, 25);
    Quelto::Stream::CMediaFrame frame(std::max<size_t>(kFrameCapacity, head.totalLength(payload.size())));
    head.write(frame, payload);
    frame.setType(kSnapshotMediaType);
    frame.setSequence(sequence);
    frame.setChannel(m_channel & 0xFF);
    frame.setStreamType(kSnapshotStreamType);
    std::lock_guard lock(m_procMutex);
    if (!m_proc.empty())
        m_proc(Json::Value(), frame);
    return true;
}

}  // namespace RPC::HttpRtsp
