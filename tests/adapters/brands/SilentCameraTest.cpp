// Brand cameras that answer a few requests and then hang: they take each connection and read the request, but
// write nothing more. The host's login, from createClient to the client's release, gives up on them in time.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <map>
#include <string>
#include <thread>
#include <tuple>

#include "BrandTestSupport.h"
#include "ScriptedCamera.h"
#include "adapters/core/HttpRtspComponentLibrary.h"
#include "adapters/kit/UnansweredRequests.h"
#include "base/Log.h"
#include "xenolink/Component.h"

namespace {

using namespace std::chrono_literals;
using Quelto::Component::ClassID;
using Quelto::Component::createClient;
using Quelto::Component::IClient;
using Quelto::Component::TComPtr;

[[maybe_unused]] const bool kLogAside = (RPC::Testing::setLogBaseFolder(::testing::TempDir()), true);

// The brand, and how many requests the camera answers (with an empty page) before it goes silent.
class SilentBrandCamera : public ::testing::TestWithParam<std::tuple<const char*, int>> {};

TEST_P(SilentBrandCamera, FailsTheLoginWithinFifteenSecondsAndAsksNothingTwiceUnanswered) {
    const auto [brand, answered] = GetParam();
    RPC::HttpRtsp::initComponentLibrary();
    xlsim::ScriptedCamera camera("127.0.0.75");
    std::atomic<int> asked{0};
    camera.otherwise([&](const xlsim::ScriptedRequest&) {
        return asked++ < answered ? xlsim::ScriptedReply::text("") : xlsim::ScriptedReply::rawBytes("", true);
    });

    const auto start = std::chrono::steady_clock::now();
    {
        TComPtr<IClient> client = createClient(ClassID(brand), xltest::cameraRecord("127.0.0.75", camera.port()));
        ASSERT_FALSE(client.empty());
        EXPECT_FALSE(client->login());
    }
    const auto took = std::chrono::steady_clock::now() - start;
    EXPECT_LT(took, 15s) << std::chrono::duration_cast<std::chrono::milliseconds>(took).count() << " ms";

    // What went unanswered is not asked again within the same login.
    std::map<std::string, int> unanswered;
    const std::vector<std::string> targets = camera.targets();
    for (std::size_t i = static_cast<std::size_t>(answered); i < targets.size(); ++i)
        EXPECT_EQ(++unanswered[targets[i]], 1) << targets[i] << " asked again after it went unanswered";
}

// A host that tries again, the camera still silent: each new login asks the camera again, and gives up as soon.
TEST_P(SilentBrandCamera, FailsEachLaterLoginWithinFifteenSecondsToo) {
    const auto [brand, answered] = GetParam();
    RPC::HttpRtsp::initComponentLibrary();
    xlsim::ScriptedCamera camera("127.0.0.76");
    std::atomic<int> asked{0};
    camera.otherwise([&](const xlsim::ScriptedRequest&) {
        return asked++ < answered ? xlsim::ScriptedReply::text("") : xlsim::ScriptedReply::rawBytes("", true);
    });
    TComPtr<IClient> client = createClient(ClassID(brand), xltest::cameraRecord("127.0.0.76", camera.port()));
    ASSERT_FALSE(client.empty());
    EXPECT_FALSE(client->login());

    const std::size_t before = camera.targets().size();
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(client->login());
    const auto took = std::chrono::steady_clock::now() - start;
    EXPECT_LT(took, 15s) << std::chrono::duration_cast<std::chrono::milliseconds>(took).count() << " ms";
    const std::vector<std::string> targets = camera.targets();
    EXPECT_GT(targets.size(), before) << "a new login asks again";
    std::map<std::string, int> second;
    for (std::size_t i = before; i < targets.size(); ++i)
        EXPECT_EQ(++second[targets[i]], 1) << targets[i] << " asked twice in one login";
}

INSTANTIATE_TEST_SUITE_P(Brands, SilentBrandCamera,
                         ::testing::Values(std::tuple("Samsung", 0), std::tuple("Samsung", 1), std::tuple("Samsung", 2),
                                           std::tuple("AXIS", 0), std::tuple("AXIS", 1), std::tuple("AXIS", 2),
                                           std::tuple("Sony", 0), std::tuple("Sony", 1), std::tuple("Sony", 2),
                                           std::tuple("Panasonic", 0), std::tuple("Panasonic", 1),
                                           std::tuple("Panasonic", 2)),
                         [](const auto& row) {
                             return std::string(std::get<0>(row.param)) + "Answers" +
                                    std::to_string(std::get<1>(row.param));
                         });

// A camera silent while the host creates its client and back when the host logs in, long after: the login asks
// it, rather than failing on what the start-up reads found.
class ReturningBrandCamera : public ::testing::TestWithParam<const char*> {};

TEST_P(ReturningBrandCamera, IsAskedAgainByALoginLongAfterItsStartUp) {
    RPC::HttpRtsp::initComponentLibrary();
    xlsim::ScriptedCamera camera("127.0.0.77");
    std::atomic<bool> back{false};
    camera.otherwise([&](const xlsim::ScriptedRequest&) {
        return back ? xlsim::ScriptedReply::text("") : xlsim::ScriptedReply::rawBytes("", true);
    });
    TComPtr<IClient> client = createClient(ClassID(GetParam()), xltest::cameraRecord("127.0.0.77", camera.port()));
    ASSERT_FALSE(client.empty());
    const std::size_t startUp = camera.targets().size();
    ASSERT_GT(startUp, 0u);
    back = true;
    // Long after: more than the span for which a pass remembers what went unanswered.
    std::this_thread::sleep_for(RPC::HttpRtsp::Kit::UnansweredRequests::kRemembered + 100ms);
    client->login();
    EXPECT_GT(camera.targets().size(), startUp) << "the login asks the camera";
}

INSTANTIATE_TEST_SUITE_P(Brands, ReturningBrandCamera, ::testing::Values("Samsung", "AXIS", "Sony", "Panasonic"));

}  // namespace
