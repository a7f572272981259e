// xenolink-host as its users run it: a program against the simulated camera, judged by its exit code, the JSON
// it prints, its one line on failure and what reached the camera.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <json/json.h>

#include "Frames.h"
#include "SimOnvifDevice.h"
#include "platform/media/QlavFrame.h"

extern char** environ;

namespace {

using namespace std::chrono_literals;

constexpr const char* kUser = "admin";
constexpr const char* kPassword = "pw-s3cret-4711";

struct HostRun {
    int exitCode = -1;
    std::string out, err;

    std::vector<std::string> errLines() const {
        std::vector<std::string> lines;
        std::istringstream in(err);
        for (std::string line; std::getline(in, line);)
            lines.push_back(line);
        return lines;
    }
    Json::Value json() const {
        Json::Value value;
        std::string errors;
        std::istringstream in(out);
        EXPECT_TRUE(Json::parseFromStream(Json::CharReaderBuilder(), in, &value, &errors)) << out;
        return value;
    }
};

std::string slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// Runs the host with `args`, XENOLINK_PASSWORD set to `password` unless that is null, and kills it after 60 s.
HostRun runHost(const std::vector<std::string>& args, const char* password = nullptr) {
    char folder[] = "/tmp/xl-host-test-XXXXXX";
    EXPECT_NE(::mkdtemp(folder), nullptr);
    const std::string outPath = std::string(folder) + "/out", errPath = std::string(folder) + "/err";

    std::vector<std::string> all = {XL_HOST_PROGRAM};
    all.insert(all.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& a : all)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    std::vector<std::string> env;
    for (char** e = environ; *e != nullptr; ++e)
        if (std::string(*e).rfind("XENOLINK_PASSWORD=", 0) != 0)
            env.emplace_back(*e);
    if (password != nullptr)
        env.push_back(std::string("XENOLINK_PASSWORD=") + password);
    std::vector<char*> envp;
    for (auto& e : env)
        envp.push_back(e.data());
    envp.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    pid_t pid = 0;
    const int spawned = ::posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    HostRun run;
    if (spawned != 0) {
        ADD_FAILURE() << "cannot start " << argv[0];
        return run;
    }
    int status = 0;
    const auto deadline = std::chrono::steady_clock::now() + 60s;
    while (::waitpid(pid, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > deadline) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, &status, 0);
            ADD_FAILURE() << "the host did not end within 60 s";
            break;
        }
        std::this_thread::sleep_for(10ms);
    }
    run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    run.out = slurp(outPath);
    run.err = slurp(errPath);
    std::remove(outPath.c_str());
    std::remove(errPath.c_str());
    ::rmdir(folder);
    return run;
}

std::string describe(const std::vector<std::string>& args, const HostRun& run) {
    std::string text = "xenolink-host";
    for (const auto& a : args)
        text += " " + a;
    return text + "\nexit " + std::to_string(run.exitCode) + "\nstdout: " + run.out + "\nstderr: " + run.err;
}

// The simulated camera, its clock an hour ahead of this machine's.
class HostTest : public ::testing::Test {
protected:
    void SetUp() override {
        device.setClockOffset(1h);
        ASSERT_TRUE(device.start());
    }

    std::string camera(const std::string& userInfo = kUser) const {
        return "onvif://" + userInfo + "@127.0.0.21:" + std::to_string(device.port());
    }

    xlsim::SimOnvifDevice device{{.address = "127.0.0.21", .port = 0, .user = kUser, .password = kPassword}};
};

TEST_F(HostTest, RefusesACommandLineItCannotRunBeforeItTalksToTheDevice) {
    const std::string cam = camera(std::string(kUser) + ":" + kPassword);
    const std::vector<std::vector<std::string>> lines = {
        {},
        {cam},
        {cam, "frob"},
        {"127.0.0.21", "get", "Base"},
        {"onvif://admin@127.0.0.21:99999", "get", "Base"},
        {cam, "get"},
        {cam, "get", "Base", "--channel", "x"},
        {cam, "get", "Base", "--bogus", "1"},
        {cam, "live", "--stream", "third"},
        {cam, "live", "--transport", "sctp"},
        {cam, "live", "--seconds", "-1"},
        {cam, "set", "Encode"},
        {cam, "snapshot"},
        {cam, "ptz", "move", "2", "0", "0"},
        {cam, "ptz", "move", "0.5", "0"},
        {cam, "ptz", "goto", "first"},
        {cam, "ptz", "spin"},
        {cam, "find", "2014-05-21", "2014-05-22"},
        {cam, "find", "2014-05-21T10:00:00", "2014-13-01T00:00:00"},
        {cam, "play", "2014-05-21T10:00:00"},
        {"--frob", cam, "get", "Base"},
        {"discover", "wsd"},
    };
    for (const auto& args : lines) {
        const HostRun run = runHost(args);
        EXPECT_EQ(run.exitCode, 2) << describe(args, run);
        EXPECT_EQ(run.errLines().size(), 1u) << describe(args, run);
        EXPECT_EQ(run.out, "") << describe(args, run);
    }
    EXPECT_TRUE(device.requests().empty()) << "a refused command line sends nothing";
}

TEST_F(HostTest, FailsWithOneLineThatSaysWhatFailed) {
    struct Row {
        std::vector<std::string> args;
        const char* password;  // XENOLINK_PASSWORD
        std::string says;
    };
    const std::string addressAndPort = "127.0.0.21:" + std::to_string(device.port());
    const std::vector<Row> rows = {
        {{camera("admin:wrong"), "get", "Base"}, nullptr, "login to " + addressAndPort + " failed"},
        {{camera(), "get", "Base"}, "wrong", "login to " + addressAndPort + " failed"},
        {{camera(), "get", "Base"}, nullptr, "login to " + addressAndPort + " failed"},
        {{"nosuch://admin@127.0.0.21", "get", "Base"}, kPassword, "no protocol serves class ID nosuch"},
        {{"onvif://admin@camera.example", "get", "Base"}, kPassword, "login to camera.example:80 failed"},
        {{"discover"}, nullptr, "device discovery is not available"},
        {{"--sip", "/dev/null", camera(), "get", "Base"}, kPassword, "SIP server settings are not available"},
    };
    for (const Row& row : rows) {
        const HostRun run = runHost(row.args, row.password);
        EXPECT_EQ(run.exitCode, 1) << describe(row.args, run);
        ASSERT_EQ(run.errLines().size(), 1u) << describe(row.args, run);
        EXPECT_NE(run.err.find(row.says), std::string::npos) << describe(row.args, run);
        EXPECT_EQ(run.out, "") << describe(row.args, run);
    }
}

TEST_F(HostTest, TakesThePasswordFromTheAddressOrTheEnvironmentAndShowsItNowhere) {
    // A percent-escape in the address, the plain password from the environment: both log in.
    const std::string escaped = camera(std::string(kUser) + ":pw-s3cret%2D4711");
    for (const auto& [args, password] : std::vector<std::pair<std::vector<std::string>, const char*>>{
             {{"-v", escaped, "get", "Base"}, nullptr},
             {{"-v", camera(), "get", "Base"}, kPassword},
             {{"-v", camera(std::string(kUser) + ":" + kPassword), "get", "Base"}, "wrong"},
         }) {
        device.clearRequests();
        const HostRun run = runHost(args, password);
        EXPECT_EQ(run.err.find("login to"), std::string::npos) << describe(args, run);
        EXPECT_FALSE(device.requests("GetProfiles").empty()) << describe(args, run);
        EXPECT_EQ(run.out.find(kPassword), std::string::npos) << describe(args, run);
        EXPECT_EQ(run.err.find(kPassword), std::string::npos) << describe(args, run);
        EXPECT_EQ(run.err.find("s3cret"), std::string::npos) << describe(args, run);
    }
}

TEST_F(HostTest, ShowsTheLibrarysLogOnStandardErrorOnlyWhenAsked) {
    const std::vector<std::string> quiet = {camera("admin:wrong"), "get", "Base"};
    const HostRun plain = runHost(quiet);
    EXPECT_EQ(plain.errLines().size(), 1u) << describe(quiet, plain);
    EXPECT_EQ(plain.out, "");

    std::vector<std::string> verbose = quiet;
    verbose.insert(verbose.begin(), "-v");
    const HostRun logged = runHost(verbose);
    EXPECT_EQ(logged.exitCode, 1);
    EXPECT_GT(logged.errLines().size(), 1u) << describe(verbose, logged);
    EXPECT_NE(logged.err.find("COnvifClient"), std::string::npos) << describe(verbose, logged);
    EXPECT_EQ(logged.out, "") << "the log never reaches standard output";
}

}  // namespace

namespace {

using Quelto::Media::QlavFrameHeader;
using Quelto::Media::QlavFrameType;
using Quelto::Media::QlavVideoCodec;

TEST(HostFrames, TakesThePayloadOutOfThePrivateFrame) {
    const std::vector<uint8_t> payload = {0, 0, 0, 1, 0x67, 0x42, 0, 0, 0, 1, 0x65, 0x88, 0x84};
    auto wrapped = [&](QlavFrameHeader head) {
        Quelto::Stream::CMediaFrame frame(256);
        EXPECT_TRUE(head.write(frame, payload));
        return frame;
    };
    const auto bytes = [](std::span<const uint8_t> s) { return std::vector<uint8_t>(s.begin(), s.end()); };

    QlavFrameHeader key(QlavFrameType::iFrame, 3, 7, 0, 0);
    key.addChecksum(payload).addPictureSize(640, 360).addVideo(0, QlavVideoCodec::h264, 25);
    EXPECT_EQ(bytes(xlhost::payloadOf(wrapped(key))), payload) << "with every extension block";
    EXPECT_EQ(bytes(xlhost::payloadOf(wrapped(QlavFrameHeader(QlavFrameType::pFrame, 0, 8, 0, 0)))), payload)
        << "without one";

    Quelto::Stream::CMediaFrame bare(64);
    bare.putBuffer(payload.data(), payload.size());
    EXPECT_EQ(bytes(xlhost::payloadOf(bare)), payload) << "a frame without the head is all payload";

    Quelto::Stream::CMediaFrame cut = wrapped(key);
    cut.resize(cut.size() - 9);
    EXPECT_TRUE(xlhost::payloadOf(cut).empty()) << "a head that claims more than the frame holds";
}

}  // namespace
