// Snapshots of an ONVIF camera as a host takes them through the "Onvif" class ID: each channel's picture
// fetched from its own snapshot URI and handed over in the private frame format.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "HostCamera.h"
#include "support/TestSupport.h"
#include "xenolink/ISnapManager.h"

namespace {

using Quelto::Component::ClassID;
using Quelto::Component::getComponentInstance;
using Quelto::Component::ServerInfo;
using Quelto::Component::TComPtr;
using Quelto::Snapshot::ISnapManager;
using Quelto::Stream::CMediaFrame;
using xltest::HostCamera;

const ClassID kOnvif("Onvif");

// What the host's procedure received.
class Pictures {
public:
    void take(const Json::Value& parameters, const CMediaFrame& frame) {
        std::lock_guard lock(m_mutex);
        EXPECT_TRUE(parameters.empty());
        m_frames.push_back(frame);
    }
    std::vector<CMediaFrame> frames() {
        std::lock_guard lock(m_mutex);
        return m_frames;
    }
    ISnapManager::PictureProc proc() { return ISnapManager::PictureProc(&Pictures::take, this); }

private:
    std::mutex m_mutex;
    std::vector<CMediaFrame> m_frames;
};

uint32_t le(const uint8_t* p, int bytes) {
    uint32_t value = 0;
    for (int i = bytes - 1; i >= 0; --i)
        value = value << 8 | p[i];
    return value;
}

// A frame of the private format, read back field by field.
struct Frame {
    uint8_t type = 0, channel = 0;
    uint32_t sequence = 0, totalLength = 0;
    bool headChecksumOk = false;
    std::vector<uint8_t> extension;
    std::string payload;
    std::string trailer;
    uint32_t trailerLength = 0;
};

Frame parse(const CMediaFrame& media) {
    Frame f;
    const uint8_t* p = media.getBuffer();
    const size_t size = media.size();
    if (size < 32 || std::string(reinterpret_cast<const char*>(p), 4) != "QLAV")
        return f;
    f.type = p[4];
    f.channel = p[6];
    f.sequence = le(p + 8, 4);
    f.totalLength = le(p + 12, 4);
    unsigned sum = 0;
    for (int i = 0; i < 23; ++i)
        sum += p[i];
    f.headChecksumOk = (sum & 0xFF) == p[23];
    const size_t extension = p[22];
    if (24 + extension + 8 > size)
        return f;
    f.extension.assign(p + 24, p + 24 + extension);
    f.payload.assign(reinterpret_cast<const char*>(p) + 24 + extension, size - 24 - extension - 8);
    f.trailer.assign(reinterpret_cast<const char*>(p) + size - 8, 4);
    f.trailerLength = le(p + size - 4, 4);
    return f;
}

uint32_t wordSum(const std::string& bytes) {
    uint32_t sum = 0;
    for (size_t i = 0; i < bytes.size(); i += 4) {
        uint32_t word = 0;
        for (size_t k = 0; k < 4 && i + k < bytes.size(); ++k)
            word |= uint32_t{static_cast<uint8_t>(bytes[i + k])} << (8 * k);
        sum += word;
    }
    return sum;
}

// A baseline JPEG of the given size, padded to `length` bytes with a comment.
std::string baselineJpeg(int width, int height, size_t length) {
    std::string jpeg("\xFF\xD8\xFF\xC0\x00\x0B\x08", 7);
    jpeg += {static_cast<char>(height >> 8), static_cast<char>(height), static_cast<char>(width >> 8),
             static_cast<char>(width)};
    jpeg += std::string("\x01\x01\x11\x00", 4);
    jpeg.resize(length - 2, 'x');
    return jpeg + "\xFF\xD9";
}

class OnvifSnapshotTest : public ::testing::Test {
protected:
    void connect(const char* address, int channels = 1, std::uint16_t port = 0) {
        camera = std::make_unique<HostCamera>(address, channels, port);
        ASSERT_TRUE(camera->started());
        ASSERT_TRUE(camera->connect());
        snap = getComponentInstance<ISnapManager>(kOnvif, ServerInfo::none);
        ASSERT_FALSE(snap.empty());
        ASSERT_TRUE(snap->attach(Json::Value(Json::objectValue), pictures.proc()));
    }

    Pictures pictures;
    std::unique_ptr<HostCamera> camera;
    TComPtr<ISnapManager> snap;
};

TEST_F(OnvifSnapshotTest, DeliversEachPictureInThePrivateFrameFormat) {
    connect("127.0.5.30");
    EXPECT_EQ(getComponentInstance<ISnapManager>(kOnvif, ServerInfo::none).get(), snap.get());
    EXPECT_EQ(snap->getVersion().name, "OnvifSnapManager");

    const std::string picture = baselineJpeg(704, 576, 100000);
    camera->device().edit([&](xlsim::DeviceState& s) { s.media.snapshot = picture; });
    ASSERT_TRUE(snap->snapshot(0, 3));
    const std::vector<CMediaFrame> frames = pictures.frames();
    ASSERT_EQ(frames.size(), 3u);
    for (size_t i = 0; i < frames.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(frames[i].getType(), 74);
        EXPECT_EQ(frames[i].getStreamType(), 4);
        EXPECT_EQ(frames[i].getChannel(), 0);
        EXPECT_EQ(frames[i].getSequence(), frames[0].getSequence() + i);
        const Frame f = parse(frames[i]);
        EXPECT_EQ(f.type, 0xFB);
        EXPECT_EQ(f.channel, 0);
        EXPECT_EQ(f.sequence, frames[0].getSequence() + i);
        EXPECT_EQ(f.totalLength, 100052u);
        EXPECT_EQ(frames[i].size(), 100052u);
        EXPECT_TRUE(f.headChecksumOk);
        ASSERT_EQ(f.extension.size(), 20u);
        EXPECT_EQ(f.extension[0], 0x88);
        EXPECT_EQ(le(&f.extension[1], 4), wordSum(picture));
        EXPECT_EQ(f.extension[8], 0x82);
        EXPECT_EQ(le(&f.extension[12], 2), 704u);
        EXPECT_EQ(le(&f.extension[14], 2), 576u);
        EXPECT_EQ(std::vector<uint8_t>(f.extension.begin() + 16, f.extension.end()),
                  (std::vector<uint8_t>{0x81, 1, 5, 25}));
        EXPECT_TRUE(f.payload == picture);
        EXPECT_EQ(f.trailer, "qlav");
        EXPECT_EQ(f.trailerLength, 100052u);
    }
    // The URI was asked once; the camera's picture was fetched on its own port.
    EXPECT_EQ(camera->count("GetSnapshotUri"), 1u);
    EXPECT_EQ(camera->count("/onvif/snapshot/Profile_1_1"), 3u);

    // Without a procedure the pictures go nowhere; a count below 1 fetches none.
    ASSERT_TRUE(snap->detach(Json::Value(Json::objectValue), pictures.proc()));
    EXPECT_TRUE(snap->snapshot(0, 1));
    EXPECT_TRUE(snap->snapshot(0, 0));
    EXPECT_EQ(pictures.frames().size(), 3u);
    EXPECT_EQ(camera->count("/onvif/snapshot/Profile_1_1"), 4u);
}

TEST_F(OnvifSnapshotTest, EachChannelHasItsOwnPicture) {
    connect("127.0.5.31", 2);
    ASSERT_TRUE(snap->snapshot(1, 1));
    ASSERT_TRUE(snap->snapshot(0, 1));
    ASSERT_TRUE(snap->snapshot(1, 1));
    const std::vector<CMediaFrame> frames = pictures.frames();
    ASSERT_EQ(frames.size(), 3u);
    // The simulated camera's pictures name their profile.
    const char* expected[] = {"Profile_2_1", "Profile_1_1", "Profile_2_1"};
    for (size_t i = 0; i < 3; ++i) {
        const Frame f = parse(frames[i]);
        EXPECT_NE(f.payload.find(expected[i]), std::string::npos) << i;
        EXPECT_EQ(f.channel, i == 1 ? 0 : 1) << i;
        EXPECT_EQ(frames[i].getChannel(), i == 1 ? 0 : 1) << i;
        EXPECT_EQ(le(&f.extension[12], 2), 1920u);
    }
    EXPECT_EQ(camera->count("GetSnapshotUri"), 2u);
}

TEST_F(OnvifSnapshotTest, APictureNotHadIsAFailure) {
    struct Case {
        const char* what;
        std::optional<xlsim::Misbehaviour> how;
        std::string picture;
    };
    const Case cases[] = {
        {"an error page", xlsim::Misbehaviour{.httpStatus = 404, .body = "<html>no such picture</html>"}, {}},
        {"a server error", xlsim::Misbehaviour{.httpStatus = 500, .body = "busy"}, {}},
        {"a cut-off reply", xlsim::Misbehaviour{.cutAfter = 4}, {}},
        {"a marker cut short", {}, std::string("\xFF\xD8\xFF\xC0\x00\x0B\x08\x02", 8)},
        {"a scan before any frame header",
         {},
         std::string("\xFF\xD8\xFF\xDA\x00\x02\xFF\xC0\x00\x0B\x08\x02\x40\x02\xC0", 15)},
        {"no picture at all", {}, "not a picture"},
    };
    connect("127.0.5.32");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        camera->device().behave();
        camera->device().edit([&](xlsim::DeviceState& s) { s.media.snapshot = c.picture; });
        if (c.how)
            camera->device().misbehave("/onvif/snapshot/Profile_1_1", *c.how);
        EXPECT_FALSE(snap->snapshot(0, 2));
        EXPECT_TRUE(pictures.frames().empty());
    }

    // A channel without a snapshot URI.
    camera->device().behave();
    camera->device().misbehave("GetSnapshotUri", {.fault = xlsim::SoapFaultSpec{}});
    EXPECT_FALSE(snap->snapshot(3, 1));
    EXPECT_TRUE(pictures.frames().empty());
}

// A camera's picture opens with an EXIF segment whose thumbnail has a frame header of its own; the size is the
// picture's, from the first frame header of any kind among the picture's own segments.
TEST_F(OnvifSnapshotTest, TheSizeIsThePicturesOwnOfAnyFrameKind) {
    // SOI, APP1 "Exif" holding a 160x120 thumbnail (its own SOI, SOF0 and EOI), then the picture's frame header.
    const auto picture = [](char frameKind) {
        std::string thumbnail("\xFF\xD8\xFF\xC0\x00\x0B\x08\x00\x78\x00\xA0\x01\x01\x11\x00\xFF\xD9", 17);
        std::string app1 = std::string("Exif\0\0", 6) + thumbnail;
        const size_t length = app1.size() + 2;
        std::string jpeg("\xFF\xD8\xFF\xE1", 4);
        jpeg += {static_cast<char>(length >> 8), static_cast<char>(length)};
        jpeg += app1;
        jpeg += std::string("\xFF\xFF\xFF", 3) + frameKind;                       // fill bytes before the marker
        jpeg += std::string("\x00\x0B\x08\x04\x38\x07\x80\x01\x01\x11\x00", 11);  // 1920x1080
        return jpeg + std::string("\xFF\xDA\x00\x02scan\xFF\xD9", 10);
    };
    const struct {
        const char* what;
        char marker;
    } kinds[] = {{"baseline", '\xC0'}, {"extended", '\xC1'}, {"progressive", '\xC2'}, {"lossless", '\xC3'}};
    connect("127.0.5.34");
    for (const auto& kind : kinds) {
        SCOPED_TRACE(kind.what);
        const std::string jpeg = picture(kind.marker);
        camera->device().edit([&](xlsim::DeviceState& s) { s.media.snapshot = jpeg; });
        const size_t before = pictures.frames().size();
        ASSERT_TRUE(snap->snapshot(0, 1));
        const std::vector<CMediaFrame> frames = pictures.frames();
        ASSERT_EQ(frames.size(), before + 1);
        const Frame f = parse(frames.back());
        EXPECT_EQ(le(&f.extension[12], 2), 1920u);
        EXPECT_EQ(le(&f.extension[14], 2), 1080u);
        EXPECT_TRUE(f.payload == jpeg);
    }
}

// The picture is asked of the device's address, whatever host the URI names, and on port 80 when the URI
// names no port, whatever port the device's record holds. Both web servers refuse a request whose Host header
// does not name them, as the ones that cameras embed do.
TEST_F(OnvifSnapshotTest, PicturesComeFromTheDevicesAddress) {
    XL_REQUIRE_OWN_NETWORK();
    connect("127.0.5.33", 2);
    camera->device().configure([](xlsim::SimOnvifConfig& c) { c.strictHost = true; });
    xlsim::SimOnvifDevice web({.address = "127.0.5.33", .port = 80, .user = "", .strictHost = true});
    ASSERT_TRUE(web.start());
    auto gets = [](const xlsim::SimOnvifDevice& device) {
        std::vector<std::string> paths;
        for (const xlsim::RecordedRequest& r : device.requests())
            if (r.method == "GET")
                paths.push_back(r.path);
        return paths;
    };

    camera->device().edit([](xlsim::DeviceState& s) { s.media.snapshotAddress = "http://127.0.5.99"; });
    ASSERT_TRUE(snap->snapshot(0, 1));
    EXPECT_EQ(gets(web), std::vector<std::string>{"/onvif/snapshot/Profile_1_1"});

    const std::string port = std::to_string(camera->device().port());
    camera->device().edit([&](xlsim::DeviceState& s) { s.media.snapshotAddress = "http://127.0.5.99:" + port; });
    ASSERT_TRUE(snap->snapshot(1, 1));
    EXPECT_EQ(gets(camera->device()), std::vector<std::string>{"/onvif/snapshot/Profile_2_1"});
    EXPECT_EQ(gets(web).size(), 1u);
    EXPECT_EQ(pictures.frames().size(), 2u);
}

}  // namespace
