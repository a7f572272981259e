#include "adapters/kit/SideObjects.h"

#include <span>

#include "adapters/kit/ClassName.h"
#include "base/Log.h"
#include "base/QlavFrameHeader.h"
#include "platform/media/EsAnalyser.h"
#include "platform/runtime/NoThrow.h"
#include "xenolink/ComponentVersion.h"
#include "xenolink/MediaFrame.h"
#include "xenolink/Time.h"

namespace RPC::HttpRtsp::Kit {

Quelto::Bascor::CVersion CDeviceControl::getVersion() { return adapterVersion(classNameOf(*this)); }

Quelto::Bascor::CVersion CSnapshotManager::getVersion() {
    std::string name = classNameOf(*this);
    if (name.size() > 1 && name.front() == 'C')
        name.erase(0, 1);
    return Quelto::Component::makeVersion(std::move(name), Quelto::Component::Versions::kUndated);
}

namespace {

constexpr uint8_t kSnapshotMediaType = 74;  // 'J'
constexpr int kSnapshotStreamType = 4;

}  // namespace

bool CJpegSnapshotManager::attach(const Json::Value&, const PictureProc& proc) {
    return Quelto::Bascor::answerWithoutThrowing("CJpegSnapshotManager::attach", false, [&] {
        std::lock_guard lock(m_procMutex);
        m_proc = proc;
        return true;
    });
}

bool CJpegSnapshotManager::detach(const Json::Value&, const PictureProc&) {
    return Quelto::Bascor::answerWithoutThrowing("CJpegSnapshotManager::detach", false, [&] {
        std::lock_guard lock(m_procMutex);
        m_proc = PictureProc();
        return true;
    });
}

bool CJpegSnapshotManager::deliver(int channel, const std::string& picture) {
    if (picture.size() > kMaxPicture) {
        XL_LOG(kLogError, "%s: a picture of %zu bytes is larger than a frame holds; dropped\n",
               classNameOf(*this).c_str(), picture.size());
        return false;
    }
    const std::span<const uint8_t> payload(reinterpret_cast<const uint8_t*>(picture.data()), picture.size());
    const std::optional<uint32_t> counted =
        m_numbering.countsUndelivered ? std::optional<uint32_t>(m_sequence++) : std::nullopt;
    const std::optional<Quelto::Media::PictureFormat> size = Quelto::Media::parseJpegSize(payload);
    if (!size) {
        XL_LOG(kLogError, "heartbeat, Get JPEG Photo Size failed!\n");
        return false;
    }
    XL_LOG(kLogInfo, "GetJPEGPhotoSize, w=%d, h=%d\n", size->width, size->height);
    const uint32_t sequence = counted ? *counted : m_sequence++;
    QlavFrameHeader head(Quelto::Media::QlavFrameType::jpeg, channel & 0xFF, sequence, Quelto::Media::qlavDateTimeNow(),
                         static_cast<uint16_t>(Quelto::Bascor::CTime::getCurrentMilliSecond()));
    head.addChecksum(payload)
        .addPictureSize(size->width, size->height)
        .addVideo(1, Quelto::Media::QlavVideoCodec::jpeg, 25);
    Quelto::Stream::CMediaFrame frame(kMaxPicture + head.size() + QlavFrameHeader::kTrailerSize);
    if (!head.write(frame, payload))
        return false;
    frame.setType(kSnapshotMediaType);
    frame.setSequence(sequence);
    frame.setChannel(m_numbering.lowByteChannel ? channel & 0xFF : channel);
    frame.setStreamType(kSnapshotStreamType);
    std::lock_guard lock(m_procMutex);
    if (!m_proc.empty())
        m_proc(Json::Value(), frame);
    return true;
}

Quelto::Bascor::CVersion CTalkPeer::getVersion() {
    return Quelto::Component::makeVersion(classNameOf(*this), Quelto::Component::Versions::kProtocol);
}

}  // namespace RPC::HttpRtsp::Kit
