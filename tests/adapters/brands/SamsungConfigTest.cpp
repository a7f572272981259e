// Samsung settings as a host reads and writes them through the class IDs: each table read from replies such as
// the camera gives and written with its exact requests, the two encode roads, privacy masks, and the title and
// its place over the on-screen-text protocol against the simulated service.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "BrandTestSupport.h"
#include "ScriptedCamera.h"
#include "SvnpCamera.h"
#include "adapters/brands/samsung/Samsung.h"
#include "adapters/brands/samsung/SvnpClient.h"
#include "adapters/core/HttpRtspComponentLibrary.h"
#include "adapters/core/HttpRtspDeviceBaseInfo.h"
#include "adapters/core/HttpRtspUtility.h"
#include "base/Json.h"
#include "base/Log.h"
#include "base/Settings.h"
#include "support/TestSupport.h"
#include "xenolink/Component.h"
#include "xenolink/IConfigManager.h"

namespace {

using namespace std::chrono_literals;
using Quelto::Component::ClassID;
using Quelto::Component::createClient;
using Quelto::Component::getComponentInstance;
using Quelto::Component::IClient;
using Quelto::Component::ServerInfo;
using Quelto::Component::TComPtr;
using Quelto::Manager::IConfigManager;
using RPC::HttpRtsp::CHttpRtspDeviceBaseInfo;
using RPC::HttpRtsp::CSVNPOsdMessage;
using RPC::HttpRtsp::SvnpKeys;
using xltest::parsed;
using xltest::text;
using Strings = std::vector<std::string>;

// The comma expression runs setLogBaseFolder while the namespace-scope objects are initialised,
// before main starts a test, so logs go to the temporary folder. The bool exists just to give the
// call a place to run, hence maybe_unused.
[[maybe_unused]] const bool kLogAside = (RPC::Testing::setLogBaseFolder(::testing::TempDir()), true);

// Requests are scripted and compared as whole strings, so the order of the parameters counts. A
// request that carries more parameters needs its own entry or a pattern ending in "*".
constexpr const char* kAbout = "/cgi-bin/about.cgi?msubmenu=about&action=view2";
constexpr const char* kCapability = "/cgi-bin/about.cgi?msubmenu=capability&action=view";
constexpr const char* kView = "/cgi-bin/basic.cgi?msubmenu=video&action=view2";
// Writes append "&name=value" pairs directly to this, so it has to end without an ampersand.
constexpr const char* kApply = "/cgi-bin/basic.cgi?msubmenu=video&action=apply";

// What the library caches is looked up by camera address. This is why the cameras here sit on
// separate loopback addresses: a shared one could bring the model or tables of an earlier test
// into the next. The pointer is dereferenced unchecked.
CHttpRtspDeviceBaseInfo& cacheOf(const std::string& address) { return *CHttpRtspDeviceBaseInfo::instance(address); }

// Lines of key=value, each ended by CR LF, as the camera writes them.
std::string lines(const std::vector<std::pair<std::string, std::string>>& fields) {
    // An empty field list gives an empty body. The CR LF after the last field matters, since the
    // model reader tested below refuses a value whose line has no end.
    std::string body;
    for (const auto& [key, value] : fields)
        body += key + "=" + value + "\r\n";
    return body;
}

// A scripted HTTP camera that at first knows one thing, its model. The tests add further replies
// through http, and a later on() for the same target replaces the earlier reply.
struct SamsungCamera {
    SamsungCamera(const char* address, const std::string& model) : http(address) { setModel(model); }
    // This changes just what the camera will answer. A host that already exists goes on with the
    // model it read before, so tests that switch models read "Base" again before they rely on the
    // new one.
    void setModel(const std::string& model) { http.on(kAbout, xlsim::ScriptedReply::text("model=" + model + "\r\n")); }
    // The password has to be the one the simulated services check: the digest camera and the
    // on-screen-text options below both use "4321".
    ServerInfo record() const { return xltest::cameraRecord(http.address(), http.port(), "4321"); }
    // Used in pairs with count(): take the count before an action, pass it here afterwards, and
    // the result is the targets that action caused, in the order they arrived.
    Strings since(size_t from) const { return xltest::targetsSince(http, from); }
    size_t count() const { return http.requests().size(); }
    // Some requests put the whole URL on the request line, not just the path. Replies for those
    // must be scripted, and expectations written, in this form; the port is not part of it.
    std::string absolute(const std::string& path) const { return "http://" + http.address() + path; }
    xlsim::ScriptedCamera http;
};

// A client of the camera and its configuration manager.
struct Host {
    // The order matters. The components are registered first, then the client is made from the
    // camera's record, and the manager is fetched last with no server of its own. Making the
    // client already sends requests, so tests take their count after this constructor unless they
    // want to see those too.
    explicit Host(SamsungCamera& camera) {
        RPC::HttpRtsp::initComponentLibrary();
        client = createClient(ClassID("Samsung"), camera.record());
        config = getComponentInstance<IConfigManager>(ClassID("Samsung"), ServerInfo::none);
    }
    // The 7 is a marker: setConfig must leave the caller's result untouched whether the write
    // succeeds or fails, and success is told by the return value alone.
    bool set(const char* name, const Json::Value& table) {
        int result = 7;
        const bool written = config->setConfig(name, table, result, 0);
        EXPECT_EQ(result, 7);
        return written;
    }
    // Members are destroyed in reverse order, so the manager is released before the client it was
    // fetched after.
    TComPtr<IClient> client;
    TComPtr<IConfigManager> config;
};

// ---- The frame: "Base", the table names

TEST(SamsungConfig, ReadsTheBaseTableAndKnowsItsTableNames) {
    SamsungCamera camera("127.0.0.41", "SNZ-5200");
    // Replaces the reply the constructor scripted. TitleBar becomes the Description and the model
    // fills both ModelName and ProductClass, while HardwareVersion is expected as 1.0.0 although
    // the reply holds no such field.
    camera.http.on(kAbout,
                   xlsim::ScriptedReply::text("TitleBar=Gate\r\nmodel=SNZ-5200\r\nserial=S1\r\nversion=1.2\r\n"));
    Host host(camera);
    ASSERT_FALSE(host.config.empty());
    Json::Value base;
    // "ALL" yields the same table as "Base".
    ASSERT_TRUE(host.config->getConfig("ALL", base));
    EXPECT_EQ(text(base), text(parsed(R"({"Manufacturer": "Samsung", "ModelName": "SNZ-5200",
        "ProductClass": "SNZ-5200", "Description": "Gate", "SerialNumber": "S1", "SoftwareVersion": "1.2",
        "HardwareVersion": "1.0.0"})")));
    // Reading the table also stores the model in the per-address cache, which the tests use as the
    // sign of which model the library works with.
    std::string model;
    ASSERT_TRUE(cacheOf("127.0.0.41").GetModelName(model));
    EXPECT_EQ(model, "SNZ-5200");

    // A camera that refuses the first request, or answers "NG", is asked the other one.
    for (const auto& refusal : {xlsim::ScriptedReply::text("", 404), xlsim::ScriptedReply::text("NG")}) {
        camera.http.on(kAbout, refusal);
        camera.http.on("/public/stw.cgi?function=profile&ModelName",
                       xlsim::ScriptedReply::text("ModelName=SNB-7000\r\n"));
        // Taken inside the loop, so that each kind of refusal is checked for its own pair of
        // requests: the usual one first, then the fallback.
        const size_t before = camera.count();
        ASSERT_TRUE(host.config->getConfig("Base", base));
        EXPECT_EQ(base["ModelName"].asString(), "SNB-7000");
        EXPECT_EQ(camera.since(before), (Strings{kAbout, "/public/stw.cgi?function=profile&ModelName"}));
    }
    // A model without its line end is no model.
    camera.http.on("/public/stw.cgi?function=profile&ModelName", xlsim::ScriptedReply::text("model=SNB-7000"));
    // The first request still answers "NG" from the loop's last round, so the unterminated
    // fallback reply is what decides here.
    EXPECT_FALSE(host.config->getConfig("Base", base));

    // One count covers the reads and the writes down to the end of the test: unsupported names,
    // malformed names and tables of the wrong shape must be turned down before anything reaches
    // the camera.
    const size_t before = camera.count();
    Json::Value table;
    for (const char* name : {"VideoColor", "MotionDetect", "Network", "BlindDetect", "TimeSync", "Other"})
        EXPECT_FALSE(host.config->getConfig(name, table)) << name;
    // The tables the camera is not asked for leave their member, null, in the host's value.
    EXPECT_EQ(table.getMemberNames(), (Strings{"MotionDetect", "Network", "VideoColor"}));
    EXPECT_TRUE(table["VideoColor"].isNull());
    // A well-formed mask table, so the refusals that follow are due to the name alone: "[1x]"
    // holds more than a number and "[3" has no closing bracket.
    const Json::Value masks = parsed(R"({"BlindDetectWindow": [{"Region": [1]}]})");
    EXPECT_FALSE(host.set("BlindDetect[1x]", masks));
    EXPECT_FALSE(host.set("BlindDetect[3", masks));
    // A number where an object is expected must be refused and not indexed into.
    EXPECT_FALSE(host.set("Encode", Json::Value(5)));
    EXPECT_FALSE(host.set("VideoColor", parsed(R"({"VideoColor": [1]})")));
    EXPECT_FALSE(host.set("Network", parsed(R"({"Network": [1]})")));
    EXPECT_EQ(camera.count(), before);
}

// ---- "Capability"

TEST(SamsungConfig, CapabilityListsFollowTheModel) {
    SamsungCamera camera("127.0.0.42", "SND-5084");
    // The last size, 999x9, is there to show what becomes of a size with no known name: it stays
    // in the list as NODEFINE, so positions in the list are kept. The highest of the listed frame
    // rates, 30, becomes FPSMax.
    camera.http.on(kCapability, xlsim::ScriptedReply::text(lines({
                                    {"Video.Format", "NTSC"},
                                    {"Video.Resolution.2Mega", "1920x1080,1280x720"},
                                    {"Video.Resolution", "1920x1080,1280x720,999x9"},
                                    {"Video.Framerate", "1,5,10,30"},
                                    {"Video.Encoding", "H.264,MJPEG"},
                                })));
    Host host(camera);
    struct Case {
        const char* model;
        const char* main;   // CompressionTypes
        const char* extra;  // null: no extra stream
    };
    // The camera's reply is the same for these models, so differences in the codec lists come from
    // the model name. SND-5084 offers MJPEG on its extra stream, SNB-7000 has no extra stream, and
    // SNX-0000 stands for a name without rules of its own.
    const Case cases[] = {
        {"SND-5084", R"(["H.264"])", R"(["H.264", "MJPEG"])"},
        {"SNB-7000", R"(["H.264", "MPEG4"])", nullptr},
        {"SNX-0000", R"(["H.264", "MPEG4"])", R"(["H.264", "MPEG4"])"},
    };
    for (const Case& c : cases) {
        camera.setModel(c.model);
        Json::Value base;
        // Makes the library take in the model set just above; without it the capability would be
        // built for the previous one.
        ASSERT_TRUE(host.config->getConfig("Base", base));
        Json::Value capability;
        ASSERT_TRUE(host.config->getConfig("Capability", capability)) << c.model;
        ASSERT_TRUE(capability.isArray());
        const Json::Value& entry = capability[0];
        EXPECT_EQ(entry["VideoFormat"].asString(), "NTSC");
        const Json::Value& main = entry["MainFormat"][0]["Video"];
        EXPECT_EQ(main["FPSMax"].asInt(), 30);
        EXPECT_EQ(text(main["ResolutionTypes"]), text(parsed(R"(["1080p", "720P", "NODEFINE"])")));
        EXPECT_EQ(text(main["CompressionTypes"]), text(parsed(c.main))) << c.model;
        if (c.extra != nullptr) {
            EXPECT_EQ(text(entry["ExtraFormat"][0]["Video"]["CompressionTypes"]), text(parsed(c.extra))) << c.model;
        } else {
            // The member must be missing altogether, not present and empty, since a host may test
            // for it to learn whether there is a second stream.
            EXPECT_FALSE(entry.isMember("ExtraFormat")) << c.model;
        }
        // The camera's own lists ride along; one it did not give is null.
        EXPECT_EQ(entry["Video.Resolution"].size(), 3u);
        EXPECT_EQ(entry["Video.Resolution.2Mega"].size(), 2u);
        EXPECT_TRUE(entry.isMember("Video.Resolution.3Mega"));
        // A list the camera left out is present as null, so a lookup by name works for it too.
        EXPECT_TRUE(entry["Video.Resolution.3Mega"].isNull());
        // The cached copy has to equal what the host was given, for the profile road later takes
        // its size lists from a capability read.
        Json::Value cached;
        cacheOf("127.0.0.42").GetCurCapabilityInfo(cached);
        EXPECT_EQ(text(cached), text(capability));
    }

    // The SNB-6004's extra stream offers the sizes from the eighth on.
    camera.setModel("SNB-6004");
    // Replaces the whole earlier reply. Nine sizes are listed, and the extra stream gets positions
    // eight and nine, 640x480 and 320x240, named VGA and QVGA, while the main stream gets the full
    // list.
    camera.http.on(kCapability,
                   xlsim::ScriptedReply::text(lines({{"Video.Resolution",
                                                      "1920x1080,1280x1024,1280x960,1280x720,1024x768,800x600,"
                                                      "704x576,640x480,320x240"}})));
    Json::Value base;
    ASSERT_TRUE(host.config->getConfig("Base", base));
    Json::Value capability;
    ASSERT_TRUE(host.config->getConfig("Capability", capability));
    EXPECT_EQ(text(capability[0]["ExtraFormat"][0]["Video"]["ResolutionTypes"]), text(parsed(R"(["VGA", "QVGA"])")));
    EXPECT_EQ(capability[0]["MainFormat"][0]["Video"]["ResolutionTypes"].size(), 9u);
    // This reply has no "Video.Framerate", so the maximum falls to 0 and the read still succeeds.
    EXPECT_EQ(capability[0]["MainFormat"][0]["Video"]["FPSMax"].asInt(), 0);
}

// ---- "Encode", the series road

// The series fields of a view2 reply; `m4` false leaves the MPEG-4 stream out.
std::vector<std::pair<std::string, std::string>> seriesFields(std::map<std::string, std::string> values,
                                                              bool m4 = true) {
    // A field the caller does not name is sent as "0" and not left out, because a missing field
    // makes the read fail. The map is taken by value, so the lookups below work on a private copy.
    std::vector<std::pair<std::string, std::string>> fields;
    for (const char* name : {"resolution", "frate", "compression", "bit_control", "bitrate", "priority", "gopsize",
                             "profile", "entropy_coding"})
        fields.emplace_back(std::string("h4_") + name,
                            values.count(std::string("h4_") + name) != 0 ? values[std::string("h4_") + name] : "0");
    // The MPEG-4 stream has no profile or entropy_coding field, so its list is shorter than the
    // H.264 one.
    if (m4)
        for (const char* name : {"resolution", "frate", "compression", "bit_control", "bitrate", "priority", "gopsize"})
            fields.emplace_back(std::string("m4_") + name,
                                values.count(std::string("m4_") + name) != 0 ? values[std::string("m4_") + name] : "0");
    // These come last in both forms of the reply, with and without the MPEG-4 stream.
    fields.emplace_back("audio_input_gain", "3");
    fields.emplace_back("audio_output_gain", "3");
    return fields;
}

// A series camera that keeps what an apply request sets and answers view2 with it.
struct SeriesCamera : SamsungCamera {
    SeriesCamera(const char* address, const std::string& model) : SamsungCamera(address, model) {
        // The reply is built at the time of the request, so a read after a write shows what the
        // write set. The lock keeps a read from walking the map while an apply request changes it.
        http.on(kView, [this](const xlsim::ScriptedRequest&) {
            std::lock_guard lock(mutex);
            return xlsim::ScriptedReply::text(lines(seriesFields(values)));
        });
        // The "*" lets one handler take an apply request with whatever parameters follow.
        http.on(std::string(kApply) + "*", [this](const xlsim::ScriptedRequest& request) {
            std::lock_guard lock(mutex);
            // Everything after the "?" is split at "&" and each pair stored under its name, so
            // "h4_frate=25" sets values["h4_frate"] to "25". The msubmenu and action pairs are
            // stored as well, which does no harm because seriesFields looks up just the names it
            // knows.
            const std::string query = request.target.substr(request.target.find('?') + 1);
            size_t start = 0;
            while (start < query.size()) {
                // The last pair has no "&" after it and runs to the end of the query; start then
                // moves past the size and the loop ends.
                size_t end = query.find('&', start);
                if (end == std::string::npos)
                    end = query.size();
                const std::string pair = query.substr(start, end - start);
                // A piece without "=" is skipped, including an empty one between two ampersands.
                if (const size_t eq = pair.find('='); eq != std::string::npos)
                    values[pair.substr(0, eq)] = pair.substr(eq + 1);
                start = end + 1;
            }
            return xlsim::ScriptedReply::text("OK\r\n");
        });
    }
    std::mutex mutex;
    // m4_bit_control is left out on purpose of the values and so goes out as "0", read as CBR,
    // while h4_bit_control 1 is read as VBR. For the SNZ-5200, resolution 1 is 1280x720 and 3 is
    // 640x480.
    std::map<std::string, std::string> values = {{"h4_resolution", "1"}, {"h4_frate", "25"},    {"h4_bit_control", "1"},
                                                 {"h4_bitrate", "3000"}, {"h4_gopsize", "50"},  {"m4_resolution", "3"},
                                                 {"m4_frate", "10"},     {"m4_bitrate", "512"}, {"m4_gopsize", "10"}};
};

TEST(SamsungEncode, SeriesTablesReadAndWriteBackUnchanged) {
    SeriesCamera camera("127.0.0.43", "SNZ-5200");
    Host host(camera);
    Json::Value encode;
    // Main is built from the h4_ fields and extra from the m4_ ones. AudioEnable and Quality are
    // expected as false and 4 without any such field in the reply.
    ASSERT_TRUE(host.config->getConfig("Encode", encode));
    EXPECT_EQ(text(encode), text(parsed(R"({"Encode": [{
        "MainFormat": [{"VideoEnable": true, "AudioEnable": false, "Video": {"Compression": "H.264", "Width": 1280,
            "Height": 720, "BitRateControl": "VBR", "BitRate": 3000, "FPS": 25, "GOP": 50, "Quality": 4}}],
        "ExtraFormat": [{"VideoEnable": true, "AudioEnable": false, "Video": {"Compression": "MPEG4", "Width": 640,
            "Height": 480, "BitRateControl": "CBR", "BitRate": 512, "FPS": 10, "GOP": 10, "Quality": 4}}]}]})")));
    Json::Value cached;
    cacheOf("127.0.0.43").GetCurVideoEncInfo(cached);
    EXPECT_EQ(text(cached), text(encode));
    // The frame rate is answered from the table just cached: 25 is the main stream's h4_frate.
    EXPECT_EQ(RPC::HttpRtsp::GetFrameRate("127.0.0.43", 0), 25);

    size_t before = camera.count();
    // Both streams go out in one request. GOP is not among the parameters, so the value read back
    // is the 50 and the 10 the camera already had.
    ASSERT_TRUE(host.set("Encode", encode));
    EXPECT_EQ(camera.since(before),
              (Strings{std::string(kApply) + "&h4_resolution=1&h4_frate=25&h4_bit_control=1&h4_bitrate=3000"
                                             "&m4_resolution=3&m4_frate=10&m4_bit_control=0&m4_bitrate=512"}));
    Json::Value again;
    // The round trip shows that the size to row and rate control to number mappings are inverses:
    // 1280x720 went out as row 1 and comes back as 1280x720.
    ASSERT_TRUE(host.config->getConfig("Encode", again));
    EXPECT_EQ(text(again), text(encode));

    // Sizes go by area, so 1920x1080 has no row here: nothing is sent. A missing stream is refused too.
    Json::Value big = encode;
    big["Encode"][0]["MainFormat"][0]["Video"]["Width"] = 1920;
    big["Encode"][0]["MainFormat"][0]["Video"]["Height"] = 1080;
    Json::Value mainOnly = encode;
    mainOnly["Encode"][0].removeMember("ExtraFormat");
    // Both refusals are checked against this one count, so neither may send even the stream that
    // is valid.
    before = camera.count();
    EXPECT_FALSE(host.set("Encode", big));
    EXPECT_FALSE(host.set("Encode", mainOnly));
    EXPECT_EQ(camera.count(), before);

    // A reply without a field the camera always sends fails the read and keeps what was cached.
    camera.http.on(kView, xlsim::ScriptedReply::text(lines({{"h4_resolution", "1"}})));
    // The other fields are missing, so the read must fail as a whole. The cache is then compared
    // with the table read at the start, which shows that it is not cleared or half overwritten.
    EXPECT_FALSE(host.config->getConfig("Encode", again));
    cacheOf("127.0.0.43").GetCurVideoEncInfo(cached);
    EXPECT_EQ(text(cached), text(encode));
}

TEST(SamsungEncode, The5080MakesAndReadsItsProfile4) {
    // The plain view2 request is answered from the stored values; the profile 4 request gets a
    // fixed reply of its own, with an H.264 stream and no MPEG-4 one.
    SeriesCamera camera("127.0.0.44", "SND-5080");
    camera.http.on(std::string(kView) + "&profile_no=4",
                   xlsim::ScriptedReply::text(lines(
                       seriesFields({{"h4_resolution", "3"}, {"h4_frate", "15"}, {"h4_bitrate", "1024"}}, false))));
    Host host(camera);
    // Counted from zero because the profile is made while the client is being created. That apply
    // request also passes through the SeriesCamera handler, which does not tell profiles apart and
    // files its h4_ values as the main stream's; the test therefore looks at the second extra
    // stream and not at the main one.
    EXPECT_EQ(camera.since(0),
              (Strings{kAbout, std::string(kApply) + "&profile_no=4&encoding_type=2&profile_name=subStream2"
                                                     "&h4_resolution=3&h4_frate=25&h4_bit_control=0&h4_bitrate=2048"}));
    Json::Value encode;
    ASSERT_TRUE(host.config->getConfig("Encode", encode));
    // Index 0 is the m4_ stream of the ordinary reply and index 1 is profile 4. Its resolution 3
    // is read as 640 wide.
    const Json::Value& second = encode["Encode"][0]["ExtraFormat"][1]["Video"];
    EXPECT_EQ(second["Compression"].asString(), "H.264");
    EXPECT_EQ(second["Width"].asInt(), 640);
    EXPECT_EQ(second["FPS"].asInt(), 15);
    EXPECT_EQ(second["BitRate"].asInt(), 1024);

    // 1280x960 is the 5200 table's row 6, which the 5080 writes with.
    encode["Encode"][0]["ExtraFormat"][1]["Video"]["Width"] = 1280;
    encode["Encode"][0]["ExtraFormat"][1]["Video"]["Height"] = 960;
    const size_t before = camera.count();
    ASSERT_TRUE(host.set("Encode", encode));
    const Strings sent = camera.since(before);
    // The first request carries the ordinary streams, the second is for profile 4 alone. Its frame
    // rate and bit rate are the ones just read, 15 and 1024, which shows that changing the size
    // leaves the rest as it was.
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[1],
              std::string(kApply) + "&profile_no=4&h4_resolution=6&h4_frate=15&h4_bit_control=0&h4_bitrate=1024");
}

TEST(SamsungEncode, CodecNamesOfTheOlderModelsAndTheMainStreamOfThe7000) {
    struct Case {
        const char* model;
        const char* request;
        std::string reply;
        const char* codec;  // both names; null: the read fails
    };
    // SNB-3000 gives its codec as a number, 0 for MPEG4 and 2 for H.264, and SNP-3370 as a word.
    // The last reply stops right after the word with nothing to end it, and such a value is not
    // accepted.
    const Case cases[] = {
        {"SNB-3000", kView, "codec_select=0\r\n", "MPEG4"},
        {"SNB-3000", kView, "codec_select=2\r\n", "H.264"},
        {"SNP-3370", "/public/stw.cgi?function=videoGet", "compressionType=mpeg resolution=4\r\n", "MPEG4"},
        {"SNP-3370", "/public/stw.cgi?function=videoGet", "compressionType=h264 x\r\n", "H.264"},
        {"SNP-3370", "/public/stw.cgi?function=videoGet", "compressionType=mpeg", nullptr},
    };
    int n = 0;
    for (const Case& c : cases) {
        const std::string address = "127.0.1." + std::to_string(++n);
        SamsungCamera camera(address.c_str(), c.model);
        camera.http.on(c.request, xlsim::ScriptedReply::text(c.reply));
        Host host(camera);
        Json::Value encode;
        if (c.codec == nullptr) {
            EXPECT_FALSE(host.config->getConfig("Encode", encode)) << c.reply;
            continue;
        }
        ASSERT_TRUE(host.config->getConfig("Encode", encode)) << c.reply;
        // These models report one codec, so the main and sub names are expected to be equal.
        EXPECT_EQ(text(encode), text(parsed(std::string(R"({"compressionTypemain": ")") + c.codec +
                                            R"(", "compressionTypesub": ")" + c.codec + "\"}")));
    }

    // A model of no series and no profiles; an empty model name is one too, not a profile model.
    for (const char* model : {"", "SNX-1000"}) {
        // The empty name gets an address of its own, so the cache cannot hold a model from
        // elsewhere that would hide the case.
        SamsungCamera other(*model == 0 ? "127.0.1.19" : "127.0.1.20", model);
        other.http.on(kView, xlsim::ScriptedReply::text("anything=1\r\n"));
        Host host(other);
        const size_t before = other.count();
        Json::Value encode;
        ASSERT_TRUE(host.config->getConfig("Encode", encode)) << model;
        // The reply says nothing about codecs, yet the read succeeds with a fixed pair of names.
        // The camera just has to answer the single view2 request.
        EXPECT_EQ(text(encode), text(parsed(R"({"compressionTypemain": "H.264", "compressionTypesub": "MPEG4"})")));
        EXPECT_EQ(other.since(before), (Strings{kView})) << model;
    }
    // The loop's camera on this address is gone by now, so the address can be used again.
    SamsungCamera other("127.0.1.20", "SNX-1000");
    Host host(other);
    Json::Value encode;
    // It writes by the profile road, which knows no profiles of it: nothing is sent.
    const size_t before = other.count();
    // The table is complete and well-formed, so the refusal comes from the missing profiles and
    // not from its shape.
    EXPECT_FALSE(host.set("Encode", parsed(R"({"Encode": [{"MainFormat": [{"Video": {"Compression": "H.264",
        "Width": 640, "Height": 480}}], "ExtraFormat": [{"Video": {"Compression": "H.264", "Width": 320,
        "Height": 240}}]}]})")));
    EXPECT_EQ(other.count(), before);

    SeriesCamera camera("127.0.1.21", "SNB-7000");
    // This fixed reply takes the place of the handler that reads the stored values, so the write
    // below does not show in later reads. Resolution 2 is 1920 wide on this model.
    camera.http.on(kView, xlsim::ScriptedReply::text(lines(seriesFields({{"h4_resolution", "2"}}, false))));
    Host seven(camera);
    ASSERT_TRUE(seven.config->getConfig("Encode", encode));
    EXPECT_EQ(encode["Encode"][0]["MainFormat"][0]["Video"]["Width"].asInt(), 1920);
    EXPECT_FALSE(encode["Encode"][0].isMember("ExtraFormat"));
    const size_t sent = camera.count();
    // Without an ExtraFormat the SNZ-5200 was refused; the SNB-7000 has no extra stream, so the
    // main stream alone is a complete write. The zeros are the unnamed fields of the reply handed
    // back as they were read.
    ASSERT_TRUE(seven.set("Encode", encode));
    EXPECT_EQ(camera.since(sent),
              (Strings{std::string(kApply) + "&h4_resolution=2&h4_frate=0&h4_bit_control=0&h4_bitrate=0"}));
}

// ---- "Encode", the profile road

std::string h264Profile(int resolution, const char* select) {
    // The resolution is a position in one of the camera's size lists, and video_select says which
    // list. Position 0 with "2" is 1920x1080 in the lists of ProfileCamera.
    return lines({{"h4_resolution", std::to_string(resolution)},
                  {"h4_frate", "30"},
                  {"h4_compression", "5"},
                  {"h4_bit_control", "1"},
                  {"h4_bitrate", "4096"},
                  {"h4_priority", "0"},
                  {"h4_gopsize", "30"},
                  {"h4_profile", "0"},
                  {"h4_entropy_coding", "0"},
                  {"video_select", select}});
}

// Both an H.264 and an MJPEG size: the MJPEG one is what the profile streams.
const std::string kMjpegProfile = lines({{"h4_resolution", "0"},
                                         {"mp_resolution", "2"},
                                         {"mp_frate", "10"},
                                         {"mp_compression", "3"},
                                         {"mp_bitrate", "2000"}});

// Applies are acknowledged but not stored: the profile replies stay as scripted whatever is
// written, so the tests check writes by the requests that were sent.
struct ProfileCamera : SamsungCamera {
    explicit ProfileCamera(const char* address) : SamsungCamera(address, "SND-6084R") {
        // The lists differ at the same positions, so picking the wrong one shows up at once.
        // Position 2 is 640x480 in the plain list and 800x600 in the 2-megapixel one; "0" for
        // three megapixels is a list without sizes.
        http.on(kCapability, xlsim::ScriptedReply::text(lines({
                                 {"Video.Resolution", "1280x1024,1280x720,640x480"},
                                 {"Video.Resolution.2Mega", "1920x1080,1280x720,800x600"},
                                 {"Video.Resolution.3Mega", "0"},
                                 {"Video.Encoding", "H.264,MJPEG"},
                             })));
        http.on(std::string(kView) + "&profile_no=2", xlsim::ScriptedReply::text(h264Profile(0, "2")));
        // This profile has no video_select, so its mp_resolution 2 counts in the plain list and
        // gives 640x480.
        http.on(std::string(kView) + "&profile_no=3", xlsim::ScriptedReply::text(kMjpegProfile));
        http.on(std::string(kApply) + "*", xlsim::ScriptedReply::text("OK\r\n"));
    }
};

TEST(SamsungEncode, ProfilesReadAndWriteBackInTheSameSizeList) {
    ProfileCamera camera("127.0.0.45");
    // Atomic because the reply handler need not run on the thread of the test.
    std::atomic<int> asked{0};
    camera.http.on(std::string(kView) + "&profile_no=3", [&](const xlsim::ScriptedRequest&) {
        // The value before the increment is compared, so the first request gets "NG" and later
        // ones get the profile.
        return xlsim::ScriptedReply::text(asked++ == 0 ? "NG" : kMjpegProfile);
    });
    Host host(camera);
    Json::Value table;
    // This has to come before the encode calls, since the size lists that turn a position into a
    // width and height are in the capability reply.
    ASSERT_TRUE(host.config->getConfig("Capability", table));
    // Before its profiles were read, the camera's sizes have no positions: nothing is written.
    const Json::Value early = parsed(R"({"Encode": [{"MainFormat": [{"Video": {"Compression": "H.264",
        "Width": 1280, "Height": 720}}], "ExtraFormat": [{"Video": {"Compression": "H.264", "Width": 640,
        "Height": 480}}]}]})");
    size_t before = camera.count();
    // Both sizes are in the camera's lists, but which list a profile counts in is learned from the
    // profile itself, so the write is refused and not guessed.
    EXPECT_FALSE(host.set("Encode", early));
    EXPECT_EQ(camera.count(), before);

    before = camera.count();
    Json::Value encode;
    ASSERT_TRUE(host.config->getConfig("Encode", encode));
    const Strings read = camera.since(before);
    // Read profile 2, try profile 3, create it, read it again.
    ASSERT_EQ(read.size(), 4u);
    EXPECT_EQ(read[0], std::string(kView) + "&profile_no=2");
    EXPECT_EQ(read[1], std::string(kView) + "&profile_no=3");
    // The missing profile is made as an H.264 stream under a number, then read again.
    const std::string create = std::string(kApply) + "&profile_no=3&encoding_type=2&profile_name=";
    ASSERT_EQ(read[2].substr(0, create.size()), create);
    // The name must not be empty; the next line then finds no character other than digits after
    // the fixed part. The number itself is left open.
    EXPECT_NE(read[2].size(), create.size());
    EXPECT_EQ(read[2].find_first_not_of("0123456789", create.size()), std::string::npos);
    EXPECT_EQ(read[3], std::string(kView) + "&profile_no=3");

    // Profile 2 counts its size in the 2-megapixel list, as its "video_select" says.
    EXPECT_EQ(text(encode), text(parsed(R"({"Encode": [{
        "MainFormat": [{"VideoEnable": true, "AudioEnable": false, "Video": {"Compression": "H.264", "Width": 1920,
            "Height": 1080, "BitRateControl": "VBR", "GOP": 30, "FPS": 30, "BitRate": 4096, "Quality": 4}}],
        "ExtraFormat": [{"VideoEnable": true, "AudioEnable": false, "Video": {"Compression": "MJPEG", "Width": 640,
            "Height": 480, "BitRateControl": "CBR", "FPS": 10, "BitRate": 2000, "Quality": 4}}]}]})")));
    Json::Value profiles;
    // The entries are indexed by profile number, so 2 is the main stream and 3 the extra one.
    // Their prefix tells which family of fields a profile streams with.
    ASSERT_TRUE(cacheOf("127.0.0.45").GetCurProfileInfo(profiles));
    EXPECT_EQ(profiles[2]["Prefix"].asString(), "h4_");
    EXPECT_EQ(profiles[3]["Prefix"].asString(), "mp_");

    const size_t written = camera.count();
    // The encoding type goes with the prefix: 2 with h4_ and 0 with mp_. The MJPEG request has no
    // bit_control, although the table shows the host CBR for it. Sizes go back as positions 0 and
    // 2, the ones they were read from.
    ASSERT_TRUE(host.set("Encode", encode));
    EXPECT_EQ(camera.since(written),
              (Strings{std::string(kApply) + "&profile_no=2&encoding_type=2&h4_resolution=0&h4_frate=30"
                                             "&h4_bitrate=4096&h4_bit_control=1",
                       std::string(kApply) + "&profile_no=3&encoding_type=0&mp_resolution=2&mp_frate=10"
                                             "&mp_bitrate=2000"}));

    // A codec the camera has no prefix for refuses that profile; the other one is still written.
    Json::Value odd = encode;
    odd["Encode"][0]["MainFormat"][0]["Video"]["Compression"] = "H.265";
    const size_t oddFrom = camera.count();
    // False means that at least one profile was not written, not that nothing was sent; the single
    // request below is the other profile's.
    EXPECT_FALSE(host.set("Encode", odd));
    EXPECT_EQ(camera.since(oddFrom).size(), 1u);
    // A size outside the profile's list sends nothing for it.
    Json::Value unlisted = encode;
    // The height stays 480, so the size asked for is 1024x480, which neither list holds.
    unlisted["Encode"][0]["ExtraFormat"][0]["Video"]["Width"] = 1024;
    const size_t unlistedFrom = camera.count();
    EXPECT_FALSE(host.set("Encode", unlisted));
    EXPECT_EQ(camera.since(unlistedFrom).size(), 1u);
}

TEST(SamsungEncode, AProfileReadThatFailsStoresNothing) {
    ProfileCamera camera("127.0.0.46");
    Host host(camera);
    Json::Value table;
    ASSERT_TRUE(host.config->getConfig("Capability", table));
    Json::Value encode;
    ASSERT_TRUE(host.config->getConfig("Encode", encode));
    Json::Value stored;
    // Kept from a good read, as the measure for the failing reads that follow.
    cacheOf("127.0.0.46").GetCurVideoEncInfo(stored);

    // Profile 2 refused: false, and the series road is not taken.
    camera.http.on(std::string(kView) + "&profile_no=2", xlsim::ScriptedReply::text("", 500));
    // A refusal by HTTP status ends the read after one request. It differs from an "NG" answer,
    // which means the profile is missing and leads to its creation.
    size_t before = camera.count();
    Json::Value failed;
    EXPECT_FALSE(host.config->getConfig("Encode", failed));
    EXPECT_EQ(camera.since(before), (Strings{std::string(kView) + "&profile_no=2"}));
    // Profile 2 made anew but not readable: false as well.
    camera.http.on(std::string(kView) + "&profile_no=2", xlsim::ScriptedReply::text("NG"));
    EXPECT_FALSE(host.config->getConfig("Encode", failed));
    Json::Value cached;
    cacheOf("127.0.0.46").GetCurVideoEncInfo(cached);
    // Covers both failures above: neither may replace or clear the table cached from the good
    // read.
    EXPECT_EQ(text(cached), text(stored));

    // Profile 3 unreadable after a good profile 2: the main stream alone.
    camera.http.on(std::string(kView) + "&profile_no=2", xlsim::ScriptedReply::text(h264Profile(1, "2")));
    camera.http.on(std::string(kView) + "&profile_no=3", xlsim::ScriptedReply::text("", 404));
    // Profile 2 decides whether the read succeeds. Without profile 3 the result is still true, and
    // the host sees the gap by the missing ExtraFormat.
    ASSERT_TRUE(host.config->getConfig("Encode", encode));
    EXPECT_EQ(encode["Encode"][0]["MainFormat"][0]["Video"]["Width"].asInt(), 1280);
    EXPECT_FALSE(encode["Encode"][0].isMember("ExtraFormat"));
}

// ---- "TimeSync"

TEST(SamsungConfig, TimeGoesOutAsTheHostGivesIt) {
    // The parts come as strings and leave as plain numbers: "08" goes out as hour=8.
    const Json::Value time = parsed(
        R"({"Date": {"Year": "2014", "Month": "5", "Day": "21"}, "Time": {"Hour": "08", "Minute": "9", "Second": "10"}})");
    const std::string date =
        "/cgi-bin/system.cgi?msubmenu=date&action=apply&sync_type=2&year=2014&mon=5&day=21&hour=8&min=9&sec=10";
    // A request for the time shown on the picture, sent to the SNB-3000 ahead of the date. The
    // SNZ-5200 below gets the date alone.
    const std::string reset = "/cgi-bin/osd.cgi?msubmenu=osdtime&action=apply&enable=1&x=0&y=0&interval=1&gmt=0";
    SamsungCamera camera("127.0.0.47", "SNB-3000");
    camera.http.on("/cgi-bin/system.cgi*", xlsim::ScriptedReply::text("OK\r\n"));
    Host host(camera);
    size_t before = camera.count();
    EXPECT_TRUE(host.set("TimeSync", time));  // the reset is refused (404), which changes nothing
    EXPECT_EQ(camera.since(before), (Strings{reset, date}));

    camera.setModel("SNZ-5200");
    Json::Value base;
    // Passes the new model on to the library, so that the next write follows the SNZ-5200's rules.
    ASSERT_TRUE(host.config->getConfig("Base", base));
    before = camera.count();
    EXPECT_TRUE(host.set("TimeSync", time));
    EXPECT_EQ(camera.since(before), (Strings{date}));

    Json::Value missing = time;
    // One missing part refuses the whole time before a request is made; no default is filled in.
    missing["Time"].removeMember("Second");
    before = camera.count();
    EXPECT_FALSE(host.set("TimeSync", missing));
    EXPECT_EQ(camera.count(), before);
    // Unlike the refused reset, an "NG" to the date request itself makes the write fail.
    camera.http.on("/cgi-bin/system.cgi*", xlsim::ScriptedReply::text("NG"));
    EXPECT_FALSE(host.set("TimeSync", time));
}

// ---- "BlindDetect"

struct MaskCamera : SamsungCamera {
    MaskCamera(const char* address, const std::string& model, const std::string& list) : SamsungCamera(address, model) {
        // The view target also fits the wildcard pattern below, yet has to get this list: the
        // areas to delete are taken from it.
        http.on(absolute("/cgi-bin/basic.cgi?msubmenu=privacy&action=view"), xlsim::ScriptedReply::text(list));
        http.on(absolute("/cgi-bin/basic.cgi?msubmenu=privacy&action=*"), xlsim::ScriptedReply::text("OK\r\n"));
    }
};

TEST(SamsungMasks, CellsBecomeRectanglesInTheModelsPixels) {
    // The number before "_name:" is what goes into delete_area. The third area has a name unlike
    // the others and must be deleted as well, so old masks are cleared whoever set them.
    const std::string list = "1_name:Area1\r\n2_name:Area2\r\n3_name:x\r\n";
    MaskCamera camera("127.0.0.48", "SNB-3002", list);
    Host host(camera);
    const std::string p = "/cgi-bin/basic.cgi?msubmenu=privacy&action=";
    const Strings clear = {camera.absolute(p + "view"), camera.absolute(p + "apply&delete_area=1"),
                           camera.absolute(p + "apply&delete_area=2"), camera.absolute(p + "apply&delete_area=3")};
    // Each Region number is one row of cells and its lowest bit the leftmost column. 6 is 0110,
    // columns 1 and 2; 12 is 1100, columns 2 and 3. The first two rows are alike and merge into
    // one rectangle, so three rows give two masks.
    const Json::Value table = parsed(R"({"BlindDetectWindow": [{"Region": [6, 6, 12], "Rows": 3, "Cols": 4}]})");
    size_t before = camera.count();
    // The expected numbers fit a picture of 704x576: a cell is 176x192, so columns 1 and 2 of rows
    // 0 and 1 give 176,0,528,384. The second mask would end at 704,576 and is pulled in to
    // 702,574.
    ASSERT_TRUE(host.set("BlindDetect[12]", table));
    Strings expected = clear;
    expected.push_back(camera.absolute(p + "add&area_pos=176,0,528,384&area_name=Area1&area_color=black"));
    expected.push_back(camera.absolute(p + "add&area_pos=352,384,702,574&area_name=Area2&area_color=black"));
    EXPECT_EQ(camera.since(before), expected);

    // The quadrilateral form, with a colour of the host's that is escaped.
    camera.setModel("SNB-6004");
    Json::Value base;
    ASSERT_TRUE(host.config->getConfig("Base", base));
    Json::Value colored = table;
    colored["BlindDetectWindow"][0]["Color"] = "dark red";
    before = camera.count();
    // The same cells on 1920x1080, where a cell is 480x360. The corners run clockwise from the top
    // left, and edges on the border are pulled in to 1918 and 1078. This form also differs in its
    // parameter and area names, "Area_name" and "area1".
    ASSERT_TRUE(host.set("BlindDetect", colored));
    expected = clear;
    expected.push_back(
        camera.absolute(p + "add&area_quad_pos=480,0,1440,0,1440,720,480,720&Area_name=area1&area_color=dark%20red"));
    expected.push_back(camera.absolute(
        p + "add&area_quad_pos=960,720,1918,720,1918,1078,960,1078&Area_name=area2&area_color=dark%20red"));
    EXPECT_EQ(camera.since(before), expected);

    // The grid stays for tables that do not give it; a bad one is refused and kept out.
    auto* manager = dynamic_cast<RPC::HttpRtsp::CSamsungConfigOprManager*>(host.config.get());
    // The cast reaches the concrete manager for its grid, which the host interface used here does
    // not offer.
    ASSERT_NE(manager, nullptr);
    before = camera.count();
    // A row is one integer with a bit per column, and 33 columns are refused. The bad size must
    // not be stored even though the Region beside it is readable, as the grid checks below show.
    for (const char* bad : {R"({"BlindDetectWindow": [{"Region": [1], "Rows": 0}]})",
                            R"({"BlindDetectWindow": [{"Region": [1], "Cols": 33}]})",
                            R"({"BlindDetectWindow": [{"Rows": 2}]})", R"({"BlindDetectWindow": []})"})
        EXPECT_FALSE(host.set("BlindDetect", parsed(bad))) << bad;
    EXPECT_EQ(camera.count(), before);
    EXPECT_EQ(manager->maskRows(), 3);
    EXPECT_EQ(manager->maskColumns(), 4);

    // An all-clear region deletes what the camera has and adds nothing.
    before = camera.count();
    // The Region has fewer rows than the grid's three. That is accepted, and with no bit set there
    // is nothing to add.
    ASSERT_TRUE(host.set("BlindDetect", parsed(R"({"BlindDetectWindow": [{"Region": [0, 0]}]})")));
    EXPECT_EQ(camera.since(before), clear);
}

TEST(SamsungMasks, DigestSignsTheAbsoluteRequestLine) {
    MaskCamera camera("127.0.0.53", "SNB-3002", "1_name:Area1\r\n");
    camera.http.requireAuth(xlsim::Credentials{.auth = xlsim::Auth::digest, .user = "root", .password = "4321"});
    Host host(camera);
    // The number of requests is not fixed here, since digest authentication can bring extra round
    // trips, so the test looks at the last request alone.
    const size_t before = camera.count();
    // A grid of a single cell covers the whole picture, which gives 0,0 to 702,574 after the edges
    // are pulled in.
    ASSERT_TRUE(host.set("BlindDetect", parsed(R"({"BlindDetectWindow": [{"Region": [1], "Rows": 1, "Cols": 1}]})")));
    const auto requests = camera.http.requests();
    ASSERT_GT(requests.size(), before);
    const xlsim::ScriptedRequest& last = requests.back();
    const std::string add = camera.absolute(
        "/cgi-bin/basic.cgi?msubmenu=privacy&action=add&area_pos=0,0,702,574"
        "&area_name=Area1&area_color=black");
    EXPECT_EQ(last.target, add);
    // Digest hashes the uri into the response, so it has to equal the request line exactly.
    // Signing just the path while sending the full URL would not match.
    EXPECT_EQ(xlsim::parseAuthParams(last.header("Authorization"))["uri"], add);
}

TEST(SamsungMasks, TheDefaultGridOnAFullHdPictureAndModelsWithoutMasks) {
    // The list names no area, so no delete requests are expected between the view and the add.
    MaskCamera camera("127.0.0.49", "SNB-7000", "none\r\n");
    Host host(camera);
    auto* manager = dynamic_cast<RPC::HttpRtsp::CSamsungConfigOprManager*>(host.config.get());
    ASSERT_NE(manager, nullptr);
    // 18 rows of 22 columns; the bottom-right cell, pulled in at both edges.
    Json::Value table = parsed(R"({"BlindDetectWindow": [{"Region": []}]})");
    // Seventeen empty rows put the next one at the bottom of the 18. Bit 21 is the last of 22
    // columns: 21 * 1920 / 22 gives 1832 and 17 * 1080 / 18 gives 1020.
    for (int r = 0; r < 17; ++r)
        table["BlindDetectWindow"][0]["Region"].append(0);
    table["BlindDetectWindow"][0]["Region"].append(1 << 21);
    size_t before = camera.count();
    ASSERT_TRUE(host.set("BlindDetect", table));
    const std::string p = "/cgi-bin/basic.cgi?msubmenu=privacy&action=";
    EXPECT_EQ(camera.since(before), (Strings{camera.absolute(p + "view"),
                                             camera.absolute(p + "add&area_pos=1832,1020,1918,1078&area_name=Area1"
                                                                 "&area_color=black")}));
    // Rows 9 keeps the 22 columns: cell 3 of 18 columns would be 319, of 22 it is 261.
    before = camera.count();
    // 8 has bit 3 set. With 9 rows a cell is 120 high, and the 22 columns kept from before place
    // it from 261 to 349.
    ASSERT_TRUE(host.set("BlindDetect", parsed(R"({"BlindDetectWindow": [{"Region": [8], "Rows": 9}]})")));
    EXPECT_EQ(manager->maskColumns(), 22);
    EXPECT_EQ(camera.since(before).back(),
              camera.absolute(p + "add&area_pos=261,0,349,120&area_name=Area1&area_color=black"));
    // Now the columns change and the 9 rows stay, as the height of 120 shows. The left edge is
    // 319, one less than 3 * 1920 / 18 = 320, so this expectation fixes the rounding as well as
    // the grid.
    ASSERT_TRUE(host.set("BlindDetect", parsed(R"({"BlindDetectWindow": [{"Region": [8], "Cols": 18}]})")));
    EXPECT_EQ(camera.since(before).back(),
              camera.absolute(p + "add&area_pos=319,0,426,120&area_name=Area1&area_color=black"));

    // A model placed on a picture but taking no masks, and a model of no picture, get nothing.
    const Json::Value one = parsed(R"({"BlindDetectWindow": [{"Region": [1]}]})");
    for (const char* model : {"SNO-7082R", "SNX-1000", ""}) {
        camera.setModel(model);
        Json::Value base;
        // The result is left unchecked because the list includes an empty model name; what matters
        // is that the mask write that follows is refused without a request.
        host.config->getConfig("Base", base);
        before = camera.count();
        EXPECT_FALSE(host.set("BlindDetect", one)) << model;
        EXPECT_EQ(camera.count(), before) << model;
    }
    camera.setModel("SNO-7082R");
    Json::Value base;
    ASSERT_TRUE(host.config->getConfig("Base", base));
    // With no cell set there is nothing to place, so even a model that takes no masks reports
    // success.
    EXPECT_TRUE(host.set("BlindDetect", parsed(R"({"BlindDetectWindow": [{"Region": [0]}]})")));
}

// ---- The on-screen-text protocol

const xlsim::SvnpScrambleKeys kSimKeys = [] {
    // Made-up keys shared by the simulated camera and the client. The lambda runs once to fill the
    // table; the cast keeps the low eight bits, so entry 7, 7 * 37 + 11 = 270, is stored as 14.
    xlsim::SvnpScrambleKeys keys{"TESTSEED01", "PASSWORDSEED2", {}};
    for (int i = 0; i < 64; ++i)
        keys.table.push_back(static_cast<uint8_t>(i * 37 + 11));
    return keys;
}();

// The same keys in the library's own type. Both ends must scramble alike or no login can succeed.
// It returns a fresh copy, which a test may alter.
SvnpKeys clientKeys() { return SvnpKeys{kSimKeys.userSeed, kSimKeys.passwordSeed, kSimKeys.table}; }

// With port 0 the tests ask the simulator for its actual port through port(). Tests that go
// through the host pass the protocol's default port, because there the library chooses where to
// connect.
xlsim::SvnpCameraOptions simOptions(const char* address, uint16_t port = 0) {
    xlsim::SvnpCameraOptions options;
    options.address = address;
    options.port = port;
    options.user = "root";
    options.password = "4321";
    options.keys = kSimKeys;
    options.items[0] = xlsim::SvnpItem{"Gate", 4, 2};
    return options;
}

TEST(SamsungSvnp, LogsInReadsAndWritesAnItem) {
    // Talks to the protocol client directly, without a camera record, settings or the HTTP side.
    xlsim::SvnpCamera sim(simOptions("127.0.0.1"));
    CSVNPOsdMessage svnp(clientKeys());
    ASSERT_TRUE(svnp.svnpLogin("root", "4321", "127.0.0.1", sim.port()));
    const auto item = svnp.svnpGetOsdMsg(0);
    ASSERT_TRUE(item);
    EXPECT_EQ(item->text, "Gate");
    EXPECT_EQ(item->column, 4u);
    EXPECT_EQ(item->row, 2u);
    ASSERT_TRUE(svnp.svnpSetOsdMsg(0, "North", 7, 3));
    EXPECT_EQ(sim.item(0).text, "North");
    EXPECT_EQ(sim.item(0).column, 7u);
    EXPECT_EQ(sim.item(0).row, 3u);
    svnp.svnpClose();

    const auto requests = sim.requests();
    // One request for each call: login, get and set, in that order. The close adds none.
    ASSERT_EQ(requests.size(), 3u);
    // The simulator reports the user and password after unscrambling them, while body holds the
    // bytes as they were sent. Checking both shows that the login is scrambled and can still be
    // recovered.
    EXPECT_EQ(requests[0].user, "root");
    EXPECT_EQ(requests[0].password, "4321");
    EXPECT_NE(std::string(requests[0].body.begin(), requests[0].body.begin() + 4), "root");  // scrambled
    EXPECT_EQ(requests[1].subCommand, 2);
    EXPECT_EQ(requests[1].body.size(), 18u);
    // A 5-byte text: the head announces 23 bytes, the body's second byte says 21.
    EXPECT_EQ(requests[2].subCommand, 3);
    // The fixed part is 18 bytes, as in the get request, and "North" adds 5, which makes 23. The
    // length inside the body is two less, 21.
    EXPECT_EQ(requests[2].head[23], 23);
    EXPECT_EQ(requests[2].body[1], 21);
    // The get and the set must carry the session that the login opened.
    EXPECT_TRUE(requests[1].sessionMatches && requests[2].sessionMatches);
}

TEST(SamsungSvnp, RefusalsAndBrokenRepliesFail) {
    xlsim::SvnpCamera sim(simOptions("127.0.0.1"));
    // Uses a new client for every attempt, so no state of a failed login reaches the next one.
    const auto login = [&](const std::string& user, const std::string& password) {
        CSVNPOsdMessage svnp(clientKeys());
        return svnp.svnpLogin(user, password, "127.0.0.1", sim.port());
    };
    CSVNPOsdMessage refused(clientKeys());
    EXPECT_FALSE(refused.svnpLogin("root", "wrong", "127.0.0.1", sim.port()));  // the camera's 0x1102
    EXPECT_FALSE(refused.isOpen());
    // Taken after the refused login, which did connect. The over-long user and password must not
    // raise it: their length is checked before a connection is opened.
    const int connections = sim.connections();
    EXPECT_FALSE(login(std::string(20, 'u'), "4321"));  // too long: never sent
    EXPECT_EQ(sim.connections(), connections);
    EXPECT_FALSE(login("root", std::string(20, 'p')));
    EXPECT_EQ(sim.connections(), connections);

    // Split replies are put together; one that needs more than eleven reads is not.
    xlsim::SvnpCameraOptions options = simOptions("127.0.0.1");
    // Eleven reads of 4 bytes cover up to 44 and eleven of 3 just 33, so this pair of sizes lies
    // on either side of the limit for a login reply. The pause keeps the pieces from arriving
    // together in one read.
    options.replyPiece = 4;
    options.piecePause = 20ms;
    sim.setOptions(options);
    EXPECT_TRUE(login("root", "4321"));
    options.replyPiece = 3;
    sim.setOptions(options);
    EXPECT_FALSE(login("root", "4321"));
    options.replyPiece = 0;
    // A reply longer than it should be is refused as well, and the surplus is not left for the
    // next read.
    options.extraBytes = 2;
    sim.setOptions(options);
    EXPECT_FALSE(login("root", "4321"));

    // A text longer than the caller's buffer, and one longer than the reply holds.
    for (const uint32_t announced : {300u, 200u}) {
        // Starts from fresh options so that the split and the extra bytes set above do not
        // interfere. 300 exceeds the 255 the caller allows; 200 is within it but more than the
        // reply carries.
        options = simOptions("127.0.0.1");
        options.announcedTextLength = announced;
        sim.setOptions(options);
        CSVNPOsdMessage svnp(clientKeys());
        ASSERT_TRUE(svnp.svnpLogin("root", "4321", "127.0.0.1", sim.port()));
        EXPECT_FALSE(svnp.svnpGetOsdMsg(0, 255)) << announced;
        // After a malformed reply the client gives up the connection, so a later call cannot pick
        // up in the middle of a reply.
        EXPECT_FALSE(svnp.isOpen());
    }
    options = simOptions("127.0.0.1");
    // The login still succeeds with this option, so the error reaches the set request and it is
    // that call that returns false.
    options.requestError = 0x100C;
    sim.setOptions(options);
    CSVNPOsdMessage svnp(clientKeys());
    ASSERT_TRUE(svnp.svnpLogin("root", "4321", "127.0.0.1", sim.port()));
    EXPECT_FALSE(svnp.svnpSetOsdMsg(0, "x", 0, 0));
    EXPECT_STREQ(CSVNPOsdMessage::errorText(0x1102), "Requested login in password is wrong\n");
    // A code without a text gives an empty string and not null, so the result can be printed as it
    // is.
    EXPECT_STREQ(CSVNPOsdMessage::errorText(0x100E), "");

    // Nobody listening, and keys of the wrong length.
    CSVNPOsdMessage nobody(clientKeys());
    EXPECT_FALSE(nobody.svnpLogin("root", "4321", "127.0.0.1", 1));
    SvnpKeys shortKeys = clientKeys();
    // One character short is enough for a refusal, and it comes before a connection is made, as
    // the unchanged count shows.
    shortKeys.userSeed.pop_back();
    CSVNPOsdMessage unkeyed(shortKeys);
    const int before = sim.connections();
    EXPECT_FALSE(unkeyed.svnpLogin("root", "4321", "127.0.0.1", sim.port()));
    EXPECT_EQ(sim.connections(), before);
}

// The keys as the library's settings, which it reads again for the test.
void setKeys() {
    // Two hex digits for each byte, the high half first: the first table entry, 11, becomes "0b".
    std::string hex;
    for (const uint8_t byte : kSimKeys.table) {
        static constexpr char kDigits[] = "0123456789abcdef";
        hex += kDigits[byte >> 4];
        hex += kDigits[byte & 15];
    }
    ::setenv("XENOLINK_SAMSUNG_SVNP_USER_SEED", kSimKeys.userSeed.c_str(), 1);
    ::setenv("XENOLINK_SAMSUNG_SVNP_PASSWORD_SEED", kSimKeys.passwordSeed.c_str(), 1);
    ::setenv("XENOLINK_SAMSUNG_SVNP_TABLE", hex.c_str(), 1);
    // The environment alone is not enough; the settings have to be read anew after it changes.
    // They hold for the whole process, so each title test sets or clears the keys itself and does
    // not depend on the order of the tests.
    RPC::Testing::rereadSettings();
}

void clearKeys() {
    for (const char* variable :
         {"XENOLINK_SAMSUNG_SVNP_USER_SEED", "XENOLINK_SAMSUNG_SVNP_PASSWORD_SEED", "XENOLINK_SAMSUNG_SVNP_TABLE"})
        ::unsetenv(variable);
    // Without this the library could go on using keys that an earlier test had set.
    RPC::Testing::rereadSettings();
}

TEST(SamsungTitle, TheTitleIsGb2312OnTheCameraAndStaysWhereItIs) {
    XL_REQUIRE_OWN_NETWORK();
    setKeys();
    SamsungCamera camera("127.0.0.50", "SNB-5000");
    xlsim::SvnpCameraOptions options = simOptions("127.0.0.50", CSVNPOsdMessage::kDefaultPort);
    options.items[0] = xlsim::SvnpItem{"\xB4\xF3\xC3\xC5", 4, 2};  // GB2312 for "大门"
    xlsim::SvnpCamera sim(options);
    Host host(camera);
    Json::Value title;
    ASSERT_TRUE(host.config->getConfig("ChannelTitle", title));
    EXPECT_EQ(title["ChannelTitle"][0]["Name"].asString(), "大门");

    Json::Value renamed = parsed(R"({"ChannelTitle": [{"Name": "北门"}]})");
    // The table gives a name and no place, so column 4 and row 2 have to come from the camera and
    // be sent back with the new text.
    ASSERT_TRUE(host.set("ChannelTitle", renamed));
    EXPECT_EQ(sim.item(0).text, "\xB1\xB1\xC3\xC5");
    EXPECT_EQ(sim.item(0).column, 4u);
    EXPECT_EQ(sim.item(0).row, 2u);
    // A table without a Name is turned down before the protocol is used, so the count must not
    // move.
    const int connections = sim.connections();
    EXPECT_FALSE(host.set("ChannelTitle", parsed(R"({"ChannelTitle": [{"Title": "x"}]})")));
    EXPECT_EQ(sim.connections(), connections);
    // Text that the camera cannot hold is no title.
    sim.setItem(0, xlsim::SvnpItem{"\xFF\xFF", 0, 0});
    // The two bytes are not a valid GB2312 character, so the conversion fails and the read with
    // it; the host gets no damaged text.
    EXPECT_FALSE(host.config->getConfig("ChannelTitle", title));
}

TEST(SamsungTitle, PlacesReadAndWrittenBackStayOnTheirCells) {
    XL_REQUIRE_OWN_NETWORK();
    setKeys();
    SamsungCamera camera("127.0.0.51", "SNB-5000");
    camera.http.on(camera.absolute("/stw-cgi/image.cgi?msubmenu=overlay&action=set&WeekdayEnable=True"),
                   xlsim::ScriptedReply::text("OK\r\n"));
    camera.http.on(camera.absolute("/cgi-bin/osd.cgi?msubmenu=osdtime&action=view"),
                   xlsim::ScriptedReply::text("enable=1\r\nx=3\r\ny=24\r\n"));
    camera.http.on(camera.absolute("/cgi-bin/osd.cgi?msubmenu=osdtime&action=apply*"),
                   xlsim::ScriptedReply::text("OK\r\n"));
    // The place of the channel title comes over this protocol, that of the time title over HTTP,
    // so the test needs both services on one address.
    xlsim::SvnpCamera sim(simOptions("127.0.0.51", CSVNPOsdMessage::kDefaultPort));
    Host host(camera);
    Json::Value widget;
    // Rectangles are in a picture of 8192 by 8192. The numbers fit 47 columns and 25 rows for the
    // channel title, 4 * 8192 / 47 = 697 and 2 * 8192 / 25 = 655, and 24 columns for the time, 3 *
    // 8192 / 24 = 1024. Fractions are cut off.
    ASSERT_TRUE(host.config->getConfig("VideoWidget", widget));
    EXPECT_EQ(text(widget), text(parsed(R"({"VideoWidget": {
        "ChannelTitle": {"Rect": [697, 655, 2089, 982], "EncodeBlend": true, "Type": "Text"},
        "TimeTitle": {"Rect": [1024, 7864, 3752, 8191], "EncodeBlend": true, "Type": "Time", "ShowWeek": true}}})")));

    size_t before = camera.count();
    ASSERT_TRUE(host.set("VideoWidget", widget));
    // The way back must not cut off again: 697 * 47 / 8192 is just under 4 and would land on
    // column 3. Reading and writing back must leave the title where it is, whatever the number of
    // times.
    EXPECT_EQ(sim.item(0).column, 4u);
    EXPECT_EQ(sim.item(0).row, 2u);
    EXPECT_EQ(sim.item(0).text, "Gate");
    const std::string overlay = camera.absolute("/stw-cgi/image.cgi?msubmenu=overlay&action=set&WeekdayEnable=True");
    EXPECT_EQ(camera.since(before),
              (Strings{overlay, camera.absolute("/cgi-bin/osd.cgi?msubmenu=osdtime&action=apply&enable=1&x=3&y=24"
                                                "&interval=1&gmt=28800")}));

    // The time alone, and neither item.
    widget["VideoWidget"]["ChannelTitle"]["EncodeBlend"] = false;
    // The right border would be column 24 of 24, counted from 0, so it is held to the last one,
    // 23.
    widget["VideoWidget"]["TimeTitle"]["Rect"][0] = 8192;
    const int connections = sim.connections();
    before = camera.count();
    ASSERT_TRUE(host.set("VideoWidget", widget));
    EXPECT_EQ(sim.connections(), connections);
    EXPECT_EQ(
        camera.since(before).back(),
        camera.absolute("/cgi-bin/osd.cgi?msubmenu=osdtime&action=apply&enable=1&x=23&y=24&interval=1&gmt=28800"));
    widget["VideoWidget"]["TimeTitle"]["EncodeBlend"] = false;
    before = camera.count();
    // With both titles off there is nothing to place and the write reports failure, but the
    // weekday request has gone out by then.
    EXPECT_FALSE(host.set("VideoWidget", widget));
    EXPECT_EQ(camera.since(before), (Strings{overlay}));

    // A place beyond the camera's grid stays inside the host's picture.
    camera.http.on(camera.absolute("/cgi-bin/osd.cgi?msubmenu=osdtime&action=view"),
                   xlsim::ScriptedReply::text("enable=0\r\nx=4000000000\r\ny=24\r\n"));
    ASSERT_TRUE(host.config->getConfig("VideoWidget", widget));
    // 4000000000 does not fit a signed 32-bit integer, so the value has to be limited before it
    // becomes a coordinate; it ends at the border, 8192.
    EXPECT_EQ(widget["VideoWidget"]["TimeTitle"]["Rect"][0].asInt(), 8192);
    EXPECT_FALSE(widget["VideoWidget"]["TimeTitle"]["EncodeBlend"].asBool());

    // A model without a text grid has no places.
    camera.setModel("SNB-7000");
    Json::Value base;
    ASSERT_TRUE(host.config->getConfig("Base", base));
    before = camera.count();
    EXPECT_FALSE(host.config->getConfig("VideoWidget", widget));
    EXPECT_EQ(camera.count(), before);
}

TEST(SamsungTitle, WithoutTheScramblingSettingsThereIsNoLogin) {
    XL_REQUIRE_OWN_NETWORK();
    // Earlier tests may have left the keys in the environment, so they are removed here and not
    // assumed to be missing.
    clearKeys();
    SamsungCamera camera("127.0.0.52", "SNB-5000");
    camera.http.on(camera.absolute("/stw-cgi/image.cgi?msubmenu=overlay&action=set&WeekdayEnable=True"),
                   xlsim::ScriptedReply::text("OK\r\n"));
    camera.http.on(camera.absolute("/cgi-bin/osd.cgi?msubmenu=osdtime&action=apply*"),
                   xlsim::ScriptedReply::text("OK\r\n"));
    // The simulator listens with valid keys of its own, so the zero connections checked below mean
    // that the library did not try, not that there was nobody to reach.
    xlsim::SvnpCamera sim(simOptions("127.0.0.52", CSVNPOsdMessage::kDefaultPort));
    Host host(camera);
    Json::Value title;
    EXPECT_FALSE(host.config->getConfig("ChannelTitle", title));
    EXPECT_FALSE(host.set("ChannelTitle", parsed(R"({"ChannelTitle": [{"Name": "x"}]})")));
    Json::Value widget = parsed(R"({"VideoWidget": {"ChannelTitle": {"Rect": [0, 0, 0, 0], "EncodeBlend": true},
                                                     "TimeTitle": {"Rect": [0, 0, 0, 0], "EncodeBlend": true}}})");
    // One title that cannot be placed makes the whole write false, although the replies the time
    // title needs are scripted.
    EXPECT_FALSE(host.set("VideoWidget", widget));
    EXPECT_EQ(sim.connections(), 0);
    // The time title alone needs no login.
    widget["VideoWidget"]["ChannelTitle"]["EncodeBlend"] = false;
    // The same table with the channel title off succeeds, which shows that the missing keys stop
    // just what goes over the protocol.
    EXPECT_TRUE(host.set("VideoWidget", widget));
}

}  // namespace
