// The factory bases, as the protocols derive from them and the framework finds them: each registers under its
// interface's name for the class ID it was given, answers its defaults, and unregisters when it is destroyed.
#include <gtest/gtest.h>

#include <string>

#include "xenolink/IClient.h"
#include "xenolink/Interfaces.h"
#include "xenolink/LastError.h"

namespace {

using namespace Quelto;
using Component::ClassID;
using Component::ServerInfo;

// The least a protocol factory of each kind must add to its base.
struct ConfigFactory final : Manager::IConfigManager::IFactory {
    using IFactory::IFactory;
    Manager::IConfigManager* instance() override { return nullptr; }
};
struct EventFactory final : Manager::IEventManager::IFactory {
    using IFactory::IFactory;
    Manager::IEventManager* instance() override { return nullptr; }
};
struct MurrelFactory final : Manager::IMurrel::IFactory {
    using IFactory::IFactory;
    Manager::IMurrel* instance() override { return nullptr; }
};
struct UpgraderFactory final : Manager::IUpgrader::IFactory {
    using IFactory::IFactory;
    Manager::IUpgrader* instance() override { return nullptr; }
};
struct SnapFactory final : Snapshot::ISnapManager::IFactory {
    using IFactory::IFactory;
    Snapshot::ISnapManager* instance() override { return nullptr; }
};
struct FindFactory final : Storage::IMediaFileFind::IFactory {
    using IFactory::IFactory;
    Storage::IMediaFileFind* instance() override { return nullptr; }
};
struct ReaderFactory final : Storage::IMediaFileReader::IFactory {
    using IFactory::IFactory;
    Storage::IMediaFileReader* instance() override { return nullptr; }
};
struct TalkFactory final : VideoTalk::IVideoTalkPeer::IFactory {
    using IFactory::IFactory;
    VideoTalk::IVideoTalkPeer* create() override { return nullptr; }
};
struct DecoderFactory final : Media::IDevVideoDec::IFactory {
    using IFactory::IFactory;
    Media::IDevVideoDec* instance(int) override { return nullptr; }
};
struct DiscoveryFactory final : NetApp::IDeviceDiscovery::IFactory {
    using IFactory::IFactory;
    NetApp::IDeviceDiscovery* instance(const char*) override { return nullptr; }
};
struct PtzFactory final : Comm::IPtz::IFactory {
    using IFactory::IFactory;
    Comm::IPtz* instance(int) override { return nullptr; }
};
using StreamFactory = Stream::IStreamSource::IFactory;
using UserFactory = Manager::IUserManager::IFactory;

Component::IFactoryUnknown* lookUp(const char* interfaceName, const char* classID) {
    Component::IClient* owner = nullptr;
    Component::IFactoryUnknown* found = Component::Detail::CComponentHelper::getComponentFactory(
        interfaceName, ClassID(classID), ServerInfo::none, owner);
    EXPECT_EQ(owner, nullptr);  // no client exists in these tests
    return found;
}

// Registered under `name` for its class ID while it lives, and found no more once it is gone.
template <class Factory>
void expectRegisteredWhileAlive(const char* name) {
    SCOPED_TRACE(name);
    const std::string classID = std::string("Test.") + name;
    {
        Factory factory(classID.c_str());
        EXPECT_STREQ(Factory::iid(), name);
        EXPECT_EQ(classID, factory.getClassID());
        EXPECT_EQ(lookUp(name, classID.c_str()), &factory);
        EXPECT_EQ(lookUp(name, "Test.Other"), nullptr);
    }
    EXPECT_EQ(lookUp(name, classID.c_str()), nullptr);
}

TEST(FactoryBases, RegisterUnderTheirInterfaceNamesWhileTheyLive) {
    expectRegisteredWhileAlive<StreamFactory>("StreamSource");
    expectRegisteredWhileAlive<PtzFactory>("Ptz");
    expectRegisteredWhileAlive<EventFactory>("EventManager");
    expectRegisteredWhileAlive<ConfigFactory>("ConfigManager");
    expectRegisteredWhileAlive<MurrelFactory>("Murrel");
    expectRegisteredWhileAlive<SnapFactory>("SnapManager");
    expectRegisteredWhileAlive<UpgraderFactory>("Upgrader");
    expectRegisteredWhileAlive<FindFactory>("MediaFileFind");
    expectRegisteredWhileAlive<ReaderFactory>("MediaFileReader");
    expectRegisteredWhileAlive<TalkFactory>("VideoTalkPeer");
    expectRegisteredWhileAlive<UserFactory>("UserManager");
    expectRegisteredWhileAlive<DiscoveryFactory>("DeviceDiscovery");
    expectRegisteredWhileAlive<DecoderFactory>("DevVideoDec");
}

TEST(FactoryBases, AFactoryWithoutClassIdIsNotRegistered) {
    PtzFactory unnamed(nullptr);
    EXPECT_STREQ(unnamed.getClassID(), "");
    EXPECT_EQ(lookUp("Ptz", ""), nullptr);
}

TEST(FactoryBases, DefaultOperations) {
    // The stream-source factory answers null and leaves the last error as it was.
    StreamFactory streams("Test.MediaRealStream");
    Bascor::setLastError(1234);
    EXPECT_EQ(streams.reserved1(0, 0), nullptr);
    EXPECT_EQ(streams.reserved2(0, 0), nullptr);
    EXPECT_EQ(streams.create("2014-05-21 10:15:00;2014-05-21 11:00:00;RemoteChan:3", 0), nullptr);
    EXPECT_EQ(streams.reserved4(0), nullptr);
    EXPECT_EQ(streams.instance("rtsp://192.0.2.10/live", -1), nullptr);
    EXPECT_EQ(streams.instance(0, Media::kStreamMain, "Quelto3"), nullptr);
    EXPECT_EQ(Bascor::getLastError(), 1234);

    // Every PTZ factory has the one capability.
    PtzFactory ptz("Test");
    int capability = 0;
    EXPECT_TRUE(ptz.getCapability(capability));
    EXPECT_EQ(capability, 1);

    // The user-manager factory offers nothing unless a protocol overrides it.
    UserFactory users("Test");
    Bascor::setLastError(0);
    EXPECT_EQ(users.instance(), nullptr);
    EXPECT_EQ(Bascor::getLastError(), Bascor::kErrorNotSupported);
    Bascor::setLastError(0);
    EXPECT_EQ(users.reserved1(0), nullptr);
    EXPECT_EQ(Bascor::getLastError(), Bascor::kErrorNotSupported);
}

// Objects that a client would own: the last release does not delete them.
template <class Interface>
struct Owned final : Interface {
    void destroy() override {}
    Bascor::CVersion getVersion() override { return {}; }
};

struct DeviceStreams final : Stream::IStreamSource::IFactory {
    using IFactory::IFactory;
    Stream::IStreamSource* instance(int channel, Stream::StreamType type, const std::string& rule) override {
        asked = {channel, type, rule};
        return &source;
    }
    struct Request {
        int channel = -1;
        Stream::StreamType type = Media::kStreamSnapshot;
        std::string rule;
    } asked;
    Owned<Stream::IStreamSource> source;
};
struct DeviceConfig final : Manager::IConfigManager::IFactory {
    using IFactory::IFactory;
    Manager::IConfigManager* instance() override { return &manager; }
    Owned<Manager::IConfigManager> manager;
};
struct DeviceTalk final : VideoTalk::IVideoTalkPeer::IFactory {
    using IFactory::IFactory;
    VideoTalk::IVideoTalkPeer* create() override { return &peer; }
    Owned<VideoTalk::IVideoTalkPeer> peer;
};

TEST(FactoryBases, TheFrameworkReachesTheirOperations) {
    DeviceStreams streams("Test.MediaRealStream");
    DeviceConfig config("Test");
    DeviceTalk talk("Test.VideoTalkPeer");

    auto source = Component::getComponentInstance<Stream::IStreamSource>(
        ClassID("Test.MediaRealStream"), ServerInfo::none, 2, Media::kStreamExtra, std::string("Quelto3"));
    EXPECT_EQ(source.get(), &streams.source);
    EXPECT_EQ(streams.asked.channel, 2);
    EXPECT_EQ(streams.asked.type, Media::kStreamExtra);
    EXPECT_EQ(streams.asked.rule, "Quelto3");

    auto manager = Component::getComponentInstance<Manager::IConfigManager>(ClassID("Test"), ServerInfo::none);
    EXPECT_EQ(manager.get(), &config.manager);
    auto peer =
        Component::getComponentInstance<VideoTalk::IVideoTalkPeer>(ClassID("Test.VideoTalkPeer"), ServerInfo::none);
    EXPECT_EQ(peer.get(), &talk.peer);
}

}  // namespace
