// xenolink-host as its users run it: a program against the simulated camera, judged by its exit code, the JSON
// it prints, its one line on failure and what reached the camera.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <limits>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <json/json.h>

#include "DiscoveryDevices.h"
#include "Frames.h"
#include "JsonText.h"
#include "KzplTestSupport.h"
#include "RtspCamera.h"
#include "ScriptedCamera.h"
#include "SimGbDevice.h"
#include "SimGbMedia.h"
#include "SimHikvisionDevice.h"
#include "SimKzplDevice.h"
#include "SimOnvifDevice.h"
#include "SimPsiaDevice.h"
#include "TestContent.h"
#include "platform/media/QlavFrame.h"
#include "support/TestSupport.h"
#include "xenolink/Time.h"

// Spawns the built host program as a child process against simulated cameras and SIP devices on
// loopback addresses, then checks what came out and what the devices recorded. startProgram
// launches the child, exitCodeWithin reaps it, and runProgram joins both into a HostRun with the
// exit code and the two outputs; a test that acts while the host runs calls runHost on a second
// thread, or startHost and then exitCodeWithin. The fixtures start their simulators before any
// address is formed, because the ports are read back from the running simulators. Tests that bind
// fixed ports begin with XL_REQUIRE_OWN_NETWORK. HostFrames and HostJson spawn nothing and call
// payloadOf and jsonText directly.
extern char** environ;

namespace {

using namespace std::chrono_literals;

// The user that the simulated cameras accept. The addresses built from it carry no password unless
// a test appends one, so the same address serves for a password in the address, in the environment
// or nowhere.
constexpr const char* kUser = "admin";
// Several tests search the host's output for this text, so it has to be something the host would
// not print for another reason. TakesThePasswordFromTheAddressOrTheEnvironmentAndShowsItNowhere
// also depends on its parts: it escapes the last hyphen as %2D and searches for s3cret alone.
constexpr const char* kPassword = "pw-s3cret-4711";

// What one finished run left behind. An exit code of -1 means that the program was not started or
// had to be killed at its time limit; a real exit status is 0 to 255, so the two cannot be mixed
// up.
struct HostRun {
    int exitCode = -1;
    std::string out, err;

    // getline takes the newline as an end and not as a separator, so "a\n" gives one line and
    // empty text gives none. That is why a size of 1 means exactly one message, and why callers
    // that take back() rely on the host having written something.
    std::vector<std::string> errLines() const {
        std::vector<std::string> lines;
        std::istringstream in(err);
        for (std::string line; std::getline(in, line);)
            lines.push_back(line);
        return lines;
    }
    // A text that does not parse is recorded as a failure together with the raw output, but the
    // test goes on with whatever value came out. Callers therefore check the exit code first,
    // which gives the clearer message when a run failed.
    Json::Value json() const {
        Json::Value value;
        std::string errors;
        std::istringstream in(out);
        EXPECT_TRUE(Json::parseFromStream(Json::CharReaderBuilder(), in, &value, &errors)) << out;
        return value;
    }
};

// A file that cannot be opened gives an empty string, the same as an empty file, so a caller that
// cares whether the file exists has to ask separately. Binary mode keeps zero bytes and line ends
// as they are, which the video and picture comparisons need.
std::string slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// Starts `program` with `args` and XENOLINK_PASSWORD set to `password` unless that is null, its standard input
// empty, its standard output on the descriptor `out` and its standard error in the file `errPath`; -1 when it
// cannot be started.
pid_t startProgram(const std::string& program, const std::vector<std::string>& args, const char* password, int out,
                   const std::string& errPath) {
    // Owns the argument texts that argv points into. It is filled completely before the first
    // pointer is taken, because a later insertion could move the strings and leave those pointers
    // dangling.
    std::vector<std::string> all = {program};
    all.insert(all.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& a : all)
        argv.push_back(a.data());
    // posix_spawn finds the end of the argument list, and likewise of the environment, by a null
    // pointer.
    argv.push_back(nullptr);
    // The environment is copied at each call, so a variable that a test sets with setenv
    // beforehand reaches the child. An inherited XENOLINK_PASSWORD is left out, or a value from
    // the shell that runs the tests would take the place of the missing password that a null
    // argument stands for.
    std::vector<std::string> env;
    for (char** e = environ; *e != nullptr; ++e)
        if (std::string(*e).rfind("XENOLINK_PASSWORD=", 0) != 0)
            env.emplace_back(*e);
    // Null and the empty string differ here: null leaves the variable out of the environment,
    // while "" would set it to an empty value.
    if (password != nullptr)
        env.push_back(std::string("XENOLINK_PASSWORD=") + password);
    // As with argv, the pointers are taken after the last string has been added to env, and env
    // must live until posix_spawn has returned.
    std::vector<char*> envp;
    for (auto& e : env)
        envp.push_back(e.data());
    envp.push_back(nullptr);

    // These actions are carried out in the child, in the order they are added, before the program
    // starts. The descriptors of the test process itself stay as they are.
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    // The duplicate on standard output does not inherit the close-on-exec flag. Callers can thus
    // open `out` with that flag: the child keeps its standard output and loses the original
    // descriptor.
    posix_spawn_file_actions_adddup2(&actions, out, STDOUT_FILENO);
    // The child writes straight to a file, which a test can read while the program is still
    // running. O_TRUNC drops what an earlier run wrote there.
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    pid_t pid = 0;
    // posix_spawn returns the error number instead of -1, so anything but 0 is a failure. It takes
    // argv[0] as a path and does not search PATH.
    const int spawned = ::posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    // The failure is recorded here without ending the test. The -1 may be passed on to
    // exitCodeWithin, which gives it back unchanged, so callers need no check of their own.
    if (spawned != 0) {
        ADD_FAILURE() << "cannot start " << argv[0];
        return -1;
    }
    return pid;
}

// The exit code of a started program once it ends within `bound`; -1 (and the program killed) when it does not.
int exitCodeWithin(pid_t pid, std::chrono::seconds bound) {
    int status = 0;
    // This must come before the calls below: to waitpid a pid of -1 means any child, and to kill
    // it means every process that may be signalled.
    if (pid < 0)
        return -1;
    // With WNOHANG waitpid returns 0 while the child runs, so the condition is polled until the
    // pid comes back, and that call also reaps the child. After the time limit the child is killed
    // and then waited for without WNOHANG, so no zombie stays behind. Either way the pid must not
    // be used again.
    if (!xltest::waitFor([&] { return ::waitpid(pid, &status, WNOHANG) == pid; }, bound)) {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, &status, 0);
        return -1;
    }
    // A death by signal is told as a shell tells it: SIGTERM, number 15, gives 143 and SIGPIPE,
    // number 13, gives 141. A host that handles a signal and exits by itself with 1 can thus be
    // told from one that the signal ended.
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// Runs `program` to its end, as startProgram starts it, and kills it after 60 s.
HostRun runProgram(const std::string& program, const std::vector<std::string>& args, const char* password) {
    // mkdtemp writes the folder's real name over the X characters, so this must be a writable
    // array and not a pointer to a literal. A folder for each run keeps runs that overlap from
    // sharing their files.
    char folder[] = "/tmp/xl-host-test-XXXXXX";
    EXPECT_NE(::mkdtemp(folder), nullptr);
    const std::string outPath = std::string(folder) + "/out", errPath = std::string(folder) + "/err";
    // The parent's descriptor is closed again as soon as the child has its duplicate. Standard
    // output goes to a file because a pipe that nobody reads during the wait would fill up and
    // block the host.
    const int out = ::open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    const pid_t pid = startProgram(program, args, password, out, errPath);
    ::close(out);
    HostRun run;
    run.exitCode = exitCodeWithin(pid, 60s);
    // With a valid pid, -1 can only come from the time limit. With a negative pid startProgram has
    // already recorded its failure, and a second message about the time would mislead.
    if (pid >= 0 && run.exitCode == -1)
        ADD_FAILURE() << "the host did not end within 60 s";
    // The files are read after the child has been reaped, so they hold all that it wrote, also
    // when it was killed. They are removed before the folder, since rmdir takes only an empty one.
    run.out = slurp(outPath);
    run.err = slurp(errPath);
    std::remove(outPath.c_str());
    std::remove(errPath.c_str());
    ::rmdir(folder);
    return run;
}

// Without a password argument XENOLINK_PASSWORD is absent from the child's environment, which
// suits command lines that are refused, devices that need no login, and SIP devices whose password
// stands in the settings file.
HostRun runHost(const std::vector<std::string>& args, const char* password = nullptr) {
    return runProgram(XL_HOST_PROGRAM, args, password);
}

// The host started and left running, for a test that acts while it runs.
pid_t startHost(const std::vector<std::string>& args, const char* password, int out, const std::string& errPath) {
    // The caller still owns `out` and closes its own copy, and it has to pass the pid to
    // exitCodeWithin, which reaps the child. Nothing else ends the child if the test forgets to.
    return startProgram(XL_HOST_PROGRAM, args, password, out, errPath);
}

// Puts the command line and all that came of it into one text for failure messages. The arguments
// are joined by single spaces without quotes, so an empty argument shows as two spaces in a row.
std::string describe(const std::vector<std::string>& args, const HostRun& run) {
    std::string text = "xenolink-host";
    for (const auto& a : args)
        text += " " + a;
    return text + "\nexit " + std::to_string(run.exitCode) + "\nstdout: " + run.out + "\nstderr: " + run.err;
}

// A TCP port of `address` that nobody listens on: one that was free a moment ago.
uint16_t closedPortOf(const char* address) {
    const int probe = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in any{};
    any.sin_family = AF_INET;
    ::inet_pton(AF_INET, address, &any.sin_addr);
    socklen_t length = sizeof any;
    // The port is still zero here, so the kernel chooses a free one, and getsockname writes it
    // back into the same structure. Since the socket does not listen and is closed at once, a
    // connection to that port is refused unless another process takes it in the meantime.
    EXPECT_EQ(::bind(probe, reinterpret_cast<sockaddr*>(&any), sizeof any), 0);
    ::getsockname(probe, reinterpret_cast<sockaddr*>(&any), &length);
    ::close(probe);
    return ntohs(any.sin_port);
}

// The simulated camera, its clock an hour ahead of this machine's.
class HostTest : public ::testing::Test {
protected:
    // A request signed with this machine's time is an hour off for the camera, so a login with the
    // right password succeeds only when the host allows for the camera's clock. The ASSERT matters
    // too: when the camera does not start, gtest skips the test's body.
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
    // These rows carry the right password in the address, so that a refusal comes from the rest of
    // the command line and not from a missing password.
    const std::string cam = camera(std::string(kUser) + ":" + kPassword);
    // Each row has one thing wrong with it. Examples are port 99999, which is above 65535, the
    // date 2014-13-01 with its month 13, a move with two speeds instead of three, and a range
    // whose end lies an hour before its start.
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
        // An empty value, as a script's unset variable gives it, would record nothing and still succeed.
        {cam, "live", "--seconds", "1", "--out", ""},
        {cam, "snapshot", "--out", ""},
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
        // --sip is for the SIP-based protocols alone, and takes a file.
        {"--sip", "/dev/null", cam, "get", "Base"},
        {"--sip"},
        {"--sip", "", cam, "get", "Base"},
        {"discover", "wsd"},
        {"nosuch://admin@127.0.0.21", "get", "Base"},
        // A range that ends before it starts.
        {cam, "find", "2014-05-21T11:00:00", "2014-05-21T10:00:00"},
        {cam, "play", "2014-05-22T00:00:00", "2014-05-21T23:59:59", "--out", "/nonexistent/x.h264"},
        // The SIP-based protocols serve their devices once the SIP server runs.
        {"gb28181://34020000001320000001@127.0.0.21", "get", "Base"},
        {"KZPL://127.0.0.21", "live"},
    };
    for (const auto& args : lines) {
        const HostRun run = runHost(args);
        // Exit code 2 stands for a command line that was refused, 1 for a run that was tried and
        // failed. The next test depends on the same distinction.
        EXPECT_EQ(run.exitCode, 2) << describe(args, run);
        EXPECT_EQ(run.errLines().size(), 1u) << describe(args, run);
        EXPECT_EQ(run.out, "") << describe(args, run);
        if (!args.empty() && args[0].find("://127") != std::string::npos) {
            EXPECT_NE(run.err.find("needs --sip FILE"), std::string::npos) << describe(args, run);
        }
    }
    // The device has gathered requests over the whole loop, so one check at the end covers all the
    // rows.
    EXPECT_TRUE(device.requests().empty()) << "a refused command line sends nothing";
}

TEST_F(HostTest, FailsWithOneLineThatSaysWhatFailed) {
    // A null password means that the variable is not set at all, which is what the row about a
    // missing password needs. `says` is searched for within standard error, so it can be a part of
    // the line.
    struct Row {
        std::vector<std::string> args;
        const char* password;  // XENOLINK_PASSWORD
        std::string says;
    };
    const std::string refusedLogin =
        "login to 127.0.0.21:" + std::to_string(device.port()) + " failed: the device refused the login";
    // The same address as the running camera but another port: the host can reach the machine, and
    // the connection is refused rather than left unanswered.
    const std::string closedPort = std::to_string(closedPortOf("127.0.0.21"));
    xlsim::TemporaryFolder folder;
    const std::string onlyServerIp = (folder.path() / "ip.json").string();
    // The stream is a temporary that ends with this statement, which writes out and closes the
    // file. A named stream would still hold the text in its buffer when the host reads the
    // settings.
    std::ofstream(onlyServerIp) << R"({"ServerIP": "127.0.0.1"})";
    const std::string emptyPassword = (folder.path() / "empty.json").string();
    // Here the key is present with an empty value, while the file above lacks it altogether. The
    // two give different messages: \"AuthPassword\" is empty, against a list of the keys that are
    // not there.
    std::ofstream(emptyPassword) << R"({"ServerIP": "127.0.0.1", "ServerID": "31011500002000000001", "ServerPort": 5071,
                                       "AuthType": 1, "AuthPassword": ""})";
    // The rows cover the stages at which a run can fail: no password, a refused login, a closed
    // port, an unknown class ID, a name that is no IPv4 address, and SIP settings that cannot
    // start a server. Where a row gives the password in the address, the environment has none, so
    // the address is what counts.
    const std::vector<Row> rows = {
        {{camera("admin:wrong"), "get", "Base"}, nullptr, refusedLogin},
        {{camera(), "get", "Base"}, "wrong", refusedLogin},
        {{camera(), "get", "Base"}, nullptr, "no password was given"},
        {{"-v", camera(), "get", "Base"}, "wrong", refusedLogin},
        {{"onvif://admin@127.0.0.21:" + closedPort, "get", "Base"},
         kPassword,
         "login to 127.0.0.21:" + closedPort + " failed: connection refused"},
        {{"--no-login", "nosuch://admin@127.0.0.21", "get", "Base"},
         kPassword,
         "no protocol serves class ID nosuch; the class IDs: Onvif, HIKVISION, PSIA, GB28181, KZPL, ACTi,"},
        {{"onvif://admin@camera.example", "get", "Base"},
         kPassword,
         "login to camera.example:80 failed: camera.example is no IPv4 address"},
        {{"--sip", "/dev/null", "gb28181://34020000001320000001@127.0.0.1", "get", "Base"},
         kPassword,
         "/dev/null holds no settings table"},
        // Settings that the SIP server would refuse fail at once, rather than after the wait for the device.
        {{"--sip", onlyServerIp, "gb28181://34020000001320000001@127.0.0.1", "get", "Base"},
         nullptr,
         "cannot start the SIP server: no \"ServerID\", no \"ServerPort\", no \"AuthType\", no \"AuthPassword\""},
        {{"--sip", emptyPassword, "kzpl://127.0.0.31", "live"},
         nullptr,
         "cannot start the SIP server: \"AuthPassword\" is empty"},
    };
    for (const Row& row : rows) {
        const HostRun run = runHost(row.args, row.password);
        // A class ID that nothing serves is a typo in the command line.
        EXPECT_EQ(run.exitCode, row.says.rfind("no protocol", 0) == 0 ? 2 : 1) << describe(row.args, run);
        // With -v the library's log shares standard error with the message, so the count of lines
        // is checked for the other rows alone. The message itself is still searched for below.
        if (row.args[0] != "-v") {
            ASSERT_EQ(run.errLines().size(), 1u) << describe(row.args, run);
        }
        EXPECT_NE(run.err.find(row.says), std::string::npos) << describe(row.args, run);
        EXPECT_EQ(run.out, "") << describe(row.args, run);
    }
}

// A camera that answers the host's own question at once but leaves one of the login's requests unanswered, with
// the right password: that is no refused login, though the question without credentials was refused.
TEST_F(HostTest, SaysWhenTheLoginWasLeftUnansweredThoughTheDeviceAnswersOtherRequests) {
    // The camera goes on answering all other operations, so the host's own question gets its reply
    // while the login waits for one that does not come. This is set after SetUp has started the
    // camera and before the host connects.
    device.misbehave("GetCapabilities", {.silent = true});
    const std::vector<std::string> args = {camera(), "get", "Base"};
    const HostRun run = runHost(args, kPassword);
    EXPECT_EQ(run.exitCode, 1) << describe(args, run);
    EXPECT_NE(run.err.find("failed: the device took the connection but left a request of the login unanswered ("
                           "waited "),
              std::string::npos)
        << describe(args, run);
    // The host's question without credentials does get a refusal, so this word would appear if the
    // host took that answer for the outcome of the login.
    EXPECT_EQ(run.err.find("refused"), std::string::npos) << describe(args, run);
}

// With the right password, a camera whose profiles cannot be had: the login says which request failed and how, and
// blames no password, though the host's own question without credentials is refused (401) as a camera that asks
// for a login refuses it.
TEST_F(HostTest, SaysWhichRequestOfTheLoginFailedWhenTheCredentialsWereNotRefused) {
    // A fault that blames the receiver, with a reason that has nothing to do with credentials, so
    // nothing in the reply justifies blaming the password.
    const xlsim::SoapFaultSpec receiverFault{.receiver = true, .subcode = "ter:Action", .reason = "Busy"};
    // Each row names the operations that go wrong, how they do, and a part of the message that
    // must follow. The second row gives no operation name in `says`, because the request that
    // fails in the end is another one than those listed.
    const struct {
        const char* name;
        std::vector<std::pair<const char*, xlsim::Misbehaviour>> misbehaviours;
        std::string says;
    } rows[] = {
        {"unreadable profiles",
         {{"GetProfiles", {.rubbish = true}}},
         "failed: the GetProfiles request failed: its reply cannot be read"},
        {"faults to the capabilities and the profiles",
         {{"GetCapabilities", {.fault = receiverFault}}, {"GetProfiles", {.fault = receiverFault}}},
         // Without the capabilities the login reads the maker, which the camera refuses here as signed with the
         // wrong time: it has not refused the password itself.
         " request failed: the device answered HTTP "},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // Ends the misbehaviour of the row before, so that rows do not add up: without it the
        // unreadable GetProfiles reply would still be in force for the second row.
        device.behave();
        for (const auto& [operation, how] : row.misbehaviours)
            device.misbehave(operation, how);
        const std::vector<std::string> args = {camera(), "get", "Base"};
        const HostRun run = runHost(args, kPassword);
        EXPECT_EQ(run.exitCode, 1) << describe(args, run);
        EXPECT_NE(run.err.find(row.says), std::string::npos) << describe(args, run);
        // Searching for the bare word covers each way of wording the blame, not just the sentence
        // that is expected for a wrong password below.
        EXPECT_EQ(run.err.find("password"), std::string::npos) << describe(args, run);
    }
    // A wrong password is still told as one.
    device.behave();
    // The camera is sound again here, so the one thing wrong with this run is the password. It
    // shows that the checks above do not pass merely because the host has stopped naming
    // passwords.
    const std::vector<std::string> args = {camera(), "get", "Base"};
    const HostRun run = runHost(args, "wrong");
    EXPECT_NE(run.err.find("the device refused the login (the user name or password?)"), std::string::npos)
        << describe(args, run);
}

// A camera that hangs: its port takes no more connections, so that connecting stays unanswered. The login takes
// the library's own time to give up.
TEST(HostLogin, SaysWhenTheDeviceLeavesTheConnectionUnanswered) {
    // The test binds port 80 at a fixed address. That needs the right to bind low ports, and
    // nobody else may hold the port meanwhile.
    XL_REQUIRE_OWN_NETWORK();
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(80);
    ::inet_pton(AF_INET, "127.0.0.25", &address.sin_addr);
    // The listening socket is bound and left blocking. The clients are non-blocking, because a
    // connect to a full queue would otherwise hold up the test itself instead of the host.
    const auto socketAt = [&](bool listening) {
        const int fd = ::socket(AF_INET, SOCK_STREAM | (listening ? 0 : SOCK_NONBLOCK), 0);
        if (listening) {
            EXPECT_EQ(::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
            // On Linux a backlog of 0 still leaves room for one waiting connection. The three
            // clients opened below are therefore enough to fill the queue before the host comes.
            EXPECT_EQ(::listen(fd, 0), 0);
        } else {
            ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address);
        }
        return fd;
    };
    // Connections that are never accepted fill the queue; a full queue drops what comes next.
    std::vector<int> sockets = {socketAt(true)};
    for (int i = 0; i < 3; ++i)
        sockets.push_back(socketAt(false));

    const std::vector<std::string> args = {"onvif://admin@127.0.0.25", "get", "Base"};
    const HostRun run = runHost(args, kPassword);
    // The sockets stay open until the host has ended. Closing them earlier would free the port,
    // and the host would then meet a refused connection instead of silence.
    for (const int fd : sockets)
        ::close(fd);
    EXPECT_EQ(run.exitCode, 1) << describe(args, run);
    // The address in the arguments names no port, and the message shows the one that was used for
    // it, 80.
    EXPECT_NE(run.err.find("login to 127.0.0.25:80 failed: connection timed out"), std::string::npos)
        << describe(args, run);
}

// A camera that hangs after it takes the connection: it takes each one, and its requests wait unread. That it
// took the connection does not make it one that refused the login.
TEST(HostLogin, SaysWhenTheDeviceTakesTheConnectionButNeverAnswers) {
    XL_REQUIRE_OWN_NETWORK();
    using Clock = std::chrono::steady_clock;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(80);
    ::inet_pton(AF_INET, "127.0.0.25", &address.sin_addr);
    const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_EQ(::bind(listener, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
    // The queue is long enough for the host's connections to wait their turn, so a connection that
    // is slow to be accepted does not look like one that was refused.
    ASSERT_EQ(::listen(listener, 64), 0);

    // When the host's first connection came and when its last one went: the login's own time, apart from the
    // start and the end of the host's process (a sanitizer's start alone can take seconds on a busy machine).
    struct Seen {
        // `first` keeps the earliest connection, `last` is overwritten by each one that ends, and
        // `open` counts those accepted and not yet ended. Together they tell when a run is over as
        // seen from the camera's side.
        std::optional<Clock::time_point> first, last;
        size_t open = 0;
    };
    // Guards `seen`, which the camera's thread writes and the test reads and resets. The list of
    // descriptors belongs to the thread alone, and `stop` is atomic, so neither needs the lock.
    std::mutex seenLock;
    Seen seen;
    std::atomic<bool> stop{false};
    // Waits for the host's connections alone, in rounds of 20 ms until the test has seen its run end.
    std::thread camera([&] {
        // Entry 0 is the listener throughout, and the connections follow from index 1. Both loops
        // over the connections start at 1 for that reason.
        std::vector<pollfd> fds = {{listener, POLLIN, 0}};
        while (!stop) {
            // A poll that times out after 20 ms returns 0 and leads back to the loop's condition.
            // This is how the thread notices `stop` when no connection comes or goes.
            if (::poll(fds.data(), fds.size(), 20) <= 0)
                continue;
            // One time for the whole round, taken before the lock, so that waiting for the test's
            // thread does not shift the moments that are recorded.
            const auto now = Clock::now();
            // Connections that have ended are handled before a new one is added. POLLHUP and
            // POLLERR are reported without being asked for; POLLRDHUP has to be requested, as is
            // done when a connection is added.
            for (size_t i = 1; i < fds.size(); ++i) {
                if ((fds[i].revents & (POLLRDHUP | POLLHUP | POLLERR)) == 0)
                    continue;
                ::close(fds[i].fd);
                // Removing an entry moves the next one into its place, so the index steps back
                // before the loop's increment. With i = 1 it becomes 0 and then 1 again, which is
                // the entry that moved up. It cannot go below 0, since the loop starts at 1.
                fds.erase(fds.begin() + static_cast<long>(i--));
                const std::lock_guard lock(seenLock);
                seen.last = now;
                --seen.open;
            }
            if ((fds[0].revents & POLLIN) != 0) {
                // Accepts one connection in each round. Others that wait keep the listener
                // readable, so the next poll returns at once for them.
                const int connection = ::accept(listener, nullptr, nullptr);
                // A request waits unread: only the connection's end is looked for.
                fds.push_back({connection, POLLRDHUP, 0});
                const std::lock_guard lock(seenLock);
                // value_or keeps the time that is already there, so connections after the first do
                // not move it.
                seen.first = seen.first.value_or(now);
                ++seen.open;
            }
        }
        for (size_t i = 1; i < fds.size(); ++i)
            ::close(fds[i].fd);
    });

    // ONVIF and AXIS ask one question after another: the second in a row left unanswered ends the login.
    for (const char* scheme : {"psia", "onvif", "axis"}) {
        // The address holds no port, so each of the three protocols connects to port 80, where the
        // camera thread listens. The password comes from the environment, so the run is not
        // stopped by a missing one.
        const std::vector<std::string> args = {std::string(scheme) + "://admin@127.0.0.25", "get", "Base"};
        {
            // The times of the run before are cleared, while `open` needs no reset: the wait
            // further down has seen it at 0. The lock is released before the host starts, or the
            // camera's thread would stop at its first connection.
            const std::lock_guard lock(seenLock);
            seen.first.reset();
            seen.last.reset();
        }
        // Measures the whole process, start and end included, and so gives an upper limit for the
        // wait that the host may claim. The camera's own times give the lower one.
        const auto start = Clock::now();
        const HostRun run = runHost(args, kPassword);
        const auto took = Clock::now() - start;
        // Every connection of the run has gone with its process.
        ASSERT_TRUE(xltest::waitFor([&] {
            // The thread may see the last connection end one poll round after the process has
            // gone, so the test waits for it. `open` being 0 is not enough by itself, since it is
            // also 0 before the first connection was accepted.
            const std::lock_guard lock(seenLock);
            return seen.last.has_value() && seen.open == 0;
        })) << describe(args, run);
        // Copies the record under the lock, so that the comparisons below work on values that no
        // longer change.
        const Seen login = [&] {
            const std::lock_guard lock(seenLock);
            return seen;
        }();
        // Both times are present here: `last` was just seen to be set, and a connection is
        // recorded in `first` before its end can be recorded.
        const auto waited = *login.last - *login.first;
        EXPECT_EQ(run.exitCode, 1) << describe(args, run);
        const std::string says =
            "login to 127.0.0.25:80 failed: the device took the connection but did not answer (waited ";
        const std::size_t at = run.err.find(says);
        ASSERT_NE(at, std::string::npos) << describe(args, run);
        EXPECT_EQ(run.err.find("refused"), std::string::npos) << describe(args, run);
        EXPECT_LT(waited, 20s) << describe(args, run);
        // The wait told is the whole of it, this host's own question included: from the first request to the
        // last connection's end.
        const std::chrono::duration<double> told(std::strtod(run.err.c_str() + at + says.size(), nullptr));
        EXPECT_LE(told, took) << describe(args, run);
        // The time told must lie between the camera's measure, less 1.5 s, and the length of the
        // whole process. If the camera saw 10 s between the first connection and the last end, a
        // told value of 8.5 or less fails. A host that left out its own question's wait would fall
        // below that limit.
        EXPECT_GT(told, waited - 1500ms) << describe(args, run);
    }
    // The order matters: the thread is told to stop and joined before the listener is closed,
    // because until then it polls and accepts on that descriptor.
    stop = true;
    camera.join();
    ::close(listener);
}

// A TCP server at one address that reads each request's head and sends the same answer (none: it closes).
class Listener {
public:
    // The socket already listens when the constructor returns, so a client that connects before
    // the thread first reaches accept waits in the queue and is not refused. The default port 0
    // picks a free one; the HIKVISION test passes 80 and therefore needs a network of its own.
    explicit Listener(std::string answer, const char* ip = "127.0.0.26", uint16_t port = 0)
        : m_answer(std::move(answer)), m_ip(ip) {
        m_fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(port);
        ::inet_pton(AF_INET, ip, &address.sin_addr);
        socklen_t length = sizeof address;
        EXPECT_EQ(::bind(m_fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        EXPECT_EQ(::listen(m_fd, 16), 0);
        ::getsockname(m_fd, reinterpret_cast<sockaddr*>(&address), &length);
        // Read back from the socket, since the port passed in may have been 0.
        m_port = ntohs(address.sin_port);
        // The thread uses this object's members through `this`, so the object must stay where it
        // is until the destructor has joined the thread. Clients are served one after another, and
        // the loop ends when accept fails, which the destructor brings about.
        m_thread = std::thread([this] {
            for (int client; (client = ::accept(m_fd, nullptr, nullptr)) >= 0; ::close(client)) {
                std::string request;
                char buffer[4096];
                // Reads until the blank line that ends a request's head, or until the client
                // closes or an error occurs. The search comes first in the condition: once the
                // head is complete, another recv could wait for bytes that the client does not
                // send.
                for (ssize_t got; request.find("\r\n\r\n") == std::string::npos &&
                                  (got = ::recv(client, buffer, sizeof buffer, 0)) > 0;)
                    request.append(buffer, static_cast<std::size_t>(got));
                ::send(client, m_answer.data(), m_answer.size(), MSG_NOSIGNAL);
            }
        });
    }
    // shutdown wakes the thread out of its blocking accept, and the descriptor is closed after the
    // join. Closed first, its number could be given to another file while the thread still uses
    // it.
    ~Listener() {
        ::shutdown(m_fd, SHUT_RDWR);
        m_thread.join();
        ::close(m_fd);
    }
    // The address carries the user and no password, so that the tests hand the password over in
    // the environment.
    std::string address(const char* scheme) const {
        return std::string(scheme) + "://admin@" + m_ip + ":" + std::to_string(m_port);
    }

private:
    std::string m_answer;
    std::string m_ip;
    int m_fd = -1;
    uint16_t m_port = 0;
    std::thread m_thread;
};

// A port that is no camera's: a listener that reads the request and closes, and a plain web server that answers
// 404 to everything. Neither refused a login.
TEST(HostLogin, SaysWhatAnsweredWhenItIsNoLoginRefusal) {
    // An empty answer makes the listener read the request's head, send nothing and close the
    // connection.
    const Listener closes("");
    // The body's 18 bytes match the Content-Length, so the reply is complete and sound HTTP. It is
    // the status, and not a broken reply, that the host has to report.
    const Listener web(
        "HTTP/1.1 404 Not Found\r\nContent-Type: text/html\r\nContent-Length: 18\r\n\r\n"
        "<h1>Not Found</h1>");
    // The same web server gives two messages: for onvif the reply is judged as not being SOAP,
    // while for psia the path that was asked for is named as well.
    const struct {
        std::string device;
        std::string says;
    } rows[] = {
        {closes.address("onvif"), "the device closed the connection without answering"},
        {closes.address("axis"), "the device closed the connection without answering"},
        {web.address("onvif"), "the device answered HTTP 404 Not Found, not SOAP"},
        {web.address("psia"), "the device answered HTTP 404 Not Found to /PSIA/System/deviceInfo (not a PSIA device"},
    };
    for (const auto& row : rows) {
        const std::vector<std::string> args = {row.device, "get", "Base"};
        const HostRun run = runHost(args, kPassword);
        EXPECT_EQ(run.exitCode, 1) << describe(args, run);
        EXPECT_EQ(run.errLines().size(), 1u) << describe(args, run);
        EXPECT_NE(run.err.find(row.says), std::string::npos) << describe(args, run);
        EXPECT_EQ(run.err.find("refused"), std::string::npos) << describe(args, run);
    }
}

// A HIKVISION device named by its web port, or by none: the login goes to 8000, where nothing listens, and the web
// server on 80, which asks for a login, has nothing to do with it.
TEST(HostLogin, ChecksThePortThatTheHikvisionLoginUsed) {
    XL_REQUIRE_OWN_NETWORK();
    // Holds port 80 with a demand for a login. A host that looked at this port for the cause would
    // find a 401 and blame the credentials, though the login itself goes to port 8000.
    const Listener web(
        "HTTP/1.1 401 Unauthorized\r\nWWW-Authenticate: Basic realm=\"web\"\r\nContent-Length: 0\r\n\r\n", "127.0.0.27",
        80);
    // Both spellings must give the same message: an address without a port is shown with 80, and a
    // port of 80 does not move the login there.
    for (const char* device : {"hikvision://admin@127.0.0.27", "hikvision://admin@127.0.0.27:80"}) {
        const std::vector<std::string> args = {device, "get", "Base"};
        const HostRun run = runHost(args, kPassword);
        EXPECT_EQ(run.exitCode, 1) << describe(args, run);
        EXPECT_NE(run.err.find("login to 127.0.0.27:80 failed: nothing listens on port 8000, where the login goes"),
                  std::string::npos)
            << describe(args, run);
        EXPECT_EQ(run.err.find("password"), std::string::npos) << describe(args, run);
    }
}

TEST_F(HostTest, NamesClassIdsInAnyLetterCaseAndListsTheKnownOnes) {
    // The password is the right one, so exit code 0 shows that each spelling was mapped to the
    // same protocol and logged in.
    for (const char* scheme : {"onvif", "ONVIF", "oNvIf"}) {
        const std::vector<std::string> args = {
            std::string(scheme) + "://admin@127.0.0.21:" + std::to_string(device.port()), "get", "Base"};
        const HostRun run = runHost(args, kPassword);
        EXPECT_EQ(run.exitCode, 0) << describe(args, run);
    }
    const HostRun help = runHost({"--help"});
    EXPECT_EQ(help.exitCode, 0);
    EXPECT_NE(help.out.find("The class IDs: Onvif, HIKVISION, PSIA, GB28181, KZPL, ACTi, ADT,"), std::string::npos)
        << help.out;
    EXPECT_NE(help.out.find(" Samsung, "), std::string::npos) << help.out;
    EXPECT_NE(help.out.find("--no-login uses the device"), std::string::npos) << "one sentence, unbroken: " << help.out;
    // Each one listed is served, but for the SIP-based ones, whose protocols start with their servers (--sip).
    std::string list = help.out.substr(help.out.find("The class IDs: ") + 15);
    // The help text breaks the list over several lines, so line ends become blanks before the list
    // is cut at its first full stop. A full stop inside a class ID would end the list early.
    std::replace(list.begin(), list.end(), '\n', ' ');
    std::istringstream listed(list.substr(0, list.find('.')));
    int served = 0;
    // std::ws skips the blanks after each comma before the next name is read, so a name at the
    // start of a line comes out without leading blanks.
    for (std::string classId; std::getline(listed >> std::ws, classId, ',');) {
        if (classId == "GB28181" || classId == "KZPL")
            continue;
        // Without a login and with port 1 as the target, the command may well fail. What counts is
        // that it does not fail for want of a protocol, so the exit code is left unchecked.
        const std::vector<std::string> args = {"--no-login", classId + "://127.0.0.1:1", "ptz", "stop"};
        const HostRun run = runHost(args);
        EXPECT_EQ(run.err.find("no protocol serves"), std::string::npos) << describe(args, run);
        ++served;
    }
    // Guards the loop itself: if the list were not found or were cut short, the checks above would
    // pass without having looked at much.
    EXPECT_GT(served, 30);

    const HostRun version = runHost({"--version"});
    EXPECT_EQ(version.exitCode, 0);
    // rfind with position 0 matches at the very start of the text, so any version that begins with
    // 2. passes.
    EXPECT_EQ(version.out.rfind("xenolink-host 2.", 0), 0u) << version.out;
    EXPECT_EQ(version.errLines().size(), 0u);
}

TEST_F(HostTest, TakesThePasswordFromTheAddressOrTheEnvironmentAndShowsItNowhere) {
    // A percent-escape in the address, the plain password from the environment: both log in.
    const std::string escaped = camera(std::string(kUser) + ":pw-s3cret%2D4711");
    // The third row gives the right password in the address and a wrong one in the environment,
    // and it has to log in: the address wins. All three run with -v, so the log is searched for
    // the password as well.
    for (const auto& [args, password] : std::vector<std::pair<std::vector<std::string>, const char*>>{
             {{"-v", escaped, "get", "Base"}, nullptr},
             {{"-v", camera(), "get", "Base"}, kPassword},
             {{"-v", camera(std::string(kUser) + ":" + kPassword), "get", "Base"}, "wrong"},
         }) {
        device.clearRequests();
        const HostRun run = runHost(args, password);
        // Failures of the login begin with these words, so their absence, together with a
        // GetProfiles request at the camera, shows that the login went through.
        EXPECT_EQ(run.err.find("login to"), std::string::npos) << describe(args, run);
        EXPECT_FALSE(device.requests("GetProfiles").empty()) << describe(args, run);
        EXPECT_EQ(run.out.find(kPassword), std::string::npos) << describe(args, run);
        EXPECT_EQ(run.err.find(kPassword), std::string::npos) << describe(args, run);
        // The escaped form pw-s3cret%2D4711 does not contain the plain password, so the search
        // above would miss it. The middle part is the same in both forms.
        EXPECT_EQ(run.err.find("s3cret"), std::string::npos) << describe(args, run);
    }
}

TEST_F(HostTest, ShowsTheLibrarysLogOnStandardErrorOnlyWhenAsked) {
    const std::vector<std::string> quiet = {camera("admin:wrong"), "get", "Base"};
    const HostRun plain = runHost(quiet);
    EXPECT_EQ(plain.errLines().size(), 1u) << describe(quiet, plain);
    EXPECT_EQ(plain.out, "");

    std::vector<std::string> verbose = quiet;
    // The option goes before the address, ahead of the command and its table name.
    verbose.insert(verbose.begin(), "-v");
    const HostRun logged = runHost(verbose);
    EXPECT_EQ(logged.exitCode, 1);
    // The quiet run with the same arguments gave one line, so anything beyond that comes from the
    // log.
    EXPECT_GT(logged.errLines().size(), 1u) << describe(verbose, logged);
    EXPECT_NE(logged.err.find("COnvifClient"), std::string::npos) << describe(verbose, logged);
    EXPECT_EQ(logged.out, "") << "the log never reaches standard output";
}

}  // namespace

namespace {

// Every line of standard output, each one JSON object.
std::vector<Json::Value> jsonLines(const std::string& out) {
    // Keeps the order of the lines, which the alarm test needs to tell a start from the stop that
    // follows. An empty line would not parse and would be reported as a failure.
    std::vector<Json::Value> lines;
    std::istringstream in(out);
    for (std::string line; std::getline(in, line);) {
        Json::Value value;
        std::istringstream text(line);
        std::string errors;
        EXPECT_TRUE(Json::parseFromStream(Json::CharReaderBuilder(), text, &value, &errors)) << line;
        lines.push_back(value);
    }
    return lines;
}

// The operations of the requests, in the order they arrived.
std::vector<std::string> operations(const std::vector<xlsim::RecordedRequest>& requests) {
    // Requests without an operation name are left out, so positions in the result count operations
    // and do not match positions in the device's full list.
    std::vector<std::string> names;
    for (const auto& r : requests)
        if (!r.operation.empty())
            names.push_back(r.operation);
    return names;
}

// Compares whole names, so GetVideoEncoderConfiguration does not match
// GetVideoEncoderConfigurationOptions. A missing name gives -1, which is smaller than any
// position: a check that one operation came before another must first make sure that it is there
// at all. `from` lets a search start behind an earlier find.
std::ptrdiff_t indexOf(const std::vector<std::string>& names, const std::string& name, std::size_t from = 0) {
    for (std::size_t i = from; i < names.size(); ++i)
        if (names[i] == name)
            return static_cast<std::ptrdiff_t>(i);
    return -1;
}

// Gives the form that the find and play commands take, for example 2014-05-21T10:00:00, always in
// UTC and without a zone mark. Fractions of a second are dropped.
std::string utcTime(std::chrono::system_clock::time_point when) {
    const std::time_t t = std::chrono::system_clock::to_time_t(when);
    std::tm parts{};
    gmtime_r(&t, &parts);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S", &parts);
    return text;
}

// The smallest picture whose size a snapshot manager can read: start of image, a baseline frame header of
// 320 x 240, end of image.
const std::string kPicture(
    "\xFF\xD8\xFF\xC0\x00\x11\x08\x00\xF0\x01\x40\x03\x01\x22\x00\x02\x11\x01\x03\x11\x01"
    "\xFF\xD9",
    23);

// The simulated camera with its streams: each profile and the recording play the same short H.264 video.
class HostWithStreams : public HostTest {
protected:
    // The order is fixed by the ports: the ONVIF camera starts first, the RTSP server then gets
    // its port, and that port is put into the camera's configuration so that the stream addresses
    // it hands out lead to this server.
    void SetUp() override {
        HostTest::SetUp();
        xlsim::CameraOptions options = cameraOptions();
        // Playing a recording sends a Require header with this name. The server has to list it as
        // supported, or the replay would be turned down.
        options.supportedRequire = {"onvif-replay"};
        rtsp = std::make_unique<xlsim::RtspCamera>(options);
        // The video is made once and shared by the three paths, the two live profiles and the
        // recording.
        const xlsim::Track track = video();
        for (const char* path : {"/Profile_1_1", "/Profile_1_2", "/recording/Recording_1"})
            rtsp->addStream({.path = path, .tracks = {track}});
        rtsp->start();
        device.configure([&](xlsim::SimOnvifConfig& c) { c.rtspPort = rtsp->port(); });
    }

    std::string file(const char* name) const { return (folder.path() / name).string(); }

    // The RTSP server has the ONVIF camera's address and credentials, so the one user and password
    // that the host is given serve for both.
    static xlsim::CameraOptions cameraOptions() {
        xlsim::CameraOptions options;
        options.address = "127.0.0.21";
        options.credentials = {.auth = xlsim::Auth::digest, .user = kUser, .password = kPassword};
        return options;
    }
    xlsim::Track video() const {
        return xlsim::h264Track(xlsim::readFile(xlsim::makeH264(folder.path(), {.seconds = 2})));
    }
    // The camera's streams replaced by one main stream of `track`.
    void streamOnly(const xlsim::Track& track) {
        // Assigning the new server ends the old one. The new one has another port, so the camera
        // must be configured again, and it serves no extra stream and no recording.
        rtsp = std::make_unique<xlsim::RtspCamera>(cameraOptions());
        rtsp->addStream({.path = "/Profile_1_1", .tracks = {track}});
        rtsp->start();
        device.configure([&](xlsim::SimOnvifConfig& c) { c.rtspPort = rtsp->port(); });
    }

    std::vector<std::string> rtspPaths() const {
        std::vector<std::string> paths;
        for (const auto& r : rtsp->requests())
            paths.push_back(r.method + " " + r.uri);
        return paths;
    }

    // Declared before the server, and therefore destroyed after it.
    xlsim::TemporaryFolder folder;
    std::unique_ptr<xlsim::RtspCamera> rtsp;
};

TEST_F(HostWithStreams, RecordsTheLiveStreamToAFileThatStartsWithItsParameterSets) {
    const std::vector<std::string> args = {camera(), "live", "--seconds", "2", "--out", file("live.h264")};
    const HostRun run = runHost(args, kPassword);
    ASSERT_EQ(run.exitCode, 0) << describe(args, run);
    const Json::Value result = run.json();
    // The video holds two seconds of pictures, so more than 10 frames is a low limit that leaves
    // room for a slow start on a busy machine.
    EXPECT_GT(result["Frames"].asInt(), 10) << describe(args, run);
    EXPECT_GT(result["KeyFrames"].asInt(), 0);
    EXPECT_FALSE(result["Ended"].asBool());
    EXPECT_NE(run.err.find("live: 1 s"), std::string::npos) << "progress on standard error: " << run.err;

    const std::string written = slurp(file("live.h264"));
    ASSERT_GT(written.size(), 1000u);
    EXPECT_LE(written.size(), result["Bytes"].asUInt64());
    EXPECT_EQ(written.substr(0, 4), std::string("\0\0\0\1", 4)) << "an Annex B stream";
    // The low five bits of the byte after the start code are the H.264 unit type. 0x67 & 0x1F
    // gives 7, a sequence parameter set, which a decoder needs before the first picture.
    EXPECT_EQ(written[4] & 0x1F, 7) << "that opens with its sequence parameter set";
    EXPECT_EQ(written.find("QLAV"), std::string::npos) << "without the private frame heads";

    const auto paths = rtspPaths();
    // No stream was named on the command line, so this also fixes the main stream as the default.
    EXPECT_NE(std::find_if(paths.begin(), paths.end(),
                           [](const std::string& p) {
                               return p.rfind("PLAY ", 0) == 0 && p.find("/Profile_1_1") != std::string::npos;
                           }),
              paths.end());
}

TEST_F(HostWithStreams, OpensTheOutputOnlyAtTheFirstFrameAndWritesStandardOutputForADash) {
    const std::string kept = file("kept.h264");
    // The earlier content stands for a recording that a user would lose if the host opened the
    // file, and so emptied it, before there was something to write.
    std::ofstream(kept) << "what an earlier run recorded";
    // The ONVIF camera stays reachable, so the login passes and the failure comes when the stream
    // is opened.
    xlsim::Faults refuse;
    refuse.refuseConnections = true;
    rtsp->setFaults(refuse);
    // The three runs fail at different stages: at the login, at the live stream and at the
    // playback. In none of them does a first frame arrive, so the file must stay as it was.
    for (const auto& [args, password] : std::vector<std::pair<std::vector<std::string>, const char*>>{
             {{camera(), "live", "--seconds", "2", "--out", kept}, "wrong"},
             {{camera(), "live", "--seconds", "2", "--out", kept}, kPassword},
             {{camera(), "play", "2014-05-21T10:00:00", "2014-05-21T11:00:00", "--out", kept}, kPassword},
         }) {
        const HostRun run = runHost(args, password);
        EXPECT_EQ(run.exitCode, 1) << describe(args, run);
        EXPECT_EQ(slurp(kept), "what an earlier run recorded") << describe(args, run);
    }

    // Takes the fault back, so the run to standard output below finds a working server.
    rtsp->setFaults({});
    const std::vector<std::string> args = {camera(), "live", "--seconds", "1", "--out", "-"};
    const HostRun run = runHost(args, kPassword);
    ASSERT_EQ(run.exitCode, 0) << describe(args, run);
    ASSERT_GT(run.out.size(), 1000u);
    // Standard output starts directly with the start code and 0x67. Any progress text or JSON
    // before it would make the stream unusable for a player at the other end of a pipe.
    EXPECT_EQ(run.out.substr(0, 5), std::string("\0\0\0\1\x67", 5)) << "the video alone on standard output";
    EXPECT_NE(run.err.find("\"Frames\""), std::string::npos) << "and the result on standard error: " << run.err;
}

// A path that cannot be written fails before anything is asked of the camera, and leaves nothing behind; a
// player that closes its end of `--out -` ends the run at once.
TEST_F(HostWithStreams, FailsAtOnceWhenTheVideoCannotBeWritten) {
    // Three ways in which a path cannot be written: a missing folder at the root, a path that is
    // itself a folder, and a missing folder inside one that can be written. In the third the host
    // must not create the folder.
    for (const std::string& path : {std::string("/nonexistent/x.h264"), folder.path().string(),
                                    (folder.path() / "missing" / "x.h264").string()}) {
        for (const std::vector<std::string>& args :
             {std::vector<std::string>{camera(), "live", "--seconds", "0", "--out", path},
              std::vector<std::string>{camera(), "snapshot", "--out", path}}) {
            // Cleared for each run, so the check for no requests speaks of this command line
            // alone.
            device.clearRequests();
            const HostRun run = runHost(args, kPassword);
            EXPECT_EQ(run.exitCode, 1) << describe(args, run);
            EXPECT_EQ(run.errLines().size(), 1u) << describe(args, run);
            EXPECT_NE(run.err.find("cannot write " + path + ": "), std::string::npos) << describe(args, run);
            EXPECT_TRUE(device.requests().empty()) << describe(args, run);
        }
    }
    EXPECT_FALSE(std::filesystem::exists(folder.path() / "missing"));
    EXPECT_TRUE(rtsp->requests().empty());

    // As `xenolink-host ... live --seconds 0 --out - | head -c 1000` runs it.
    int pipeEnds[2];
    // Close-on-exec keeps the child from inheriting the reading end. If it held that end open, its
    // own writes would still have a reader and would not fail when the test closes the pipe. The
    // writing end reaches the child as its standard output.
    ASSERT_EQ(::pipe2(pipeEnds, O_CLOEXEC), 0);
    const std::string errPath = file("err");
    const pid_t pid = startHost({camera(), "live", "--seconds", "0", "--out", "-"}, kPassword, pipeEnds[1], errPath);
    ::close(pipeEnds[1]);
    std::string head;
    char buffer[1000];
    // Asks for just the bytes still missing, since a read from a pipe may return fewer than
    // requested. The length is tested first, so no further read is made once 1000 bytes are there,
    // and an early end of the host ends the loop with 0.
    for (ssize_t got; head.size() < 1000 && (got = ::read(pipeEnds[0], buffer, 1000 - head.size())) > 0;)
        head.append(buffer, static_cast<std::size_t>(got));
    ::close(pipeEnds[0]);
    EXPECT_EQ(head.size(), 1000u);
    // Expects the host's own exit code 1. A host that died of SIGPIPE would give 141 here, and one
    // that kept running would be killed at the limit and give -1.
    EXPECT_EQ(exitCodeWithin(pid, 20s), 1) << "the run goes on after the reader has gone";
    EXPECT_NE(slurp(errPath).find("writing the video to standard output failed: Broken pipe"), std::string::npos)
        << slurp(errPath);
}

// A stream that delivers pictures, none of them a key frame (as at heavy loss): nothing can be shown or recorded,
// and the run says so.
TEST_F(HostWithStreams, FailsWhenNoPictureCouldBeUsed) {
    xlsim::Track track = video();
    // What is left are pictures that refer to a key frame which does not come. The parameter sets
    // are no longer sent within the stream either, so nothing in it could start a file.
    std::erase_if(track.units, [](const xlsim::Unit& unit) { return unit.key; });
    track.parameterSetsInBand = false;
    streamOnly(track);

    const std::vector<std::string> args = {camera(), "live", "--seconds", "2", "--out", file("none.h264")};
    const HostRun run = runHost(args, kPassword);
    EXPECT_EQ(run.exitCode, 1) << describe(args, run);
    // Progress lines may come before the message, so the last line is the one that is looked at.
    EXPECT_NE(run.errLines().back().find("delivered no key frame"), std::string::npos) << describe(args, run);
    // The output is opened when there is something to write, and here that moment does not come.
    EXPECT_FALSE(std::filesystem::exists(file("none.h264")));
}

// A stream named by its URL whose codec the library does not take, a transport that the camera does not offer
// and a path that it does not serve: each says so, the refusal with the camera's own status, and none blames the
// connection or the login.
TEST_F(HostWithStreams, SaysWhyAStreamByUrlCouldNotBeHad) {
    xlsim::RtspCamera hevc(cameraOptions());
    xlsim::Track track = video();
    // The data stays H.264 and just the name in the stream's description changes, so the host must
    // judge by the description, before any video is used.
    track.sdpEncoding = "H265";
    hevc.addStream({.path = "/hevc", .tracks = {track}});
    hevc.start();
    const std::string hevcUrl = "rtsp://127.0.0.21:" + std::to_string(hevc.port()) + "/hevc";
    const std::string plainUrl = "rtsp://127.0.0.21:" + std::to_string(rtsp->port()) + "/Profile_1_1";
    // The brand's address has no port of its own, so a message that named port 80 would speak of a
    // server that has no part in these streams.
    const std::string general = std::string("general://") + kUser + "@127.0.0.21";
    xlsim::CameraOptions strict = cameraOptions();
    // This server refuses the credentials even though the host sends the right ones. The refusal
    // thus comes from the RTSP server and not from the brand's login.
    strict.faults.wrongPassword = true;
    xlsim::RtspCamera locked(strict);
    locked.addStream({.path = "/Profile_1_1", .tracks = {video()}});
    locked.start();
    const std::string lockedUrl = "rtsp://127.0.0.21:" + std::to_string(locked.port()) + "/Profile_1_1";
    const std::string refusedPort = std::to_string(closedPortOf("127.0.0.21"));
    // Each row reaches a different stage: the description names a codec that is not taken, the
    // transport is refused, the path is unknown, the login is refused, or the connection is not
    // made.
    const struct {
        std::vector<std::string> args;
        std::string says;
    } rows[] = {
        {{general, "live", "--url", hevcUrl, "--seconds", "2"}, "is H265 video, which the library does not take"},
        {{general, "live", "--url", plainUrl, "--transport", "multicast", "--seconds", "2"},
         "the camera refused the transport asked for (RTSP 461"},
        {{general, "live", "--url", plainUrl + "/nonesuch", "--seconds", "2"},
         "the stream by URL on 127.0.0.21:" + std::to_string(rtsp->port()) +
             ": the camera refused the stream: DESCRIBE answered 404 Not Found"},
        {{general, "live", "--url", lockedUrl, "--seconds", "2"},
         "the camera refused the RTSP login (the user name or password?)"},
        // The brand's login only connects to the URL's server: a refusal there is the RTSP server's, on its port.
        {{general, "live", "--url", "rtsp://127.0.0.21:" + refusedPort + "/live", "--seconds", "2"},
         "the stream by URL on 127.0.0.21:" + refusedPort + ": the RTSP connection was refused"},
    };
    for (const auto& row : rows) {
        const HostRun run = runHost(row.args, kPassword);
        EXPECT_EQ(run.exitCode, 1) << describe(row.args, run);
        EXPECT_NE(run.errLines().back().find(row.says), std::string::npos) << describe(row.args, run);
        EXPECT_EQ(run.err.find("login refused"), std::string::npos) << describe(row.args, run);
        // The messages must name the port from the URL. The default port 80 of the brand's address
        // would send the user to the wrong server.
        EXPECT_EQ(run.err.find(":80"), std::string::npos) << describe(row.args, run);
    }
}

TEST_F(HostWithStreams, SaysWhenTheStreamsCodecIsNoneTheLibraryTakes) {
    xlsim::Track track = video();
    track.sdpEncoding = "H265";
    // Here the camera itself hands out the address of the stream, unlike the test above, where the
    // URL stands on the command line. The same explanation is expected on both ways.
    streamOnly(track);

    const std::vector<std::string> args = {camera(), "live", "--seconds", "2"};
    const HostRun run = runHost(args, kPassword);
    EXPECT_EQ(run.exitCode, 1) << describe(args, run);
    EXPECT_NE(run.errLines().back().find("is H265 video, which the library does not take"), std::string::npos)
        << describe(args, run);
}

TEST_F(HostWithStreams, PicksTheStreamAndTheTransportAndFailsWhenTheStreamCannotBeHad) {
    const std::vector<std::string> extra = {camera(),   "live",  "--seconds",   "1",
                                            "--stream", "extra", "--transport", "udp"};
    const HostRun played = runHost(extra, kPassword);
    ASSERT_EQ(played.exitCode, 0) << describe(extra, played);
    // Set by the last SETUP request for the second profile. A TCP transport would be written as
    // RTP/AVP/TCP, while one over UDP names the client's ports, so both signs are checked.
    bool udpSetup = false;
    for (const auto& r : rtsp->requests())
        if (r.method == "SETUP" && r.uri.find("/Profile_1_2") != std::string::npos)
            udpSetup = r.header("Transport").find("RTP/AVP/TCP") == std::string::npos &&
                       r.header("Transport").find("client_port") != std::string::npos;
    EXPECT_TRUE(udpSetup) << "the extra stream over UDP";

    xlsim::Faults refuse;
    refuse.refuseConnections = true;
    rtsp->setFaults(refuse);
    const std::vector<std::string> main = {camera(), "live", "--seconds", "5"};
    const HostRun refused = runHost(main, kPassword);
    EXPECT_EQ(refused.exitCode, 1) << describe(main, refused);
    // For a stream found through the camera the message names the channel and the camera's own
    // port, not the RTSP port that refused. For a stream by URL it names the URL's port.
    EXPECT_NE(refused.err.find("the main stream of channel 0 on 127.0.0.21:" + std::to_string(device.port()) +
                               ": the RTSP connection was refused"),
              std::string::npos)
        << describe(main, refused);
    // A failed run still prints its result, with no frames counted, so a script can read standard
    // output in both cases.
    EXPECT_EQ(refused.json()["Frames"].asInt(), 0);
}

TEST_F(HostWithStreams, FindsTheRecordingsAndPlaysOneByTheAddressItsSearchGave) {
    const auto now = std::chrono::system_clock::now();
    // The end lies two hours ahead because the camera's clock runs an hour ahead of this
    // machine's. A range that ended at this machine's present time could cut off what the camera
    // counts as just recorded.
    const std::string from = utcTime(now - 24h), to = utcTime(now + 2h);
    const std::vector<std::string> find = {camera(), "find", from, to};
    const HostRun found = runHost(find, kPassword);
    ASSERT_EQ(found.exitCode, 0) << describe(find, found);
    const Json::Value list = found.json();
    ASSERT_EQ(list["Count"].asInt(), 2) << "the two periods of the channel's recording: " << found.out;
    EXPECT_NE(list["Recordings"][0]["Url"].asString().find("/recording/Recording_1"), std::string::npos);
    // In the form that the host's commands take: the found times play.
    const std::string start = list["Recordings"][0]["StartTime"].asString();
    const std::string end = list["Recordings"][0]["EndTime"].asString();
    EXPECT_EQ(start.size(), 19u);
    EXPECT_EQ(start[10], 'T') << start;

    // The search has already talked to the camera. Cleared here, the list shows what the play run
    // asks by itself, being a new process that knows nothing of the search.
    device.clearRequests();
    const std::vector<std::string> play = {camera(), "play", start, end, "--seconds", "1", "--out", file("rec.h264")};
    const HostRun played = runHost(play, kPassword);
    ASSERT_EQ(played.exitCode, 0) << describe(play, played);
    EXPECT_GT(played.json()["Frames"].asInt(), 0);
    EXPECT_GT(slurp(file("rec.h264")).size(), 100u);
    EXPECT_FALSE(device.requests("GetReplayUri").empty()) << "a fresh run finds the replay address first";
    // One matching request is enough. It has to be a PLAY on the recording's path that also
    // carries the replay header, so a live stream would not be taken for a replay.
    bool replayed = false;
    for (const auto& r : rtsp->requests())
        replayed |= r.method == "PLAY" && r.uri.find("/recording/Recording_1") != std::string::npos &&
                    r.header("Require") == "onvif-replay";
    EXPECT_TRUE(replayed);
}

TEST_F(HostTest, ReadsTablesAfterTheCapabilitiesAndReadsATableBeforeItWritesIt) {
    const std::vector<std::string> base = {camera(), "get", "Base"};
    const HostRun identity = runHost(base, kPassword);
    ASSERT_EQ(identity.exitCode, 0) << describe(base, identity);
    EXPECT_EQ(identity.json()["Manufacturer"].asString(), "Xenolink Sim");
    EXPECT_EQ(identity.json()["Model"].asString(), "SimCam 2");

    const std::vector<std::string> encode = {camera(), "get", "Encode"};
    const HostRun read = runHost(encode, kPassword);
    ASSERT_EQ(read.exitCode, 0) << describe(encode, read);
    Json::Value table = read.json();
    // A reference into `table`, so the change below is made in the document that is written to the
    // file. The check for the member comes before the assignment, which would otherwise create it.
    Json::Value& video = table["Encode"][0]["MainFormat"][0]["Video"];
    ASSERT_TRUE(video.isMember("BitRate")) << read.out;
    video["BitRate"] = 2048;
    const std::string tableFile = "/tmp/xl-host-test-encode-" + std::to_string(::getpid()) + ".json";
    // The whole table goes back with a single value changed, as a user would edit it. The file can
    // be removed as soon as the run has ended.
    std::ofstream(tableFile) << table;

    // What follows judges the order of the requests within the writing run, so those of the two
    // reading runs are dropped.
    device.clearRequests();
    const std::vector<std::string> write = {camera(), "set", "Encode", tableFile};
    const HostRun written = runHost(write, kPassword);
    std::remove(tableFile.c_str());
    ASSERT_EQ(written.exitCode, 0) << describe(write, written);
    EXPECT_TRUE(written.json()["Written"].asBool());
    // Asks the simulated camera directly, so the write is proved without relying on the host's own
    // reading.
    EXPECT_EQ(device.state().media.videoEncoders[0].bitrateLimit, 2048);
    const auto names = operations(device.requests());
    const auto options = indexOf(names, "GetVideoEncoderConfigurationOptions");
    const auto set = indexOf(names, "SetVideoEncoderConfiguration");
    ASSERT_GE(set, 0);
    EXPECT_GE(options, 0) << "the capabilities are read first";
    EXPECT_LT(options, set);
    // Needed because of the next line: a missing request has position -1, which would count as
    // earlier than the write.
    EXPECT_GE(indexOf(names, "GetVideoEncoderConfiguration"), 0);
    EXPECT_LT(indexOf(names, "GetVideoEncoderConfiguration"), set) << "the table is read before it is written";

    // Another process with no memory of the write, so the value has to come from the camera.
    const HostRun again = runHost(encode, kPassword);
    EXPECT_EQ(again.json()["Encode"][0]["MainFormat"][0]["Video"]["BitRate"].asInt(), 2048);

    // The host does not know beforehand which tables a camera has. The name passes the command
    // line, the login succeeds, and reading fails with 1 rather than 2.
    const std::vector<std::string> unknown = {camera(), "get", "Nonesuch"};
    const HostRun refused = runHost(unknown, kPassword);
    EXPECT_EQ(refused.exitCode, 1);
    EXPECT_EQ(refused.errLines().size(), 1u) << describe(unknown, refused);
    EXPECT_NE(refused.err.find("reading the Nonesuch table"), std::string::npos);
}

// Cameras written elsewhere that the library once failed or harmed: each gives the sound result.
TEST(HostAgainstStrictCameras, LogsInReadsEveryChannelAndWritesNothingWhenItReads) {
    // `setUp` changes the camera after it has started and before the host runs. `command` is given
    // without the address, which the loop inserts, and `check` gets the camera as well, so a case
    // can judge what was sent.
    struct Case {
        const char* what;
        int channels;
        std::function<void(xlsim::SimOnvifDevice&)> setUp;
        std::vector<std::string> command;
        const char* password;
        std::function<void(const HostRun&, const xlsim::SimOnvifDevice&)> check;
    };
    const Case cases[] = {
        {"a clock that cannot be read, and is right",
         1,
         [](xlsim::SimOnvifDevice& d) { d.misbehave("GetSystemDateAndTime", {.fault = xlsim::SoapFaultSpec{}}); },
         {"get", "Base"},
         kPassword,
         [](const HostRun& run, const xlsim::SimOnvifDevice&) {
             EXPECT_EQ(run.exitCode, 0);
             EXPECT_EQ(run.json()["Model"].asString(), "SimCam 2");
         }},
        {"a recorder of 12 channels with 36 profiles",
         12,
         [](xlsim::SimOnvifDevice& d) {
             // Copies each profile whose token ends in _2 and turns the copy's last character into
             // 3. With two profiles for each of 12 channels, 24 become 36. The new list is built
             // aside and assigned after the loop, because the loop walks over the original.
             d.edit([](xlsim::DeviceState& s) {
                 std::vector<xlsim::Profile> profiles;
                 for (const xlsim::Profile& p : s.media.profiles) {
                     profiles.push_back(p);
                     if (p.token.ends_with("_2")) {
                         profiles.push_back(p);
                         profiles.back().token.back() = '3';
                     }
                 }
                 s.media.profiles = profiles;
             });
         },
         {"get", "Encode", "--channel", "11"},
         kPassword,
         [](const HostRun& run, const xlsim::SimOnvifDevice&) {
             EXPECT_EQ(run.exitCode, 0);
             // The host counts channels from 0 and the camera's tokens from 1, so channel 11 is
             // the twelfth and last one, with VideoEncoder_12_1 for its main stream.
             EXPECT_EQ(run.json()["Encode"][0]["MainFormat"][0]["VideoConfigurationToken"].asString(),
                       "VideoEncoder_12_1");
         }},
        {"no on-screen items",
         1,
         [](xlsim::SimOnvifDevice& d) { d.edit([](xlsim::DeviceState& s) { s.media.osds.clear(); }); },
         {"get", "VideoWidget"},
         kPassword,
         [](const HostRun& run, const xlsim::SimOnvifDevice& d) {
             EXPECT_EQ(run.exitCode, 0);
             // An empty object, not null: the table was read and holds nothing. The next two
             // checks make sure that reading it did not create an item on the camera.
             EXPECT_EQ(run.json()["VideoWidget"], Json::Value(Json::objectValue));
             EXPECT_TRUE(d.requests("CreateOSD").empty());
             EXPECT_TRUE(d.state().media.osds.empty());
         }},
        {"a wrong password",
         1,
         [](xlsim::SimOnvifDevice&) {},
         {"-v", "get", "Base"},
         "wrong",
         [](const HostRun& run, const xlsim::SimOnvifDevice& d) {
             EXPECT_EQ(run.exitCode, 1);
             EXPECT_NE(run.err.find("not authorized"), std::string::npos);
             // Counts the requests that carried credentials. With a wrong password each of them is
             // a failed attempt at the camera, and the run may make no more than two.
             std::size_t signedRequests = 0;
             for (const xlsim::RecordedRequest& r : d.requests())
                 signedRequests += r.body.find("UsernameToken") != std::string::npos ? 1 : 0;
             EXPECT_LE(signedRequests, 2u);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case gets a camera of its own, so a change made for one cannot reach the next.
        xlsim::SimOnvifDevice device(
            {.address = "127.0.0.22", .port = 0, .user = kUser, .password = kPassword, .channels = c.channels});
        ASSERT_TRUE(device.start());
        c.setUp(device);
        std::vector<std::string> args = c.command;
        // Finds the first word that is no option, so the address goes after the options and before
        // the command: -v get Base becomes -v, the address, get, Base.
        const auto command = std::find_if(args.begin(), args.end(), [](const std::string& a) { return a[0] != '-'; });
        args.insert(command, std::string("onvif://") + kUser + "@127.0.0.22:" + std::to_string(device.port()));
        const HostRun run = runHost(args, c.password);
        SCOPED_TRACE(describe(args, run));
        c.check(run, device);
    }
}

TEST_F(HostTest, MovesStopsAndSendsThePtzToAPreset) {
    device.edit([](xlsim::DeviceState& s) {
        // The goto command names presets by number. Number 3 exists from here on, while 9, used at
        // the end, stays unknown.
        s.ptzNodes[0].presets.push_back({"Preset_3", "Preset03", {0.5, 0.25, 0}});
    });
    const std::vector<std::string> move = {camera(), "ptz", "move", "0.5", "0", "0"};
    const HostRun moved = runHost(move, kPassword);
    ASSERT_EQ(moved.exitCode, 0) << describe(move, moved);
    EXPECT_EQ(moved.json()["Speed"][0].asDouble(), 0.5);
    EXPECT_EQ(device.requests("ContinuousMove").size(), 1u);

    // The moving run has sent a ContinuousMove of its own, which must not be taken for the zero
    // move that the stop is expected to send.
    device.clearRequests();
    const std::vector<std::string> stop = {camera(), "ptz", "stop"};
    const HostRun stopped = runHost(stop, kPassword);
    ASSERT_EQ(stopped.exitCode, 0) << describe(stop, stopped);
    const auto names = operations(device.requests());
    const auto zeroMove = indexOf(names, "ContinuousMove");
    // Must hold before the position is used as the start of the next search, since -1 turned into
    // an unsigned number would lie far beyond the end of the list.
    ASSERT_GE(zeroMove, 0) << "a fresh PTZ object stops nothing it did not start";
    EXPECT_GT(indexOf(names, "Stop", static_cast<std::size_t>(zeroMove)), zeroMove);
    // A speed of 0 tells this move from one that would set the camera going again.
    EXPECT_NE(device.requests("ContinuousMove")[0].body.find("x=\"0\""), std::string::npos)
        << device.requests("ContinuousMove")[0].body;

    const std::vector<std::string> preset = {camera(), "ptz", "goto", "3"};
    const HostRun went = runHost(preset, kPassword);
    ASSERT_EQ(went.exitCode, 0) << describe(preset, went);
    EXPECT_FALSE(device.requests("GotoPreset").empty());
    const std::vector<std::string> missing = {camera(), "ptz", "goto", "9"};
    const HostRun refused = runHost(missing, kPassword);
    EXPECT_EQ(refused.exitCode, 1) << describe(missing, refused);
    EXPECT_NE(refused.err.find("preset 9"), std::string::npos);
}

// From a camera whose web server, like the standard ones that cameras embed, refuses a request whose Host
// header does not name it.
TEST_F(HostTest, WritesTheSnapshotsPicture) {
    device.configure([](xlsim::SimOnvifConfig& c) { c.strictHost = true; });
    // The picture is 23 bytes long and holds zero bytes, so it also shows that nothing on the way
    // treats it as text. Its frame header gives the height as 00 F0, which is 240, and the width
    // as 01 40, which is 320.
    device.edit([](xlsim::DeviceState& s) { s.media.snapshot = kPicture; });
    const std::string path = "/tmp/xl-host-test-snapshot-" + std::to_string(::getpid()) + ".jpg";
    const std::vector<std::string> args = {camera(), "snapshot", "--out", path};
    const HostRun run = runHost(args, kPassword);
    // The file is read and removed before the first ASSERT, so a failed run leaves nothing in
    // /tmp.
    const std::string picture = slurp(path);
    std::remove(path.c_str());
    ASSERT_EQ(run.exitCode, 0) << describe(args, run);
    EXPECT_EQ(picture, kPicture) << "the JPEG picture, without the private frame around it";
    EXPECT_EQ(run.json()["Bytes"].asUInt64(), kPicture.size());

    const std::vector<std::string> toStandardOutput = {camera(), "snapshot", "--out", "-"};
    const HostRun piped = runHost(toStandardOutput, kPassword);
    ASSERT_EQ(piped.exitCode, 0) << describe(toStandardOutput, piped);
    EXPECT_EQ(piped.out, kPicture) << "the picture alone on standard output";
    EXPECT_NE(piped.err.find("\"Bytes\""), std::string::npos) << piped.err;

    // A write that fails once the picture is there says why, as a failed video write does.
    const std::vector<std::string> full = {camera(), "snapshot", "--out", "/dev/full"};
    const HostRun unwritten = runHost(full, kPassword);
    EXPECT_EQ(unwritten.exitCode, 1) << describe(full, unwritten);
    EXPECT_NE(unwritten.err.find("writing /dev/full failed: " + std::string(std::strerror(ENOSPC))), std::string::npos)
        << describe(full, unwritten);
}

TEST_F(HostTest, PrintsEachAlarmOnALineOfItsOwn) {
    XL_REQUIRE_OWN_NETWORK();  // the cameras push to a fixed port
    const std::vector<std::string> args = {camera(), "events", "--seconds", "4"};
    // The run goes on in the background while the test injects an event. If the ASSERT below ends
    // the test, the future's destructor still waits for the run, so the arguments that it uses by
    // reference stay valid.
    std::future<HostRun> running = std::async(std::launch::async, [&] { return runHost(args, kPassword); });
    // An event injected before the host has subscribed would have no receiver, and the run would
    // end without a line.
    ASSERT_TRUE(device.waitForRequests("Subscribe", 1, 10s));
    device.injectEvent({.topic = "RuleEngine/CellMotionDetector/Motion",
                        .propertyOperation = "Changed",
                        .source = {{"VideoSourceConfigurationToken", "VideoSourceConfig_1"}},
                        .data = {{"IsMotion", "true"}}});
    const HostRun run = running.get();
    ASSERT_EQ(run.exitCode, 0) << describe(args, run);
    // The motion, reported as a state that the camera never reports over, lasts until the run ends its
    // subscription: one start, and one stop when the run ends, not one after a hold of two seconds.
    const auto lines = jsonLines(run.out);
    // Exactly two lines: the start that was injected, and the stop that comes with the end of the
    // subscription. The camera itself sends no second event.
    ASSERT_EQ(lines.size(), 2u) << describe(args, run);
    EXPECT_EQ(lines[0]["Code"].asString(), "VideoMotion");
    EXPECT_EQ(lines[0]["Action"].asString(), "Start");
    EXPECT_EQ(lines[0]["Index"].asInt(), 0);
    EXPECT_EQ(lines[1]["Code"].asString(), "VideoMotion");
    EXPECT_EQ(lines[1]["Action"].asString(), "Stop");
    EXPECT_FALSE(device.requests("Unsubscribe").empty()) << "the run ends its subscription";
}

TEST(PsiaHost, WritesTheEncodeTableItReadBackUnchangedAndMoves) {
    xlsim::PsiaDeviceOptions options;
    options.credentials.password = kPassword;
    xlsim::SimPsiaDevice device(options);
    const std::string psia = "psia://admin@" + device.address() + ":" + std::to_string(device.port());
    // A copy of the settings from before any request, to be compared with the device's state after
    // the write.
    const auto before = device.channels();

    const std::vector<std::string> encode = {psia, "get", "Encode"};
    const HostRun read = runHost(encode, kPassword);
    ASSERT_EQ(read.exitCode, 0) << describe(encode, read);
    const std::string tableFile = "/tmp/xl-host-test-psia-" + std::to_string(::getpid()) + ".json";
    std::ofstream(tableFile) << read.json();
    const std::vector<std::string> write = {psia, "set", "Encode", tableFile};
    const HostRun written = runHost(write, kPassword);
    std::remove(tableFile.c_str());
    ASSERT_EQ(written.exitCode, 0) << describe(write, written);
    // One PUT for each of the two streams shows that the table was really sent. Without it,
    // settings that stayed the same could also mean that nothing was written.
    EXPECT_EQ(device.requests("PUT", "/PSIA/Streaming/channels/101").size(), 1u);
    EXPECT_EQ(device.requests("PUT", "/PSIA/Streaming/channels/102").size(), 1u);
    EXPECT_TRUE(device.channels() == before) << "the device's encoder settings stay as they were";

    const std::vector<std::string> move = {psia, "ptz", "move", "0.5", "0", "0"};
    const HostRun moved = runHost(move, kPassword);
    ASSERT_EQ(moved.exitCode, 0) << describe(move, moved);
    // The host's speed of 0.5 reaches the device as 50, a hundred times the value.
    EXPECT_EQ(device.ptz().continuous.at("pan"), "50");
}

// An Airpop camera refuses every login and streams all the same, on 554: --no-login plays it.
TEST(HostWithoutLogin, PlaysACameraThatRefusesEveryLogin) {
    XL_REQUIRE_OWN_NETWORK();
    xlsim::TemporaryFolder folder;
    xlsim::CameraOptions options;
    options.address = "127.0.0.22";
    // The address on the command line has no port for the stream, so the server has to stand on
    // 554, where the brand looks for it.
    options.port = 554;
    xlsim::RtspCamera rtsp(options);
    rtsp.addStream({.path = "/480i",
                    .tracks = {xlsim::h264Track(xlsim::readFile(xlsim::makeH264(folder.path(), {.seconds = 2})))}});
    rtsp.start();
    // No server is started on port 80 of this address, so the login fails. The streaming server on
    // 554 has no part in it.
    const std::vector<std::string> refused = {"Airpop://admin@127.0.0.22", "live", "--seconds", "1"};
    const HostRun failed = runHost(refused, kPassword);
    EXPECT_EQ(failed.exitCode, 1) << describe(refused, failed);
    EXPECT_NE(failed.err.find("login to 127.0.0.22:80 failed"), std::string::npos) << failed.err;

    std::vector<std::string> args = refused;
    args.insert(args.begin(), "--no-login");
    const HostRun run = runHost(args, kPassword);
    ASSERT_EQ(run.exitCode, 0) << describe(args, run);
    EXPECT_GT(run.json()["Frames"].asInt(), 5) << describe(args, run);
    // The path was not on the command line: the brand has to know it even without a login.
    EXPECT_EQ(rtsp.requests().front().uri, "rtsp://127.0.0.22:554/480i");
}

// A fresh PTZ object stops a move that an earlier run started: the brand knows of no move of its own, and
// Samsung takes no zero move, yet a stop reaches the camera in each dialect.
TEST(HostBrand, StopsAMoveThatAnEarlierRunStarted) {
    XL_REQUIRE_OWN_NETWORK();
    // `replies` is what the camera says, with a * at the end of a target for whatever follows, and
    // `stops` lists the complete targets that must arrive.
    struct Case {
        std::string scheme;
        std::vector<std::pair<std::string, std::string>> replies;  // target pattern, body
        std::vector<std::string> stops;                            // each of them reaches the camera
    };
    const std::string samsungAbout = "/cgi-bin/about.cgi?msubmenu=about&action=view2";
    const std::string sonySystem = "/command/inquiry.cgi?inq=system";
    // The two Samsung cases differ in the model that the camera names, and the stop then goes to
    // different addresses: /cgi-bin/ptz.cgi for one and /public/stw.cgi for the other. The Sony
    // camera needs two requests, one for pan and tilt and one for zoom.
    const Case cases[] = {
        {"samsung",
         {{samsungAbout, "model=SNZ-5200\r\nserial=S1\r\nversion=1.20\r\n"}, {"/cgi-bin/ptz.cgi*", "OK\r\n"}},
         {"/cgi-bin/ptz.cgi?mode=ptz&move=stop"}},
        {"samsung",
         {{samsungAbout, "model=SNP-3370\r\nserial=S1\r\nversion=1.20\r\n"},
          {"/public/stw.cgi?function=ptz*", "OK\r\n"}},
         {"/public/stw.cgi?function=ptz&stop=1"}},
        {"sony",
         {{sonySystem, "ModelName=SNC-CH240&Serial=1234&SoftVersion=1.20&"},
          {"/command/ptzf.cgi*", ""},
          {"/command/focuszoom.cgi*", ""}},
         {"/command/ptzf.cgi?Move=stop,pantilt", "/command/focuszoom.cgi?FzMove=stop,zoom"}},
        {"xvision",
         {{"/cgi-bin/admin/param.cgi?action=list&group=Brand.ProdShortName", "root.Brand.ProdShortName=XV-100\n"},
          {"/cgi-bin/com/ptz.cgi*", "OK\n"}},
         {"/cgi-bin/com/ptz.cgi?"}},
    };
    for (const Case& c : cases) {
        // A new camera for each case, at the same address and port. The one before has ended with
        // its round of the loop, which frees the port.
        xlsim::ScriptedCamera camera("127.0.0.24", 80);
        for (const auto& [target, body] : c.replies)
            camera.on(target, xlsim::ScriptedReply::text(body));
        const std::vector<std::string> args = {c.scheme + "://admin@127.0.0.24", "ptz", "stop"};
        const HostRun run = runHost(args, kPassword);
        // The first reply is added to the trace because it names the model: the scheme alone would
        // not tell the two Samsung cases apart.
        SCOPED_TRACE(describe(args, run) + " " + c.replies.front().second);
        EXPECT_EQ(run.exitCode, 0);
        // A set, because neither the order nor a repeat matters. A count of 1 means that the
        // request was sent at least once.
        std::set<std::string> sent;
        for (const auto& request : camera.requests())
            sent.insert(request.target);
        for (const std::string& stop : c.stops)
            EXPECT_EQ(sent.count(stop), 1u) << stop;
    }
}

// A table that a camera takes but does not tell ("TimeSync") is written all the same.
TEST(HostBrand, WritesATableThatCanOnlyBeWritten) {
    XL_REQUIRE_OWN_NETWORK();
    xlsim::ScriptedCamera camera("127.0.0.23", 80);
    // The camera is scripted to name its model and to take a date. It has no reply prepared for
    // reading the time back, so the write must not depend on that.
    camera.on("/axis-cgi/param.cgi?action=list&group=root.brand.prodnbr",
              xlsim::ScriptedReply::text("root.brand.prodnbr=P5534\n"));
    camera.on("/axis-cgi/date.cgi*", xlsim::ScriptedReply::text("OK\n"));
    const std::string tableFile = "/tmp/xl-host-test-time-" + std::to_string(::getpid()) + ".json";
    // The values are strings, one of them with a leading zero. The request at the end carries them
    // as plain numbers: Minute \"07\" becomes minute=7.
    std::ofstream(tableFile) << R"({"Date": {"Year": "2014", "Month": "5", "Day": "21"},
                                    "Time": {"Hour": "15", "Minute": "07", "Second": "9"}})";
    const std::vector<std::string> write = {"axis://root@127.0.0.23", "set", "TimeSync", tableFile};
    const HostRun run = runHost(write, kPassword);
    std::remove(tableFile.c_str());
    ASSERT_EQ(run.exitCode, 0) << describe(write, run);
    EXPECT_TRUE(run.json()["Written"].asBool());
    EXPECT_EQ(camera.requests().back().target,
              "/axis-cgi/date.cgi?action=set&year=2014&month=5&day=21&hour=15&minute=7&second=9");
}

// A UDP port on 127.0.0.1 that was free a moment ago, for the host's SIP server.
uint16_t freeUdpPort() {
    const int probe = ::socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in any{};
    any.sin_family = AF_INET;
    ::inet_pton(AF_INET, "127.0.0.1", &any.sin_addr);
    socklen_t length = sizeof any;
    // Port 0 lets the kernel choose. The port is released again before use, since the host has to
    // bind it itself, and it is written into the settings so that device and server agree on it.
    EXPECT_EQ(::bind(probe, reinterpret_cast<sockaddr*>(&any), sizeof any), 0);
    ::getsockname(probe, reinterpret_cast<sockaddr*>(&any), &length);
    ::close(probe);
    return ntohs(any.sin_port);
}

TEST(HostSip, StartsTheSipServerAndWaitsForTheDeviceToRegister) {
    const uint16_t port = freeUdpPort();

    const std::string settings = "/tmp/xl-host-test-sip-" + std::to_string(::getpid()) + ".json";
    std::ofstream(settings) << R"({"ServerIP": "127.0.0.1", "ServerID": "34020000002000000001", "ServerPort": )" << port
                            << R"(, "AuthType": 0, "AuthPassword": "sip-s3cret-0815"})";
    const std::vector<std::string> args = {"--sip", settings, "gb28181://34020000001320000001@127.0.0.1", "get",
                                           "RemoteChanNum"};
    // The host has to run beside the test, because it waits for a device that the test itself lets
    // register further down.
    auto host = std::async(std::launch::async, [&] { return runHost(args); });

    xlsim::SimGbConfig config;
    config.serverPort = port;
    config.password = "sip-s3cret-0815";
    config.channels = {{"34020000001310000001", "north gate"}, {"34020000001310000002", "south gate"}};
    // The login counts a device as there once its catalog names a channel; in one answer, both are named by then.
    config.catalogItemsPerMessage = 2;
    xlsim::SimGbDevice sim(config);
    // The device tries until the host's server is up, as a device does.
    EXPECT_TRUE(xltest::waitFor([&] { return sim.registerWith(3600, 300ms) == 200; }, 30s));
    // Waits for the host to end. The settings file is removed after that, so it cannot vanish
    // before the host has read it.
    const HostRun run = host.get();
    std::remove(settings.c_str());
    ASSERT_EQ(run.exitCode, 0) << describe(args, run);
    EXPECT_EQ(run.json()["ChannelNum"].asInt(), 2);
    // Searches for a part of the SIP password, so that a shortened or altered form of it would be
    // found too.
    EXPECT_EQ(run.out.find("sip-s3cret"), std::string::npos);
    EXPECT_EQ(run.err.find("sip-s3cret"), std::string::npos);
}

// A device that registers with another password: the run says so while it waits, and when it ends.
TEST(HostSip, SaysWhenADevicesRegisterIsRefused) {
    const uint16_t port = freeUdpPort();
    xlsim::TemporaryFolder folder;
    const std::string settings = (folder.path() / "sip.json").string();
    std::ofstream(settings) << R"({"ServerIP": "127.0.0.1", "ServerID": "34020000002000000001", "ServerPort": )" << port
                            << R"(, "AuthType": 0, "AuthPassword": "sip-s3cret-0815"})";
    const std::string errPath = (folder.path() / "err").string();
    const int out = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    // Started without waiting, because the test has to read the messages while the host runs and
    // then interrupt it.
    const pid_t pid = startHost({"--sip", settings, "gb28181://34020000001320000001@127.0.0.1", "get", "Base"}, nullptr,
                                out, errPath);
    ::close(out);

    xlsim::SimGbConfig config;
    config.serverPort = port;
    // Differs from the password in the settings, so the server refuses each attempt. The host must
    // go on waiting, as another device could still register.
    config.password = "not-the-servers";
    xlsim::SimGbDevice device(config);
    // Each round tries to register again and then looks into the error file. Attempts made before
    // the server is up get no answer, so a single one would not be enough.
    EXPECT_TRUE(xltest::waitFor(
        [&] {
            device.registerWith(3600, 300ms);
            return slurp(errPath).find("note: a REGISTER from 127.0.0.1:") != std::string::npos;
        },
        30s))
        << slurp(errPath);
    ::kill(pid, SIGTERM);
    // The host has to end by itself after the signal. If SIGTERM had killed it, the code would be
    // 143 instead of 1.
    EXPECT_EQ(exitCodeWithin(pid, 10s), 1);
    const std::string err = slurp(errPath);
    // Interrupted long before the end of the wait, the run does not claim to have waited it out.
    EXPECT_EQ(err.find("within 120 s"), std::string::npos) << err;
    EXPECT_NE(err.find("interrupted: the device at 127.0.0.1 has not registered; a REGISTER from 127.0.0.1:"),
              std::string::npos)
        << err;
    EXPECT_NE(err.find("is refused: its digest answer does not match the password"), std::string::npos) << err;
    EXPECT_EQ(err.find("s3cret"), std::string::npos) << err;
}

// GB/T 28181 recordings have neither a replay address nor a file name: find shows their times and kinds, and
// play asks the device for the first one by its times.
TEST(HostSip, FindsAGb28181DevicesRecordingsAndPlaysOneByItsTimes) {
    const uint16_t port = freeUdpPort();
    xlsim::TemporaryFolder folder;
    const auto settings = folder.path() / "sip.json";
    std::ofstream(settings) << R"({"ServerIP": "127.0.0.1", "ServerID": "34020000002000000001", "ServerPort": )" << port
                            << R"(, "AuthType": 0, "AuthPassword": "sip-s3cret-0815"})";
    const auto source = folder.path() / "recording.mpg";
    xlsim::runFfmpeg({"-f", "lavfi", "-i", "testsrc=size=320x240:rate=25:duration=2", "-c:v", "libx264", "-preset",
                      "veryfast", "-pix_fmt", "yuv420p", "-bf", "0", "-g", "25", "-f", "vob", source.string()});
    // The sending threads use these units by reference, so they must be joined before the list
    // goes away.
    const std::vector<xlsim::PsUnit> units = xlsim::cutProgramStream(xlsim::readFile(source));

    xlsim::SimGbConfig config;
    config.serverPort = port;
    config.password = "sip-s3cret-0815";
    config.channels = {{"34020000001310000001", "north gate"}};
    // The kinds come back under other names: time is shown as Timing and alarm as Event, as the
    // loop over the flags expects.
    config.records = {{"2014-05-21T10:00:00", "2014-05-21T10:30:00", "time"},
                      {"2014-05-21T11:00:00", "2014-05-21T11:05:00", "alarm"}};
    xlsim::SimGbDevice device(config);
    // The recording plays to where the INVITE's SDP asks for it.
    xlsim::SimGbMedia media("127.0.0.1");
    // Also guards the list when the test's thread walks over it to join the players.
    std::mutex playersLock;  // the hook runs on the device's thread
    std::vector<std::thread> players;
    device.setInviteHook([&](const xlsim::SipText& invite) {
        const std::lock_guard lock(playersLock);
        // The media is sent from a thread of its own, so that the hook can return and the device
        // can answer the INVITE meanwhile. The target is copied into the thread, because the local
        // value ends with the hook. An INVITE without a target starts no player.
        if (const auto target = xlsim::sdpTarget(invite.body))
            players.emplace_back([&media, &units, to = *target] {
                for (const auto& unit : units)
                    media.sendUnit(to, unit);
            });
        return true;
    });
    // Each command is a new host process with a new SIP server, so the device has to register
    // again for each. The arguments are copied into the background task, which keeps them valid
    // there.
    const auto run = [&](std::vector<std::string> command) {
        std::vector<std::string> args = {"--sip", settings.string(), "gb28181://34020000001320000001@127.0.0.1"};
        args.insert(args.end(), command.begin(), command.end());
        auto host = std::async(std::launch::async, [args] { return runHost(args); });
        EXPECT_TRUE(xltest::waitFor([&] { return device.registerWith(3600, 300ms) == 200; }, 30s));
        HostRun done = host.get();
        EXPECT_EQ(done.exitCode, 0) << describe(args, done);
        return done;
    };

    const HostRun found = run({"find", "2014-05-21T00:00:00", "2014-05-22T00:00:00"});
    const Json::Value list = found.json();
    ASSERT_EQ(list["Count"].asInt(), 2) << found.out;
    EXPECT_EQ(list["Recordings"][0]["StartTime"].asString(), "2014-05-21T10:00:00");
    EXPECT_EQ(list["Recordings"][0]["EndTime"].asString(), "2014-05-21T10:30:00");
    for (const auto& [index, kind] : {std::pair{0, "Timing"}, std::pair{1, "Event"}}) {
        const Json::Value& flags = list["Recordings"][index]["Flags"];
        EXPECT_TRUE(flags.isArray() && flags.size() == 1 && flags[0] == kind) << found.out;
    }

    // The range covers both recordings of the day. Playback must take the first one, with that
    // recording's own times instead of the range.
    const HostRun played = run({"play", "2014-05-21T00:00:00", "2014-05-22T00:00:00", "--seconds", "2"});
    {
        // All sending has to be over before the media sender and the units are destroyed at the
        // end of the test.
        const std::lock_guard lock(playersLock);
        for (auto& player : players)
            player.join();
    }
    EXPECT_GT(played.json()["Frames"].asInt(), 10) << played.out << played.err;
    const auto invites = device.receivedRequests("INVITE");
    ASSERT_EQ(invites.size(), 1u);
    EXPECT_NE(invites[0].body.find("s=Playback\r\n"), std::string::npos) << invites[0].body;
    const int64_t start = Quelto::Bascor::CTime(2014, 5, 21, 10, 0, 0).makeTime();
    // The first recording runs from 10:00 to 10:30, which is 1800 s, so the end is the start plus
    // 1800. The range from the command line would give midnight to midnight instead.
    EXPECT_NE(invites[0].body.find("t=" + std::to_string(start) + " " + std::to_string(start + 1800) + "\r\n"),
              std::string::npos)
        << "the first recording's own times: " << invites[0].body;
}

TEST(MinimalHost, PrintsTheMakerAndModel) {
    XL_REQUIRE_OWN_NETWORK();  // it names no port: the camera takes 80
    xlsim::SimOnvifDevice device({.address = "127.0.0.21", .port = 80, .user = kUser, .password = kPassword});
    device.setClockOffset(1h);
    ASSERT_TRUE(device.start());
    // This program takes the address and the user as plain arguments, and the password from the
    // same environment variable as the host.
    const HostRun run = runProgram(XL_MINIMAL_HOST_PROGRAM, {"127.0.0.21", kUser}, kPassword);
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_NE(run.out.find("Xenolink Sim SimCam 2\n"), std::string::npos) << run.out;
}

}  // namespace

namespace {

using Quelto::Media::QlavFrameHeader;
using Quelto::Media::QlavFrameType;
using Quelto::Media::QlavVideoCodec;

TEST(HostFrames, TakesThePayloadOutOfThePrivateFrame) {
    // Two units with their start codes, 0x67 for a parameter set and 0x65 for a key picture, 13
    // bytes in all. The zero bytes inside would show if the payload were handled as text.
    const std::vector<uint8_t> payload = {0, 0, 0, 1, 0x67, 0x42, 0, 0, 0, 1, 0x65, 0x88, 0x84};
    auto wrapped = [&](QlavFrameHeader head) {
        Quelto::Stream::CMediaFrame frame(256);
        EXPECT_TRUE(head.write(frame, payload));
        return frame;
    };
    // Makes a copy of the bytes that payloadOf points to. In the calls below the frame is a
    // temporary, which lasts until the end of the whole expression, so the copy is made in time;
    // the span itself must not be kept longer.
    const auto bytes = [](std::span<const uint8_t> s) { return std::vector<uint8_t>(s.begin(), s.end()); };

    QlavFrameHeader key(QlavFrameType::iFrame, 3, 7, 0, 0);
    key.addChecksum(payload).addPictureSize(640, 360).addVideo(0, QlavVideoCodec::h264, 25);
    EXPECT_EQ(bytes(xlhost::payloadOf(wrapped(key))), payload) << "with every extension block";
    EXPECT_EQ(bytes(xlhost::payloadOf(wrapped(QlavFrameHeader(QlavFrameType::pFrame, 0, 8, 0, 0)))), payload)
        << "without one";

    // A re-wrapped chunk: the device's own 40-byte header lies between the head and the data.
    QlavFrameHeader foreign(QlavFrameType::pFrame, 0, 9, 0, 0);
    // The head has to tell the length of the device's header, since nothing in the data marks
    // where it ends.
    foreign.addForeignHeader(40);
    // 40 filler bytes followed by the 13 of the payload, 53 in all. Had the header not been
    // skipped, the result would begin with 0xEE and be too long.
    std::vector<uint8_t> withHeader(40 + payload.size(), 0xEE);
    std::copy(payload.begin(), payload.end(), withHeader.begin() + 40);
    Quelto::Stream::CMediaFrame rewrapped(256);
    EXPECT_TRUE(foreign.write(rewrapped, withHeader));
    EXPECT_EQ(bytes(xlhost::payloadOf(rewrapped)), payload) << "without the device's header";

    Quelto::Stream::CMediaFrame bare(64);
    bare.putBuffer(payload.data(), payload.size());
    EXPECT_EQ(bytes(xlhost::payloadOf(bare)), payload) << "a frame without the head is all payload";

    Quelto::Stream::CMediaFrame cut = wrapped(key);
    // Cuts 9 bytes from the end and leaves the head as it was, still claiming the full 13. The
    // result has to be empty rather than the part that is left.
    cut.resize(cut.size() - 9);
    EXPECT_TRUE(xlhost::payloadOf(cut).empty()) << "a head that claims more than the frame holds";
}

// Results read as the numbers they are, each in its shortest text; strings and whole numbers stay as written.
TEST(HostJson, WritesEachRealInItsShortestForm) {
    // The rows hold the forms that are easy to get wrong: small and large exponents, whole numbers
    // with their .0, infinities, 64-bit integers beyond what a double can hold exactly, and
    // strings that look like numbers.
    const struct {
        Json::Value value;
        std::string text;
    } rows[] = {
        {0.1, "0.1"},
        {2.3, "2.3"},
        {-7.05, "-7.05"},
        {1e-7, "1e-07"},
        {1.5e300, "1.5e+300"},
        {5.0, "5.0"},
        // A whole number keeps its ".0" and all its digits, as far as the writer writes them so.
        {10.0, "10.0"},
        {50.0, "50.0"},
        {2930.0, "2930.0"},
        {-300.0, "-300.0"},
        {0.5, "0.5"},
        {1e16, "10000000000000000.0"},
        {1e17, "1e+17"},
        {1.25e-5, "1.25e-05"},
        {0.1 + 0.2, "0.30000000000000004"},                    // no shorter text reads back as this one
        {std::numeric_limits<double>::infinity(), "1e+9999"},  // as the writer puts it, and no "inf"
        {-std::numeric_limits<double>::infinity(), "-1e+9999"},
        {Json::Int64(-42), "-42"},
        {Json::UInt64(18446744073709551615ull), "18446744073709551615"},
        {"0.10000000000000001", "\"0.10000000000000001\""},
        {"say \"2.3\" 0.1", "\"say \\\"2.3\\\" 0.1\""},
    };
    // The second argument is the indentation. Empty, it gives the compact form on one line.
    for (const auto& row : rows)
        EXPECT_EQ(xlhost::jsonText(row.value, ""), row.text);

    // The members come out in the order of their names, not in that of their insertion. The name
    // holds 0.1 as text, next to a real 0.1, so a change made to the numbers must not reach into
    // strings.
    Json::Value nested;
    nested["Seconds"] = 2.1;
    nested["Speeds"].append(0.1);
    nested["Speeds"].append(-0.7);
    nested["Name"] = "cam 0.1";
    EXPECT_EQ(xlhost::jsonText(nested, ""), R"({"Name":"cam 0.1","Seconds":2.1,"Speeds":[0.1,-0.7]})");
    EXPECT_EQ(xlhost::jsonText(nested, "  "),
              "{\n  \"Name\" : \"cam 0.1\",\n  \"Seconds\" : 2.1,\n  \"Speeds\" : \n  [\n    0.1,\n    -0.7\n  ]\n}");
}

// By default discover waits until the SSDP devices, which answer within five seconds, are all reported.
TEST(HostDiscover, PrintsOneLineForEachReportOfEveryProtocol) {
    XL_REQUIRE_OWN_NETWORK();
    constexpr int kEach = 5;
    // The WS-Discovery and mDNS devices answer within half a second, the SSDP ones take up to
    // five. A default wait that suited just the quick ones would miss some of the latter.
    xlsim::discovery::WsdDevices onvif({.devices = kEach, .answerWithin = 500ms});
    xlsim::discovery::SsdpDevices upnp({.devices = kEach, .answerWithin = 5000ms});
    xlsim::discovery::MdnsDevices psia({.devices = kEach, .answerWithin = 500ms});
    ASSERT_TRUE(onvif.start() && upnp.start() && psia.start());

    const HostRun run = runHost({"discover"});
    ASSERT_EQ(run.exitCode, 0) << describe({"discover"}, run);
    // A set of protocol and identity, so a device that is reported twice counts once. What is
    // checked is that no device is missing.
    std::set<std::string> found;
    std::istringstream lines(run.out);
    for (std::string line; std::getline(lines, line);) {
        Json::Value report;
        std::string errors;
        std::istringstream in(line);
        ASSERT_TRUE(Json::parseFromStream(Json::CharReaderBuilder(), in, &report, &errors)) << line;
        const std::string protocol = report["Protocol"].asString();
        // PSIA devices are told apart by their IPv4 address, the others by their Uuid.
        found.insert(protocol + " " +
                     (protocol == "PSIA" ? report["IPv4Address"].asString() : report["Uuid"].asString()));
    }
    for (int i = 0; i < kEach; ++i) {
        EXPECT_EQ(found.count("Onvif " + xlsim::discovery::WsdDevices::endpoint(i)), 1u) << run.out;
        EXPECT_EQ(found.count("UPNP " + xlsim::discovery::SsdpDevices::uuid(i)), 1u) << run.out;
        EXPECT_EQ(found.count("PSIA " + xlsim::discovery::deviceAddress(i)), 1u) << run.out;
    }

    // With a protocol named, the other simulated devices are still there and would answer, so
    // their absence from the output shows that they were not asked for or not reported.
    const std::vector<std::string> onlyOne = {"discover", "psia", "--seconds", "3"};
    const HostRun psiaOnly = runHost(onlyOne);
    ASSERT_EQ(psiaOnly.exitCode, 0) << describe(onlyOne, psiaOnly);
    EXPECT_NE(psiaOnly.out.find("\"PSIA\""), std::string::npos) << psiaOnly.out;
    EXPECT_EQ(psiaOnly.out.find("\"UPNP\""), std::string::npos) << psiaOnly.out;
    EXPECT_EQ(psiaOnly.out.find("\"Onvif\""), std::string::npos) << psiaOnly.out;
}

// Where nothing answers, the results stay empty and standard error says so.
TEST(HostDiscover, SaysWhenNoDeviceAnswered) {
    XL_REQUIRE_OWN_NETWORK();
    const std::vector<std::string> args = {"discover", "onvif", "--seconds", "1"};
    const HostRun run = runHost(args);
    // Finding nothing is a valid result, so the exit code is 0, and a script sees empty output
    // rather than an error.
    EXPECT_EQ(run.exitCode, 0) << describe(args, run);
    EXPECT_EQ(run.out, "") << describe(args, run);
    EXPECT_NE(run.err.find("discover: no device answered by onvif within 1 s"), std::string::npos)
        << describe(args, run);
}

// The HIKVISION private protocol: the host's live, find and play against the simulated device, with the login
// keys set in the environment that the host inherits.
TEST(HostHikvision, StreamsFindsAndPlaysAFileByTheNameItsSearchGave) {
    ::setenv("XENOLINK_HIKVISION_LOGIN_CONSTANT1", "CONSTANT01", 1);
    ::setenv("XENOLINK_HIKVISION_LOGIN_CONSTANT2", "CONSTANT02", 1);
    ::setenv("XENOLINK_HIKVISION_LOGIN_CONSTANT3", "CONSTANT03", 1);
    ::setenv("XENOLINK_HIKVISION_DES_KEY", "0123456789abcdeffedcba9876543210", 1);
    ::setenv("XENOLINK_HIKVISION_COMPARE_PASSWORD1", "11111", 1);
    ::setenv("XENOLINK_HIKVISION_COMPARE_PASSWORD2", "222222", 1);
    xlsim::TemporaryFolder folder;
    const auto source = folder.path() / "source.mpg";
    xlsim::runFfmpeg({"-f", "lavfi", "-i", "testsrc=size=320x240:rate=25:duration=2", "-c:v", "libx264", "-preset",
                      "veryfast", "-pix_fmt", "yuv420p", "-bf", "0", "-g", "25", "-f", "vob", source.string()});
    xlsim::HikDeviceOptions options;
    options.address = "127.0.0.41";
    options.password = kPassword;
    // Must hold the same values as the environment variables set above: the DES key is written
    // there as 32 hexadecimal digits and here as the same 16 bytes. If the two differ, the login
    // cannot succeed.
    options.keys = {
        "CONSTANT01", "CONSTANT02",
        "CONSTANT03", {0x01, 0x23, 0x45, 0x67, 0x89, 0xab, 0xcd, 0xef, 0xfe, 0xdc, 0xba, 0x98, 0x76, 0x54, 0x32, 0x10},
        "11111",      "222222"};
    // The same program stream serves as the live picture and as the content of each recording.
    options.liveStream = xlsim::readFile(source);
    // Two pages' worth on channel 1, so that a search which starts again at every call is read once.
    for (int i = 0; i < 70; ++i)
        options.recordings.push_back({"ch01-" + std::to_string(1000 + i), 1,
                                      static_cast<uint32_t>(1398902400 + 28800 + 600 * i),
                                      static_cast<uint32_t>(1398902400 + 28800 + 600 * i + 600), options.liveStream});
    xlsim::SimHikvisionDevice device(options);
    device.start();
    const std::string address = "HIKVISION://admin@127.0.0.41:" + std::to_string(device.port());
    const auto file = [&](const char* name) { return (folder.path() / name).string(); };

    const std::vector<std::string> live = {address, "live", "--seconds", "1", "--out", file("live.h264")};
    const HostRun streamed = runHost(live, kPassword);
    ASSERT_EQ(streamed.exitCode, 0) << describe(live, streamed);
    EXPECT_GT(streamed.json()["Frames"].asInt(), 10) << describe(live, streamed);
    EXPECT_EQ(device.count(xlsim::SimHikvisionDevice::kRealStream), 1u);

    const std::vector<std::string> find = {address,     "find", "2014-05-01T00:00:00", "2014-05-02T00:00:00",
                                           "--channel", "1"};
    const HostRun found = runHost(find, kPassword);
    ASSERT_EQ(found.exitCode, 0) << describe(find, found);
    const Json::Value list = found.json();
    // All 70 files must come, which takes more than one page of the search. Each lasts 600 s and
    // follows the one before, so together they cover 42000 s, and the names run from ch01-1000 to
    // ch01-1069 without a gap or a repeat.
    ASSERT_EQ(list["Count"].asInt(), 70) << found.out;
    EXPECT_EQ(list["Recordings"][0]["Title"].asString(), "ch01-1000");
    EXPECT_EQ(list["Recordings"][69]["Title"].asString(), "ch01-1069");

    const std::vector<std::string> play = {
        address, "play",  "2014-05-01T00:00:00", "2014-05-02T00:00:00", "--channel", "1", "--seconds",
        "1",     "--out", file("played.h264")};
    const HostRun played = runHost(play, kPassword);
    ASSERT_EQ(played.exitCode, 0) << describe(play, played);
    EXPECT_GT(played.json()["Frames"].asInt(), 10) << describe(play, played);
    EXPECT_GT(slurp(file("played.h264")).size(), 100u);
    const auto requested = device.requests(xlsim::SimHikvisionDevice::kPlaybackByFile);
    ASSERT_EQ(requested.size(), 1u);
    // The file's name starts at byte 32 of the request. ch01-1000 has nine characters, so it ends
    // before byte 41, where the closing zero must stand.
    EXPECT_EQ(std::string(requested[0].bytes.begin() + 32, requested[0].bytes.begin() + 41), "ch01-1000");
    EXPECT_EQ(requested[0].bytes[41], 0);
    // Covers the outputs of the three runs together, standard output as well as standard error.
    for (const HostRun* run : {&streamed, &found, &played})
        EXPECT_EQ((run->out + run->err).find(kPassword), std::string::npos);
}

}  // namespace

namespace {

// A KZPL platform device that registers once the host's SIP server runs, and plays FFmpeg's transport stream
// to the host over UDP.
TEST(HostKzpl, StartsTheServerFromItsSipSettingsAndRecordsThePlatformDevicesStream) {
    XL_REQUIRE_OWN_NETWORK();
    xlsim::TemporaryFolder folder;
    const kzpltest::Content content = kzpltest::makeContent(folder.path());
    const auto settings = folder.path() / "kzpl.json";
    std::ofstream(settings) << R"({"ServerIP": "127.0.0.1", "ServerID": "31011500002000000001", "ServerPort": 5070,
                                   "AuthType": 1, "AuthPassword": "platform-s3cret"})";
    xlsim::SimKzplConfig config;
    // A fixed port, the same as in the settings above, which is one reason why the test needs a
    // network of its own.
    config.serverPort = 5070;
    config.localIp = "127.0.0.31";
    config.password = "platform-s3cret";
    xlsim::SimKzplDevice device(config);
    device.setStream(content.transportStream);
    // Ends the registration loop in case the host stops early. Without it a host that failed to
    // start would leave the loop running and the wait for its result without an end.
    std::atomic<bool> done{false};
    auto registration = std::async(std::launch::async, [&] {
        // Tries every 100 ms until the host's server accepts the device, since the host is started
        // after this thread. The keepalive that follows gives the status checked at the end.
        while (!done && device.registerWith() != 200)
            std::this_thread::sleep_for(100ms);
        return device.keepalive();
    });

    const auto out = folder.path() / "live.h264";
    const std::vector<std::string> args = {
        "--sip", settings.string(), "kzpl://127.0.0.31", "live", "--transport", "udp", "--seconds",
        "3",     "--out",           out.string()};
    const HostRun run = runHost(args);
    // Set before the result is asked for, as that call waits for the loop to end.
    done = true;
    EXPECT_EQ(registration.get(), 200);
    ASSERT_EQ(run.exitCode, 0) << describe(args, run);
    // Here the number has to match exactly: each picture of the stream has to arrive. The next
    // check decodes the recorded file and compares the pictures themselves.
    EXPECT_EQ(run.json()["Frames"].asUInt(), content.pictures.size()) << describe(args, run);
    EXPECT_EQ(kzpltest::decodedPictures(out, "h264"), content.pictures);
    // The BYE shows that the host ended the session with the device and did not simply go away.
    EXPECT_TRUE(device.waitForRequests("BYE", 1));
    EXPECT_EQ(run.err.find("s3cret"), std::string::npos);
}

}  // namespace
