// IMatek: the model family that the configuration manager probes for, the stream path of each family through
// the class IDs, and motion pushed to port 8181 (the alarms and the configuration are built and tested
// directly, since no factory offers them).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "BrandTestSupport.h"
#include "RtspCamera.h"
#include "ScriptedCamera.h"
#include "adapters/brands/imatek/IMatek.h"
#include "adapters/core/HttpRtspComponentLibrary.h"
#include "adapters/core/HttpRtspDeviceBaseInfo.h"
#include "base/HttpClient.h"
#include "base/Log.h"
#include "support/TestSupport.h"
#include "xenolink/Component.h"
#include "xenolink/IConfigManager.h"
#include "xenolink/IStreamSource.h"

namespace {

using namespace std::chrono_literals;
using Quelto::Component::ClassID;
using Quelto::Component::createClient;
using Quelto::Component::getComponentInstance;
using Quelto::Component::IClient;
using Quelto::Component::ServerInfo;
using Quelto::Component::TComPtr;
using Quelto::Stream::IStreamSource;
using RPC::HttpRtsp::CHttpRtspDeviceBaseInfo;
using Strings = std::vector<std::string>;

[[maybe_unused]] const bool kLogAside = (RPC::Testing::setLogBaseFolder(::testing::TempDir()), true);

const std::string k5000 = "/nvc-cgi/admin/param.fcgi?action=list&group=system.Info.modelid";
const std::string k7000 = "/httpapi/ReadParam?action=readpage&page=system";

std::string cachedModel(const std::string& address) {
    std::string model;
    CHttpRtspDeviceBaseInfo::instance(address)->GetModelName(model);
    return model;
}

// ---- Streams

struct FamilyCase {
    const char* family;
    const char* address;
    int status5000;
    int status7000;
    std::string path;
};

void PrintTo(const FamilyCase& c, std::ostream* out) { *out << c.family; }

class IMatekStream : public ::testing::TestWithParam<FamilyCase> {};

TEST_P(IMatekStream, PlaysTheFamilysPath) {
    XL_REQUIRE_OWN_NETWORK();
    const FamilyCase& c = GetParam();
    RPC::HttpRtsp::initComponentLibrary();
    xlsim::ScriptedCamera http(c.address);
    http.on(k5000, xlsim::ScriptedReply::text("system.Info.modelid=x", c.status5000));
    http.on(k7000, xlsim::ScriptedReply::text("page", c.status7000));
    xlsim::CameraOptions options;
    options.address = c.address;
    options.port = 554;
    xlsim::RtspCamera rtsp(options);
    rtsp.addStream(xlsim::Stream{.path = c.path, .tracks = {xlsim::h264Track(xltest::h264Content())}});
    rtsp.start();

    ServerInfo record = xltest::cameraRecord(c.address, http.port(), "se&cret");
    record.socketType = 255;
    TComPtr<IClient> client = createClient(ClassID("IMatek"), record);
    ASSERT_FALSE(client.empty());
    EXPECT_EQ(http.targets(), (Strings{k5000, k7000}));
    EXPECT_EQ(cachedModel(c.address), c.family);
    auto live = getComponentInstance<IStreamSource>(ClassID("IMatek.MediaRealStream"), ServerInfo::none, 0,
                                                    Quelto::Stream::StreamType::kStreamMain, std::string());
    ASSERT_FALSE(live.empty());
    xltest::FrameCount frames;
    ASSERT_TRUE(live->start(frames.proc()));
    EXPECT_TRUE(xltest::waitFor([&] { return frames.frames > 3; }, 8s));
    ASSERT_FALSE(rtsp.requests().empty());
    EXPECT_EQ(rtsp.requests().front().uri, std::string("rtsp://") + c.address + ":554" + c.path);
    for (const auto& request : rtsp.requests())
        if (request.method == "SETUP") {
            EXPECT_NE(request.header("Transport").find("RTP/AVP/TCP"), std::string::npos);
        }
    EXPECT_TRUE(live->stop(frames.proc()));
}

const FamilyCase kFamilies[] = {
    {"5000", "127.0.0.141", 200, 404, "/ch0_unicast_firststream"},
    {"7000", "127.0.0.142", 200, 200, "/video1"},
    // The "2000" takes the credentials raw in its path.
    {"2000", "127.0.0.143", 401, 401, "/0/root:se&cret/main"},
};

std::string familyName(const ::testing::TestParamInfo<FamilyCase>& param) {
    return std::string("Family") + param.param.family;
}

INSTANTIATE_TEST_SUITE_P(Families, IMatekStream, ::testing::ValuesIn(kFamilies), familyName);

TEST(IMatekStreamUrl, EachFamilyAndStreamTypeHasItsPath) {
    struct Case {
        const char* family;  // null: none stored
        int type;
        const char* password;
        const char* url;  // null: refused
    };
    const Case cases[] = {
        {"5000", 1, "pw", "rtsp://127.0.0.144:554/ch0_unicast_secondstream"},
        {"7000", 1, "pw", "rtsp://127.0.0.144:554/video1s"},
        {"2000", 1, "pw", "rtsp://127.0.0.144:554/0/root:pw/sub"},
        {"2000", 0, "", "rtsp://127.0.0.144:554/0/root:/main"},
        // A stream type above 1 is logged and still plays, without a stream name.
        {"7000", 2, "pw", "rtsp://127.0.0.144:554"},
        {"2000", 2, "pw", "rtsp://127.0.0.144:554/0/root:pw"},
        {"2000", 0, "a b", nullptr},  // a blank would break the request line
        {"9000", 0, "pw", nullptr},
        {nullptr, 0, "pw", nullptr},
    };
    for (const Case& c : cases) {
        CHttpClient http(xltest::cameraRecord("127.0.0.144", 80, c.password));
        Json::Value base(Json::objectValue);
        if (c.family != nullptr)
            base["ModelName"] = c.family;
        CHttpRtspDeviceBaseInfo::instance("127.0.0.144")->UpdateAllBaselnfo(base);
        RPC::HttpRtsp::CIMatekMediaSession session(http, 0, Quelto::Media::kVideoGroupDefault,
                                                   static_cast<Quelto::Media::StreamType>(c.type));
        const auto target = session.target(RPC::HttpRtsp::Kit::Camera(http), 554);
        const std::string what = std::string(c.family ? c.family : "none") + " " + std::to_string(c.type);
        ASSERT_EQ(target.has_value(), c.url != nullptr) << what;
        if (!target)
            continue;
        EXPECT_EQ(target->url, c.url) << what;
        EXPECT_EQ(target->transport, 0);
        if (std::string(c.family) == "2000" && *c.password != '\0') {
            EXPECT_EQ(target->secrets, Strings{c.password});
        }
    }
}

}  // namespace
