#include "adapters/brands/samsung/Samsung.h"
#include "base/Log.h"
#include "base/Url.h"
#include "platform/runtime/NoThrow.h"

namespace RPC::HttpRtsp {

namespace {

constexpr const char* kWho = "CSamsungSnapManager";
constexpr const char* kPicturePath = "/cgi-bin/video.cgi?msubmenu=jpg";

}  // namespace

bool CSamsungSnapManager::snapshot(int channel, int count) {
    return Quelto::Bascor::answerWithoutThrowing("CSamsungSnapManager::snapshot", false, [&] {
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
            allDelivered = deliver(channel, reply->body) && allDelivered;
        }
        return allDelivered;
    });
}

}  // namespace RPC::HttpRtsp
