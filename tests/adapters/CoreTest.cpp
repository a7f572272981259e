// The adapter core as a host reaches it: the factories that the entry point registers, the client and its
// managers' brand choice, the stream and recording sources, the device cache, the event centre, the exported
// utilities and the Pelco-D builder.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "MediaContent.h"
#include "RtspCamera.h"
#include "ScriptedCamera.h"
#include "TestContent.h"
#include "adapters/core/HttpRtspClient.h"
#include "adapters/core/HttpRtspComponentLibrary.h"
#include "adapters/core/HttpRtspDeviceBaseInfo.h"
#include "adapters/core/HttpRtspEventCenter.h"
#include "adapters/core/HttpRtspManagers.h"
#include "adapters/core/HttpRtspPtzCtrlBase.h"
#include "adapters/core/HttpRtspRecording.h"
#include "adapters/core/HttpRtspSideObjects.h"
#include "adapters/core/HttpRtspStreamSource.h"
#include "adapters/core/HttpRtspUtility.h"
#include "adapters/core/PelcoDProtocol.h"
#include "base/HttpClient.h"
#include "base/Log.h"
#include "base/Url.h"
#include "support/CapturedOutput.h"
#include "support/FailedEntry.h"
#include "support/OwnLogFolder.h"
#include "support/TestSupport.h"
#include "xenolink/Component.h"
#include "xenolink/IConfigManager.h"
#include "xenolink/IEventManager.h"
#include "xenolink/IPtz.h"
#include "xenolink/ISnapManager.h"
#include "xenolink/IStreamSource.h"
#include "xenolink/IUserManager.h"
#include "xenolink/IVideoTalkPeer.h"
#include "xenolink/LastError.h"
#include "xenolink/Time.h"

namespace {

using namespace RPC::HttpRtsp;
using Quelto::Component::ClassID;
using Quelto::Component::IClient;
using Quelto::Component::ServerInfo;
using Quelto::Component::TComPtr;

[[maybe_unused]] const bool kLogAside = (RPC::Testing::setLogBaseFolder(::testing::TempDir()), true);

ServerInfo recordOf(const std::string& address, uint16_t port) {
    ServerInfo info;
    info.address = address;
    info.port = port;
    info.userName = "root";
    info.password = "pass";
    return info;
}

bool registered(const char* interfaceName, const std::string& classID) {
    IClient* client = nullptr;
    auto* factory = Quelto::Component::Detail::CComponentHelper::getComponentFactory(interfaceName, ClassID(classID),
                                                                                     ServerInfo::none, client);
    if (client != nullptr)
        Quelto::Component::Detail::CComponentHelper::release(client);
    return factory != nullptr;
}

// The registration table, written out here from the brands' list rather than read from the library's.
TEST(Registration, EveryBrandGetsExactlyTheFactoriesOfItsRow) {
    initComponentLibrary();
    initComponentLibrary();  // a second call builds nothing more
    struct Row {
        const char* brand;
        const char* others;  // p: PTZ, c: configuration, e: events, s: snapshots, t: talk, u: user manager, r: recorded
    };
    const Row rows[] = {
        {"Sony", "pce"},     {"Panasonic", "pces"}, {"Samsung", "pces"}, {"Dynacolor", "pce"}, {"AXIS", "pce"},
        {"Arecont", "pce"},  {"General", "cur"},    {"Yaan", "pce"},     {"SANYO", "pc"},      {"ACTi", "pc"},
        {"ADT", "c"},        {"Xunmei", "pce"},     {"CPKNC", "cte"},    {"CPRNC", "cte"},     {"Shany", "pce"},
        {"Watchnet", "pce"}, {"Bosch", "p"},        {"YOKO", "p"},       {"PrivateEH", "p"},   {"IMatek", "p"},
        {"Airpop", "p"},     {"HIKVISION", "p"},    {"Baokang", "p"},    {"LG", "p"},          {"Shepherd", "p"},
        {"Xvision", "pce"},  {"Basler", "p"},       {"Airlive", "p"},    {"Canon", "p"},       {"Patro", "p"},
        {"JVC", "pce"},      {"Aphd", ""},          {"BellEncoder", ""}, {"XWRJ", ""},
    };
    int count = 0;
    for (const Row& row : rows) {
        const std::string brand = row.brand;
        const std::string others = row.others;
        const auto has = [&](char c) { return others.find(c) != std::string::npos; };
        const std::vector<std::pair<bool, bool>> checks = {
            {true, registered(IClient::IFactory::iid(), brand)},
            {true, registered("StreamSource", brand + ".MediaRealStream")},
            {has('p'), registered("Ptz", brand)},
            {has('c'), registered("ConfigManager", brand)},
            {has('e'), registered("EventManager", brand)},
            {has('s'), registered("SnapManager", brand)},
            {has('t'), registered("VideoTalkPeer", brand + ".VideoTalkPeer")},
            {has('u'), registered("UserManager", brand)},
            {has('r'), registered("StreamSource", brand + ".MediaFileStream")},
        };
        for (size_t i = 0; i < checks.size(); ++i) {
            EXPECT_EQ(checks[i].first, checks[i].second) << brand << " factory " << i;
            count += checks[i].first ? 1 : 0;
        }
    }
    EXPECT_EQ(count, 133);
    for (const char* unregistered : {"GE", "Vivotek", "sony"})
        EXPECT_FALSE(registered(IClient::IFactory::iid(), unregistered)) << unregistered;
}

TEST(Dispatch, EachManagerMakesTheClassOfTheExactBrandName) {
    CHttpClient http(recordOf("127.0.0.1", 1));
    const auto ptzOf = [&](const char* brand) {
        return CHttpRtspPtzCtrlManager(brand, http).GetPtzCtrlManager() != nullptr;
    };
    EXPECT_TRUE(ptzOf("Sony"));
    EXPECT_TRUE(ptzOf("GE"));  // known to the managers though no factory serves it
    EXPECT_FALSE(ptzOf("Arecont"));
    EXPECT_FALSE(ptzOf("sony"));
    EXPECT_FALSE(ptzOf("Sony "));

    CHttpRtspClient client(recordOf("127.0.0.1", 1), "Sony");
    EXPECT_EQ(client.getIPtzManager(), client.getIPtzManager());
    ASSERT_NE(client.getConfigManager(), nullptr);
    EXPECT_EQ(client.getIPtzManager()->getVersion().name, "HttpRtsp::CHttpRtspPtzCtrlBase");
    EXPECT_STREQ(client.getIPtzManager()->getVersion().revisionText, "$Rev: 53493 $");
    EXPECT_EQ(client.getConfigManager()->getVersion().name, "HttpRtsp::CSonyConfigOprManager");
    EXPECT_STREQ(client.getConfigManager()->getVersion().revisionText, "$Rev: 41692 $");
    EXPECT_NE(client.getIMurrelManager(), nullptr);
    EXPECT_EQ(client.getISnapManager(), nullptr);
    EXPECT_EQ(client.getIVideoTalkPeer(), nullptr);
    client.getConfigManager()->destroy();  // owned by the client: still usable
    EXPECT_EQ(client.getConfigManager()->getVersion().name, "HttpRtsp::CSonyConfigOprManager");

    CHttpRtspClient panasonic(recordOf("127.0.0.1", 1), "Panasonic");
    ASSERT_NE(panasonic.getISnapManager(), nullptr);
    EXPECT_NE(panasonic.getEventManager(), nullptr);
    const Quelto::Bascor::CVersion snapshots = panasonic.getISnapManager()->getVersion();
    EXPECT_EQ(snapshots.name, "PansonicSnapManager");
    EXPECT_EQ(snapshots.major, 0);
    EXPECT_EQ(snapshots.revisionText, nullptr);
    EXPECT_EQ(snapshots.date, nullptr);
    CHttpRtspClient cpknc(recordOf("127.0.0.1", 1), "CPKNC");
    ASSERT_NE(cpknc.getIVideoTalkPeer(), nullptr);
    EXPECT_EQ(cpknc.getIVideoTalkPeer(), cpknc.getIVideoTalkPeer());
    EXPECT_EQ(cpknc.getIVideoTalkPeer()->getVersion().name, "CCPKNCVideoTalkPeer");
    EXPECT_STREQ(cpknc.getIVideoTalkPeer()->getVersion().revisionText, "$Rev: 41692 $");
    CHttpRtspClient cprnc(recordOf("127.0.0.1", 1), "CPRNC");
    EXPECT_EQ(cprnc.getIVideoTalkPeer(), nullptr);
    CHttpRtspClient unnamed(recordOf("127.0.0.1", 1), "");
    EXPECT_EQ(unnamed.getConfigManager(), nullptr);
    EXPECT_EQ(unnamed.getIStreamSource(0, Quelto::Media::kStreamMain, "", -1), nullptr);
    EXPECT_TRUE(unnamed.login());  // nothing to ask

    CHttpRtspMediaService media("Sony", http);
    auto* encoder = media.getVideoEncodeDevice(2, Quelto::Media::kVideoGroupDefault, Quelto::Media::kStreamExtra);
    EXPECT_EQ(encoder, media.getVideoEncodeDevice(2, Quelto::Media::kVideoGroupDefault, Quelto::Media::kStreamExtra));
    EXPECT_NE(encoder, media.getVideoEncodeDevice(2, Quelto::Media::kVideoGroupDefault, Quelto::Media::kStreamMain));
    EXPECT_FALSE(encoder->isAlive());
}

TEST(Client, LogsInWithoutTrafficWhereTheBrandHasNoConfigurationAndTestsTheConnection) {
    xlsim::ScriptedCamera camera("127.0.0.51");
    CHttpRtspClient yoko(recordOf(camera.address(), camera.port()), "YOKO");
    EXPECT_FALSE(yoko.checkAuthority("anything"));
    EXPECT_TRUE(yoko.login());
    EXPECT_TRUE(yoko.login());
    EXPECT_TRUE(yoko.checkAuthority("anything"));
    EXPECT_TRUE(camera.requests().empty());
    EXPECT_FALSE(yoko.setCurrentTime(Quelto::Bascor::CTime::getCurrentTime(), 0));  // no configuration to set it
    EXPECT_TRUE(yoko.logout());
    EXPECT_TRUE(yoko.logout());
    EXPECT_FALSE(yoko.checkAuthority(""));
    EXPECT_FALSE(yoko.isBroken());
    EXPECT_EQ(yoko.getVersion().name, "HttpRtsp::CHttpRtspClient");

    // A configuration manager that refuses "Base" keeps the client logged out.
    CHttpRtspClient sony(recordOf(camera.address(), camera.port()), "Sony");
    EXPECT_FALSE(sony.login());
    EXPECT_FALSE(sony.checkAuthority(""));

    CHttpRtspClient gone(recordOf("127.0.0.52", 9), "YOKO");
    EXPECT_TRUE(gone.isBroken());
}

TEST(Client, TheHostReachesBrandObjectsThroughTheFactories) {
    initComponentLibrary();
    TComPtr<IClient> client = Quelto::Component::createClient(ClassID("Sony"), recordOf("127.0.0.53", 80));
    ASSERT_FALSE(client.empty());
    auto ptz0 = Quelto::Component::getComponentInstance<Quelto::Comm::IPtz>(ClassID("Sony"), ServerInfo::none, 0);
    auto ptz3 = Quelto::Component::getComponentInstance<Quelto::Comm::IPtz>(ClassID("Sony"), ServerInfo::none, 3);
    ASSERT_FALSE(ptz0.empty());
    EXPECT_EQ(ptz0.get(), ptz3.get());
    auto config =
        Quelto::Component::getComponentInstance<Quelto::Manager::IConfigManager>(ClassID("Sony"), ServerInfo::none);
    EXPECT_FALSE(config.empty());
    auto live = Quelto::Component::getComponentInstance<Quelto::Stream::IStreamSource>(
        ClassID("Sony.MediaRealStream"), ServerInfo::none, 1, Quelto::Stream::StreamType::kStreamExtra, std::string());
    auto again = Quelto::Component::getComponentInstance<Quelto::Stream::IStreamSource>(
        ClassID("Sony.MediaRealStream"), ServerInfo::none, 1, Quelto::Stream::StreamType::kStreamExtra, std::string());
    ASSERT_FALSE(live.empty());
    EXPECT_EQ(live.get(), again.get());
    EXPECT_EQ(live->getVersion().name, "HttpRtspIStreamSource");
    EXPECT_FALSE(live->pause());
    EXPECT_FALSE(live->setSpeed(2.0f));

    auto users =
        Quelto::Component::getComponentInstance<Quelto::Manager::IUserManager>(ClassID("General"), ServerInfo::none);
    auto usersAgain =
        Quelto::Component::getComponentInstance<Quelto::Manager::IUserManager>(ClassID("General"), ServerInfo::none);
    ASSERT_FALSE(users.empty());
    EXPECT_EQ(users.get(), usersAgain.get());
    // No Bosch client for this user: nothing.
    EXPECT_TRUE(
        Quelto::Component::getComponentInstance<Quelto::Comm::IPtz>(ClassID("Bosch"), ServerInfo::none, 0).empty());
}

TEST(StreamSource, SourcesAreKeptPerChannelOrGeneralRuleAndAnUnknownBrandPlaysNothing) {
    CHttpClient http(recordOf("127.0.0.1", 1));
    CHttpRtspStreamManager sony("Sony", http);
    auto* main = sony.GetIStreamSource(0, Quelto::Media::kStreamMain, "ignored", -1);
    EXPECT_EQ(main, sony.GetIStreamSource(0, Quelto::Media::kStreamMain, "other", 3));
    EXPECT_NE(main, sony.GetIStreamSource(0, Quelto::Media::kStreamExtra, "", -1));
    EXPECT_NE(main, sony.GetIStreamSource(1, Quelto::Media::kStreamMain, "", -1));

    CHttpRtspStreamManager general("General", http);
    auto* byRule = general.GetIStreamSource(0, Quelto::Media::kStreamMain, "rtsp://10.0.0.9/a", 1);
    EXPECT_EQ(byRule, general.GetIStreamSource(5, Quelto::Media::kStreamExtra, "rtsp://10.0.0.9/a", -1));
    EXPECT_NE(byRule, general.GetIStreamSource(0, Quelto::Media::kStreamMain, "rtsp://10.0.0.9/b", -1));

    CHttpRtspStreamManager unknown("Nobody", http);
    auto* source = unknown.GetIStreamSource(0, Quelto::Media::kStreamMain, "", -1);
    const Quelto::Stream::IStreamSource::FrameProc proc;
    EXPECT_FALSE(source->start(proc));
    EXPECT_FALSE(source->stop(proc));
    EXPECT_FALSE(source->seek(0, Quelto::Bascor::CFile::kSeekBegin));
}

TEST(StreamSource, AnArecontExtraStreamAsksForTheModelFirst) {
    xlsim::ScriptedCamera camera("127.0.0.54");
    camera.on("/get?model", xlsim::ScriptedReply::text("no model here\r\n"));
    CHttpClient http(recordOf(camera.address(), camera.port()));
    const auto extra = RPC::makeClosed<CHttpRtspIStreamSource>("Arecont", http, 0, Quelto::Media::kStreamExtra, "");
    std::string model;
    EXPECT_FALSE(extra->getModelName(model));
    camera.on("/get?model", xlsim::ScriptedReply::text("model=AV2805\r\n"));
    ASSERT_TRUE(extra->getModelName(model));
    EXPECT_EQ(model, "AV2805");
    camera.on("/get?model", xlsim::ScriptedReply::text("model=AV2805", 404));
    EXPECT_FALSE(extra->getModelName(model));
}

// A simulated camera that plays one H.264 stream at `path`.
struct StreamingCamera {
    StreamingCamera(const char* address, const char* path) : camera(options(address)) {
        static const std::vector<uint8_t> h264 = [] {
            xlsim::TemporaryFolder folder;
            return xlsim::readFile(xlsim::makeH264(folder.path(), {.seconds = 1}));
        }();
        camera.addStream(xlsim::Stream{.path = path, .tracks = {xlsim::h264Track(h264)}});
        camera.start();
        url = camera.url(path);
    }
    static xlsim::CameraOptions options(const char* address) {
        xlsim::CameraOptions o;
        o.address = address;
        return o;
    }
    xlsim::RtspCamera camera;
    std::string url;
};

struct FrameCount {
    std::atomic<int> frames{0};
    void onFrame(const Quelto::Stream::CMediaFrame& frame) {
        if (frame.valid())
            ++frames;
    }
    Quelto::Stream::IStreamSource::FrameProc proc() { return {&FrameCount::onFrame, this}; }
};

// A host whose frame callback, once the host's other thread has begun to stop it, stops the source itself.
struct RacingHost {
    Quelto::Stream::IStreamSource* source = nullptr;
    std::atomic<bool> inside{false};
    std::atomic<bool> outsideStopping{false};
    std::atomic<bool> done{false};
    void onFrame(const Quelto::Stream::CMediaFrame& frame) {
        if (!frame.valid() || done)
            return;
        inside = true;
        xltest::waitFor([&] { return outsideStopping.load(); });
        std::this_thread::sleep_for(std::chrono::milliseconds(100));  // the other stop is under way by now
        source->stop(proc());
        done = true;
        inside = false;
    }
    Quelto::Stream::IStreamSource::FrameProc proc() { return {&RacingHost::onFrame, this}; }
};

// Starts a racing host on `source` (beside a second callback, with `companion`) and stops it from this thread
// while its callback runs. The stop must return, and only once the callback has.
void raceStops(Quelto::Stream::IStreamSource& source, bool companion) {
    RacingHost host{.source = &source};
    FrameCount other;
    if (companion) {
        ASSERT_TRUE(source.start(other.proc()));
    }
    ASSERT_TRUE(source.start(host.proc()));
    ASSERT_TRUE(xltest::waitFor([&] { return host.inside.load(); }));
    host.outsideStopping = true;
    std::atomic<bool> returned{false};
    std::atomic<bool> insideAtReturn{true};
    std::thread outside([&] {
        source.stop(host.proc());
        insideAtReturn = host.inside.load();
        returned = true;
    });
    if (!xltest::waitFor([&] { return returned.load(); })) {
        ADD_FAILURE() << "the stop from inside the callback and the one from outside wait on each other";
        std::_Exit(1);  // two threads are stuck for good: nothing can be joined
    }
    outside.join();
    EXPECT_FALSE(insideAtReturn) << "the stop returned while its callback still ran";
    if (companion) {
        const int before = other.frames;
        EXPECT_TRUE(xltest::waitFor([&] { return other.frames > before + 2; }));  // the other plays on
        EXPECT_TRUE(source.stop(other.proc()));
    }
}

TEST(StreamSource, ACallbackMayStopItselfWhileAnotherThreadStopsIt) {
    StreamingCamera rtsp("127.0.0.55", "/live");
    CHttpClient http(recordOf("127.0.0.55", 80));
    CHttpRtspStreamManager manager("General", http);
    auto* live = manager.GetIStreamSource(0, Quelto::Media::kStreamMain, rtsp.url, 0);
    ASSERT_NE(live, nullptr);
    for (const bool companion : {true, false}) {
        SCOPED_TRACE(companion ? "beside another callback" : "alone");
        raceStops(*live, companion);
        EXPECT_TRUE(xltest::waitFor([&] { return rtsp.camera.stats().playing == 0; }));
    }

    StreamingCamera recorded("127.0.0.56", "/record");
    const auto recording = RPC::makeClosed<CHttpRtspRecordingStreamSource>(
        recordOf("127.0.0.56", 80), "2014-05-21 10:15:00;2014-05-21 11:00:00;RemoteChan:2");
    Json::Value options;
    options["Url"] = recorded.url;
    ASSERT_TRUE(recording->setOptions(options));
    for (const bool companion : {true, false}) {
        SCOPED_TRACE(companion ? "recording, beside another callback" : "recording, alone");
        raceStops(*recording, companion);
        EXPECT_TRUE(xltest::waitFor([&] { return recorded.camera.stats().playing == 0; }));
    }
}

// Each kind of entry that cannot get its memory answers false once, and the same call made again works.
TEST(OutOfMemory, EachEntryAnswersFalseOnceAndTheNextCallWorks) {
    initComponentLibrary();
    xltest::expectFailsOnceWithoutMemory("createClient", [] {
        return !Quelto::Component::createClient(ClassID("Sony"), recordOf("127.0.0.57", 80)).empty();
    });

    xlsim::ScriptedCamera camera("127.0.0.58");
    CHttpRtspClient yoko(recordOf(camera.address(), camera.port()), "YOKO");
    xltest::expectFailsOnceWithoutMemory("CHttpRtspClient::login", [&] { return yoko.login(); });

    StreamingCamera rtsp("127.0.0.59", "/live");
    CHttpClient http(recordOf("127.0.0.59", 80));
    CHttpRtspStreamManager manager("General", http);
    auto* live = manager.GetIStreamSource(0, Quelto::Media::kStreamMain, rtsp.url, 0);
    ASSERT_NE(live, nullptr);
    FrameCount host;
    xltest::expectFailsOnceWithoutMemory("CHttpRtspIStreamSource::start", [&] { return live->start(host.proc()); });
    EXPECT_TRUE(xltest::waitFor([&] { return host.frames > 0; }));
    EXPECT_EQ(rtsp.camera.stats().sessions, 1u) << "the failed start opened nothing";
    EXPECT_TRUE(live->stop(host.proc()));

    StreamingCamera recorded("127.0.0.60", "/record");
    const auto recording = RPC::makeClosed<CHttpRtspRecordingStreamSource>(
        recordOf("127.0.0.60", 80), "2014-05-21 10:15:00;2014-05-21 11:00:00;RemoteChan:2");
    Json::Value options;
    options["Url"] = recorded.url;
    ASSERT_TRUE(recording->setOptions(options));
    FrameCount viewer;
    xltest::expectFailsOnceWithoutMemory("CHttpRtspRecordingStreamSource::start",
                                         [&] { return recording->start(viewer.proc()); });
    EXPECT_TRUE(xltest::waitFor([&] { return viewer.frames > 0; }));
    EXPECT_TRUE(recording->stop(viewer.proc()));
}

TEST(StreamSource, AGeneralRuleIsLoggedWithoutItsPassword) {
    CHttpClient http(recordOf("127.0.0.1", 1));
    CHttpRtspStreamManager general("General", http);
    ::testing::internal::CaptureStdout();
    general.GetIStreamSource(0, Quelto::Media::kStreamMain, "rtsp://admin:s3cret@10.0.0.9/a", -1);
    const std::string log = ::testing::internal::GetCapturedStdout();
    EXPECT_NE(log.find("urlRule="), std::string::npos);
    EXPECT_EQ(log.find("s3cret"), std::string::npos) << log;
}

TEST(DeviceCache, EntriesAreSharedByKeyAndStartWithTheDefaultRtspService) {
    CHttpRtspDeviceBaseInfo* entry = CHttpRtspDeviceBaseInfo::instance("10.1.1.1");
    EXPECT_EQ(entry, CHttpRtspDeviceBaseInfo::instance("10.1.1.1"));
    EXPECT_NE(entry, CHttpRtspDeviceBaseInfo::instance("10.1.1.1 "));
    Json::Value service;
    entry->GetStreamServiceInfo(service);
    EXPECT_EQ(service["RtspPort"].asInt(), 554);
    EXPECT_TRUE(service["Enable"].asBool());
    EXPECT_EQ(service["RtpOverType"].asString(), "RTP Over RTSP");

    std::string model = "unchanged";
    EXPECT_FALSE(entry->GetModelName(model));
    EXPECT_EQ(model, "unchanged");
    Json::Value base;
    base["ModelName"] = "P1346";
    entry->UpdateAllBaselnfo(base);
    ASSERT_TRUE(entry->GetModelName(model));
    EXPECT_EQ(model, "P1346");
    std::string manufacturer = "x";
    EXPECT_TRUE(entry->GetManufacturer(manufacturer));
    EXPECT_EQ(manufacturer, "");
    std::string description;
    EXPECT_TRUE(entry->GetDescription(description));
    Json::Value stored;
    entry->GetAllBaselnfo(stored);
    EXPECT_EQ(stored, base);  // the lookups of absent keys added none

    Json::Value port;
    port["RtspPort"] = 8554;
    entry->UpdateStreamServiceInfo(port);
    entry->GetStreamServiceInfo(service);
    EXPECT_EQ(service, port);  // replaced whole
    Json::Value value;
    EXPECT_FALSE(entry->GetCurNVREncoderInfo(value));
    EXPECT_FALSE(entry->GetCurProfileInfo(value));
    EXPECT_FALSE(entry->UpdateCurAudioEncInfo(value));
    bool talk = false;
    EXPECT_FALSE(CHttpRtspDeviceCapabilityInfo().SupportAudioTalk(true, talk));
}

TEST(Utility, TheExportedParserKeepsItsSubstringSearch) {
    CStringParseAsister lines("Resolution=1280x720\nBitRate=4096\n", "=", "\n");
    EXPECT_EQ(lines.GetValueOfKey("BitRate"), "4096");
    EXPECT_EQ(lines.c_str(), std::string("Resolution=1280x720\nBitRate=4096\n"));
    EXPECT_EQ(CStringParseAsister("H264Mode=cbr\nMode=vbr\n", "=", "\n").GetValueOfKey("Mode"), "cbr");
    EXPECT_EQ(CStringParseAsister("Level:5\n", "=", "\n").GetValueOfKey("Level"), "5");
    EXPECT_EQ(CStringParseAsister("x\nLast=7", "=", "\n").GetValueOfKey("Last"), "");
    EXPECT_EQ(CStringParseAsister("Key=", "=", "\n").GetValueOfKey("Key="), "");  // no read past the end

    CStringParseAsister positions("Pos=1\nPos=7\nPos=9\n", "=", "\n");
    Json::Value collected;
    std::string pos = "Pos";
    ASSERT_TRUE(positions.CollectValueOfKey(pos, collected));
    EXPECT_EQ(collected.size(), 3u);
    EXPECT_EQ(collected[2].asString(), "9");
    EXPECT_EQ(positions.c_str(), std::string());
    positions.Reset();
    EXPECT_EQ(positions.GetValueOfKey("Pos"), "1");
    Json::Value none;
    EXPECT_FALSE(CStringParseAsister("Pos=\nPos=3\n", "=", "\n").CollectValueOfKey(pos, none));

    struct ListCase {
        const char* text;
        std::vector<std::string> items;
    };
    for (const ListCase& c : {ListCase{"Res=a,b,c\n", {"a", "b", "c"}}, ListCase{"Res=a,b,\n", {"a", "b"}},
                              ListCase{"Res=,a\n", {"", "a"}}}) {
        Json::Value out;
        CStringParseAsister parser(c.text, "=", "\n");
        ASSERT_TRUE(parser.GetListOfKey("Res", ",", out)) << c.text;
        std::vector<std::string> items;
        for (const auto& item : out["Res"])
            items.push_back(item.asString());
        EXPECT_EQ(items, c.items) << c.text;
    }
    Json::Value pair;
    ASSERT_TRUE(CStringParseAsister("Pair=1=2\n", "=", "\n").GetListOfKey("Pair", pair));
    EXPECT_EQ(pair["Pair"].size(), 2u);
    Json::Value split;
    EXPECT_TRUE(CStringParseAsister("", "=", "\n").GetListByTag("", "$", split));
    EXPECT_TRUE(split.isNull());
    CStringParseAsister("", "=", "\n").GetListByTag("x$y", "$", split);
    EXPECT_EQ(split[1].asString(), "y");
}

TEST(Utility, FrameRatesFromTheCacheAndBrandNumbers) {
    EXPECT_EQ(GetFrameRate(nullptr, 0), -1);
    EXPECT_EQ(GetFrameRate("10.2.2.2", 0), 0);
    EXPECT_EQ(GetFrameRate("10.2.2.2", 2), -1);
    Json::Value encode;
    encode["Encode"][0]["ExtraFormat"][0]["Video"]["FPS"] = 12;
    CHttpRtspDeviceBaseInfo::instance("10.2.2.2")->UpdateCurVideoEncInfo(encode);
    EXPECT_EQ(GetFrameRate("10.2.2.2", 1), 12);
    EXPECT_EQ(GetFrameRate("10.2.2.2", 0), 0);

    char buffer[16] = "kept";
    EXPECT_TRUE(GetStrManuFactory(29, buffer));
    EXPECT_STREQ(buffer, "LG");
    std::strcpy(buffer, "kept");
    for (const int unknown : {5, 0, 70, -3})
        EXPECT_FALSE(GetStrManuFactory(unknown, buffer)) << unknown;
    EXPECT_STREQ(buffer, "kept");
    EXPECT_TRUE(GetStrManuFactory(65, buffer));
    EXPECT_STREQ(buffer, "BellEncoder");
}

TEST(PelcoD, FramesFollowTheTableAndPresetsFitOneByte) {
    struct Case {
        Json::Value request;
        std::optional<std::vector<uint8_t>> frame;
    };
    const auto req = [](const char* command, std::optional<double> speed = {}, std::optional<int> preset = {}) {
        Json::Value r;
        r["Command"] = command;
        if (speed)
            r["Speed"] = *speed;
        if (preset)
            r["Preset"] = *preset;
        return r;
    };
    using F = std::vector<uint8_t>;
    const Case cases[] = {
        {req("TileUp", 1.0), F{0xFF, 0x01, 0x00, 0x08, 0x3F, 0x3F, 0x87}},
        {req("RightUp", 2.0), F{0xFF, 0x01, 0x00, 0x0A, 0x7E, 0x7E, 0x07}},
        {req("SetLeftLimit"), F{0xFF, 0x01, 0x00, 0x11, 0x1F, 0x1F, 0x50}},
        {req("GoToPreset", {}, 5), F{0xFF, 0x01, 0x00, 0x07, 0x00, 0x05, 0x0D}},
        {req("GoToPreset", {}, 18), F{0xFF, 0x01, 0x00, 0x07, 0x00, 0x12, 0x1A}},  // the number whole, in data 2
        {req("SetPreset", {}, 255), F{0xFF, 0x01, 0x00, 0x03, 0x00, 0xFF, 0x03}},
        {req("SetPreset", {}, 256), std::nullopt},
        {req("ClearPreset", {}, -1), std::nullopt},
        {req("SetPreset"), std::nullopt},
        {req("ZoomTele", 1.0), F{0xFF, 0x01, 0x00, 0x20, 0x00, 0x00, 0x21}},
        {req("StopPattern"), F{0xFF, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00}},
        {req("LightOn"), F{0xFF, 0x01, 0x88, 0x00, 0x00, 0x00, 0x89}},
        {req("StartTour"), F{0xFF, 0x01, 0x00, 0x07, 0x00, 0x00, 0x08}},
        {req("tileup"), std::nullopt},
        {Json::Value(Json::objectValue), std::nullopt},
    };
    for (const Case& c : cases) {
        CPelcoDProtocol builder;
        char buffer[7] = {};
        int length = 7;
        const bool built = builder.getProtocolContent(c.request, buffer, length);
        ASSERT_EQ(built, c.frame.has_value()) << c.request.toStyledString();
        if (built) {
            EXPECT_EQ(length, 7);
            EXPECT_EQ(F(buffer, buffer + 7), *c.frame) << c.request.toStyledString();
        }
    }
    char small[6];
    int room = 6;
    EXPECT_FALSE(CPelcoDProtocol().getProtocolContent(req("TileUp", 1.0), small, room));
}

TEST(PtzBase, UnofferedOperationsAnswerFalseInTheirTwoWays) {
    struct Bare final : CHttpRtspPtzCtrlBase {};
    Bare ptz;
    Quelto::Bascor::setLastError(0);
    EXPECT_FALSE(ptz.gotoPreset(1));
    EXPECT_EQ(Quelto::Bascor::getLastError(), 0);  // the warning line, no last error
    EXPECT_FALSE(ptz.setPreset(1, "a"));
    EXPECT_EQ(Quelto::Bascor::getLastError(), Quelto::Bascor::kErrorNotSupported);
    Quelto::Bascor::setLastError(0);
    EXPECT_FALSE(ptz.setPreset(1, std::string("a")));
    EXPECT_EQ(Quelto::Bascor::getLastError(), 0);
    Json::Value command;
    EXPECT_FALSE(ptz.start(0, command));
    EXPECT_FALSE(ptz.moveContinuously(Quelto::Comm::IPtz::Space(1, 0, 0), 0));
}

TEST(Recording, ThePathGivesChannelAndRangeAndOnlyRealTimePlays) {
    const auto source = RPC::makeClosed<CHttpRtspRecordingStreamSource>(
        recordOf("127.0.0.1", 1), "2014-05-21 10:15:00;2014-05-21 11:00:00;RemoteChan:3");
    EXPECT_EQ(source->channel(), 3);
    EXPECT_EQ(source->range(), "2014-05-21 10:15:00;2014-05-21 11:00:00");
    EXPECT_EQ(RPC::makeClosed<CHttpRtspRecordingStreamSource>(recordOf("127.0.0.1", 1),
                                                              "2014-05-21 10:15:00;2014-05-21 11:00:07")
                  ->channel(),
              7);
    Json::Value options;
    options["Url"] = "rtsp://127.0.0.1:1/record";
    EXPECT_TRUE(source->setOptions(options));  // stored for the session that start opens
    EXPECT_TRUE(source->setSpeed(1.0f));
    EXPECT_FALSE(source->setSpeed(4.0f));
    float speed = 0;
    ASSERT_TRUE(source->getSpeed(speed));
    EXPECT_EQ(speed, 1.0f);
    EXPECT_FALSE(source->seekBySeconds(10));
    EXPECT_FALSE(source->seek(0, Quelto::Bascor::CFile::kSeekBegin));
    EXPECT_FALSE(source->pause());  // nothing plays yet

    CHttpClient http(recordOf("127.0.0.1", 1));
    CHttpRtspRecordManager manager("General", http);
    auto* a = manager.GetRecordingStreamSource("2014-05-21 10:15:00;2014-05-21 11:00:00;RemoteChan:3");
    EXPECT_EQ(a, manager.GetRecordingStreamSource("2014-05-21 10:15:00;2014-05-21 11:00:00;RemoteChan:3"));
    EXPECT_NE(a, manager.GetRecordingStreamSource("2014-05-21 10:15:00;2014-05-21 11:00:00;RemoteChan:4"));
}

TEST(EventCentre, RoutesByTheSendersAddressAndAnswersTheFixedReply) {
    CHttpRtspEventCenter* centre = CHttpRtspEventCenter::instance();
    EXPECT_EQ(centre, CHttpRtspEventCenter::instance());
    EXPECT_TRUE(centre->start("Sony"));
    struct Sink {
        std::vector<std::string> got;
        void onPush(std::string uri, std::string from) { got.push_back(from + " " + uri); }
    } sink;
    const CHttpRtspEventCenter::Registration registration =
        centre->registerHandle("192.0.2.64", CHttpRtspEventCenter::Procedure(&Sink::onPush, &sink));
    centre->handleNotify("/?DYNA_MT_SIG_192.0.2.64", "192.0.2.64");
    centre->handleNotify("/?DYNA_MT_SIG_192.0.2.64", "192.0.2.65");
    centre->handleNotify(nullptr, "192.0.2.64");
    centre->unregisterHandle("192.0.2.64", registration);
    centre->handleNotify("/later", "192.0.2.64");
    EXPECT_EQ(sink.got, (std::vector<std::string>{"192.0.2.64 /?DYNA_MT_SIG_192.0.2.64"}));

    const std::string reply = CHttpRtspEventCenter::replyText();
    const std::string head = "HTTP/1.1 200 OK\r\nServer: Quelto-EventServer\r\nCONTENT-LENGTH: 0\r\nDate:";
    ASSERT_EQ(reply.rfind(head, 0), 0u);
    EXPECT_EQ(reply.size(), head.size() + 25 + std::string("\r\nConnection: close\r\n\r\n").size());
    EXPECT_EQ(reply[head.size() + 24], '\n');
}

// Anyone may push to the port: pushes of no camera of ours, from one address and from many, write a bounded
// number of lines wherever lines go, and a camera's own pushes are each told and delivered beside them.
TEST(EventCentre, StrangersPushesWriteABoundedNumberOfLinesAndACamerasAreAllTold) {
    const xltest::OwnLogFolder log;
    CHttpRtspEventCenter* centre = CHttpRtspEventCenter::instance();
    ASSERT_TRUE(centre->start("Sony"));
    std::atomic<int> delivered{0};
    struct Sink {
        std::atomic<int>* count;
        void onPush(std::string, std::string) { ++*count; }
    } sink{&delivered};
    const CHttpRtspEventCenter::Registration registration =
        centre->registerHandle("192.0.2.64", CHttpRtspEventCenter::Procedure(&Sink::onPush, &sink));
    const auto linesWhile = [&](const std::function<void()>& pushing) {
        Quelto::Bascor::Testing::advanceClock(61000);  // the limiters' next minute
        const size_t before = xltest::countLines(log.text());
        xltest::CapturedOutput out(STDOUT_FILENO);
        xltest::CapturedOutput err(STDERR_FILENO);
        pushing();
        EXPECT_LT(xltest::countLines(out.text()), 100u);
        EXPECT_LT(xltest::countLines(err.text()), 100u);
        EXPECT_LT(xltest::countLines(log.text()) - before, 100u);
    };
    linesWhile([&] {
        for (int i = 0; i < 10000; ++i) {
            centre->handleNotify("/?junk", "192.0.2.65");
            if (i % 5000 == 0)
                centre->handleNotify("/?DYNA_MT_SIG_192.0.2.64", "192.0.2.64");
        }
    });
    linesWhile([&] {
        for (int i = 0; i < 10000; ++i)
            centre->handleNotify("/?junk", ("198.51.100." + std::to_string(i % 20 + 1)).c_str());
        centre->handleNotify("/?DYNA_MT_SIG_192.0.2.64", "192.0.2.64");
    });
    centre->unregisterHandle("192.0.2.64", registration);
    EXPECT_EQ(delivered.load(), 3);
    const std::string text = log.text();
    EXPECT_EQ(xltest::countOf(text, "addr=192.0.2.64,"), 3u);
    EXPECT_GT(xltest::countOf(text, "addr=192.0.2.65,"), 0u) << "the first of a stranger's are told";
}

}  // namespace
