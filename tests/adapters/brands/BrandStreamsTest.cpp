// The live streams of ACTi, ADT, Airlive, Airpop, Aphd and Arecont as a host plays them through the brand's
// class IDs: the exact URL each asks the simulated camera for, over the brand's transport, and frames arriving;
// then the URL forms of the other stream types, from each session's target.
#include <gtest/gtest.h>

#include <functional>

#include "BrandTestSupport.h"
#include "LiveStreamCheck.h"
#include "RtspCamera.h"
#include "adapters/brands/acti/ACTi.h"
#include "adapters/brands/adt/ADT.h"
#include "adapters/brands/airlive/Airlive.h"
#include "adapters/brands/airpop/Airpop.h"
#include "adapters/brands/aphd/Aphd.h"
#include "adapters/brands/arecont/Arecont.h"
#include "adapters/core/HttpRtspComponentLibrary.h"
#include "adapters/core/HttpRtspDeviceBaseInfo.h"
#include "base/HttpClient.h"
#include "base/Log.h"
#include "xenolink/Component.h"

namespace {

using namespace std::chrono_literals;
using Quelto::Component::ClassID;
using Quelto::Component::createClient;
using Quelto::Component::getComponentInstance;
using Quelto::Component::IClient;
using Quelto::Component::ServerInfo;
using Quelto::Component::TComPtr;
using Quelto::Stream::IStreamSource;

[[maybe_unused]] const bool kLogAside = (RPC::Testing::setLogBaseFolder(::testing::TempDir()), true);

// A password that a path may carry raw: nothing in it ends the path or separates its parameters.
constexpr const char* kPassword = "se$c=r;et";

using xltest::caseName;
using xltest::StreamCase;

class BrandStream : public ::testing::TestWithParam<StreamCase> {};

TEST_P(BrandStream, PlaysItsUrlOverItsTransport) {
    XL_REQUIRE_OWN_NETWORK();
    const StreamCase& c = GetParam();
    xltest::playOverItsTransport(c, kPassword, [&](const std::vector<xlsim::RequestRecord>& requests) {
        const std::string asked = requests.front().uri;
        EXPECT_EQ(c.path.back() == '*' ? asked.substr(0, c.expected.size()) : asked, c.expected);
    });
}

void actiScript(xlsim::ScriptedCamera& http) {
    http.on("/cgi-bin/cmd/encoder*", xlsim::ScriptedReply::text("OK\n"));
    http.on("/cgi-bin/cmd/system?V2_STREAMING_METHOD=3", xlsim::ScriptedReply::text("ERROR\n", 500));
    http.on("/cgi-bin/cmd/system?V2_PORT_RTSP", xlsim::ScriptedReply::text("V2_PORT_RTSP='7070'\n"));
}

void airliveScript(xlsim::ScriptedCamera& http) {
    http.on("/param.cgi?action=list&group=Brand",
            xlsim::ScriptedReply::text("Brand.Brand=Airlive\nBrand.ProdShortName=POE-100HD\n"));
    http.on("/param.cgi?action=list&group=ImageSource.I0.Video.DetectedType",
            xlsim::ScriptedReply::text("ImageSource.I0.Video.DetectedType=pal\n"));
    http.on("/param.cgi?action=list&group=Image.I0.RateControl.MaxFPS",
            xlsim::ScriptedReply::text("Image.I0.RateControl.MaxFPS=25\n"));
    http.on("/param.cgi?action=list&group=Properties.Image.Format",
            xlsim::ScriptedReply::text("Properties.Image.Format=jpeg,h264\n"));
    http.on("/param.cgi?action=list&group=Properties.Image.Resolution",
            xlsim::ScriptedReply::text("Properties.Image.Resolution=1280x1024,640x480,320x240\n"));
}

const StreamCase kStreams[] = {
    {"ACTi", "127.0.0.81", 7070, "/", "rtsp://127.0.0.81:7070", true, actiScript},
    {"ADT", "127.0.0.82", 554, "/img/media.sav?channel=1", "rtsp://127.0.0.82:554/img/media.sav?channel=1", false, {}},
    {"Airlive", "127.0.0.83", 554, "/media/media.amp?videocodec=h264&resolution=sxga",
     "rtsp://127.0.0.83:554/media/media.amp?videocodec=h264&resolution=sxga", false, airliveScript},
    {"Airpop", "127.0.0.84", 554, "/480i", "rtsp://127.0.0.84:554/480i", true, {}},
    {"Aphd",
     "127.0.0.85",
     554,
     "/type=0&id=1&user=root&password=se$c=r;et",
     "rtsp://127.0.0.85:554/type=0&id=1&user=root&password=se$c=r;et",
     false,
     {}},
    {"Arecont", "127.0.0.86", 554, "/h264.sdp?res=full&x0=0&y0=0&x1=1280&y1=968&bitrate=2048&fps=25&qp=16&ssn=*",
     "rtsp://127.0.0.86:554/h264.sdp?res=full&x0=0&y0=0&x1=1280&y1=968&bitrate=2048&fps=25&qp=16&ssn=", false,
     [](xlsim::ScriptedCamera& http) { http.on("/get?model", xlsim::ScriptedReply::text("model=AV2815\r\n")); }},
};

INSTANTIATE_TEST_SUITE_P(Brands, BrandStream, ::testing::ValuesIn(kStreams), caseName);

// ---- The URL forms of each stream type, and what the sessions refuse.

using xltest::checkUrls;
using xltest::Fixture;
using xltest::targetOf;

TEST(BrandStreamUrls, EachStreamTypeHasItsFormAndTransport) {
    using namespace RPC::HttpRtsp;
    Fixture aphd("127.0.9.1", kPassword);
    Fixture adt("127.0.9.2");
    Fixture airpop("127.0.9.3");
    Fixture acti("127.0.9.4");
    checkUrls({
        {"Aphd extra", targetOf<CAphdMediaSession>(aphd, 0, 1, 8554),
         "rtsp://127.0.9.1:554/type=1&id=1&user=root&password=se$c=r;et", 1},
        {"Aphd type 2", targetOf<CAphdMediaSession>(aphd, 0, 2),
         "rtsp://127.0.9.1:554&id=1&user=root&password=se$c=r;et", 0},
        {"Aphd type 3", targetOf<CAphdMediaSession>(aphd, 0, 3), nullptr, 0},
        {"ADT extra", targetOf<CADTMediaSession>(adt, 1, 1, 8554), "rtsp://127.0.9.2:8554/img/media.sav?channel=2", 0},
        {"ADT type 2", targetOf<CADTMediaSession>(adt, 0, 2), "rtsp://127.0.9.2:554", 0},
        {"Airpop extra", targetOf<CAirpopMediaSession>(airpop, 0, 1), "rtsp://127.0.9.3:554/480i", 1},
        {"ACTi extra", targetOf<CACTiMediaSession>(acti, 0, 1, 7070), "rtsp://127.0.9.4:7070", 1},
    });
    const auto airpopTarget = targetOf<CAirpopMediaSession>(airpop, 0, 0);
    EXPECT_EQ(airpopTarget->wrapperBrand, "Airpop");
    EXPECT_EQ(airpopTarget->keepAlive, Kit::KeepAlive::getParameter);

    // Credentials that would end the path, begin a query or a fragment, or add a parameter of their own are
    // refused: the camera would be asked for something else.
    for (const char* password : {"pa ss", "se&cret", "se#cret", "se?cret", "se/cret"}) {
        Fixture refused("127.0.9.5", password);
        EXPECT_FALSE(targetOf<CAphdMediaSession>(refused, 0, 0)) << password;
    }
    Fixture user("127.0.9.5", kPassword, "root&password=x");
    EXPECT_FALSE(targetOf<CAphdMediaSession>(user, 0, 0));
}

TEST(BrandStreamUrls, AphdShowsItsUrlWithoutThePassword) {
    Fixture aphd("127.0.0.87", kPassword);
    const auto session = RPC::makeClosed<RPC::HttpRtsp::CAphdMediaSession>(
        aphd.http, 0, Quelto::Media::kVideoGroupDefault, Quelto::Media::kStreamMain);
    xltest::FrameCount host;
    session->StartMediaSession(host.proc());  // nothing listens: the URL is built all the same
    Json::Value url;
    EXPECT_FALSE(session->GetStreamUrl(url));  // not handed out
    EXPECT_EQ(session->playedUrl(), "rtsp://127.0.0.87:554/type=0&id=1&user=root&password=***");
    session->StopMediaSession(host.proc());
}

TEST(BrandStreamUrls, AirliveFollowsTheDialectAndTheStreamSelection) {
    using namespace RPC::HttpRtsp;
    Fixture f("127.0.9.6");
    EXPECT_FALSE(targetOf<CAirliveMediaSession>(f, 0, 0));  // no dialect known yet
    Json::Value base;
    base["CgiProtocol"] = "VGA_SDK";
    f.cache().UpdateAllBaselnfo(base);
    EXPECT_EQ(targetOf<CAirliveMediaSession>(f, 0, 1)->url, "rtsp://127.0.9.6:554/video.mp4");
    base["CgiProtocol"] = "1.3MP_SDK";
    f.cache().UpdateAllBaselnfo(base);
    EXPECT_FALSE(targetOf<CAirliveMediaSession>(f, 0, 0));  // no stream selection yet
    Json::Value selection;
    selection["MainFormat"] = "h264";
    selection["MainResolution"] = "sxga";
    selection["ExtraFormat"] = "mpeg4";
    selection["ExtraResolution"] = "qvga";
    f.cache().UpdateCurNVREncoderInfo(selection);
    EXPECT_EQ(targetOf<CAirliveMediaSession>(f, 0, 1, 8554)->url,
              "rtsp://127.0.9.6:8554/media/media.amp?videocodec=mpeg4&resolution=qvga");
    EXPECT_EQ(targetOf<CAirliveMediaSession>(f, 0, 2)->url,
              "rtsp://127.0.9.6:554/media/media.amp?videocodec=&resolution=");
}

}  // namespace
