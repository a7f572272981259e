// Firmware upgrades of an ONVIF camera as a host runs them through the "Onvif" class ID: prepared, handed over
// in pieces, executed, and followed through the state procedures, against the simulated camera.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "HostCamera.h"
#include "support/TestSupport.h"
#include "xenolink/IUpgrader.h"
#include "xenolink/Time.h"

namespace {

using namespace std::chrono_literals;
using Quelto::Component::ClassID;
using Quelto::Component::getComponentInstance;
using Quelto::Component::ServerInfo;
using Quelto::Component::TComPtr;
using Quelto::Manager::IUpgrader;
using xltest::HostCamera;
using States = std::vector<std::string>;

const ClassID kOnvif("Onvif");
// The largest image taken is one byte less, kLimit - 1 = 16777215 bytes.
constexpr size_t kLimit = 16 * 1024 * 1024;

// The states a procedure was told, as "State/Progress".
class StateLog {
public:
    // Records the state under the lock but runs the follow-up after releasing it. A follow-up may
    // cancel the upgrade, which reports "Cancelled" back into this method; std::mutex is not
    // recursive, so calling it with the lock held would block for ever.
    void take(const Json::Value& state) {
        std::function<void()> then;
        {
            std::lock_guard lock(m_mutex);
            m_states.push_back(state["State"].asString() + "/" + std::to_string(state["Progress"].asInt()));
            EXPECT_TRUE(state["File"].isString());
            // m_on stays set after a match, so the follow-up runs again whenever that state is
            // told again, until on() replaces it.
            if (m_on == state["State"].asString())
                then = m_then;
        }
        if (then)
            then();
    }
    States states() {
        std::lock_guard lock(m_mutex);
        return m_states;
    }
    // An empty string stands for "nothing told yet"; it matches no final state, so ended() goes on
    // waiting.
    std::string last() {
        std::lock_guard lock(m_mutex);
        return m_states.empty() ? std::string() : m_states.back();
    }
    // Runs `then` inside the procedure when it is told `state`.
    void on(std::string state, std::function<void()> then) {
        std::lock_guard lock(m_mutex);
        m_on = std::move(state);
        m_then = std::move(then);
    }
    // Procedures built by separate calls on the same log count as equal: attaching a second one is
    // refused, and detaching works with a newly built one. It holds a bare pointer, so the log
    // must outlive its attachment.
    IUpgrader::StateProc proc() { return IUpgrader::StateProc(&StateLog::take, this); }

private:
    std::mutex m_mutex;
    States m_states;
    std::string m_on;
    std::function<void()> m_then;
};

// Without the i / 251 term the bytes would repeat every 256, and all pieces of 4096 would be
// identical. With it, neighbouring pieces differ: byte 0 is 0 and byte 4096 is 16. A lost, doubled
// or swapped piece therefore shows up when images are compared.
std::string image(size_t length) {
    std::string bytes(length, '\0');
    for (size_t i = 0; i < length; ++i)
        bytes[i] = static_cast<char>((i * 7919 + i / 251) & 0xFF);
    return bytes;
}

// Stops at the first piece refused. Empty `bytes` succeed without any call to appendData, and
// `piece` must not be zero or the loop would never advance.
bool append(IUpgrader& upgrader, const std::string& bytes, size_t piece) {
    for (size_t at = 0; at < bytes.size(); at += piece) {
        // The last piece may be short: 300000 bytes in pieces of 4096 make 73 full ones and one of
        // 992.
        const size_t length = std::min(piece, bytes.size() - at);
        if (!upgrader.appendData(reinterpret_cast<const unsigned char*>(bytes.data()) + at,
                                 static_cast<unsigned>(length)))
            return false;
    }
    return true;
}

// A TCP port that takes a connection and closes it at once, unread.
class Slammer {
public:
    explicit Slammer(const char* address) {
        m_fd = ::socket(AF_INET, SOCK_STREAM, 0);
        // The port stays zero, so the system picks a free one at bind; getsockname then reads back
        // which.
        sockaddr_in local{};
        local.sin_family = AF_INET;
        ::inet_pton(AF_INET, address, &local.sin_addr);
        EXPECT_EQ(::bind(m_fd, reinterpret_cast<sockaddr*>(&local), sizeof local), 0);
        EXPECT_EQ(::listen(m_fd, 4), 0);
        socklen_t length = sizeof local;
        ::getsockname(m_fd, reinterpret_cast<sockaddr*>(&local), &length);
        m_port = ntohs(local.sin_port);
        // Started last, since the loop needs the socket listening. It ends when accept fails,
        // which the destructor brings about.
        m_thread = std::thread([this] {
            for (;;) {
                const int peer = ::accept(m_fd, nullptr, nullptr);
                if (peer < 0)
                    return;
                ::close(peer);
            }
        });
    }
    // On Linux, shutting down the listening socket makes a blocked accept fail, so the thread
    // leaves its loop. Closing alone would not wake it, and join would wait for ever.
    ~Slammer() {
        ::shutdown(m_fd, SHUT_RDWR);
        ::close(m_fd);
        m_thread.join();
    }
    int port() const { return m_port; }

private:
    int m_fd = -1;
    int m_port = 0;
    std::thread m_thread;
};

class OnvifUpgraderTest : public ::testing::Test {
protected:
    // `firmware` changes the simulated device before the client connects, so the client never
    // meets the default settings. The log is attached before any prepare, which makes
    // "Preparing/0" the first entry in every test.
    void connect(const char* address, const std::function<void(xlsim::Firmware&)>& firmware = {}) {
        camera = std::make_unique<HostCamera>(address);
        ASSERT_TRUE(camera->started());
        if (firmware)
            camera->device().edit([&](xlsim::DeviceState& s) { firmware(s.firmware); });
        ASSERT_TRUE(camera->connect());
        upgrader = getComponentInstance<IUpgrader>(kOnvif, ServerInfo::none);
        ASSERT_FALSE(upgrader.empty());
        ASSERT_TRUE(upgrader->attachState(log.proc()));
    }

    // Prepares, hands `bytes` over and executes.
    void start(const std::string& bytes) {
        // A failed ASSERT leaves only this helper, not the test that called it.
        ASSERT_TRUE(upgrader->prepare());
        ASSERT_TRUE(append(*upgrader, bytes, 4096));
        ASSERT_TRUE(upgrader->execute(0));
    }

    // Looks at the latest state only. A second upgrade on the same log is still waited for
    // properly, because its prepare puts "Preparing/0" after the earlier result.
    bool ended(std::chrono::milliseconds timeout = 10s) {
        return xltest::waitFor(
            [&] {
                const std::string last = log.last();
                return last == "Succeeded/100" || last == "Failed/0" || last == "Cancelled/0";
            },
            timeout);
    }

    // A fresh copy on each call, so a polling loop sees the device's changes.
    xlsim::Firmware firmware() { return camera->device().state().firmware; }

    // The device's upload delay of one second.
    static void passDelay() { Quelto::Bascor::Testing::advanceClock(1000); }

    // Declared first and so destroyed last, after the upgrader handle and the camera, because the
    // attached procedure points into it.
    StateLog log;
    std::unique_ptr<HostCamera> camera;
    TComPtr<IUpgrader> upgrader;
};

TEST_F(OnvifUpgraderTest, UploadsTheImageToTheDevicesAddressAfterItsDelay) {
    connect("127.0.5.40");
    EXPECT_EQ(getComponentInstance<IUpgrader>(kOnvif, ServerInfo::none).get(), upgrader.get());
    EXPECT_EQ(upgrader->getVersion().name, "OnvifClientUpgrader");

    const std::string bytes = image(300000);
    start(bytes);
    EXPECT_EQ(camera->count("StartFirmwareUpgrade"), 1u);
    // execute only schedules the upload: with the test clock standing still, "Upgrading" is not
    // told yet.
    EXPECT_EQ(log.states(), States{"Preparing/0"});
    passDelay();
    ASSERT_TRUE(ended());
    EXPECT_EQ(log.states(), (States{"Preparing/0", "Upgrading/0", "Succeeded/100"}));
    EXPECT_EQ(firmware().upgrades, 1);
    // Compared inside EXPECT_TRUE so that a mismatch does not print both images.
    EXPECT_TRUE(firmware().image == bytes);
    EXPECT_EQ(firmware().contentType, "application/octetstream");

    Json::Value state(Json::objectValue);
    ASSERT_TRUE(upgrader->getState(state));
    EXPECT_EQ(state["State"], "Succeeded");
    EXPECT_EQ(state["Progress"], 100);
    EXPECT_EQ(state["File"], "");

    // The image went with the upload: another upgrade prepares first.
    EXPECT_FALSE(upgrader->appendData(reinterpret_cast<const unsigned char*>("x"), 1));
    EXPECT_FALSE(upgrader->execute(0));
    EXPECT_FALSE(upgrader->setFile("/tmp/firmware.bin"));
}

TEST_F(OnvifUpgraderTest, SignsInToTheUploadWithTheCamerasLogin) {
    connect("127.0.5.41", [](xlsim::Firmware& f) { f.uploadNeedsLogin = true; });
    const std::string bytes = image(200000);
    start(bytes);
    passDelay();
    ASSERT_TRUE(ended());
    EXPECT_EQ(log.last(), "Succeeded/100");
    // The second request, with the login, carried the image again.
    EXPECT_TRUE(firmware().image == bytes);
}

TEST_F(OnvifUpgraderTest, WaitsAsLongAsTheDeviceAsks) {
    connect("127.0.5.42", [](xlsim::Firmware& f) { f.uploadDelay = "PT2M"; });
    start(image(1000));
    // PT2M is 120000 ms. This stops one second short, and the next advance lands exactly on the
    // delay.
    Quelto::Bascor::Testing::advanceClock(119000);
    xltest::waitToSeeNothingHappen(100ms);
    EXPECT_EQ(camera->count("/onvif/firmware_upload/1"), 0u);
    Quelto::Bascor::Testing::advanceClock(1000);
    ASSERT_TRUE(ended());
    EXPECT_EQ(log.last(), "Succeeded/100");

    // A delay it cannot read is refused, and the image dropped.
    for (const char* delay : {"P1D", "PT1M30S", "PT1.5S", "PT-1S", "soon"}) {
        SCOPED_TRACE(delay);
        camera->device().edit([&](xlsim::DeviceState& s) { s.firmware.uploadDelay = delay; });
        // Preparing succeeds in each round, so a refused execute must not leave the upgrader busy.
        ASSERT_TRUE(upgrader->prepare());
        ASSERT_TRUE(append(*upgrader, image(100), 100));
        EXPECT_FALSE(upgrader->execute(0));
        EXPECT_FALSE(upgrader->appendData(reinterpret_cast<const unsigned char*>("x"), 1));
    }
    // So is an empty image.
    ASSERT_TRUE(upgrader->prepare());
    EXPECT_FALSE(upgrader->execute(0));
}

TEST_F(OnvifUpgraderTest, WithoutAnUploadAddressTheImageTravelsAsAnAttachment) {
    connect("127.0.5.43", [](xlsim::Firmware& f) { f.httpUpload = false; });
    const std::string bytes = image(250000);
    start(bytes);
    // No clock advance here: the attachment is sent without an upload delay.
    ASSERT_TRUE(ended());
    EXPECT_EQ(log.states(), (States{"Preparing/0", "Upgrading/0", "Succeeded/100"}));
    EXPECT_EQ(camera->count("UpgradeSystemFirmware"), 1u);
    EXPECT_TRUE(firmware().image == bytes);

    camera->device().misbehave("UpgradeSystemFirmware", {.fault = xlsim::SoapFaultSpec{.receiver = true}});
    start(bytes);
    ASSERT_TRUE(ended());
    EXPECT_EQ(log.last(), "Failed/0");
}

TEST_F(OnvifUpgraderTest, EveryFailedUploadEndsInFailed) {
    connect("127.0.5.44");
    const Slammer slammer("127.0.5.44");
    struct Case {
        const char* what;
        std::function<void()> arrange;
        // 1000 bytes do where the answer or the address decides the outcome. The cut-off case
        // sends the largest image allowed, so that much of it is still unsent when the connection
        // closes.
        size_t length;
    };
    const Case cases[] = {
        {"a refused upload",
         [&] { camera->device().misbehave("/onvif/firmware_upload/1", {.httpStatus = 403, .body = "no"}); }, 1000},
        {"an upload address that is none",
         [&] { camera->device().edit([](auto& s) { s.firmware.uploadUri = "upload"; }); }, 1000},
        {"an upload address that takes no connection",
         [&] { camera->device().edit([](auto& s) { s.firmware.uploadUri = "http://127.0.5.44:1/upload"; }); }, 1000},
        {"an upload cut off",
         [&] {
             camera->device().edit([&](auto& s) {
                 s.firmware.uploadUri = "http://127.0.5.44:" + std::to_string(slammer.port()) + "/upload";
             });
         },
         kLimit - 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        c.arrange();
        start(image(c.length));
        passDelay();
        ASSERT_TRUE(ended(20s));
        EXPECT_EQ(log.last(), "Failed/0");
        // Nothing is left hanging: the next upgrade prepares.
        EXPECT_FALSE(upgrader->appendData(reinterpret_cast<const unsigned char*>("x"), 1));
        // The next round's start() prepares once more on top of this, so preparing twice in a row
        // has to work.
        EXPECT_TRUE(upgrader->prepare());
    }
    EXPECT_EQ(firmware().upgrades, 0);
}

TEST_F(OnvifUpgraderTest, ACancelledUploadSendsNothingMore) {
    connect("127.0.5.45");

    // Scheduled, not yet begun.
    start(image(1000));
    // The state is checked right afterwards without waiting, so cancel must have told it before
    // returning.
    ASSERT_TRUE(upgrader->cancel());
    EXPECT_EQ(log.last(), "Cancelled/0");
    passDelay();
    xltest::waitToSeeNothingHappen(100ms);
    EXPECT_EQ(camera->count("/onvif/firmware_upload/1"), 0u);
    EXPECT_EQ(log.states(), (States{"Preparing/0", "Cancelled/0"}));
    EXPECT_FALSE(upgrader->execute(0));

    // Under way: the camera has the image and is slow to answer; cancel returns once the upload has ended.
    camera->device().misbehave("/onvif/firmware_upload/2", {.delay = 1000ms});
    start(image(1000));
    passDelay();
    // The device counts the upgrade before its delayed answer goes out, which places the cancel
    // between the two.
    ASSERT_TRUE(xltest::waitFor([&] { return firmware().upgrades == 1; }));
    ASSERT_TRUE(upgrader->cancel());
    EXPECT_EQ(log.last(), "Cancelled/0");
    // Longer than the 1000 ms delay, so a late "Succeeded" or "Failed" would have been logged by
    // now.
    xltest::waitToSeeNothingHappen(1500ms);
    EXPECT_EQ(log.last(), "Cancelled/0");

    // From the host's own procedure, when the upload begins: not a byte of the image follows.
    log.on("Upgrading", [&] { upgrader->cancel(); });
    camera->device().clearRequests();
    start(image(4 * 1024 * 1024));
    passDelay();
    ASSERT_TRUE(ended());
    EXPECT_EQ(log.last(), "Cancelled/0");
    // The upload ends soon after, and then the next upgrade may prepare.
    EXPECT_TRUE(xltest::waitFor([&] { return upgrader->prepare(); }));
    // Still the one from the second part; the upload cancelled from the procedure added none.
    EXPECT_EQ(firmware().upgrades, 1);
}

TEST_F(OnvifUpgraderTest, TheImageStaysBelowSixteenMebibytes) {
    connect("127.0.5.46");
    ASSERT_TRUE(upgrader->prepare());
    // 15 pieces of 1 MiB and one of 1048575 bytes. One more byte would make exactly kLimit, which
    // is already refused.
    ASSERT_TRUE(append(*upgrader, std::string(kLimit - 1, 'f'), 1 << 20));
    EXPECT_FALSE(upgrader->appendData(reinterpret_cast<const unsigned char*>("x"), 1));
    EXPECT_EQ(log.last(), "NotEnoughMemory/0");
    // The whole image went.
    EXPECT_FALSE(upgrader->execute(0));
    // Even an empty piece is refused until the next prepare.
    EXPECT_FALSE(upgrader->appendData(nullptr, 0));
}

TEST_F(OnvifUpgraderTest, EachStateProcedureOnce) {
    connect("127.0.5.47");
    // connect() has already attached this log.
    EXPECT_FALSE(upgrader->attachState(log.proc()));
    StateLog other;
    EXPECT_FALSE(upgrader->detachState(other.proc()));
    ASSERT_TRUE(upgrader->attachState(other.proc()));
    ASSERT_TRUE(upgrader->prepare());
    EXPECT_EQ(other.states(), States{"Preparing/0"});
    ASSERT_TRUE(upgrader->detachState(other.proc()));
    ASSERT_TRUE(upgrader->cancel());
    // Detached before the cancel, so only `log` is told of it.
    EXPECT_EQ(other.states(), States{"Preparing/0"});
    EXPECT_EQ(log.states(), (States{"Preparing/0", "Cancelled/0"}));
}

}  // namespace
