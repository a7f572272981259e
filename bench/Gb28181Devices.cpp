// xenolink-bench gb28181 --devices N: N GB/T 28181 devices register with digest at the library's SIP server
// and keep alive, and none may be dropped. The devices are one driver in a process of its own: a UDP socket
// per device on loopback, SIP written as plain text, the digest answered with MD5, every request sent again
// after 0.5 s, 1 s, 2 s... until answered, as a device's transaction would.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <openssl/evp.h>
#include <poll.h>
#include <signal.h>
#include <sys/epoll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "Bench.h"
#include "Gb28181.h"
#include "gb28181/components/GB28181ComponentLibrary.h"
#include "gb28181/signalling/DeviceManage.h"
#include "gb28181/signalling/SipModule.h"
#include "xenolink/Time.h"

namespace bench {
namespace {

using Clock = std::chrono::steady_clock;

constexpr const char* kUsage =
    "usage: xenolink-bench gb28181 --devices N [--rounds R (at least 2)] [--interval S]\n"
    "  N devices register with digest, then send R rounds of keepalives, one round every S seconds.\n";
// Used on both sides: the driver registers with these and the server is set up with them, so they
// must stay the same for both.
constexpr const char* kServerId = "34020000002000000001";
constexpr const char* kPassword = "12345678";

struct Options {
    int devices = 1000;
    int rounds = 5;
    int interval = 5;
};

// What the driver reports back through its pipe.
struct Outcome {
    // Crosses the pipe as raw bytes, so the struct must hold plain values and no pointers or
    // strings. The zeros matter too: a driver that fails reports them, and the run then counts as
    // failed.
    int registered = 0;
    double registrationSeconds = 0;
    long keepalivesSent = 0;
    long keepalivesAnswered = 0;
    long resent = 0;
    long refused = 0;
};

// Lower-case hex, 32 characters for the 16 bytes of MD5. The digest hashes this text again, so the
// case of the letters is part of the result.
std::string md5Hex(const std::string& text) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned length = 0;
    EVP_Digest(text.data(), text.size(), digest, &length, EVP_md5(), nullptr);
    std::string hex;
    char two[3];
    for (unsigned i = 0; i < length; ++i) {
        std::snprintf(two, sizeof two, "%02x", digest[i]);
        hex += two;
    }
    return hex;
}

// The value of a header, by its full name, in a SIP message; empty when there is none.
std::string header(const std::string& message, const std::string& name) {
    // The line break before the name ties the match to the beginning of a line, so "To" is not
    // found inside another header or its value. The name must match in case, with the colon right
    // behind it.
    const std::string key = "\r\n" + name + ":";
    const size_t at = message.find(key);
    if (at == std::string::npos)
        return {};
    size_t start = at + key.size();
    while (start < message.size() && message[start] == ' ')
        ++start;
    const size_t end = message.find("\r\n", start);
    return message.substr(start, end == std::string::npos ? std::string::npos : end - start);
}

// The text between the quotes after name=, or nothing when the name is missing: from `realm="a",
// nonce="b7"` the name nonce gives b7.
std::string quoted(const std::string& text, const std::string& name) {
    const size_t at = text.find(name + "=\"");
    if (at == std::string::npos)
        return {};
    const size_t start = at + name.size() + 2;
    return text.substr(start, text.find('"', start) - start);
}

// One device of the driver: its socket, and the request it waits an answer for.
struct Device {
    std::string id;
    std::string address;  // a loopback address of its own, as each camera has its own
    int socket = -1;
    uint16_t port = 0;
    // The number for the next request; it rises by one with each, whatever the method.
    int cseq = 1;
    // Of the request sent last. onMessage drops answers that carry another one.
    std::string callId;
    std::string pending;  // the request in flight, sent again until answered
    // Has a meaning only while `pending` is not empty.
    Clock::time_point resendAt;
    std::chrono::milliseconds backoff{500};
    // Set by the first 200 to a REGISTER; run() sends keepalives for such devices alone.
    bool registered = false;
};

// Plays all devices on one thread. send() stores a request as the device's pending one and
// transmits it; poll() reads what has come, hands it to onMessage and repeats overdue requests.
// Answers are seen and requests repeated only inside poll(), so run() does its waiting by calling
// it and must not sleep.
class Driver {
public:
    Driver(int count, uint16_t serverPort) : m_serverPort(serverPort) {
        m_server.sin_family = AF_INET;
        m_server.sin_port = htons(serverPort);
        m_server.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        m_epoll = ::epoll_create1(0);
        // Sized once and not changed afterwards, because the epoll events refer to a device by its
        // index here.
        m_devices.resize(count);
        for (int i = 0; i < count; ++i) {
            Device& device = m_devices[i];
            char id[32];
            // Thirteen fixed digits and a seven-digit number from 1 on. gb28181Devices builds the
            // same ids when it looks the devices up, so the two formats must be changed together.
            std::snprintf(id, sizeof id, "3402000000132%07d", i + 1);
            device.id = id;
            device.socket = ::socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK, 0);
            // 127.1.0.1 on: the server counts what each address may have in flight.
            const uint32_t host = (127u << 24) | (1u << 16) | static_cast<uint32_t>(i / 250 << 8 | (i % 250 + 1));
            char address[INET_ADDRSTRLEN];
            const in_addr ip{htonl(host)};
            ::inet_ntop(AF_INET, &ip, address, sizeof address);
            device.address = address;
            sockaddr_in local{};
            local.sin_family = AF_INET;
            local.sin_addr = ip;
            socklen_t length = sizeof local;
            if (device.socket < 0 || ::bind(device.socket, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0 ||
                ::getsockname(device.socket, reinterpret_cast<sockaddr*>(&local), &length) != 0)
                throw std::runtime_error("cannot open a device socket: " + std::string(std::strerror(errno)));
            // The socket was bound to port 0, so the kernel chose the port and getsockname told
            // which.
            device.port = ntohs(local.sin_port);
            epoll_event event{};
            event.events = EPOLLIN;
            event.data.u32 = static_cast<uint32_t>(i);
            ::epoll_ctl(m_epoll, EPOLL_CTL_ADD, device.socket, &event);
        }
    }
    ~Driver() {
        for (const Device& device : m_devices)
            ::close(device.socket);
        ::close(m_epoll);
    }

    Outcome run(int rounds, int interval) {
        Outcome outcome;
        const auto start = Clock::now();
        // All devices register at once, the heaviest moment for the server; each gets through its
        // 401 and second REGISTER inside the poll() calls below.
        for (Device& device : m_devices)
            sendRegister(device, {});
        const auto registrationLimit = start + std::chrono::seconds(30);
        while (m_registered < static_cast<int>(m_devices.size()) && Clock::now() < registrationLimit)
            poll(Clock::now() + std::chrono::milliseconds(50));
        // Fixed here. A device that comes in after the 30 s may still send keepalives but is no
        // longer counted, so the run fails.
        outcome.registered = m_registered;
        outcome.registrationSeconds = std::chrono::duration<double>(Clock::now() - start).count();

        for (int round = 0; round < rounds; ++round) {
            const auto roundStart = Clock::now();
            // Spread the round over its first half, as devices that started at different times would.
            const auto spread = std::chrono::milliseconds(interval * 500);
            for (size_t i = 0; i < m_devices.size(); ++i) {
                // With 1000 devices and an interval of 5 s the spread is 2500 ms, and device 400
                // is due after 1000 ms.
                const auto due = roundStart + spread * i / m_devices.size();
                // poll() returns after 20 ms at the latest if nothing comes, hence the loop.
                while (Clock::now() < due)
                    poll(due);
                // A device has one request in flight: a keepalive whose answer is late (a server slowed by a busy
                // machine or a sanitizer) is waited for, for as long as RFC 3261 gives its transaction, before the
                // next one goes, rather than left unanswered by the next one taking its place.
                for (const auto limit = Clock::now() + std::chrono::seconds(32);
                     !m_devices[i].pending.empty() && Clock::now() < limit;)
                    poll(Clock::now() + std::chrono::milliseconds(50));
                if (m_devices[i].registered) {
                    sendKeepalive(m_devices[i]);
                    // Counts a keepalive once however often it is repeated; repeats go to
                    // m_resent.
                    ++m_keepalivesSent;
                }
            }
            // A round that has overrun its interval does not wait here, and the next one begins at
            // once.
            const auto roundEnd = roundStart + std::chrono::seconds(interval);
            while (Clock::now() < roundEnd)
                poll(roundEnd);
        }
        // Let the last answers arrive.
        const auto drain = Clock::now() + std::chrono::seconds(5);
        // Ends as soon as no request is open. What is still unanswered after 5 s is missing from
        // the count of answers.
        while (Clock::now() < drain && waiting())
            poll(Clock::now() + std::chrono::milliseconds(50));
        outcome.keepalivesSent = m_keepalivesSent;
        outcome.keepalivesAnswered = m_keepalivesAnswered;
        outcome.resent = m_resent;
        outcome.refused = m_refused;
        return outcome;
    }

private:
    bool waiting() const {
        for (const Device& device : m_devices)
            if (!device.pending.empty())
                return true;
        return false;
    }

    // Takes the place of the pending request, so the callers see to it that the earlier one was
    // answered or given up.
    void send(Device& device, const std::string& text) {
        device.pending = text;
        device.backoff = std::chrono::milliseconds(500);
        device.resendAt = Clock::now() + device.backoff;
        transmit(device);
    }
    // Sends the stored text unchanged. A repeat therefore has the same branch and CSeq, by which a
    // SIP server knows it for a repeat. The result of sendto is not looked at: a datagram that
    // failed is repeated like one that was lost.
    void transmit(const Device& device) {
        ::sendto(device.socket, device.pending.data(), device.pending.size(), 0,
                 reinterpret_cast<const sockaddr*>(&m_server), sizeof m_server);
    }

    std::string request(Device& device, const std::string& method, const std::string& extra, const std::string& body) {
        const std::string uri = serverUri();
        std::string text = method + " " + uri + " SIP/2.0\r\n";
        // The prefix z9hG4bK marks a branch made by the rules of RFC 3261. The number is shared by
        // all devices, so no two requests get the same branch.
        text += "Via: SIP/2.0/UDP " + device.address + ":" + std::to_string(device.port) + ";rport;branch=z9hG4bK" +
                std::to_string(++m_branch) + "\r\n";
        text += "From: <sip:" + device.id + "@" + device.address + ":" + std::to_string(device.port) +
                ">;tag=" + device.id + "\r\n";
        text += "To: <sip:" + device.id + "@" + device.address + ">\r\n";
        text += "Call-ID: " + device.callId + "\r\n";
        text += "CSeq: " + std::to_string(device.cseq++) + " " + method + "\r\nMax-Forwards: 70\r\n" + extra;
        if (!body.empty())
            text += "Content-Type: Application/MANSCDP+xml\r\n";
        // The length in bytes, and 0 when there is no body; the empty line must follow even then.
        text += "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
        return text;
    }
    std::string serverUri() const {
        return std::string("sip:") + kServerId + "@127.0.0.1:" + std::to_string(m_serverPort);
    }

    void sendRegister(Device& device, const std::string& challenge) {
        // The first REGISTER has no challenge. The one that answers a challenge keeps the same
        // Call-ID and goes out with the next CSeq, as SIP asks of a repeated registration.
        if (challenge.empty())
            device.callId = "reg" + device.id;
        std::string extra = "Contact: <sip:" + device.id + "@" + device.address + ":" + std::to_string(device.port) +
                            ">\r\nExpires: 3600\r\n";
        if (!challenge.empty()) {
            const std::string realm = quoted(challenge, "realm");
            const std::string nonce = quoted(challenge, "nonce");
            const std::string uri = serverUri();
            // MD5 of MD5(id:realm:password), the nonce and MD5(REGISTER:uri), joined by colons.
            // The uri must be the same text in the hash and in the header, since the server
            // reckons with the one it reads there.
            const std::string response = md5Hex(md5Hex(device.id + ":" + realm + ":" + kPassword) + ":" + nonce + ":" +
                                                md5Hex("REGISTER:" + uri));
            extra += "Authorization: Digest username=\"" + device.id + "\", realm=\"" + realm + "\", nonce=\"" + nonce +
                     "\", uri=\"" + uri + "\", response=\"" + response + "\", algorithm=MD5\r\n";
        }
        send(device, request(device, "REGISTER", extra, {}));
    }
    void sendKeepalive(Device& device) {
        // New for each keepalive, so that a late answer to an earlier one does not match.
        device.callId = "ka" + std::to_string(++m_branch) + device.id;
        // The body is put together before request() raises cseq, so SN has the same number as the
        // CSeq of this message.
        send(device, request(device, "MESSAGE", {},
                             "<?xml version=\"1.0\"?>\r\n<Notify>\r\n<CmdType>Keepalive</CmdType>\r\n<SN>" +
                                 std::to_string(device.cseq) + "</SN>\r\n<DeviceID>" + device.id +
                                 "</DeviceID>\r\n<Status>OK</Status>\r\n</Notify>\r\n"));
    }

    // The server's own requests (the catalog query) get a bare 200.
    void answer(const Device& device, const std::string& message) {
        // A SIP response repeats these five headers of its request, by which the sender finds the
        // transaction. The text goes straight to the socket and not through send(), so the
        // device's own request in flight stays as it is.
        std::string text = "SIP/2.0 200 OK\r\n";
        for (const char* name : {"Via", "From", "To", "Call-ID", "CSeq"}) {
            std::string value = header(message, name);
            // The answering side adds its tag to To when the request came without one. The
            // device's id serves, which keeps the tag the same if the request is repeated.
            if (std::strcmp(name, "To") == 0 && value.find(";tag=") == std::string::npos)
                value += ";tag=" + device.id;
            text += std::string(name) + ": " + value + "\r\n";
        }
        text += "Content-Length: 0\r\n\r\n";
        ::sendto(device.socket, text.data(), text.size(), 0, reinterpret_cast<const sockaddr*>(&m_server),
                 sizeof m_server);
    }

    void onMessage(Device& device, const std::string& message) {
        // A response begins with the version, a request with its method.
        if (message.rfind("SIP/2.0 ", 0) != 0) {
            answer(device, message);
            return;
        }
        // Also drops the second copy of an answer, which comes when a request was repeated
        // although the first had arrived.
        if (device.pending.empty() || header(message, "Call-ID") != device.callId)
            return;
        // The code stands right behind the eight characters of "SIP/2.0 ".
        const int status = std::atoi(message.c_str() + 8);
        // A provisional answer such as 100 settles nothing: the request stays pending and is
        // repeated until a final one comes.
        if (status < 200)
            return;
        const std::string method = header(message, "CSeq");
        // Only the answer to the request in flight counts; a late answer to an earlier one does not.
        if (method != header(device.pending, "CSeq"))
            return;
        // Must come before sendRegister below, which fills it again; clearing it afterwards would
        // stop the repeats of the new request.
        device.pending.clear();
        if (method.find("REGISTER") != std::string::npos) {
            // The 401 is the expected answer to the first REGISTER and not a refusal. Its
            // challenge goes into the next one.
            if (status == 401) {
                sendRegister(device, header(message, "WWW-Authenticate"));
            } else if (status == 200) {
                device.registered = true;
                // Raised once a device: a repeated 200 finds nothing pending and does not get this
                // far.
                ++m_registered;
            } else {
                ++m_refused;
            }
        } else if (status == 200) {
            ++m_keepalivesAnswered;
        } else {
            ++m_refused;
        }
    }

    void poll(Clock::time_point until) {
        epoll_event events[256];
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now()).count();
        // At most 20 ms, so that overdue requests are looked after even when `until` is far off,
        // and not below 0, since epoll_wait takes a negative timeout as no limit.
        const int count =
            ::epoll_wait(m_epoll, events, 256, static_cast<int>(std::max<long>(0, std::min<long>(left, 20))));
        // Larger than any UDP datagram, so none is cut off.
        char buffer[65536];
        for (int e = 0; e < count; ++e) {
            Device& device = m_devices[events[e].data.u32];
            // Empties the socket, which does not block: recv answers -1 when nothing is left.
            for (;;) {
                const ssize_t got = ::recv(device.socket, buffer, sizeof buffer, 0);
                if (got <= 0)
                    break;
                onMessage(device, std::string(buffer, static_cast<size_t>(got)));
            }
        }
        const auto now = Clock::now();
        // With many devices poll() returns often, and going through all of them each time would
        // cost the driver more than the messages do. Once in 20 ms is fine enough for waits of 500
        // ms and more.
        if (now < m_nextResendCheck)
            return;
        m_nextResendCheck = now + std::chrono::milliseconds(20);
        for (Device& device : m_devices) {
            if (device.pending.empty() || now < device.resendAt)
                continue;
            // The wait doubles up to 4 s. A request sent at 0 s is repeated at 0.5, 1.5, 3.5 and
            // 7.5 s and then every 4 s for as long as it is pending.
            device.backoff = std::min(device.backoff * 2, std::chrono::milliseconds(4000));
            device.resendAt = now + device.backoff;
            transmit(device);
            ++m_resent;
        }
    }

    uint16_t m_serverPort;
    sockaddr_in m_server{};
    int m_epoll = -1;
    std::vector<Device> m_devices;
    int m_registered = 0;
    long m_keepalivesSent = 0;
    long m_keepalivesAnswered = 0;
    long m_resent = 0;
    long m_refused = 0;
    // Source of unique numbers for branches and for the Call-IDs of keepalives.
    unsigned long m_branch = 0;
    Clock::time_point m_nextResendCheck;
};

std::optional<Options> parse(int argc, char** argv) {
    Options options;
    for (int i = 0; i < argc; ++i) {
        const std::string a = argv[i];
        const auto value = [&] { return std::stoi(optionValue(argc, argv, i)); };
        if (a == "--devices")
            options.devices = value();
        else if (a == "--rounds")
            options.rounds = value();
        else if (a == "--interval")
            options.interval = value();
        else
            return std::nullopt;
    }
    // Two rounds are the least: the parent notes the time when all are in on one of its looks 100
    // ms apart, and the first devices of round one may have sent by then. The second round gives
    // each of them a keepalive after that time.
    if (options.devices < 1 || options.devices > 20000 || options.rounds < 2 || options.interval < 1)
        return std::nullopt;
    return options;
}

// A free UDP port on loopback for the server.
uint16_t freePort() {
    const int probe = ::socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof local;
    ::bind(probe, reinterpret_cast<sockaddr*>(&local), sizeof local);
    ::getsockname(probe, reinterpret_cast<sockaddr*>(&local), &length);
    ::close(probe);
    // The kernel picked the port and it is released again here, so another process could take it;
    // the caller checks that the server really got it.
    return ntohs(local.sin_port);
}

}  // namespace

int gb28181Devices(int argc, char** argv) {
    const std::optional<Options> parsed = parseOptions(parse, argc, argv, kUsage);
    if (!parsed)
        return 2;
    const Options options = *parsed;
    // A socket a device, and the server's own.
    raiseFileLimit();

    // Chosen before the fork, because the driver sends to this port and the server listens on it.
    const uint16_t port = freePort();
    int go[2];
    int result[2];
    if (::pipe(go) != 0 || ::pipe(result) != 0)
        return 1;
    // The driver is forked before the library starts its threads.
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(go[1]);
        ::close(result[0]);
        Outcome outcome;
        try {
            Driver driver(options.devices, port);
            char byte = 0;
            // The sockets are open already when the child waits here. A parent that ends without
            // writing makes the read answer 0, and the zero outcome is sent.
            if (::read(go[0], &byte, 1) == 1)
                outcome = driver.run(options.rounds, options.interval);
        } catch (const std::exception& e) {
            std::fprintf(stderr, "xenolink-bench: %s\n", e.what());
        }
        // Small enough for a pipe to take in one piece, so the parent does not see half of it.
        [[maybe_unused]] const auto written = ::write(result[1], &outcome, sizeof outcome);
        ::_exit(0);
    }
    ::close(go[0]);
    ::close(result[1]);

    Json::Value settings;
    settings["ServerIP"] = "127.0.0.1";
    settings["ServerID"] = kServerId;
    settings["ServerPort"] = port;
    settings["AuthType"] = 0;
    settings["AuthPassword"] = kPassword;
    // Taken before the library starts, so that all its memory counts as above idle.
    const long idleKiB = statusKiB("VmRSS");
    RPC::GB28181::initComponentLibrary(settings);
    // Catches a port that was lost in the meantime. The child is still waiting for its byte, so it
    // is killed and reaped before leaving.
    if (RPC::GB28181::CSipMoudle::instance()->stack().localPort() != port) {
        std::fprintf(stderr, "xenolink-bench: the SIP server did not start on port %u\n", port);
        ::kill(child, SIGKILL);
        ::waitpid(child, nullptr, 0);
        return 1;
    }
    auto* registry = RPC::GB28181::CDeviceManage::instance();
    const double cpuStart = cpuSeconds();
    const auto start = Clock::now();
    // Lets the driver go only now that the server listens; the clocks above were started just
    // before.
    [[maybe_unused]] const auto sent = ::write(go[1], "g", 1);

    // Watch the registry while the driver runs: once all are in, none may leave.
    size_t most = 0;
    size_t fewestAfterAll = 0;
    bool all = false;
    Outcome outcome;
    uint64_t allInMs = 0;
    for (;;) {
        pollfd wait{result[0], POLLIN, 0};
        // The timeout is also the pace at which the registry is looked at, ten times a second. The
        // pipe becomes readable when the outcome arrives and also when the child dies.
        if (::poll(&wait, 1, 100) > 0) {
            // A child that died gives a short read; the zeros put in place then fail the run.
            if (::read(result[0], &outcome, sizeof outcome) != sizeof outcome)
                outcome = {};
            break;
        }
        const size_t count = registry->devices().size();
        most = std::max(most, count);
        // Happens once. From then on the smallest count is kept, so a device that drops out and
        // returns still shows if a look falls in between.
        if (!all && count == static_cast<size_t>(options.devices)) {
            all = true;
            fewestAfterAll = count;
            allInMs = Quelto::Bascor::CTime::getCurrentMilliSecond();
        }
        if (all)
            fewestAfterAll = std::min(fewestAfterAll, count);
    }
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    // The server's cost alone: the driver is another process and getrusage here covers just this
    // one.
    const double cpu = cpuSeconds() - cpuStart;
    ::waitpid(child, nullptr, 0);

    // Registered and online: in the registry, registration state 1, and a keepalive taken after all were in.
    int online = 0;
    for (int i = 0; i < options.devices; ++i) {
        char id[32];
        std::snprintf(id, sizeof id, "3402000000132%07d", i + 1);
        const auto device = registry->getDeviceByID(id);
        if (device && device->getDevRegState() == 1 && all && device->getKeepAliveTime() >= allInMs)
            ++online;
    }
    const long peakKiB = statusKiB("VmHWM");
    const long expectedKeepalives = static_cast<long>(options.devices) * options.rounds;
    // Requests sent again do not fail the run, as UDP may lose some; a refusal, a missing answer
    // or a device that dropped out does.
    const bool passed = outcome.registered == options.devices && online == options.devices && all &&
                        fewestAfterAll == static_cast<size_t>(options.devices) &&
                        outcome.keepalivesSent == expectedKeepalives &&
                        outcome.keepalivesAnswered == expectedKeepalives && outcome.refused == 0;

    std::printf("devices %d, keepalive rounds %d every %d s, %.1f s\n", options.devices, options.rounds,
                options.interval, seconds);
    std::printf(
        "registered %d in %.2f s (with digest); keepalives answered %ld of %ld; requests sent again %ld; "
        "refused %ld\n",
        outcome.registered, outcome.registrationSeconds, outcome.keepalivesAnswered, expectedKeepalives, outcome.resent,
        outcome.refused);
    // When the devices were not all in at any look, there is no smallest count to go by, and all
    // of them are printed as dropped.
    std::printf("in the registry at the end %zu, online %d; fewest after all were in %zu; dropped %zu\n",
                registry->devices().size(), online, fewestAfterAll,
                all ? static_cast<size_t>(options.devices) - fewestAfterAll : static_cast<size_t>(options.devices));
    std::printf("CPU %.2f s (%.1f %% of a core); memory above idle %.1f MiB, peak resident %.1f MiB\n", cpu,
                100.0 * cpu / seconds, (statusKiB("VmRSS") - idleKiB) / 1024.0, peakKiB / 1024.0);
    std::printf("%s\n", passed ? "PASS" : "FAIL");
    // Comes last because the lines above still read the registry.
    RPC::GB28181::destroyComponentLibrary();
    return passed ? 0 : 1;
}

}  // namespace bench
