// Airpop's configuration, which knows its tables and serves none, so that a login always fails.
#include <gtest/gtest.h>

#include "BrandTestSupport.h"
#include "adapters/core/HttpRtspClient.h"
#include "adapters/core/HttpRtspComponentLibrary.h"
#include "adapters/core/HttpRtspDeviceBaseInfo.h"
#include "base/Json.h"
#include "base/Log.h"
#include "xenolink/Component.h"
#include "xenolink/IConfigManager.h"
#include "xenolink/IPtz.h"

namespace {

using Quelto::Component::ClassID;
using Quelto::Component::createClient;
using Quelto::Component::getComponentInstance;
using Quelto::Component::IClient;
using Quelto::Component::ServerInfo;
using Quelto::Component::TComPtr;
using Quelto::Manager::IConfigManager;

[[maybe_unused]] const bool kLogAside = (RPC::Testing::setLogBaseFolder(::testing::TempDir()), true);

// A password that a query or a path must carry raw, "&" and all.
constexpr const char* kPassword = "se&cret";

TEST(AirpopConfig, KnowsItsTablesAndServesNone) {
    RPC::HttpRtsp::initComponentLibrary();
    xlsim::ScriptedCamera http("127.0.0.115");
    TComPtr<IClient> client =
        createClient(ClassID("Airpop"), xltest::cameraRecord("127.0.0.115", http.port(), kPassword));
    EXPECT_FALSE(client->login());  // its "Base" always fails
    auto* adapter = dynamic_cast<RPC::HttpRtsp::CHttpRtspClient*>(client.get());
    ASSERT_NE(adapter, nullptr);
    IConfigManager* config = adapter->getConfigManager();  // no factory offers it
    ASSERT_NE(config, nullptr);
    EXPECT_TRUE(getComponentInstance<IConfigManager>(ClassID("Airpop"), ServerInfo::none).empty());
    EXPECT_TRUE(getComponentInstance<Quelto::Comm::IPtz>(ClassID("Airpop"), ServerInfo::none, 0).empty());

    Json::Value table(Json::objectValue);
    EXPECT_FALSE(config->getConfig("Encode", table));
    EXPECT_TRUE(table.isMember("Encode"));
    EXPECT_TRUE(table["Encode"].isNull());
    Json::Value all(Json::objectValue);
    EXPECT_FALSE(config->getConfig("ALL", all));
    EXPECT_EQ(all.getMemberNames(), std::vector<std::string>{"Base"});
    for (const char* unknown : {"TimeSync", "ChannelTitle", ""}) {
        Json::Value untouched;
        untouched["x"] = 1;
        EXPECT_TRUE(config->getConfig(unknown, untouched)) << unknown;
        EXPECT_EQ(untouched.getMemberNames(), std::vector<std::string>{"x"});
    }
    int result = 7;
    EXPECT_FALSE(config->setConfig("Encode", table, result, 0));
    EXPECT_EQ(result, 7);
    EXPECT_TRUE(http.requests().empty());
}

}  // namespace
