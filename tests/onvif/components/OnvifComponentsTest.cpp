// The ONVIF client and its objects as a host reaches them: the entry point, createClient by class ID, and the
// interface objects by getComponentInstance, against the simulated camera on a 127.x address of its own.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <ctime>
#include <functional>
#include <ostream>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "SimOnvifDevice.h"
#include "support/FailedEntry.h"
#include "support/TestSupport.h"
#include "xenolink/Component.h"
#include "xenolink/IConfigManager.h"
#include "xenolink/IMurrel.h"
#include "xenolink/IUserManager.h"
#include "xenolink/LastError.h"
#include "xenolink/Xenolink.h"

namespace {

using namespace std::chrono_literals;
using Quelto::Bascor::CTime;
using Quelto::Bascor::getLastError;
using Quelto::Bascor::kErrorNotSupported;
using Quelto::Bascor::setLastError;
using Quelto::Component::ClassID;
using Quelto::Component::createClient;
using Quelto::Component::getComponentInstance;
using Quelto::Component::IClient;
using Quelto::Component::ServerInfo;
using Quelto::Component::TComPtr;
using Quelto::Manager::IConfigManager;
using Quelto::Manager::IMurrel;
using Quelto::Manager::IUserManager;
using SteadyClock = std::chrono::steady_clock;

constexpr const char* kUser = "admin";
constexpr const char* kPassword = "secret";
const ClassID kOnvif("Onvif");

// The simulated camera, its clock an hour ahead of this machine's, so that only requests stamped by its own
// clock get in.
class Camera {
public:
    // Port 0 leaves the choice of port to the system, so the real port is known from
    // m_device.port() after start(). That is why info() asks the device for the port, not its
    // configuration.
    explicit Camera(std::string address)
        : m_device({.address = std::move(address), .port = 0, .user = kUser, .password = kPassword}) {
        m_device.setClockOffset(1h);
        // The outcome is kept, not asserted, because GoogleTest's fatal assertions cannot be used
        // in a constructor. A test therefore asserts started() before it relies on the camera.
        m_started = m_device.start();
    }

    bool started() const { return m_started; }
    xlsim::SimOnvifDevice& device() { return m_device; }

    // Gives the address and credentials the camera itself was configured with, so a login made
    // from it can succeed. A test for a wrong password changes the returned copy, not the camera.
    ServerInfo info() const {
        ServerInfo info;
        info.address = m_device.config().address;
        info.port = m_device.port();
        info.userName = kUser;
        info.password = kPassword;
        return info;
    }

    // Counts the requests recorded since the last clearRequests(), which is why tests clear the
    // record just before the call they want to measure.
    std::size_t count(std::string_view operation) const { return m_device.requests(operation).size(); }
    // The camera's clock less the real one.
    std::chrono::seconds clockOffset() const { return m_device.state().clock.offset; }

private:
    xlsim::SimOnvifDevice m_device;
    bool m_started = false;
};

// A TCP port on the address that takes no connection: bound, but not listening, or listening with its queue
// filled so that further connection requests are dropped unanswered.
class DeadPort {
public:
    // With `silent` false a connection attempt is refused at once, the quick failure; with
    // `silent` true it gets no answer and the caller has to wait for its own timeout. The port is
    // chosen by the kernel, so a test must read it from port().
    DeadPort(const char* address, bool silent) {
        m_fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in local{};
        local.sin_family = AF_INET;
        ::inet_pton(AF_INET, address, &local.sin_addr);
        // sin_port is still zero from the initialisation above, which makes bind pick a free port;
        // getsockname then reads back which one it was.
        EXPECT_EQ(::bind(m_fd, reinterpret_cast<sockaddr*>(&local), sizeof local), 0);
        socklen_t length = sizeof local;
        ::getsockname(m_fd, reinterpret_cast<sockaddr*>(&local), &length);
        m_port = ntohs(local.sin_port);
        if (!silent)
            return;
        // A backlog of 0 keeps the accept queue as short as the kernel allows, so that a few
        // pending connections fill it.
        EXPECT_EQ(::listen(m_fd, 0), 0);
        // These connections are never accepted and take up the queue. They are non-blocking
        // because a connect beyond the full queue would otherwise hold up this constructor, and
        // their results are ignored since "in progress" is the normal answer.
        for (int& filler : m_fillers) {
            filler = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
            ::connect(filler, reinterpret_cast<sockaddr*>(&local), sizeof local);
        }
    }
    // In the refusing mode the fillers were never opened and still hold -1, so they are skipped.
    ~DeadPort() {
        for (int filler : m_fillers)
            if (filler >= 0)
                ::close(filler);
        ::close(m_fd);
    }
    // A copy would close the same descriptors a second time, perhaps after the system had given
    // those numbers to other sockets.
    DeadPort(const DeadPort&) = delete;
    DeadPort& operator=(const DeadPort&) = delete;

    // In host byte order, ready for ServerInfo::port.
    int port() const { return m_port; }

private:
    int m_fd = -1;
    int m_port = 0;
    int m_fillers[4] = {-1, -1, -1, -1};
};

// Describes a server without needing a Camera. Creating a client from it sends nothing, so tests
// about client objects alone may name a place where nothing listens.
ServerInfo device(const std::string& address, int port) {
    ServerInfo info;
    info.address = address;
    info.port = port;
    info.userName = kUser;
    info.password = kPassword;
    return info;
}

// The host's wall-clock time in `zone` (seconds east of UTC) at `fromNow` after the present.
CTime wallClock(std::chrono::seconds fromNow, int zone) {
    // The zone is added before the conversion and gmtime_r adds none of its own, so the fields
    // read as local time in `zone` whatever zone this machine is set to. At 12:00 UTC,
    // wallClock(2h, 3600) gives 15:00.
    const std::time_t at = std::time(nullptr) + fromNow.count() + zone;
    std::tm tm{};
    gmtime_r(&at, &tm);
    // std::tm counts years from 1900 and months from 0, CTime from year 0 and month 1.
    return CTime(tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec);
}

::testing::AssertionResult near(std::chrono::seconds expected, std::chrono::seconds actual) {
    // Whole seconds are cut off on both sides and the request takes time to arrive, so five
    // seconds either way are allowed, limits included: 7195 to 7205 pass for an expected 7200.
    if (actual >= expected - 5s && actual <= expected + 5s)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "the camera's clock is " << actual.count() << " s off, not "
                                         << expected.count();
}

// A client of another protocol, to stand as the current user.
class OtherClient final : public IClient {
public:
    // The object deletes itself, so it must come from new, as OtherClientFactory::create makes it.
    void destroy() override { delete this; }
    Quelto::Bascor::CVersion getVersion() override { return {}; }
};

// The class ID "Other" can be created for as long as an object of this type lives, because the
// constructor registers the factory and the destructor takes it out again. A test declares one as
// a local variable and leaves no registration behind for the next test.
class OtherClientFactory final : public IClient::IFactory {
public:
    OtherClientFactory() { registerFactory(iid()); }
    ~OtherClientFactory() override { unregisterFactory(iid()); }
    // Has to match the ClassID the test passes to createClient, or the lookup finds no factory.
    const char* getClassID() override { return "Other"; }
    IClient* create(const ServerInfo&) override { return new OtherClient; }
};

// ---- the entry point

TEST(OnvifLibrary, RegistersItsFactoriesOnceAndListensForPushedEvents) {
    XL_REQUIRE_OWN_NETWORK();
    // Before the library is initialised no factory answers to the class ID, and createClient
    // returns an empty pointer. This holds only while nothing else in the process has called
    // initOnvifComponentLibrary.
    EXPECT_TRUE(createClient(kOnvif, device("127.0.0.20", 80)).empty());

    EXPECT_EQ(initOnvifComponentLibrary(), 0);
    // A repeated call changes nothing and answers -1. The other tests ignore the result, so they
    // can run alone or after one another in the same process.
    EXPECT_EQ(initOnvifComponentLibrary(), -1);

    // No camera is started here. isBroken() tries a connection, so its false answer for port 8686
    // shows that something in this process began to listen there, which is the library's own
    // doing.
    ServerInfo listener = device("127.0.0.1", 8686);
    TComPtr<IClient> client = createClient(kOnvif, listener);
    ASSERT_FALSE(client.empty());
    EXPECT_FALSE(client->isBroken());

    const Quelto::Bascor::CVersion version = client->getVersion();
    EXPECT_EQ(version.name, "OnvifClient");
    EXPECT_EQ(version.major + version.minor + version.revision, 0);
    EXPECT_STREQ(version.revisionText, "Onvif_VERSION_SVN_REVISION");
    EXPECT_STREQ(version.date, "May 21 2014");
}

// ---- login

// A login or a table read that cannot get its memory answers false once, and the same call made again works.
TEST(OnvifClientLogin, AnEntryThatCannotGetItsMemoryAnswersFalseAndTheNextCallWorks) {
    initOnvifComponentLibrary();
    Camera camera("127.0.0.28");
    ASSERT_TRUE(camera.started());
    TComPtr<IClient> client = createClient(kOnvif, camera.info());
    ASSERT_FALSE(client.empty());
    // The same lambda runs again after the failed call, so a half-done login must leave nothing
    // behind that stops the next. The successful repeat also gives the configuration manager below
    // its logged-in client.
    xltest::expectFailsOnceWithoutMemory("COnvifClient::login", [&] { return client->login(); });
    TComPtr<IConfigManager> config = getComponentInstance<IConfigManager>(kOnvif, ServerInfo::none);
    ASSERT_FALSE(config.empty());
    // The table is built inside the lambda so that the second call starts from a fresh one and not
    // from whatever the failed call may have put in it.
    xltest::expectFailsOnceWithoutMemory("COnvifConfigManager::getConfig", [&] {
        Json::Value base(Json::objectValue);
        base["RemoteChannel"] = 0;
        return config->getConfig("Base", base) && base["Manufacturer"] == "Xenolink Sim";
    });
}

TEST(OnvifClientLogin, LogsInOnceUntilLogout) {
    initOnvifComponentLibrary();
    Camera camera("127.0.0.21");
    ASSERT_TRUE(camera.started());
    TComPtr<IClient> client = createClient(kOnvif, camera.info());
    ASSERT_FALSE(client.empty());

    // GetProfiles needs a login that the camera's own clock accepts. The configuration manager reads the
    // profiles by channel, then the profile table is read.
    ASSERT_TRUE(client->login());
    // These two reads are given a lower bound only, since the test does not fix how often they are
    // made. GetProfiles is counted exactly because its two reads serve different tables.
    EXPECT_GE(camera.count("GetCapabilities"), 1u);
    EXPECT_GE(camera.count("GetSystemDateAndTime"), 1u);
    EXPECT_EQ(camera.count("GetProfiles"), 2u);

    // With the record emptied, the check after the next call covers the second login alone: it
    // answers true from what the client already holds.
    camera.device().clearRequests();
    EXPECT_TRUE(client->login());
    EXPECT_TRUE(camera.device().requests().empty());

    EXPECT_TRUE(client->logout());
    // logout() is purely local and sends nothing. What it does is drop the cached state, as the
    // full set of reads in the following login shows.
    EXPECT_TRUE(camera.device().requests().empty());
    EXPECT_TRUE(client->login());
    EXPECT_GE(camera.count("GetCapabilities"), 1u);
    EXPECT_EQ(camera.count("GetProfiles"), 2u);
}

TEST(OnvifClientLogin, RefusesAnythingButADottedAddressBeforeAnyTraffic) {
    initOnvifComponentLibrary();
    Camera camera("127.0.0.1");
    ASSERT_TRUE(camera.started());
    // A lenient parser or resolver would take "localhost" or the shortened dotted form to the very
    // address this camera listens on, and the request would be recorded. The broadcast address is
    // included because inet_addr returns that same value for an error, and the last one has a part
    // above 255.
    for (const char* address : {"localhost", "", "127.1", "127.0.0.1 ", "255.255.255.255", "127.0.0.256"}) {
        TComPtr<IClient> client = createClient(kOnvif, device(address, camera.info().port));
        ASSERT_FALSE(client.empty());
        EXPECT_FALSE(client->login()) << '"' << address << '"';
    }
    // Checked after the loop, so one stray request from whichever of the six addresses fails the
    // test.
    EXPECT_TRUE(camera.device().requests().empty());
}

TEST(OnvifClientLogin, WithoutProfilesOnlyAKnownMakerGetsIn) {
    initOnvifComponentLibrary();
    struct Case {
        const char* address;
        const char* maker;
        bool loggedIn;
    };
    for (const Case& c : {Case{"127.0.0.22", "AXIS", true}, Case{"127.0.0.23", "Nobody Inc", false}}) {
        SCOPED_TRACE(c.maker);
        Camera camera(c.address);
        ASSERT_TRUE(camera.started());
        camera.device().edit([&](xlsim::DeviceState& s) { s.info.manufacturer = c.maker; });
        // No `times` is given, so the fault stays for the second login too. The receiver flag
        // makes it a fault on the camera's side and not a refusal of the credentials.
        camera.device().misbehave("GetProfiles", {.fault = xlsim::SoapFaultSpec{.receiver = true}});
        TComPtr<IClient> client = createClient(kOnvif, camera.info());
        EXPECT_EQ(client->login(), c.loggedIn);
        // With no profiles to go by, the login has to read the device information to learn the
        // maker's name.
        EXPECT_GE(camera.count("GetDeviceInformation"), 1u);

        // A failed login leaves nothing cached, so the next one asks the camera again.
        camera.device().clearRequests();
        EXPECT_EQ(client->login(), c.loggedIn);
        // Compares two truths: whether the camera was asked, and whether the login failed. For the
        // known maker no request is made (false equals not true); for the unknown one
        // GetCapabilities is sent again (true equals not false).
        EXPECT_EQ(camera.count("GetCapabilities") > 0, !c.loggedIn);
    }
}

// Cameras that lock an account after a few failures must not see a wrong password more than twice in a login,
// whatever form their refusal takes; the log says what the camera said.
TEST(OnvifClientLogin, AWrongPasswordStopsAtTheFirstRefusal) {
    initOnvifComponentLibrary();
    struct Case {
        const char* what;
        xlsim::AuthFailure failure;
        std::chrono::seconds clockOffset;
        // Does nothing by default, so that a row names a change to the configuration only where
        // its case needs one.
        std::function<void(xlsim::SimOnvifConfig&)> configure = [](xlsim::SimOnvifConfig&) {};
    };
    // The rows vary the form of the refusal (fault, web page, empty body), the camera's clock, and
    // the point at which the camera first checks the token. Each of these could lead a login down
    // another path with further attempts.
    const Case cases[] = {
        {"a NotAuthorized fault with 400", xlsim::AuthFailure::soapFault400, 1h},
        {"a NotAuthorized fault with 401, the clock right", xlsim::AuthFailure::soapFault401, 0s},
        {"401 and a web page", xlsim::AuthFailure::html401, 1h},
        {"401 and nothing", xlsim::AuthFailure::empty401, 0s},
        {"a camera that checks no token on its clock", xlsim::AuthFailure::soapFault400, 0s,
         [](xlsim::SimOnvifConfig& config) { config.checkedWhenSigned.clear(); }},
        {"a camera that tells its capabilities only after a login", xlsim::AuthFailure::soapFault400, 0s,
         [](xlsim::SimOnvifConfig& config) { config.anonymousOperations.erase("GetCapabilities"); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Camera camera("127.0.0.38");
        ASSERT_TRUE(camera.started());
        camera.device().configure([&](xlsim::SimOnvifConfig& config) {
            config.authFailure = c.failure;
            c.configure(config);
        });
        // Replaces the hour's lead that the Camera constructor set, as some rows need a camera
        // whose clock agrees with this machine's.
        camera.device().setClockOffset(c.clockOffset);
        ServerInfo wrong = camera.info();
        wrong.password = "not the password";
        TComPtr<IClient> client = createClient(kOnvif, wrong);

        // The second attempt shows that the limit holds for each login by itself and that the
        // refusal is reported again, not just the first time.
        for (int attempt = 0; attempt < 2; ++attempt) {
            camera.device().clearRequests();
            ::testing::internal::CaptureStdout();
            // Nothing is asserted while stdout is captured: the result is kept in a variable and
            // checked after the capture ends, so that failure messages are not swallowed with the
            // log.
            const bool loggedIn = client->login();
            const std::string log = ::testing::internal::GetCapturedStdout();
            EXPECT_FALSE(loggedIn);
            EXPECT_NE(log.find("not authorized"), std::string::npos) << log;

            const std::vector<xlsim::RecordedRequest> requests = camera.device().requests();
            // UsernameToken is the WS-Security element that carries the credentials, so a body
            // that contains it is one try of the password as the camera would count it.
            std::size_t signedRequests = 0;
            for (const xlsim::RecordedRequest& request : requests)
                signedRequests += request.body.find("UsernameToken") != std::string::npos ? 1 : 0;
            EXPECT_LE(signedRequests, 2u);
            // The lower bound proves that the wrong password was really sent. Without it, a login
            // that gave up before signing anything would pass as well.
            EXPECT_GE(signedRequests, 1u);
            // The refused request may go once more without its token; nothing follows it.
            EXPECT_EQ(camera.count("GetDeviceInformation"), 0u);
            EXPECT_LE(camera.count("GetProfiles"), 2u);
        }
    }
}

TEST(OnvifClientLogin, FailsAgainstACameraThatAnswersNothing) {
    initOnvifComponentLibrary();
    Camera camera("127.0.0.24");
    ASSERT_TRUE(camera.started());
    // Every operation gets an HTTP 503 whose body is no SOAP message. Unlike a silent camera this
    // one does reply, so the login has an answer to reject.
    camera.device().misbehave("*", {.httpStatus = 503, .body = "down"});
    TComPtr<IClient> client = createClient(kOnvif, camera.info());
    EXPECT_FALSE(client->login());
}

// A busy camera or a slow link may leave one request unanswered and answer the next at once, or answer every
// request late: the login goes on and reads the device, a recorder's long profile list too. A camera that takes
// the connection and then answers nothing ends the login within 15 s, wherever in the login it stops: at the
// second request in a row left so, or once the silence has lasted as long as the longest wait (the profile
// list's) would, a refusal in between notwithstanding. (Real time: the wait is the socket's.)
struct LoginCase {
    // Also becomes the last part of the test's name, so it must be unique among the rows and made
    // of letters and digits alone.
    const char* what;
    xlsim::Misbehaviour how;
    bool loggedIn;
    int profiles = 0;          // the simulated camera's own when 0
    const char* refused = "";  // an operation answered once with 503 instead, whatever `how` says
};

// GoogleTest finds this overload through the argument's namespace and prints the name of the case
// instead of the raw bytes of the struct.
void PrintTo(const LoginCase& c, std::ostream* os) { *os << c.what; }

class OnvifClientLoginPace : public ::testing::TestWithParam<LoginCase> {};

TEST_P(OnvifClientLoginPace, ReadsASlowCameraAndGivesUpOnASilentOneWithinFifteenSeconds) {
    initOnvifComponentLibrary();
    const LoginCase& c = GetParam();
    Camera camera("127.0.0.71");
    ASSERT_TRUE(camera.started());
    if (c.profiles > 0) {
        camera.device().edit([&](xlsim::DeviceState& s) {
            // Taken by value, because the clear() that follows destroys the element a reference
            // would point to.
            const xlsim::Profile first = s.media.profiles.front();
            s.media.profiles.clear();
            for (int i = 0; i < c.profiles; ++i) {
                // The copies differ in their token alone and so share one video source. That puts
                // them all on channel 0, where the lookup below expects to find all 36.
                s.media.profiles.push_back(first);
                s.media.profiles.back().token = "Profile_" + std::to_string(i);
            }
        });
    }
    camera.device().misbehave("*", c.how);
    if (*c.refused != '\0')
        camera.device().misbehave(c.refused, {.httpStatus = 503, .body = "busy", .times = 1});
    TComPtr<IClient> client = createClient(kOnvif, camera.info());
    // The configuration manager fetched further down belongs to the current user, so this client
    // has to be it.
    client.setAsCurrentUser();
    const auto start = SteadyClock::now();
    EXPECT_EQ(client->login(), c.loggedIn);
    const auto took = SteadyClock::now() - start;
    if (c.loggedIn) {
        Json::Value base(Json::objectValue);
        base["RemoteChannel"] = 0;
        TComPtr<IConfigManager> config = getComponentInstance<IConfigManager>(kOnvif, ServerInfo::none);
        ASSERT_TRUE(config->getConfig("Base", base));
        // Shows that the login did not merely return true but left a client that can read the
        // device.
        EXPECT_EQ(base["Manufacturer"], "Xenolink Sim");
        if (c.profiles > 0) {
            Json::Value lookup(Json::objectValue);
            lookup["Channel"] = 0;
            ASSERT_TRUE(config->getConfig("RemoteChnProfiles", lookup));
            EXPECT_EQ(lookup["Result"]["ProfileTokens"].size(), static_cast<unsigned>(c.profiles));
        }
    } else {
        std::string operations;
        for (const xlsim::RecordedRequest& request : camera.device().requests())
            operations += " " + request.operation;
        // On failure the message gives the time taken and the operations in the order they were
        // asked, which tells at which step the login lingered.
        EXPECT_LT(took, 15s) << std::chrono::duration_cast<std::chrono::milliseconds>(took).count() << " ms, asked"
                             << operations;
        // The silence is the attempt's own: the next login asks the camera again.
        const std::size_t asked = camera.device().requests().size();
        EXPECT_FALSE(client->login());
        EXPECT_GT(camera.device().requests().size(), asked) << "a new login asks again";
    }
    camera.device().stop();
}

// `after` is the number of requests answered before the silence begins, so the rows from 0 to 5
// move the silence through the login step by step. The last three rows add one 503 within the
// silence: that reply must not make the client start its waiting allowance afresh.
INSTANTIATE_TEST_SUITE_P(
    Cameras, OnvifClientLoginPace,
    ::testing::Values(
        LoginCase{"LateOnceBySixSeconds", {.delay = 6s, .times = 1}, true},
        LoginCase{"EveryAnswerFourSecondsLate", {.delay = 4s}, true},
        LoginCase{"ThirtySixProfilesEveryAnswerFourSecondsLate", {.delay = 4s}, true, 36},
        LoginCase{"SilentFromTheStart", {.silent = true}, false},
        LoginCase{"SilentAfterOneAnswer", {.silent = true, .after = 1}, false},
        LoginCase{"SilentAfterTwoAnswers", {.silent = true, .after = 2}, false},
        LoginCase{"SilentAfterThreeAnswers", {.silent = true, .after = 3}, false},
        LoginCase{"SilentAfterFourAnswers", {.silent = true, .after = 4}, false},
        LoginCase{"SilentFromItsProfileList", {.silent = true, .after = 5}, false},
        LoginCase{"RefusesItsProfileListInASilence", {.silent = true, .after = 2}, false, 0, "GetProfiles"},
        LoginCase{"RefusesItsInformationInASilence", {.silent = true, .after = 3}, false, 0, "GetDeviceInformation"},
        LoginCase{"RefusesItsClockInASilence", {.silent = true, .after = 1}, false, 0, "GetSystemDateAndTime"}),
    [](const auto& row) { return std::string(row.param.what); });

TEST(OnvifClientLogin, ASilentCameraDelaysNoOtherCamera) {
    initOnvifComponentLibrary();
    Camera silent("127.0.0.36"), healthy("127.0.0.37");
    ASSERT_TRUE(silent.started() && healthy.started());
    silent.device().misbehave("*", {.silent = true});

    // Atomic because the waiting thread writes it while this one reads it.
    std::atomic<bool> silentDone{false};
    std::thread waiting([&] {
        TComPtr<IClient> client = createClient(kOnvif, silent.info());
        EXPECT_FALSE(client->login());
        silentDone = true;
    });
    // The measurement may start only once the other login is under way. Otherwise the healthy
    // camera might be done before the silent one had held up anything.
    ASSERT_TRUE(silent.device().waitForRequests("GetCapabilities", 1, 3s));

    const auto start = SteadyClock::now();
    TComPtr<IClient> client = createClient(kOnvif, healthy.info());
    EXPECT_TRUE(client->login());
    EXPECT_FALSE(getComponentInstance<IMurrel>(kOnvif, ServerInfo::none).empty());
    EXPECT_LT(SteadyClock::now() - start, 2s);
    // Proves that the two logins did overlap: the silent one was still waiting when the healthy
    // one had finished.
    EXPECT_FALSE(silentDone);

    // The camera is stopped while the thread is still in its login, and the join follows before
    // the flag and the cameras that the thread refers to go out of scope.
    silent.device().stop();
    waiting.join();
}

// ---- the connection test and the user ID

TEST(OnvifClient, IsBrokenWithinThreeSeconds) {
    initOnvifComponentLibrary();
    Camera camera("127.0.0.25");
    ASSERT_TRUE(camera.started());
    EXPECT_FALSE(createClient(kOnvif, camera.info())->isBroken());

    // Bound but not listening: the kernel refuses the connection, so the answer must come well
    // before the timeout.
    const DeadPort closed("127.0.0.26", false);
    auto start = SteadyClock::now();
    EXPECT_TRUE(createClient(kOnvif, device("127.0.0.26", closed.port()))->isBroken());
    EXPECT_LT(SteadyClock::now() - start, 1s);

    // Here nothing comes back at all, so isBroken() has to end by its own limit. The bound of 4 s
    // leaves a second's slack over the three in the test's name.
    const DeadPort silent("127.0.0.27", true);
    start = SteadyClock::now();
    EXPECT_TRUE(createClient(kOnvif, device("127.0.0.27", silent.port()))->isBroken());
    const auto waited = SteadyClock::now() - start;
    EXPECT_LT(waited, 4s);
    // An answer in under 2 s means the full queue did not hold the connection off, so the wait was
    // not exercised. The test then reports itself skipped, not passed.
    if (waited < 2s)
        GTEST_SKIP() << "this kernel accepted a connection beyond the listen queue";
}

TEST(OnvifClient, EveryClientHasAUserIdOfItsOwn) {
    initOnvifComponentLibrary();
    TComPtr<IClient> first = createClient(kOnvif, device("127.0.0.28", 80));
    // The same address on purpose: the ID belongs to the client object and not to the camera it
    // talks to.
    TComPtr<IClient> second = createClient(kOnvif, device("127.0.0.28", 80));
    int a = 0, b = 0;
    ASSERT_TRUE(first->getUserID(a));
    ASSERT_TRUE(second->getUserID(b));
    EXPECT_NE(a, 0);
    EXPECT_NE(a, b);
}

TEST(OnvifClient, AnswersNotSupportedWhereItOffersNothing) {
    initOnvifComponentLibrary();
    TComPtr<IClient> client = createClient(kOnvif, device("127.0.0.29", 80));
    std::string text = "kept";
    const std::vector<std::pair<const char*, std::function<bool()>>> operations = {
        {"loginAgain", [&] { return client->loginAgain(); }},
        {"checkAuthorityString", [&] { return client->checkAuthorityString("x"); }},
        {"loginFirst", [&] { return client->loginFirst(); }},
        {"getChallenge", [&] { return client->getChallenge(text); }},
        {"checkAuthority", [&] { return client->checkAuthority("x"); }},
    };
    for (const auto& [name, call] : operations) {
        // Reset before each call, so that a code left by the previous operation cannot pass for
        // this one's.
        setLastError(0);
        EXPECT_FALSE(call()) << name;
        EXPECT_EQ(getLastError(), kErrorNotSupported) << name;
    }
    // getChallenge receives this string by reference and must leave it alone when it answers that
    // it is not supported.
    EXPECT_EQ(text, "kept");

    // The clock is simply not read: no error code, and the host's time stays.
    CTime time(2014, 5, 21, 10, 0, 0);
    setLastError(0);
    EXPECT_FALSE(client->getCurrentTime(time));
    EXPECT_EQ(getLastError(), 0);
    EXPECT_EQ(time, CTime(2014, 5, 21, 10, 0, 0));
}

// ---- the device's clock

TEST(OnvifClientClock, SetsTheWallClockOfTheGivenZone) {
    initOnvifComponentLibrary();
    Camera camera("127.0.0.30");
    ASSERT_TRUE(camera.started());
    TComPtr<IClient> client = createClient(kOnvif, camera.info());
    ASSERT_TRUE(client->login());

    struct Case {
        const char* what;
        const char* maker;
        // A function and not a value, so that the time is taken when the row runs. Computed with
        // the table, it would age by the duration of the earlier rows and could leave the five
        // seconds that near() allows.
        std::function<CTime()> time;
        int zone;
        std::chrono::seconds expected;  // the camera's clock afterwards, less the real one
    };
    // In the plain rows the zone cancels out: wallClock(2h, 3600) is 3 h ahead of UTC in its
    // fields, and taking off the zone's hour leaves the camera 2 h ahead. A maker's shift comes on
    // top of that, as in 2 h + 8 h = 10 h. With the zero time the zone plays no part, hence 0 s in
    // UTC+1.
    const Case cases[] = {
        {"a wall clock in UTC+1", "Xenolink Sim", [] { return wallClock(2h, 3600); }, 3600, 2h},
        {"a wall clock west of UTC", "Xenolink Sim", [] { return wallClock(-3h, -18000); }, -18000, -3h},
        {"zone -1 is UTC+8", "Xenolink Sim", [] { return wallClock(2h, 28800); }, -1, 2h},
        {"the zero time is the present", "Xenolink Sim", [] { return CTime(); }, 3600, 0s},
        {"a maker in capitals still shifts", "SIQURA", [] { return wallClock(2h, 0); }, 0, 2h + 8h},
        {"the shift applies to the present too", "CSST", [] { return CTime(); }, 7200, 14h},
        {"an exactly spelt maker in lower case does not", "lg electronics", [] { return wallClock(2h, 0); }, 0, 2h},
        {"nor does the wrong model", "HIKVISION", [] { return wallClock(2h, 0); }, 0, 2h},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        camera.device().edit([&](xlsim::DeviceState& s) { s.info.manufacturer = c.maker; });
        client->logout();  // so that the maker is read again
        // No login stands between the logout and this call, so setCurrentTime has to get the
        // device's data again by itself.
        ASSERT_TRUE(client->setCurrentTime(c.time(), c.zone));
        EXPECT_TRUE(near(c.expected, camera.clockOffset()));
    }

    // A date that does not exist is not sent.
    camera.device().clearRequests();
    // Month 13 is caught on the host's side; the count below shows that the camera is not even
    // asked.
    EXPECT_FALSE(client->setCurrentTime(CTime(2014, 13, 1, 0, 0, 0), 0));
    EXPECT_EQ(camera.count("SetSystemDateAndTime"), 0u);
}

// ---- device control

TEST(OnvifDeviceControl, RebootsAndLeavesTheHostsValuesAlone) {
    initOnvifComponentLibrary();
    Camera camera("127.0.0.31");
    ASSERT_TRUE(camera.started());
    TComPtr<IClient> client = createClient(kOnvif, camera.info());
    ASSERT_TRUE(client->login());

    TComPtr<IMurrel> murrel = getComponentInstance<IMurrel>(kOnvif, ServerInfo::none);
    ASSERT_FALSE(murrel.empty());
    // While a caller holds the object, asking again gives the same instance and not a second one.
    EXPECT_EQ(getComponentInstance<IMurrel>(kOnvif, ServerInfo::none).get(), murrel.get());
    const Quelto::Bascor::CVersion version = murrel->getVersion();
    EXPECT_EQ(version.name, "OnvifClientMurrel");
    EXPECT_EQ(version.revisionText, nullptr);
    EXPECT_EQ(version.date, nullptr);

    EXPECT_TRUE(murrel->reboot());
    EXPECT_EQ(camera.device().state().reboots, 1);
    EXPECT_EQ(camera.count("SystemReboot"), 1u);

    camera.device().clearRequests();
    // Values the calls could hardly produce by chance. They all answer true yet write nothing, so
    // the joined text is still "ths" and the sum still 7 + 8 + 9 = 24.
    std::string type = "t", hardware = "h", serial = "s";
    unsigned count = 7, total = 8, free = 9;
    EXPECT_TRUE(murrel->getDeviceType(type));
    EXPECT_TRUE(murrel->getHardwareVersion(hardware));
    EXPECT_TRUE(murrel->getSerialNo(serial));
    EXPECT_TRUE(murrel->getCPUCount(count));
    EXPECT_TRUE(murrel->getMemoryInfo(total, free));
    // Answers true although no request goes out, as the empty record below confirms.
    EXPECT_TRUE(murrel->shutdown());
    EXPECT_EQ(type + hardware + serial, "ths");
    EXPECT_EQ(count + total + free, 24u);
    EXPECT_TRUE(camera.device().requests().empty());

    // With the camera gone reboot() fails, so its result reflects the camera's answer, unlike the
    // calls above.
    camera.device().stop();
    EXPECT_FALSE(murrel->reboot());
}

TEST(OnvifDeviceControl, NeedsAnOnvifClientAsTheCurrentUser) {
    initOnvifComponentLibrary();
    // No client exists at this point, so there is no current user for the component to belong to.
    // A client still held from elsewhere in the process would break this.
    EXPECT_TRUE(getComponentInstance<IMurrel>(kOnvif, ServerInfo::none).empty());

    // Declared before the client it creates, so it is destroyed after it and the factory stays
    // registered for the client's whole life.
    const OtherClientFactory others;
    TComPtr<IClient> other = createClient(ClassID("Other"), device("127.0.0.32", 80));
    ASSERT_FALSE(other.empty());
    EXPECT_TRUE(getComponentInstance<IMurrel>(kOnvif, ServerInfo::none).empty());

    // Creating the client is enough to make it the current user; setAsCurrentUser() is needed only
    // to go back to an earlier one, as below.
    TComPtr<IClient> onvif = createClient(kOnvif, device("127.0.0.32", 80));
    EXPECT_FALSE(getComponentInstance<IMurrel>(kOnvif, ServerInfo::none).empty());
    other.setAsCurrentUser();
    EXPECT_TRUE(getComponentInstance<IMurrel>(kOnvif, ServerInfo::none).empty());
}

// ---- the user manager

TEST(OnvifUserManager, OnePerUserAndNothingSupported) {
    initOnvifComponentLibrary();
    TComPtr<IClient> first = createClient(kOnvif, device("127.0.0.33", 80));
    TComPtr<IClient> second = createClient(kOnvif, device("127.0.0.34", 80));

    // The second client became current when it was created, so the first has to be chosen again
    // before its manager is asked for.
    first.setAsCurrentUser();
    TComPtr<IUserManager> manager = getComponentInstance<IUserManager>(kOnvif, ServerInfo::none);
    ASSERT_FALSE(manager.empty());
    EXPECT_EQ(getComponentInstance<IUserManager>(kOnvif, ServerInfo::none).get(), manager.get());
    second.setAsCurrentUser();
    TComPtr<IUserManager> others = getComponentInstance<IUserManager>(kOnvif, ServerInfo::none);
    ASSERT_FALSE(others.empty());
    // Both managers are held at once, so the different pointers mean two objects and not an
    // address used again.
    EXPECT_NE(others.get(), manager.get());

    const Quelto::Bascor::CVersion version = manager->getVersion();
    EXPECT_EQ(version.name, "COnvifUserManager");
    // Folds the three parts into one comparison: 1 * 100 + 0 * 10 + 0 stands for version 1.0.0.
    EXPECT_EQ(version.major * 100 + version.minor * 10 + version.revision, 100);
    EXPECT_STREQ(version.revisionText, "$Rev$");

    IUserManager& m = *manager;
    const Json::Value table(Json::objectValue);
    // Kept as a list so that each call gets the same treatment, and a failure can name its
    // operation by position, counted from 1.
    const std::vector<std::function<bool()>> operations = {
        [&] { return m.reserved1(table); }, [&] { return m.reserved2(); },  [&] { return m.reserved3(); },
        [&] { return m.reserved4(); },      [&] { return m.reserved5(); },  [&] { return m.reserved6(); },
        [&] { return m.reserved7(); },      [&] { return m.reserved8(); },  [&] { return m.reserved9(); },
        [&] { return m.reserved10(); },     [&] { return m.reserved11(); }, [&] { return m.reserved12(); },
        [&] { return m.reserved13(); },     [&] { return m.reserved14(); }, [&] { return m.reserved15(); },
        [&] { return m.reserved16(); },     [&] { return m.reserved17(); }, [&] { return m.reserved18(); },
        [&] { return m.reserved19(); },     [&] { return m.reserved20(); }, [&] { return m.reserved21(); },
        [&] { return m.reserved22(); },
    };
    for (std::size_t i = 0; i < operations.size(); ++i) {
        setLastError(0);
        EXPECT_FALSE(operations[i]()) << "operation " << i + 1;
        EXPECT_EQ(getLastError(), kErrorNotSupported) << "operation " << i + 1;
    }

    // getComponentFactory hands back the owning client through this argument. Outside a TComPtr
    // nobody gives that reference up, so the test releases it at the end if one was set.
    IClient* owner = nullptr;
    auto* factory = Quelto::Component::getComponentFactory<IUserManager::IFactory>(kOnvif, ServerInfo::none, owner);
    ASSERT_NE(factory, nullptr);
    setLastError(0);
    EXPECT_EQ(factory->reserved1(0), nullptr);
    EXPECT_EQ(getLastError(), kErrorNotSupported);
    if (owner != nullptr)
        Quelto::Component::Detail::CComponentHelper::release(owner);
}

TEST(OnvifUserManager, ADestroyedManagerIsNoLongerHandedOut) {
    initOnvifComponentLibrary();
    TComPtr<IClient> client = createClient(kOnvif, device("127.0.0.35", 80));
    TComPtr<IUserManager> manager = getComponentInstance<IUserManager>(kOnvif, ServerInfo::none);
    ASSERT_FALSE(manager.empty());

    // Called on the raw pointer, behind the back of the TComPtr, which still holds its reference
    // afterwards.
    manager.get()->destroy();
    TComPtr<IUserManager> fresh = getComponentInstance<IUserManager>(kOnvif, ServerInfo::none);
    ASSERT_FALSE(fresh.empty());
    // The old manager is still held here, so its memory cannot have been given to the new one and
    // the comparison means something.
    EXPECT_NE(fresh.get(), manager.get());
    // The destroyed one still answers whoever holds it, and goes with the last reference.
    EXPECT_EQ(manager->getVersion().name, "COnvifUserManager");
    manager.reset();
    // The end of the old manager must not take the new one out of the table under which both were
    // listed.
    EXPECT_EQ(getComponentInstance<IUserManager>(kOnvif, ServerInfo::none).get(), fresh.get());
}

}  // namespace
