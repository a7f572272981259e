/*
 * Runs a simulated RTSP camera that answers requests over TCP and sends RTP and RTCP interleaved,
 * over UDP or to a multicast group, with faults and quirks on demand. Impl holds what the threads
 * share, under one mutex or in atomics. start makes the Loops, one thread each; the first accepts
 * connections and deals them out in turn. A connection then belongs to one loop and needs no lock;
 * other threads reach it through post or call. Each turn runs posted tasks, reads requests, sends
 * due units through pump, sendUnit, sendPacket and deliver, and flushes.
 */
#include "RtspCamera.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <functional>
#include <future>
#include <mutex>
#include <random>
#include <stdexcept>
#include <thread>

#include "RtpPacketizer.h"

namespace xlsim {

namespace {

using Clock = std::chrono::steady_clock;
using Bytes = std::vector<std::uint8_t>;

// A request head that has not ended after this many bytes counts as bad, which keeps the input
// buffer bounded.
constexpr std::size_t kMaxHead = 64 * 1024;
// The largest Content-Length that is accepted.
constexpr std::size_t kMaxBody = 1 << 20;
// In real time a unit is dropped whole while this much waits for a client that does not read, as cameras do.
constexpr std::size_t kQueueLimit = 8 << 20;
// As fast as possible, units are made while less than this waits.
constexpr std::size_t kFastQueue = 256 << 10;
// Bounds the units of one session in one turn, so that a fast session leaves time for requests and
// other connections.
constexpr int kFastUnitsPerTurn = 64;

// Owns one descriptor.
class Fd {
public:
    Fd() = default;
    explicit Fd(int fd) : fd_(fd) {}
    // The source is left with -1, so its destructor closes nothing.
    Fd(Fd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
    Fd& operator=(Fd&& other) noexcept {
        if (this != &other) {
            // The descriptor held so far is closed before the new one is taken over.
            reset();
            fd_ = std::exchange(other.fd_, -1);
        }
        return *this;
    }
    ~Fd() { reset(); }
    // May be called again without harm, since the descriptor is set to -1 once it is closed.
    void reset() {
        if (fd_ >= 0)
            ::close(fd_);
        fd_ = -1;
    }
    int get() const { return fd_; }
    explicit operator bool() const { return fd_ >= 0; }

private:
    int fd_ = -1;
};

// The cast to unsigned char is needed because std::tolower is undefined for negative values, which
// a plain char can have.
std::string lower(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

// Takes blanks and tabs off both ends, and a carriage return off the back, so that lines cut at LF
// lose their CR here.
std::string_view trim(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t'))
        text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r'))
        text.remove_suffix(1);
    return text;
}

// Gives at least one part even for empty text, so callers may take element 0 unchecked. "a;;b"
// gives "a", "" and "b". The parts point into text, which must outlive them.
std::vector<std::string_view> split(std::string_view text, char separator) {
    std::vector<std::string_view> parts;
    for (;;) {
        const std::size_t at = text.find(separator);
        parts.push_back(trim(text.substr(0, at)));
        if (at == std::string_view::npos)
            return parts;
        text.remove_prefix(at + 1);
    }
}

// Three bytes make 24 bits and four digits; a short last group is padded. The single byte 0x67
// becomes the bits 0x670000, then 25, 48 and two pads: "Zw==".
std::string base64(std::span<const std::uint8_t> data) {
    static constexpr char kDigits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    for (std::size_t i = 0; i < data.size(); i += 3) {
        const unsigned n = std::min<std::size_t>(3, data.size() - i);
        unsigned bits = unsigned{data[i]} << 16;
        if (n > 1)
            bits |= unsigned{data[i + 1]} << 8;
        if (n > 2)
            bits |= data[i + 2];
        out += kDigits[(bits >> 18) & 63];
        out += kDigits[(bits >> 12) & 63];
        out += n > 1 ? kDigits[(bits >> 6) & 63] : '=';
        out += n > 2 ? kDigits[bits & 63] : '=';
    }
    return out;
}

// Two upper-case digits per byte, high half first: 0x4d becomes "4D".
std::string hex(std::span<const std::uint8_t> data) {
    static constexpr char kDigits[] = "0123456789ABCDEF";
    std::string out;
    for (const std::uint8_t b : data) {
        out += kDigits[b >> 4];
        out += kDigits[b & 15];
    }
    return out;
}

const char* reason(int status) {
    switch (status) {
        case 200:
            return "OK";
        case 400:
            return "Bad Request";
        case 401:
            return "Unauthorized";
        case 404:
            return "Not Found";
        case 454:
            return "Session Not Found";
        case 455:
            return "Method Not Valid in This State";
        case 457:
            return "Invalid Range";
        case 459:
            return "Aggregate Operation Not Allowed";
        case 461:
            return "Unsupported Transport";
        case 501:
            return "Not Implemented";
        case 551:
            return "Option not supported";
        default:
            return "Error";
    }
}

struct Request {
    std::string method{};
    std::string uri{};
    std::vector<std::pair<std::string, std::string>> headers{};
    std::string body{};

    // Names are compared without regard to case and the first match wins. An absent header and an
    // empty one look the same to the caller.
    std::string header(std::string_view name) const {
        for (const auto& [key, value] : headers)
            if (lower(key) == lower(name))
                return value;
        return {};
    }
};

// The session named by a request, without its parameters.
std::string sessionOf(const Request& request) {
    // "1A2B;timeout=60" gives "1A2B". Without the header the result is empty, which callers read
    // as no session named.
    const std::string value = request.header("Session");
    return std::string(trim(split(value, ';')[0]));
}

// On incomplete the caller keeps its bytes and parses again from the front when more have come; on
// bad it hangs up.
enum class Parse { incomplete, done, bad };

// Reads one request off the front of `in` (RFC 2326, 6); `used` is the number of bytes it took.
Parse parseRequest(std::string_view in, Request& request, std::size_t& used) {
    // The head ends at an empty line with CRLF or with bare LF, whichever comes first. When
    // neither is found headEnd stays npos, and the bodyBegin computed from it is not used.
    std::size_t headEnd = in.find("\r\n\r\n");
    std::size_t bodyBegin = headEnd + 4;
    if (const std::size_t bare = in.find("\n\n"); bare != std::string_view::npos && bare < headEnd) {
        headEnd = bare;
        bodyBegin = bare + 2;
    }
    if (headEnd == std::string_view::npos)
        return in.size() > kMaxHead ? Parse::bad : Parse::incomplete;

    std::vector<std::string_view> lines;
    for (std::string_view head = in.substr(0, headEnd); !head.empty();) {
        const std::size_t at = head.find('\n');
        // Lines are cut at LF; trim removes the CR that a CRLF leaves.
        lines.push_back(trim(head.substr(0, at)));
        head = at == std::string_view::npos ? std::string_view{} : head.substr(at + 1);
    }
    // A request that begins with its empty line has no request line.
    if (lines.empty())
        return Parse::bad;
    // The request line needs exactly three words. Two blanks in a row make an empty fourth one and
    // the request is bad. The version digits behind "RTSP/" are not looked at.
    const auto words = split(lines[0], ' ');
    if (words.size() != 3 || words[2].substr(0, 5) != "RTSP/")
        return Parse::bad;
    request = Request{.method = std::string(words[0]), .uri = std::string(words[1])};
    for (std::size_t i = 1; i < lines.size(); ++i) {
        const std::size_t colon = lines[i].find(':');
        if (colon == std::string_view::npos)
            return Parse::bad;
        request.headers.emplace_back(std::string(trim(lines[i].substr(0, colon))),
                                     std::string(trim(lines[i].substr(colon + 1))));
    }
    std::size_t length = 0;
    // The number must fill the whole value, so "12x" is bad. A negative value wraps to a huge one
    // in strtoul and fails the limit.
    if (const std::string text = request.header("Content-Length"); !text.empty()) {
        char* end = nullptr;
        length = std::strtoul(text.c_str(), &end, 10);
        if (*end != 0 || length > kMaxBody)
            return Parse::bad;
    }
    // The head is complete but the body is not. used stays unset, since the request will be parsed
    // anew.
    if (in.size() < bodyBegin + length)
        return Parse::incomplete;
    request.body = std::string(in.substr(bodyBegin, length));
    used = bodyBegin + length;
    return Parse::done;
}

// The path of an RTSP URL: what follows the authority, or "/" when nothing does.
std::string pathOf(std::string_view uri) {
    if (const std::size_t scheme = uri.find("://"); scheme != std::string_view::npos)
        uri.remove_prefix(scheme + 3);
    else
        return std::string(uri);
    const std::size_t slash = uri.find('/');
    return slash == std::string_view::npos ? "/" : std::string(uri.substr(slash));
}

// Takes off all slashes at the end, so "/live/" equals "/live", and "/" equals the empty path.
std::string_view withoutTrailingSlash(std::string_view path) {
    while (!path.empty() && path.back() == '/')
        path.remove_suffix(1);
    return path;
}

// Seconds of an npt time (RFC 2326, 3.6): plain seconds or hours:minutes:seconds.
std::optional<double> nptSeconds(std::string_view text) {
    // Each part shifts the total by a factor of 60: "1:02:03.5" runs through 1 and 62 to 3723.5.
    // An empty, negative or partly numeric part makes the whole time invalid.
    double total = 0;
    for (const std::string_view part : split(text, ':')) {
        if (part.empty())
            return std::nullopt;
        char* end = nullptr;
        const std::string copy(part);
        const double value = std::strtod(copy.c_str(), &end);
        if (*end != 0 || value < 0)
            return std::nullopt;
        total = total * 60 + value;
    }
    return total;
}

struct Reply {
    int status = 200;
    std::vector<std::pair<std::string, std::string>> headers{};
    std::string body{};
};

struct Connection;

// One track of a session as its sender sees it: the transport agreed in SETUP, the RTP numbering,
// the place in the content, and the packets that faults hold back. It can be moved but not copied,
// because it owns descriptors.
struct TrackState {
    enum class Way { tcp, udp, multicast };

    // The track's number in the stream. It need not be the slot in Session::tracks, which follows
    // the order of the SETUPs.
    std::size_t index = 0;
    const Track* track = nullptr;
    Way way = Way::tcp;
    std::uint8_t rtpChannel = 0;
    std::uint8_t rtcpChannel = 1;
    Fd rtpFd;
    // Empty for multicast, where RTCP leaves through rtpFd too.
    Fd rtcpFd;
    Fd mediaFd;  // where UDP media leaves from when it is not the RTP port that the reply names
    sockaddr_in rtpTo{};
    sockaddr_in rtcpTo{};
    std::uint16_t serverPort = 0;
    // Repeated as the track's URL in the RTP-Info header, just as the client wrote it.
    std::string setupUri;

    // The number of the next packet. Lost packets use one up as well, which is how the client sees
    // the gap.
    std::uint16_t sequence = 0;
    // A unit's time stamp is this plus position times the track's step, modulo 2^32.
    std::uint32_t timestampBase = 0;
    std::uint32_t ssrc = 0;
    std::uint64_t position = 0;     // units sent since the start of the content, loops included
    std::uint64_t restartedAt = 0;  // the position at which the encoder started over, which is unit 0 again
    bool restarted = false;
    // Counts the packets made since SETUP, lost ones included. Faults name packets by it, and a
    // restart of the encoder does not reset it, unlike sequence.
    std::uint64_t packetIndex = 0;
    // The packet that a reordering fault holds back while holding is set; it leaves behind the
    // next packet delivered directly.
    Bytes held;
    bool holding = false;
    // Set by PLAY, so that the first audio packet after it carries the marker.
    bool talkspurt = true;
    std::vector<std::pair<Clock::time_point, Bytes>> late;  // packets that go out at their time, behind the others
    Clock::duration paused{};                               // the pauses of the track so far

    // Totals for the sender report. Packets that the loss fault swallows count too, as they would
    // if the network had lost them.
    std::uint32_t packetCount = 0;
    std::uint32_t octetCount = 0;
    // The time stamp that sendPacket writes; sendUnit must set it before it cuts a unit. The
    // sender report repeats it.
    std::uint32_t lastTimestamp = 0;
    // Stays at the zero time until the first PLAY, which play uses to tell a new track from a
    // resumed one.
    Clock::time_point nextReport{};

    double secondsAt(std::uint64_t at) const { return static_cast<double>(at) / track->unitsPerSecond; }
};

// What one client, or one multicast group, is being sent. The tracks share one clock: playStart is
// the moment at which the media stood at mediaStart, and due derives the send times from the two.
struct Session {
    std::string id;
    std::shared_ptr<const Stream> stream;
    std::vector<TrackState> tracks;
    bool playing = false;
    Clock::time_point playStart{};
    double mediaStart = 0;
    // The end that the last PLAY asked for, in media seconds; empty plays on.
    std::optional<double> mediaEnd;
    // Packets made over all tracks, lost ones included; hangUpAfter and stallAfter are measured
    // against it.
    std::uint64_t produced = 0;
    // Makes the stallAfter fault strike once per session, since produced stays above the limit
    // afterwards.
    bool stalled = false;
    bool byeSent = false;
    std::mt19937 random;
    std::atomic<std::uint64_t>* playingCount = nullptr;

    Session(std::string sessionId, std::shared_ptr<const Stream> served, std::uint32_t seed,
            std::atomic<std::uint64_t>* counter)
        : id(std::move(sessionId)), stream(std::move(served)), random(seed), playingCount(counter) {}
    // Takes the session off the playing count however it ends: TEARDOWN, expiry or a closed
    // connection.
    ~Session() { setPlaying(false); }
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    void setPlaying(bool on) {
        // Counts changes, not calls, so a second PLAY or PAUSE in a row does not shift the count.
        if (on != playing && playingCount)
            on ? ++*playingCount : --*playingCount;
        playing = on;
    }
    TrackState* track(std::size_t index) {
        for (TrackState& t : tracks)
            if (t.index == index)
                return &t;
        return nullptr;
    }
    // Where the media stands: the earliest next unit of any track.
    double mediaNow() const {
        // -1 marks that no track has been seen yet; without tracks the result is 0.
        double at = -1;
        for (const TrackState& t : tracks)
            at = at < 0 ? t.secondsAt(t.position) : std::min(at, t.secondsAt(t.position));
        return std::max(at, 0.0);
    }
    // Worked out from the position each time, so rounding errors do not add up. At 25 units a
    // second, with mediaStart 2, position 60 is due 2.4 - 2 = 0.4 s after playStart.
    Clock::time_point due(const TrackState& t) const {
        return playStart + t.paused +
               std::chrono::duration_cast<Clock::duration>(
                   std::chrono::duration<double>(t.secondsAt(t.position) - mediaStart));
    }
};

// One RTSP client on its TCP connection, together with its session. It belongs to one loop and is
// touched on that loop's thread.
struct Connection {
    std::uint64_t id = 0;
    Fd fd;
    sockaddr_in peer{};
    // Bytes received but not yet used: the beginning of a request or of an interleaved frame.
    std::string in;
    // Bytes to send; those before outAt have left already. The offset spares shifting the buffer
    // after each partial send.
    Bytes out;
    std::size_t outAt = 0;
    // Set while the connection stalls. flush sends nothing and pump is not called until it has
    // passed.
    std::optional<Clock::time_point> stallEnd;
    // When the running stall began; playStart is moved on by the time since then.
    Clock::time_point stallBegin{};
    struct Datagram {
        int fd;
        sockaddr_in to;
        Bytes bytes;
    };
    std::vector<Datagram> stalledDatagrams;  // UDP media made while the connection stalls
    std::unique_ptr<Session> session;
    // The session timeout runs from here. RTSP requests renew it; receiver reports and other RTCP
    // do not.
    Clock::time_point lastRequest = Clock::now();
    // The object outlives its closing until the end of the turn, because the poll targets still
    // point to it.
    bool closed = false;
    // Asks service to close the connection after its next flush, so that packets made before the
    // hang-up can still leave.
    bool hangUpPending = false;

    std::size_t queued() const { return out.size() - outAt; }
};

bool contains(const std::vector<PacketRef>& refs, std::size_t track, std::uint64_t index) {
    return std::find(refs.begin(), refs.end(), PacketRef{track, index}) != refs.end();
}

// Takes numeric dotted addresses; a host name makes it throw. The port is given in host order.
sockaddr_in ipv4(const std::string& address, std::uint16_t port) {
    sockaddr_in out{};
    out.sin_family = AF_INET;
    out.sin_port = htons(port);
    if (::inet_pton(AF_INET, address.c_str(), &out.sin_addr) != 1)
        throw std::runtime_error("not an IPv4 address: " + address);
    return out;
}

// Gives an empty Fd when the socket cannot be made or bound, so that a caller can try another
// port. Port 0 lets the system choose one.
Fd udpSocket(const sockaddr_in& local) {
    Fd fd(::socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
    if (!fd || ::bind(fd.get(), reinterpret_cast<const sockaddr*>(&local), sizeof local) != 0)
        return {};
    return fd;
}

// Finds the port the system chose when the socket was bound to port 0.
std::uint16_t localPort(int fd) {
    sockaddr_in bound{};
    socklen_t size = sizeof bound;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&bound), &size);
    return ntohs(bound.sin_port);
}

}  // namespace

// Same rule as for a live request: case does not matter, the first match wins, and an absent
// header gives an empty string.
std::string RequestRecord::header(std::string_view name) const {
    for (const auto& [key, value] : headers)
        if (lower(key) == lower(name))
            return value;
    return {};
}

class Loop;

// What the loops and the public methods share. options must stay declared before auth and faults,
// which are initialised from it.
struct RtspCamera::Impl {
    explicit Impl(CameraOptions chosen)
        : options(std::move(chosen)),
          auth(options.credentials),
          faults(std::make_shared<const Faults>(options.faults)) {}

    CameraOptions options;
    CameraAuth auth;

    mutable std::mutex mutex;  // everything below up to the loops
    // Streams are shared and constant, so a session goes on with its own when addStream replaces
    // the entry here.
    std::vector<std::shared_ptr<const Stream>> streams;
    // Replaced as a whole and not changed in place, so a loop can read the copy of the pointer it
    // took without the lock.
    std::shared_ptr<const Faults> faults;
    std::vector<RequestRecord> requests;
    std::vector<RtcpRecord> rtcp;
    std::mt19937_64 ids{std::random_device{}()};

    // Counters are atomic because the loops raise them without the mutex.
    std::atomic<std::uint64_t> connections{0}, sessions{0}, playing{0}, packetsSent{0}, bytesSent{0}, packetsLost{0},
        framesDropped{0}, tcpWrites{0}, byesSent{0}, restarts{0};

    // Filled before the threads begin and cleared after they have been joined, which is why accept
    // can read it without a lock.
    std::vector<std::unique_ptr<Loop>> loops;
    // Zero until the first listen. Kept when the listener closes, so that it reopens on the same
    // port and URLs stay valid.
    std::atomic<std::uint16_t> boundPort{0};
    std::size_t nextLoop = 0;

    std::shared_ptr<const Faults> currentFaults() const {
        std::lock_guard lock(mutex);
        return faults;
    }
    std::shared_ptr<const Stream> findStream(std::string_view path) const;
    std::string newId(int hexDigits);
};

// The first match in the list wins. For a stored "/live*" the five characters before the star are
// compared, so "/live/main" and "/live?channel=2" both match. Other paths must be equal, apart
// from slashes at the end.
std::shared_ptr<const Stream> RtspCamera::Impl::findStream(std::string_view path) const {
    std::lock_guard lock(mutex);
    const std::string_view wanted = withoutTrailingSlash(path);
    for (const auto& stream : streams) {
        const std::string_view own = withoutTrailingSlash(stream->path);
        const bool matches = !own.empty() && own.back() == '*'
                                 ? wanted.substr(0, own.size() - 1) == own.substr(0, own.size() - 1)
                                 : own == wanted;
        if (matches)
            return stream;
    }
    return nullptr;
}

std::string RtspCamera::Impl::newId(int hexDigits) {
    std::lock_guard lock(mutex);
    static constexpr char kDigits[] = "0123456789ABCDEF";
    std::string out;
    // Four random bits per digit, so an id of 16 digits carries 64 bits. The generator is shared,
    // hence the lock.
    for (int i = 0; i < hexDigits; ++i)
        out += kDigits[ids() & 15];
    return out;
}

// One thread that serves its share of the connections with poll(); the first also listens.
class Loop {
public:
    // The listener opens here, on the thread that calls start, so that a port that cannot be bound
    // throws out of start.
    Loop(RtspCamera::Impl& camera, bool listens) : camera_(camera), listens_(listens) {
        wake_ = Fd(::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC));
        if (!wake_)
            throw std::runtime_error("eventfd failed");
        if (listens_)
            openListener();
    }
    ~Loop() { halt(); }

    // Threads start once every loop exists, since the listening loop hands connections to the others.
    void begin() {
        thread_ = std::thread([this] { run(); });
    }
    // quit_ is set by a task on the loop's own thread and therefore needs no lock. Without a
    // running thread there is nothing to stop.
    void halt() {
        if (!thread_.joinable())
            return;
        post([this] { quit_ = true; });
        thread_.join();
        // Tasks posted after the thread's last look at the inbox are run here. Otherwise a call
        // would wait for ever, and a connection handed over as a raw pointer would not be freed.
        for (auto& task : std::exchange(inbox_, {}))
            task();
    }
    Loop(const Loop&) = delete;
    Loop& operator=(const Loop&) = delete;

    // The task is queued before the descriptor is written, so the loop finds it when it wakes. May
    // be called from any thread.
    void post(std::function<void()> task) {
        {
            std::lock_guard lock(inboxMutex_);
            inbox_.push_back(std::move(task));
        }
        const std::uint64_t one = 1;
        [[maybe_unused]] const auto written = ::write(wake_.get(), &one, sizeof one);
    }

    // Runs `task` on the loop and waits for it.
    void call(std::function<void()> task) {
        // On the loop's own thread, for example inside the unitSent callback, the task must run
        // directly; waiting for itself would block for ever.
        if (std::this_thread::get_id() == thread_.get_id()) {
            task();
            return;
        }
        std::promise<void> done;
        // Capturing by reference works because this function does not return before the task has
        // run.
        post([&] {
            task();
            done.set_value();
        });
        done.get_future().wait();
    }

    // Must run on this loop's thread, since connections_ has no lock.
    void adopt(std::unique_ptr<Connection> connection) { connections_.push_back(std::move(connection)); }

    // Closing the listener refuses new clients and leaves the existing connections alone. Turning
    // it on when it is open changes nothing.
    void setListening(bool on) {
        if (on && !listener_)
            openListener();
        else if (!on)
            listener_.reset();
    }

    void stallAll(std::chrono::milliseconds duration) {
        for (auto& c : connections_)
            startStall(*c, duration);
    }
    // close only marks the connections here; run takes them off the list at the end of the turn.
    void hangUpAll() {
        for (auto& c : connections_)
            close(*c);
    }
    bool startMulticast(const std::shared_ptr<const Stream>& stream);
    // Destroying the session closes its sockets and lowers the playing count. Receivers get no
    // BYE.
    void stopMulticast(std::string_view path) {
        std::erase_if(multicasts_, [&](const auto& s) {
            return withoutTrailingSlash(s->stream->path) == withoutTrailingSlash(path);
        });
    }

private:
    void openListener();
    void run();
    void accept();
    void read(Connection& c);
    void readDatagrams(Connection& c, std::size_t slot, bool rtcp);
    void handle(Connection& c, const Request& request);
    Reply answer(Connection& c, const Request& request);
    Reply describe(const Request& request);
    Reply setup(Connection& c, const Request& request);
    Reply play(Connection& c, const Request& request);
    std::string sdp(const Stream& stream) const;
    bool setUpTransport(Connection& c, TrackState& t, const Stream& stream, std::string_view transport,
                        std::string& answer);
    void service(Connection& c, Clock::time_point now, Clock::time_point& next);
    void pump(Session& s, Connection* c, Clock::time_point now, Clock::time_point& next);
    void pumpUnits(Session& s, Connection* c, Clock::time_point now, Clock::time_point& next);
    // Packets that the late fault held back leave at their time, between the units of their track too.
    void sendLate(TrackState& t, Connection* c, Clock::time_point now);
    void sendUnit(Session& s, TrackState& t, Connection* c, Clock::time_point now);
    void sendPacket(Session& s, TrackState& t, Connection* c, std::span<const std::uint8_t> head,
                    std::span<const std::uint8_t> body, bool marker);
    void deliver(TrackState& t, Connection* c, const Bytes& packet, bool rtcp);
    void sendReport(TrackState& t, Connection* c);
    void sendBye(TrackState& t, Connection* c);
    void startStall(Connection& c, std::chrono::milliseconds duration);
    void write(Connection& c, std::string_view bytes);
    void flush(Connection& c);
    void close(Connection& c);

    RtspCamera::Impl& camera_;
    bool listens_;
    // An eventfd in the poll set; writing to it ends the wait in poll so that posted tasks run
    // soon.
    Fd wake_;
    Fd listener_;
    std::thread thread_;
    std::mutex inboxMutex_;
    // Guarded by inboxMutex_, because other threads add to it.
    std::vector<std::function<void()>> inbox_;
    bool quit_ = false;
    // Held by pointer so that a connection keeps its address when accept adds another while run
    // still walks targets.
    std::vector<std::unique_ptr<Connection>> connections_;
    // Sessions without a client connection; they are pumped with a null Connection.
    std::vector<std::unique_ptr<Session>> multicasts_;
    // The loop's own view of the faults, renewed once per turn, so that the packets of one turn
    // obey the same set.
    std::shared_ptr<const Faults> faults_ = std::make_shared<const Faults>();
    Bytes scratch_;
};

void Loop::openListener() {
    // The first time the configured port is used, where 0 lets the system choose; after that the
    // port already bound.
    const sockaddr_in local =
        ipv4(camera_.options.address, camera_.boundPort ? camera_.boundPort.load() : camera_.options.port);
    Fd fd(::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
    // Lets the port be bound again while old connections to it linger in TIME_WAIT.
    const int on = 1;
    if (!fd || ::setsockopt(fd.get(), SOL_SOCKET, SO_REUSEADDR, &on, sizeof on) != 0 ||
        ::bind(fd.get(), reinterpret_cast<const sockaddr*>(&local), sizeof local) != 0 || ::listen(fd.get(), 1024) != 0)
        throw std::runtime_error("cannot listen on " + camera_.options.address + ":" +
                                 std::to_string(ntohs(local.sin_port)) + ": " + std::strerror(errno));
    camera_.boundPort = localPort(fd.get());
    listener_ = std::move(fd);
}

// One turn: build the poll set, wait until something arrives or next is reached, run posted tasks,
// read, then serve the connections and multicast sessions, which set next for the following turn.
// The set is rebuilt each time, since tracks and connections come and go.
void Loop::run() {
    std::vector<pollfd> polls;
    // polls and targets are filled in step, so one index serves both. The kinds -1 and -2 are the
    // wake descriptor and the listener, which have no connection.
    struct Target {
        Connection* connection;
        std::size_t slot;  // which track's sockets, for datagrams
        int kind;          // 0 the RTSP connection, 1 RTP socket, 2 RTCP socket
    };
    std::vector<Target> targets;
    Clock::time_point next = Clock::now();

    while (!quit_) {
        polls.clear();
        targets.clear();
        polls.push_back({wake_.get(), POLLIN, 0});
        targets.push_back({nullptr, 0, -1});
        if (listener_) {
            polls.push_back({listener_.get(), POLLIN, 0});
            targets.push_back({nullptr, 0, -2});
        }
        for (auto& c : connections_) {
            // POLLOUT is asked for only with bytes to send and no stall. A socket is writable most
            // of the time, so poll would otherwise return at once, turn after turn.
            const short events = POLLIN | (c->queued() && !c->stallEnd ? POLLOUT : 0);
            polls.push_back({c->fd.get(), events, 0});
            targets.push_back({c.get(), 0, 0});
            if (!c->session)
                continue;
            for (std::size_t slot = 0; slot < c->session->tracks.size(); ++slot) {
                const TrackState& t = c->session->tracks[slot];
                // Interleaved tracks have no sockets of their own, and those of multicast sessions
                // are only sent from.
                if (t.way != TrackState::Way::udp)
                    continue;
                polls.push_back({t.rtpFd.get(), POLLIN, 0});
                targets.push_back({c.get(), slot, 1});
                polls.push_back({t.rtcpFd.get(), POLLIN, 0});
                targets.push_back({c.get(), slot, 2});
            }
        }

        // Rounded up, since a wait cut from 0.4 ms to 0 would make the loop spin until the unit is
        // due. A time already past gives 0.
        const auto wait = std::chrono::ceil<std::chrono::milliseconds>(next - Clock::now()).count();
        ::poll(polls.data(), polls.size(), static_cast<int>(std::clamp<long long>(wait, 0, 1000)));

        if (polls[0].revents) {
            // One read sets the eventfd back to zero, however many posts raised it.
            std::uint64_t count = 0;
            [[maybe_unused]] const auto got = ::read(wake_.get(), &count, sizeof count);
            std::vector<std::function<void()>> tasks;
            {
                std::lock_guard lock(inboxMutex_);
                // The tasks are taken out and run without the lock, so a task may itself post to
                // this loop.
                tasks.swap(inbox_);
            }
            for (auto& task : tasks)
                task();
            if (quit_)
                break;
        }
        // Read after the tasks, so that a loop woken by setFaults works with the new faults in
        // this same turn.
        faults_ = camera_.currentFaults();
        const std::size_t polled = polls.size();
        for (std::size_t i = 1; i < polled; ++i) {
            if (!polls[i].revents)
                continue;
            const Target& target = targets[i];
            if (target.kind == -2) {
                // A task run just above may have closed the listener since poll reported it.
                if (listener_)
                    accept();
            } else if (target.connection->closed) {
                // Closed earlier in this turn; the pointer is still good because the removal comes
                // last.
                continue;
            } else if (target.kind == 0) {
                // A writable socket needs nothing here, since service flushes the connections
                // below in any case.
                if (polls[i].revents & (POLLIN | POLLHUP | POLLERR))
                    read(*target.connection);
            } else {
                readDatagrams(*target.connection, target.slot, target.kind == 2);
            }
        }

        const auto now = Clock::now();
        // The latest wake-up. service and pump pull it forward to the next due unit, late packet,
        // stall end or expiry.
        next = now + std::chrono::seconds(1);
        for (auto& c : connections_)
            service(*c, now, next);
        for (auto& s : multicasts_)
            pump(*s, nullptr, now, next);
        // Removed at the very end, when no target or loop above refers to them any more.
        std::erase_if(connections_, [](const auto& c) { return c->closed; });
    }
}

// Takes the waiting connections until accept4 has no more to give.
void Loop::accept() {
    for (;;) {
        sockaddr_in peer{};
        socklen_t size = sizeof peer;
        Fd fd(::accept4(listener_.get(), reinterpret_cast<sockaddr*>(&peer), &size, SOCK_NONBLOCK | SOCK_CLOEXEC));
        if (!fd)
            return;
        // Switches off Nagle's algorithm, so that replies and small packets are not held back
        // until earlier data is acknowledged.
        const int on = 1;
        ::setsockopt(fd.get(), IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
        auto connection = std::make_unique<Connection>();
        connection->id = ++camera_.connections;
        connection->fd = std::move(fd);
        connection->peer = peer;
        std::size_t target = 0;
        {
            std::lock_guard lock(camera_.mutex);
            // Deals the connections out in turn, the listening loop included: with three loops the
            // fourth connection goes to the first again.
            target = camera_.nextLoop++ % camera_.loops.size();
        }
        Loop& loop = *camera_.loops[target];
        if (&loop == this) {
            adopt(std::move(connection));
        } else {
            // std::function needs a callable that can be copied, which a captured unique_ptr would
            // prevent. The raw pointer is owned by the task until it runs.
            auto* moved = connection.release();
            loop.post([&loop, moved] { loop.adopt(std::unique_ptr<Connection>(moved)); });
        }
    }
}

// Reads once per turn, which keeps a busy client from holding up the others; poll reports again
// what is left in the socket.
void Loop::read(Connection& c) {
    char buffer[65536];
    const ssize_t got = ::recv(c.fd.get(), buffer, sizeof buffer, MSG_DONTWAIT);
    // Zero means that the client has closed its side. Errors other than "nothing there" and
    // "interrupted" end the connection too.
    if (got == 0 || (got < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)) {
        close(c);
        return;
    }
    if (got < 0)
        return;
    c.in.append(buffer, static_cast<std::size_t>(got));

    // One read may bring several messages or part of one. Complete ones are used up in order, and
    // an unfinished one stays in c.in for the next read.
    while (!c.in.empty() && !c.closed) {
        if (c.in[0] == '$') {
            // Interleaved data from the client (RFC 2326, 10.12): its receiver reports.
            if (c.in.size() < 4)
                return;
            // The frame is "$", a channel byte and a 16-bit length, high byte first. Length bytes
            // 0x00 0x34 mean 52 bytes of data, 56 with the head.
            const std::size_t length =
                (std::size_t{static_cast<std::uint8_t>(c.in[2])} << 8) | static_cast<std::uint8_t>(c.in[3]);
            if (c.in.size() < 4 + length)
                return;
            const auto channel = static_cast<std::uint8_t>(c.in[1]);
            // Odd channels count as RTCP by custom. The session's own RTCP channels are checked as
            // well, since a client may ask for an even one.
            bool rtcp = channel & 1;
            if (c.session)
                for (const TrackState& t : c.session->tracks)
                    rtcp = rtcp || (t.way == TrackState::Way::tcp && t.rtcpChannel == channel);
            if (rtcp) {
                std::lock_guard lock(camera_.mutex);
                camera_.rtcp.push_back({c.id, Bytes(c.in.begin() + 4, c.in.begin() + 4 + static_cast<long>(length))});
            }
            c.in.erase(0, 4 + length);
            continue;
        }
        Request request;
        std::size_t used = 0;
        const Parse parsed = parseRequest(c.in, request, used);
        if (parsed == Parse::incomplete)
            return;
        if (parsed == Parse::bad) {
            // Carries no CSeq, since the request that would give it could not be read. Where the
            // next message begins is unknown too, so the connection ends.
            write(c, "RTSP/1.0 400 Bad Request\r\n\r\n");
            flush(c);
            close(c);
            return;
        }
        // The request owns copies of its text, so its bytes can go before it is handled; another
        // request behind it is then at the front.
        c.in.erase(0, used);
        handle(c, request);
    }
}

void Loop::readDatagrams(Connection& c, std::size_t slot, bool rtcp) {
    // A request read earlier in this turn may have ended the session, or removed a track whose new
    // SETUP failed.
    if (!c.session || slot >= c.session->tracks.size())
        return;
    const TrackState& t = c.session->tracks[slot];
    const int fd = rtcp ? t.rtcpFd.get() : t.rtpFd.get();
    std::uint8_t buffer[2048];
    // Reads until the socket is empty. The RTP port is emptied as well, or poll would keep
    // reporting it.
    for (;;) {
        const ssize_t got = ::recv(fd, buffer, sizeof buffer, MSG_DONTWAIT);
        if (got < 0)
            return;
        if (rtcp) {  // what arrives on the RTP port only opens the client's NAT
            std::lock_guard lock(camera_.mutex);
            camera_.rtcp.push_back({c.id, Bytes(buffer, buffer + got)});
        }
    }
}

// Answers one request, records it and queues the reply. Refused requests are recorded too, with
// the status they got.
void Loop::handle(Connection& c, const Request& request) {
    c.lastRequest = Clock::now();
    const Reply reply = answer(c, request);
    {
        std::lock_guard lock(camera_.mutex);
        // Recorded before the reply is queued, so a client that has read the reply will find its
        // request in the records.
        camera_.requests.push_back({c.id, request.method, request.uri, request.headers, request.body, reply.status});
    }
    std::string text = "RTSP/1.0 " + std::to_string(reply.status) + " " + reason(reply.status) + "\r\n";
    for (const auto& [name, value] : reply.headers)
        text += name + ": " + value + "\r\n";
    // Sent only with a body; a reply without the header ends at its empty line.
    if (!reply.body.empty())
        text += "Content-Length: " + std::to_string(reply.body.size()) + "\r\n";
    text += "\r\n" + reply.body;
    // Only queued here. service pumps later in the turn, so on an interleaved connection the reply
    // to PLAY stands in front of the first packet that PLAY causes.
    write(c, text);
}

// The checks run in a fixed order: CSeq, credentials, Require, then the method. A request with
// wrong credentials thus gets 401 even when its method is unknown.
Reply Loop::answer(Connection& c, const Request& request) {
    Reply reply;
    const std::string cseq = request.header("CSeq");
    if (cseq.empty())
        return {.status = 400};
    reply.headers = {{"CSeq", cseq}, {"Server", "Xenolink simulated camera"}};

    if (!camera_.auth.admits(request.method, request.uri, request.header("Authorization"), faults_->wrongPassword)) {
        reply.status = 401;
        // One header per challenge, so that the client can pick a scheme. The connection stays
        // open for the second try.
        for (std::string& challenge : camera_.auth.challenge())
            reply.headers.emplace_back("WWW-Authenticate", std::move(challenge));
        return reply;
    }

    // A camera refuses what it does not know it should do (RFC 2326, 12.32).
    std::string unsupported;
    const std::string require = request.header("Require");
    // An absent header still splits into one empty tag, which is why empty tags are passed over.
    // The refused tags are collected, to be named in the reply.
    for (const std::string_view tag : split(require, ',')) {
        const auto& known = camera_.options.supportedRequire;
        if (!tag.empty() && std::find(known.begin(), known.end(), tag) == known.end())
            unsupported += (unsupported.empty() ? "" : ", ") + std::string(tag);
    }
    if (!unsupported.empty()) {
        reply.status = 551;
        reply.headers.emplace_back("Unsupported", unsupported);
        return reply;
    }

    const std::string& method = request.method;
    if (method == "OPTIONS") {
        reply.headers.emplace_back("Public",
                                   "OPTIONS, DESCRIBE, SETUP, PLAY, PAUSE, GET_PARAMETER, SET_PARAMETER, TEARDOWN");
        return reply;
    }
    if (method == "DESCRIBE") {
        Reply described = describe(request);
        // The status and headers are merged into the reply that already carries CSeq and Server.
        reply.status = described.status;
        reply.headers.insert(reply.headers.end(), described.headers.begin(), described.headers.end());
        reply.body = std::move(described.body);
        return reply;
    }
    if (method == "SETUP" || method == "PLAY") {
        Reply done = method == "SETUP" ? setup(c, request) : play(c, request);
        reply.status = done.status;
        reply.headers.insert(reply.headers.end(), done.headers.begin(), done.headers.end());
        return reply;
    }

    const std::string sessionId = sessionOf(request);
    // A session is known only on the connection that set it up; its id on another connection gives
    // 454.
    const bool known = c.session && sessionId == c.session->id;
    if (method == "PAUSE" || method == "TEARDOWN") {
        if (!known) {
            reply.status = 454;
            return reply;
        }
        reply.headers.emplace_back("Session", c.session->id);
        // PAUSE leaves the positions as they are, so a PLAY without a range goes on from there.
        // TEARDOWN drops the whole session, even when the URL names one track.
        if (method == "PAUSE")
            c.session->setPlaying(false);
        else
            c.session.reset();
        return reply;
    }
    if (method == "GET_PARAMETER" || method == "SET_PARAMETER") {
        // Serves as a keep-alive: with or without a session the answer is 200 with no body, and
        // parameters in the request are not looked at. A wrong session id is refused.
        if (!sessionId.empty() && !known) {
            reply.status = 454;
            return reply;
        }
        if (known)
            reply.headers.emplace_back("Session", c.session->id);
        return reply;
    }
    reply.status = 501;
    return reply;
}

Reply Loop::describe(const Request& request) {
    const auto stream = camera_.findStream(pathOf(request.uri));
    if (!stream)
        return {.status = 404};
    // The slash makes the relative "trackID=0" land below the stream: "/live/main/" gives
    // "/live/main/trackID=0", while without it a client would resolve to "/live/trackID=0".
    std::string base = request.uri;
    if (base.empty() || base.back() != '/')
        base += '/';
    if (camera_.options.quirks.contentBase)
        base = *camera_.options.quirks.contentBase;
    return {.headers = {{"Content-Type", "application/sdp"}, {"Content-Base", base}}, .body = sdp(*stream)};
}

std::string Loop::sdp(const Stream& stream) const {
    std::string text = "v=0\r\no=- " + std::to_string(camera_.boundPort.load()) + " 1 IN IP4 " +
                       camera_.options.address + "\r\ns=Simulated camera\r\nc=IN IP4 0.0.0.0\r\nt=0 0\r\n" +
                       "a=control:*\r\na=range:npt=0-\r\n";
    for (std::size_t i = 0; i < stream.tracks.size(); ++i) {
        const Track& t = stream.tracks[i];
        const std::string pt = std::to_string(t.payloadType);
        text += std::string("m=") + (t.isVideo() ? "video" : "audio") + " 0 RTP/AVP " + pt + "\r\n";
        // A foreign encoding name changes the name alone; the clock rate stays that of the track's
        // codec.
        text += "a=rtpmap:" + pt + " " + (t.sdpEncoding.empty() ? codecName(t.codec) : t.sdpEncoding) + "/" +
                std::to_string(t.clockRate()) + "\r\n";
        if (t.codec == Codec::h264) {
            // Needs both parameter sets, and an SPS that is not empty. The three bytes behind its
            // NAL header are profile, constraints and level: 67 4D 40 1F gives 4D401F.
            const auto& sps = t.parameterSets[0];
            text += "a=fmtp:" + pt + " packetization-mode=1;profile-level-id=" +
                    hex(std::span(sps).subspan(1, std::min<std::size_t>(3, sps.size() - 1))) +
                    ";sprop-parameter-sets=" + base64(t.parameterSets[0]) + "," + base64(t.parameterSets[1]) + "\r\n";
        } else if (t.codec == Codec::mpeg4) {
            // profile_and_level_indication follows the VOS start code (RFC 3016, 5.2); 1 when there is none.
            const auto& c = t.config;
            // Headers that begin 00 00 01 B0 F5 give the level 245.
            const int level = c.size() > 4 && c[0] == 0 && c[1] == 0 && c[2] == 1 && c[3] == 0xb0 ? c[4] : 1;
            text += "a=fmtp:" + pt + " profile-level-id=" + std::to_string(level) + ";config=" + hex(c) + "\r\n";
        }
        if (t.isVideo()) {
            char rate[32];
            // Drops zeros at the end: 25 is written as "25" and 30000/1001 as "29.97".
            std::snprintf(rate, sizeof rate, "%g", t.unitsPerSecond);
            text += std::string("a=framerate:") + rate + "\r\n";
        }
        // Relative to Content-Base; setup looks for the same "trackID=" in the URL.
        text += "a=control:trackID=" + std::to_string(i) + "\r\n";
    }
    return text;
}

// Finds the track by its URL, joins or creates the connection's session, and takes the first
// transport offer that works. The session counts as set up only once a transport is agreed.
Reply Loop::setup(Connection& c, const Request& request) {
    // The URL of one track is the stream's followed by "/trackID=N", as the SDP's controls make it.
    const std::string path = pathOf(request.uri);
    const std::string_view trimmed = withoutTrailingSlash(path);
    std::shared_ptr<const Stream> stream;
    std::size_t index = 0;
    // In "/live/main/trackID=1" the number begins 8 characters behind the match. What stands
    // before it is the stream's path, whose slash findStream strips.
    if (const std::size_t at = trimmed.rfind("trackID="); at != std::string_view::npos) {
        char* end = nullptr;
        const std::string number(trimmed.substr(at + 8));
        index = std::strtoul(number.c_str(), &end, 10);
        if (number.empty() || *end != 0)
            return {.status = 404};
        stream = camera_.findStream(trimmed.substr(0, at));
    } else {
        stream = camera_.findStream(trimmed);  // a stream of one track may be set up by its own URL
        // The URL of a whole stream does not say which of several tracks is meant.
        if (stream && stream->tracks.size() != 1)
            return {.status = 459};
    }
    if (!stream || index >= stream->tracks.size())
        return {.status = 404};

    const std::string sessionId = sessionOf(request);
    // A named session must be this connection's. A SETUP that names none joins the session if
    // there is one.
    if (!sessionId.empty() && (!c.session || c.session->id != sessionId))
        return {.status = 454};
    // A session serves one stream; a track of another path is refused.
    if (c.session && c.session->stream->path != stream->path)
        return {.status = 455};

    const bool fresh = !c.session;
    if (fresh) {
        std::uint32_t seed = faults_->seed;
        // Depends on the configured seed and the connection's number. Random losses and start
        // numbers therefore repeat from run to run when clients connect in the same order, while
        // two connections differ.
        seed = seed * 2654435761u + static_cast<std::uint32_t>(c.id);
        c.session = std::make_unique<Session>(camera_.newId(16), stream, seed, &camera_.playing);
    }
    Session& s = *c.session;
    // Tracks cannot be added or changed while the session plays; the client has to pause first.
    if (s.playing)
        return {.status = 455};
    // A second SETUP of a track replaces the first. The old state goes before the new offer is
    // tried, so its sockets close and a refused offer leaves the track not set up.
    std::erase_if(s.tracks, [&](const TrackState& t) { return t.index == index; });
    TrackState t;
    t.index = index;
    t.track = &stream->tracks[index];
    t.setupUri = request.uri;
    // Start values come from the session's generator, so they look random to the client but repeat
    // with the seed.
    t.sequence = static_cast<std::uint16_t>(s.random());
    t.timestampBase = static_cast<std::uint32_t>(s.random());
    t.ssrc = static_cast<std::uint32_t>(s.random());

    std::string transport;
    const std::string offers = request.header("Transport");
    // Offers are tried in the client's order. transport is filled on success only, so its being
    // empty afterwards means that none was taken.
    for (const std::string_view offer : split(offers, ','))
        if (setUpTransport(c, t, *stream, offer, transport))
            break;
    if (transport.empty()) {
        // A session made for this request goes with it; one that existed before stays with its
        // other tracks.
        if (fresh)
            c.session.reset();
        return {.status = 461};
    }
    s.tracks.push_back(std::move(t));
    if (fresh)
        ++camera_.sessions;
    return {.headers = {{"Transport", transport},
                        {"Session", s.id + ";timeout=" + std::to_string(camera_.options.sessionTimeout.count())}}};
}

// Tries one offer of the Transport header. On success t has its sockets, channels and targets and
// answer holds the reply's text; on false the caller may try the next offer.
bool Loop::setUpTransport(Connection& c, TrackState& t, const Stream& stream, std::string_view offer,
                          std::string& answer) {
    const auto params = split(offer, ';');
    const std::string profile = lower(params[0]);
    // The complement differs from the real SSRC in every bit, so this quirk cannot announce the
    // right one by chance.
    const std::uint32_t announced = camera_.options.quirks.announceOtherSsrc ? ~t.ssrc : t.ssrc;
    // Nothing when the parameter is absent, an empty view for a bare word such as "multicast",
    // else the text behind "=". The name must be given in lower case.
    auto value = [&](std::string_view name) -> std::optional<std::string_view> {
        for (const std::string_view p : params) {
            if (lower(p) == name)
                return std::string_view{};
            if (lower(p.substr(0, name.size() + 1)) == std::string(name) + "=")
                return p.substr(name.size() + 1);
        }
        return std::nullopt;
    };
    // "5000-5001" gives both numbers; "5000" alone gives 5000 and 5001. False when a number is
    // missing or has other characters in it.
    auto pair = [](std::string_view text, unsigned& first, unsigned& second) {
        const auto parts = split(text, '-');
        char* end = nullptr;
        const std::string a(parts[0]);
        first = static_cast<unsigned>(std::strtoul(a.c_str(), &end, 10));
        if (a.empty() || *end != 0)
            return false;
        second = first + 1;
        if (parts.size() > 1) {
            const std::string b(parts[1]);
            second = static_cast<unsigned>(std::strtoul(b.c_str(), &end, 10));
            if (b.empty() || *end != 0)
                return false;
        }
        return true;
    };

    if (profile == "rtp/avp/tcp") {
        // The channels when the client names none: track 0 gets 0-1, track 1 gets 2-3. A client's
        // own choice overrides them, and one that cannot be read refuses the offer.
        unsigned rtp = static_cast<unsigned>(2 * t.index);
        unsigned rtcp = rtp + 1;
        if (const auto channels = value("interleaved"); channels && !pair(*channels, rtp, rtcp))
            return false;
        // The channel is a single byte in the interleaved frame.
        if (rtp > 255 || rtcp > 255)
            return false;
        t.way = TrackState::Way::tcp;
        t.rtpChannel = static_cast<std::uint8_t>(rtp);
        t.rtcpChannel = static_cast<std::uint8_t>(rtcp);
        char text[96];
        std::snprintf(text, sizeof text, "RTP/AVP/TCP;unicast;interleaved=%u-%u;ssrc=%08X", rtp, rtcp, announced);
        answer = text;
        return true;
    }
    // The profile without a lower transport means UDP.
    if (profile != "rtp/avp" && profile != "rtp/avp/udp")
        return false;

    if (value("multicast")) {
        if (!stream.multicast)
            return false;
        const MulticastGroup& group = *stream.multicast;
        // Each track takes a pair of ports: with the group's port 5000, track 1 sends RTP to 5002
        // and RTCP to 5003.
        const auto port = static_cast<std::uint16_t>(group.port + 2 * t.index);
        t.way = TrackState::Way::multicast;
        // The system chooses the source port; receivers go by the group's address and port.
        t.rtpFd = udpSocket(ipv4(camera_.options.address, 0));
        if (!t.rtpFd)
            return false;
        // Ties the packets to the interface with the camera's own address; the system would
        // otherwise choose by its routes.
        const in_addr interface = ipv4(camera_.options.address, 0).sin_addr;
        const int ttl = group.ttl;
        // Lets receivers on the same host get the packets too.
        const unsigned char loop = 1;
        ::setsockopt(t.rtpFd.get(), IPPROTO_IP, IP_MULTICAST_IF, &interface, sizeof interface);
        ::setsockopt(t.rtpFd.get(), IPPROTO_IP, IP_MULTICAST_TTL, &ttl, sizeof ttl);
        ::setsockopt(t.rtpFd.get(), IPPROTO_IP, IP_MULTICAST_LOOP, &loop, sizeof loop);
        t.rtpTo = ipv4(group.address, port);
        t.rtcpTo = ipv4(group.address, static_cast<std::uint16_t>(port + 1));
        char text[160];
        std::snprintf(text, sizeof text, "RTP/AVP;multicast;destination=%s;port=%u-%u;ttl=%d;ssrc=%08X",
                      group.address.c_str(), port, port + 1, ttl, announced);
        answer = text;
        return true;
    }

    unsigned rtpPort = 0;
    unsigned rtcpPort = 0;
    const auto ports = value("client_port");
    // Both ports must fit in 16 bits, and RTP port 0 is refused because nothing can be sent to it.
    if (!ports || !pair(*ports, rtpPort, rtcpPort) || rtpPort == 0 || rtpPort > 65535 || rtcpPort > 65535)
        return false;
    // Media goes to the address the request came from, whatever a "destination" asks (RFC 2326, 12.39).
    for (int attempt = 0; attempt < 64 && !t.rtcpFd; ++attempt) {
        // RTP takes an even port from 20000 to 59998 and RTCP the odd one above it. If either is
        // in use another pair is drawn; the next rtpFd closes the one before it.
        const auto even = static_cast<std::uint16_t>(20000 + 2 * (std::random_device{}() % 20000));
        t.rtpFd = udpSocket(ipv4(camera_.options.address, even));
        if (t.rtpFd)
            t.rtcpFd = udpSocket(ipv4(camera_.options.address, static_cast<std::uint16_t>(even + 1)));
    }
    if (!t.rtcpFd)
        return false;
    t.way = TrackState::Way::udp;
    t.serverPort = localPort(t.rtpFd.get());
    if (camera_.options.quirks.sendFromOtherPort) {
        // RTP then leaves from a third port while the reply still names rtpFd's. RTCP keeps its
        // own socket.
        t.mediaFd = udpSocket(ipv4(camera_.options.address, 0));
        if (!t.mediaFd)
            return false;
    }
    // The address is that of the RTSP connection; only the port comes from the request.
    t.rtpTo = c.peer;
    t.rtpTo.sin_port = htons(static_cast<std::uint16_t>(rtpPort));
    t.rtcpTo = c.peer;
    t.rtcpTo.sin_port = htons(static_cast<std::uint16_t>(rtcpPort));
    char text[160];
    std::snprintf(text, sizeof text, "RTP/AVP;unicast;client_port=%u-%u;server_port=%u-%u;ssrc=%08X", rtpPort, rtcpPort,
                  t.serverPort, t.serverPort + 1, announced);
    answer = text;
    return true;
}

// Sets the place in the content and the clock, then marks the session as playing. The first units
// go out when service pumps later in the turn.
Reply Loop::play(Connection& c, const Request& request) {
    const std::string sessionId = sessionOf(request);
    if (!c.session || sessionId != c.session->id)
        return {.status = 454};
    Session& s = *c.session;
    if (s.tracks.empty())
        return {.status = 455};

    Reply reply;
    const std::string range = request.header("Range");
    const std::string_view asked = trim(range);
    std::optional<double> seek;
    // An end from an earlier PLAY does not carry over.
    s.mediaEnd.reset();
    if (asked.substr(0, 4) == "npt=") {
        // "npt=10-20" seeks to 10 and ends at 20. "npt=now-" and "npt=-20" do not seek, so the
        // media goes on from where it stands.
        const auto ends = split(asked.substr(4), '-');
        if (ends[0] != "now" && !ends[0].empty()) {
            seek = nptSeconds(ends[0]);
            if (!seek)
                return {.status = 457};
        }
        if (ends.size() > 1 && !ends[1].empty()) {
            s.mediaEnd = nptSeconds(ends[1]);
            if (!s.mediaEnd)
                return {.status = 457};
        }
    } else if (!asked.empty() && asked.substr(0, 6) != "clock=") {
        // Other units of range, such as smpte, are not understood.
        return {.status = 457};
    }
    // A clock range is played from the start of the content: the camera keeps no recording.
    if (asked.substr(0, 6) == "clock=")
        seek = 0;

    if (seek) {
        // The first unit at or after the asked time: 0.1 s at 25 units a second is 2.5, so unit 3.
        // The small term absorbs rounding; 2.2 * 25 comes out a hair above 55 and would otherwise
        // give unit 56.
        for (TrackState& t : s.tracks)
            t.position = static_cast<std::uint64_t>(std::ceil(*seek * t.track->unitsPerSecond - 1e-9));
        // The asked time itself, not that of a unit, so that tracks with different unit lengths
        // keep their distance from each other.
        s.mediaStart = *seek;
    } else {
        // Without a seek the track that is furthest behind is due at once, and the others keep
        // their lead over it.
        s.mediaStart = s.mediaNow();
    }
    s.playStart = Clock::now();
    for (TrackState& t : s.tracks) {
        t.talkspurt = true;
        // Only at the first PLAY, which puts a report right behind the first unit; a later PLAY
        // keeps the schedule.
        if (t.nextReport == Clock::time_point{})
            t.nextReport = s.playStart;
    }

    char npt[64];
    std::snprintf(npt, sizeof npt, "npt=%.3f-", s.mediaStart);
    // A clock range is repeated as asked; otherwise the reply names the real start and leaves the
    // end open.
    reply.headers.emplace_back("Range", asked.substr(0, 6) == "clock=" ? range : std::string(npt));
    // Repeated to the client only; the pacing does not take it into account.
    if (const std::string scale = request.header("Scale"); !scale.empty())
        reply.headers.emplace_back("Scale", scale);
    std::string info;
    for (const TrackState& t : s.tracks) {
        // The same formula as in sendUnit, cut to 32 bits, so that the client can tie its first
        // time stamp to the start of the range.
        const std::uint32_t timestamp =
            t.timestampBase + static_cast<std::uint32_t>(t.position * t.track->timestampStep());
        info += (info.empty() ? "" : ",") + std::string("url=") + t.setupUri + ";seq=" + std::to_string(t.sequence) +
                ";rtptime=" + std::to_string(timestamp);
    }
    reply.headers.emplace_back("RTP-Info", info);
    reply.headers.emplace_back("Session", s.id);
    // Stands behind every refusal above, so a refused PLAY does not start a paused session.
    s.setPlaying(true);
    return reply;
}

// One connection's part of a turn: end a stall, check the expiry, make media, flush, and hang up
// if asked. It lowers next to the earliest moment at which the connection needs the loop again.
void Loop::service(Connection& c, Clock::time_point now, Clock::time_point& next) {
    if (c.closed)
        return;
    if (c.stallEnd) {
        if (now < *c.stallEnd) {
            next = std::min(next, *c.stallEnd);
        } else {
            // The camera goes on where it stopped, not with a burst of what it owes.
            if (c.session)
                c.session->playStart += now - c.stallBegin;
            c.stallEnd.reset();
            // UDP packets held during the stall leave now, in the order in which they were made
            // and in front of new units.
            for (const Connection::Datagram& d : c.stalledDatagrams)
                ::sendto(d.fd, d.bytes.data(), d.bytes.size(), MSG_DONTWAIT, reinterpret_cast<const sockaddr*>(&d.to),
                         sizeof d.to);
            c.stalledDatagrams.clear();
        }
    }
    if (c.session) {
        // Checked before the stall returns below, so a stalled connection can expire too. A
        // connection without a session has no time limit.
        const auto expiry = c.lastRequest + camera_.options.sessionTimeout;
        if (now >= expiry) {
            close(c);
            return;
        }
        next = std::min(next, expiry);
    }
    // No new units are made during a stall; what was queued before stays queued.
    if (c.stallEnd)
        return;
    if (c.session)
        pump(*c.session, &c, now, next);
    flush(c);
    // After the flush, so that the packets in front of the hang-up leave as far as the socket
    // takes them.
    if (c.hangUpPending)
        close(c);
}

// Sends what a playing session owes by now. c is null for multicast, which has no connection to
// queue on, stall or close.
void Loop::pump(Session& s, Connection* c, Clock::time_point now, Clock::time_point& next) {
    // Late packets wait through a PAUSE as well, since they are sent from here.
    if (!s.playing)
        return;
    for (TrackState& t : s.tracks)
        sendLate(t, c, now);
    pumpUnits(s, c, now, next);
    // Looked at after the units, which may just have added late packets; the front of the list is
    // taken as the next to leave.
    for (TrackState& t : s.tracks)
        if (!t.late.empty())
            next = std::min(next, t.late.front().first);
}

// Takes the track whose next unit is due first, over and over, so that tracks mix in time order
// and a late turn catches up on what it owes.
void Loop::pumpUnits(Session& s, Connection* c, Clock::time_point now, Clock::time_point& next) {
    const bool fast = camera_.options.pacing == Pacing::asFastAsPossible;
    for (int made = 0;;) {
        TrackState* t = nullptr;
        for (TrackState& candidate : s.tracks) {
            const auto& units = candidate.track->units;
            // Without looping a track ends after one pass, counted from where the encoder started
            // over. An end asked for in PLAY stops it as well.
            const bool finished =
                (!camera_.options.loop && candidate.position - candidate.restartedAt >= units.size()) ||
                (s.mediaEnd && candidate.secondsAt(candidate.position) >= *s.mediaEnd);
            // On a tie the track that was set up first goes first.
            if (!finished && (!t || s.due(candidate) < s.due(*t)))
                t = &candidate;
        }
        if (!t) {
            // No track has anything left. This is reached again on later turns, so byeSent keeps
            // the BYE from being repeated.
            if (camera_.options.quirks.byeAtEnd && !camera_.options.loop && !s.byeSent) {
                s.byeSent = true;
                for (TrackState& each : s.tracks)
                    sendBye(each, c);
            }
            return;
        }
        if (fast) {
            // Interleaved output is slowed by the client's reading. UDP queues nothing here and is
            // bounded by the count of units per turn.
            if (c && c->queued() >= kFastQueue)
                return;  // POLLOUT wakes the loop
            if (++made > kFastUnitsPerTurn) {
                // A next of now makes poll return without waiting, so the session goes on as soon
                // as the others have had their turn.
                next = now;
                return;
            }
        } else if (const auto due = s.due(*t); due > now) {
            next = std::min(next, due);
            return;
        }
        if (!fast && c && c->queued() > kQueueLimit) {
            // The position moves on but no sequence number is used, so the client sees a jump in
            // time and no packet loss.
            ++t->position;
            ++camera_.framesDropped;
            continue;
        }
        sendUnit(s, *t, c, now);
        // Sending the unit may have closed, doomed or stalled the connection; no further unit may
        // be made for it in this turn.
        if (c && (c->closed || c->hangUpPending || c->stallEnd))
            return;
    }
}

namespace {

// Whether a payload ends a NAL unit: a single unit, an aggregate, or the last fragment (RFC 6184, 5.6 to 5.8).
bool endsNalUnit(std::span<const std::uint8_t> head) {
    // A single unit has an empty head, and an aggregate of two units has at least 7 bytes. Two
    // bytes with type 28 are therefore a fragment, and 0x40 is its end bit.
    return head.size() != 2 || (head[0] & 0x1f) != 28 || (head[1] & 0x40) != 0;
}

// The parameter sets of a key unit apart from the rest of it: the H.264 SPS and PPS, or the MPEG-4 headers in front
// of the GOV or VOP. Nothing for a unit that carries none.
std::optional<std::pair<Unit, Unit>> splitParameterSets(const Track& track, const Unit& unit) {
    // With the sets kept out of band there is nothing to split off.
    if (!track.parameterSetsInBand || !unit.key)
        return std::nullopt;
    Unit sets, rest;
    if (track.codec == Codec::mpeg4) {
        if (unit.headerSize == 0)
            return std::nullopt;
        sets.bytes.assign(unit.bytes.begin(), unit.bytes.begin() + static_cast<long>(unit.headerSize));
        rest.bytes.assign(unit.bytes.begin() + static_cast<long>(unit.headerSize), unit.bytes.end());
        return std::pair{std::move(sets), std::move(rest)};
    }
    if (track.codec != Codec::h264)
        return std::nullopt;
    for (const Range& range : unit.nals) {
        const int type = unit.bytes[range.offset] & 0x1f;
        Unit& into = type == 7 || type == 8 ? sets : rest;
        // The range is written before the bytes are added, so the buffer's size is the offset.
        // Sets of 20 and 4 bytes land at 0 and 20.
        into.nals.push_back({into.bytes.size(), range.size});
        into.bytes.insert(into.bytes.end(), unit.bytes.begin() + static_cast<long>(range.offset),
                          unit.bytes.begin() + static_cast<long>(range.offset + range.size));
    }
    if (sets.nals.empty())
        return std::nullopt;
    return std::pair{std::move(sets), std::move(rest)};
}

}  // namespace

// Sends the unit at the track's position and moves on by one. Faults that strike at a unit are
// settled first; then packetize cuts it and sendPacket takes each payload.
void Loop::sendUnit(Session& s, TrackState& t, Connection* c, Clock::time_point now) {
    const Track& track = *t.track;
    const Quirks& quirks = camera_.options.quirks;
    // Strikes once per track, in front of the named unit. position is not reset, so the send times
    // go on evenly while the content starts at unit 0.
    if (faults_->restartAfter && !t.restarted && t.position == *faults_->restartAfter) {
        t.restarted = true;
        // Sent before the SSRC changes, so that it names the source that leaves.
        if (faults_->byeAtRestart)
            sendBye(t, c);
        t.restartedAt = t.position;
        t.ssrc = static_cast<std::uint32_t>(s.random());
        t.sequence = static_cast<std::uint16_t>(s.random());
        t.timestampBase = static_cast<std::uint32_t>(s.random());
        ++camera_.restarts;
    }
    // Loops over the content: with 250 units and a restart at 100, position 400 is unit 300 % 250
    // = 50.
    const Unit& unit = track.units[(t.position - t.restartedAt) % track.units.size()];
    // Set only when this very unit is to be interrupted; the NAL units that have left are counted
    // below.
    const std::optional<UnitStall> stallInside =
        track.isVideo() && faults_->stallInsideUnit && faults_->stallInsideUnit->unit == t.position
            ? faults_->stallInsideUnit
            : std::nullopt;
    std::size_t nalUnitsSent = 0;
    // The product is made in 64 bits and then cut to 32, so the time stamp wraps as RTP's does,
    // even after many loops.
    const std::uint32_t timestamp = t.timestampBase + static_cast<std::uint32_t>(t.position * track.timestampStep());
    const auto send = [&](const Unit& part) {
        packetize(track, part, camera_.options.maxPayload, camera_.options.aggregate,
                  [&](std::span<const std::uint8_t> head, std::span<const std::uint8_t> body, bool marker) {
                      if (!track.isVideo()) {
                          marker = t.talkspurt;  // the first packet after silence (RFC 3551, 4.1)
                          t.talkspurt = false;
                      } else if (quirks.markEveryNalUnit && track.codec == Codec::h264) {
                          // Moves the marker from the end of the picture to the end of each NAL
                          // unit; inner fragments stay without it.
                          marker = endsNalUnit(head);
                      }
                      sendPacket(s, t, c, head, body, marker);
                      // The rest of the unit is still made, but it waits in the output buffer or
                      // among the stalled datagrams until the stall ends.
                      if (stallInside && c && endsNalUnit(head) && ++nalUnitsSent == stallInside->afterNalUnits)
                          startStall(*c, faults_->stallFor);
                  });
    };
    // Each part goes through packetize by itself, so each ends with its own marker.
    if (const auto parts = quirks.parameterSetsApart ? splitParameterSets(track, unit) : std::nullopt) {
        // A frame of their own, a tick before their picture.
        t.lastTimestamp = timestamp - 1;
        send(parts->first);
        t.lastTimestamp = timestamp;
        send(parts->second);
    } else {
        t.lastTimestamp = timestamp;
        send(unit);
    }
    if (camera_.options.unitSent) {
        if (c)
            flush(*c);  // the bytes leave now, not after the turn
        // Called on the loop's thread, before position moves on, so it names the unit just sent.
        camera_.options.unitSent(t.index, t.position);
    }
    ++t.position;
    // With afterUnit 9 this holds when position reaches 10: unit 10 and those behind it are due
    // later by the duration. Their time stamps do not shift.
    if (const auto& pause = faults_->pause; pause && pause->track == t.index && t.position == pause->afterUnit + 1)
        t.paused += pause->duration;
    // Reports go out behind a unit, so that their time stamp and totals include it. A track that
    // sends nothing sends no reports either.
    if (now >= t.nextReport) {
        sendReport(t, c);
        t.nextReport = now + camera_.options.senderReportInterval;
    }
}

// Goes from the front and stops at the first packet that is not due yet, even if one behind it is.
void Loop::sendLate(TrackState& t, Connection* c, Clock::time_point now) {
    while (!t.late.empty() && t.late.front().first <= now) {
        deliver(t, c, t.late.front().second, false);
        t.late.erase(t.late.begin());
    }
}

// Numbers and builds one RTP packet, then decides by the faults whether it is lost, sent late,
// swapped with the next or delivered.
void Loop::sendPacket(Session& s, TrackState& t, Connection* c, std::span<const std::uint8_t> head,
                      std::span<const std::uint8_t> body, bool marker) {
    // Returns before a number is used, so a dying connection does not count packets that it will
    // not send.
    if (c && (c->closed || c->hangUpPending))
        return;
    // Both numbers are used up before the loss is decided, so a lost packet leaves a gap in the
    // sequence.
    const std::uint64_t index = t.packetIndex++;
    const std::uint16_t sequence = t.sequence++;
    if (index == 0 && camera_.options.quirks.markFirstPacket)
        marker = true;
    ++s.produced;

    Bytes packet(kRtpHeaderSize + head.size() + body.size());
    writeRtpHeader(packet.data(), marker, t.track->payloadType, sequence, t.lastTimestamp, t.ssrc);
    std::copy(head.begin(), head.end(), packet.begin() + kRtpHeaderSize);
    std::copy(body.begin(), body.end(), packet.begin() + static_cast<long>(kRtpHeaderSize + head.size()));
    t.packetCount++;
    t.octetCount += static_cast<std::uint32_t>(head.size() + body.size());

    const Faults& f = *faults_;
    // The clock is read only when late packets are in play. Otherwise the list is empty and the
    // time does not matter.
    const auto now = f.late.empty() && t.late.empty() ? Clock::time_point{} : Clock::now();
    // A late packet whose time has come in the middle of a long unit leaves in front of this one.
    sendLate(t, c, now);
    std::uniform_real_distribution<double> chance(0, 1);
    // Draws from the session's generator only when a rate is set, so packets picked by index do
    // not disturb the random numbers that follow.
    const bool lost = contains(f.lose, t.index, index) || (f.lossRate > 0 && chance(s.random) < f.lossRate);
    if (lost) {
        ++camera_.packetsLost;
    } else if (contains(f.late, t.index, index)) {
        t.late.emplace_back(now + f.lateBy, std::move(packet));
    } else if (t.holding) {
        // The newer packet goes first: with 7 held back, 8 leaves and then 7. If 8 is lost or late
        // instead, 7 waits for the packet after it.
        deliver(t, c, packet, false);
        deliver(t, c, t.held, false);
        t.holding = false;
    } else if (contains(f.holdBack, t.index, index) || (f.reorderRate > 0 && chance(s.random) < f.reorderRate)) {
        t.held = std::move(packet);
        t.holding = true;
    } else {
        deliver(t, c, packet, false);
    }

    if (!c)
        return;
    // Only noted here. Closing at once would destroy the session that sendUnit and pumpUnits are
    // still working on.
    if (f.hangUpAfter && s.produced >= *f.hangUpAfter)
        c->hangUpPending = true;
    if (f.stallAfter && !s.stalled && s.produced >= *f.stallAfter) {
        s.stalled = true;
        startStall(*c, f.stallFor);
    }
}

// Puts one RTP or RTCP packet on its way: into the connection's output buffer for interleaved
// tracks, otherwise straight to a socket.
void Loop::deliver(TrackState& t, Connection* c, const Bytes& packet, bool rtcp) {
    if (t.way == TrackState::Way::tcp) {
        if (!c)
            return;
        // The length has 16 bits, so a packet may have at most 65535 bytes.
        const std::uint8_t head[4] = {'$', rtcp ? t.rtcpChannel : t.rtpChannel,
                                      static_cast<std::uint8_t>(packet.size() >> 8),
                                      static_cast<std::uint8_t>(packet.size())};
        c->out.insert(c->out.end(), head, head + 4);
        c->out.insert(c->out.end(), packet.begin(), packet.end());
        camera_.bytesSent += packet.size() + 4;
    } else {
        // RTCP over unicast UDP has its own socket, RTP prefers mediaFd where there is one, and
        // multicast sends both through rtpFd.
        const int fd = rtcp && t.way == TrackState::Way::udp ? t.rtcpFd.get()
                       : !rtcp && t.mediaFd                  ? t.mediaFd.get()
                                                             : t.rtpFd.get();
        const sockaddr_in& to = rtcp ? t.rtcpTo : t.rtpTo;
        // flush cannot hold back datagrams, so RTP over UDP is kept aside during a stall. RTCP
        // over UDP still leaves.
        if (c && c->stallEnd && !rtcp) {
            c->stalledDatagrams.push_back({fd, to, packet});
            return;
        }
        ::sendto(fd, packet.data(), packet.size(), MSG_DONTWAIT, reinterpret_cast<const sockaddr*>(&to), sizeof to);
        camera_.bytesSent += packet.size();
    }
    // RTCP counts in bytesSent but not in packetsSent.
    if (!rtcp)
        ++camera_.packetsSent;
}

// A sender report with the source's CNAME, the least compound packet (RFC 3550, 6.1, 6.4.1 and 6.5).
void Loop::sendReport(TrackState& t, Connection* c) {
    const auto wall = std::chrono::system_clock::now().time_since_epoch();
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(wall);
    const auto fraction = std::chrono::duration_cast<std::chrono::nanoseconds>(wall - seconds).count();
    // NTP counts seconds from 1900 and the system clock from 1970; the constant is the distance
    // between the two.
    const std::uint32_t ntpSeconds = static_cast<std::uint32_t>(seconds.count() + 2208988800LL);
    // The fraction is in units of 2^-32 seconds: 500000000 ns becomes 2147483648. The shifted
    // value stays below 2^62, so it cannot overflow.
    const auto ntpFraction = static_cast<std::uint32_t>((static_cast<std::uint64_t>(fraction) << 32) / 1000000000ULL);
    const std::string cname = "camera@" + camera_.options.address;

    Bytes p;
    auto put32 = [&](std::uint32_t v) {
        for (int shift = 24; shift >= 0; shift -= 8)
            p.push_back(static_cast<std::uint8_t>(v >> shift));
    };
    put32(0x80c80006);  // V=2, no report blocks, SR, 6 words follow
    put32(t.ssrc);
    put32(ntpSeconds);
    put32(ntpFraction);
    // Paired with the wall time above, this lets a receiver place the tracks on a common time
    // line.
    put32(t.lastTimestamp);
    put32(t.packetCount);
    put32(t.octetCount);
    const std::size_t sdesBegin = p.size();
    put32(0x81ca0000);  // V=2, one chunk, SDES; the length follows
    put32(t.ssrc);
    p.push_back(1);  // CNAME
    // The length is one byte. A dotted IPv4 address has at most 15 characters, so the name stays
    // within 22.
    p.push_back(static_cast<std::uint8_t>(cname.size()));
    p.insert(p.end(), cname.begin(), cname.end());
    // A zero byte ends the list of items, and more fill up the last 32-bit word.
    p.push_back(0);
    while (p.size() % 4)
        p.push_back(0);
    // RTCP counts words less one. A name of 16 bytes makes 4 + 4 + 2 + 16 + 1 = 27 bytes, padded
    // to 28: 7 words, so the field holds 6.
    const std::size_t words = (p.size() - sdesBegin) / 4 - 1;
    p[sdesBegin + 2] = static_cast<std::uint8_t>(words >> 8);
    p[sdesBegin + 3] = static_cast<std::uint8_t>(words);
    deliver(t, c, p, true);
}

// The source leaves (RFC 3550, 6.6): one BYE that names its SSRC.
void Loop::sendBye(TrackState& t, Connection* c) {
    // Version 2 with one source, packet type 203, and a length of 1, meaning two words.
    const Bytes bye = {0x81,
                       203,
                       0,
                       1,
                       static_cast<std::uint8_t>(t.ssrc >> 24),
                       static_cast<std::uint8_t>(t.ssrc >> 16),
                       static_cast<std::uint8_t>(t.ssrc >> 8),
                       static_cast<std::uint8_t>(t.ssrc)};
    deliver(t, c, bye, true);
    ++camera_.byesSent;
}

void Loop::startStall(Connection& c, std::chrono::milliseconds duration) {
    if (duration.count() <= 0)
        return;
    // Must come before stallEnd is set, since flush does nothing during a stall.
    flush(c);  // what was made before the stall still leaves
    const auto now = Clock::now();
    // When stalls overlap the first beginning stands, so that playStart is later moved by the
    // whole time.
    if (!c.stallEnd)
        c.stallBegin = now;
    // The later end wins: 500 ms begun at 0 and 200 ms begun at 100 end together at 500.
    c.stallEnd = std::max(c.stallEnd.value_or(now), now + duration);
}

bool Loop::startMulticast(const std::shared_ptr<const Stream>& stream) {
    if (!stream->multicast)
        return false;
    // A group already being sent for this path stops first, so the new session starts from the
    // beginning with new numbers.
    stopMulticast(stream->path);
    auto session = std::make_unique<Session>(camera_.newId(16), stream, faults_->seed, &camera_.playing);
    // setUpTransport wants a connection, but its multicast branch does not touch it.
    Connection none;
    for (std::size_t i = 0; i < stream->tracks.size(); ++i) {
        TrackState t;
        t.index = i;
        t.track = &stream->tracks[i];
        t.sequence = static_cast<std::uint16_t>(session->random());
        t.timestampBase = static_cast<std::uint32_t>(session->random());
        t.ssrc = static_cast<std::uint32_t>(session->random());
        std::string ignored;
        // Leaving here destroys the half-made session and closes the sockets it had.
        if (!setUpTransport(none, t, *stream, "RTP/AVP;multicast", ignored))
            return false;
        t.nextReport = Clock::now();
        session->tracks.push_back(std::move(t));
    }
    // Taken after the tracks are set up, so that the time spent on sockets does not make the first
    // units late.
    session->playStart = Clock::now();
    session->setPlaying(true);
    multicasts_.push_back(std::move(session));
    return true;
}

// Only queues; the bytes leave with the next flush, behind those already waiting.
void Loop::write(Connection& c, std::string_view bytes) { c.out.insert(c.out.end(), bytes.begin(), bytes.end()); }

void Loop::flush(Connection& c) {
    if (c.stallEnd)
        return;  // a stall holds back what is made meanwhile, media and replies alike
    while (c.outAt < c.out.size() && !c.closed) {
        std::size_t n = c.out.size() - c.outAt;
        // Caps each send, so that the client may receive its data in small pieces. The loop still
        // goes on until the socket is full or the buffer empty.
        if (faults_->writeChunk)
            n = std::min(n, faults_->writeChunk);
        // MSG_NOSIGNAL turns a connection closed by the client into an error; the default would be
        // a SIGPIPE, which ends the process.
        const ssize_t sent = ::send(c.fd.get(), c.out.data() + c.outAt, n, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (sent < 0) {
            if (errno == EINTR)
                continue;
            // A full socket is no error: the rest stays queued and POLLOUT wakes the loop.
            if (errno != EAGAIN && errno != EWOULDBLOCK)
                close(c);
            break;
        }
        c.outAt += static_cast<std::size_t>(sent);
        if (sent > 0)
            ++camera_.tcpWrites;
    }
    if (c.outAt == c.out.size()) {
        c.out.clear();
        c.outAt = 0;
    } else if (c.outAt > (1 << 20)) {
        // The sent front is cut off only once it exceeds 1 MiB, since each cut moves the whole
        // remainder.
        c.out.erase(c.out.begin(), c.out.begin() + static_cast<long>(c.outAt));
        c.outAt = 0;
    }
}

// Ends the session, with its UDP sockets and its place in the playing count, and closes the
// socket. Bytes not flushed by then are lost. run removes the object itself.
void Loop::close(Connection& c) {
    c.closed = true;
    c.session.reset();
    c.fd.reset();
}

RtspCamera::RtspCamera(CameraOptions options) : impl_(std::make_unique<Impl>(std::move(options))) {}

// The threads use Impl, so they must be joined before it is destroyed.
RtspCamera::~RtspCamera() { stop(); }

// May be called while the camera runs. A stream with the same path, apart from slashes at the end,
// is replaced; the new one goes to the end of the list.
void RtspCamera::addStream(Stream stream) {
    auto shared = std::make_shared<const Stream>(std::move(stream));
    std::lock_guard lock(impl_->mutex);
    std::erase_if(impl_->streams,
                  [&](const auto& s) { return withoutTrailingSlash(s->path) == withoutTrailingSlash(shared->path); });
    impl_->streams.push_back(std::move(shared));
}

// Does nothing on a camera that is already started. The loops are built first and their threads
// begin afterwards, because the first loop hands connections to the others.
void RtspCamera::start() {
    if (!impl_->loops.empty())
        return;
    const bool refuse = impl_->options.faults.refuseConnections;
    // Zero threads still gives one loop.
    const unsigned count = std::max(1u, impl_->options.threads);
    try {
        for (unsigned i = 0; i < count; ++i)
            impl_->loops.push_back(std::make_unique<Loop>(*impl_, i == 0));
    } catch (...) {
        // No thread runs yet, so dropping the loops is enough, and start can be called again.
        impl_->loops.clear();
        throw;
    }
    for (auto& loop : impl_->loops)
        loop->begin();
    // The listener is opened and then closed again, so that port() and url() know the port even
    // though clients are refused.
    if (refuse)
        impl_->loops[0]->call([&] { impl_->loops[0]->setListening(false); });
}

void RtspCamera::stop() {
    // The loops are all halted before one is destroyed, since the listening loop may still post a
    // connection to another.
    for (auto& loop : impl_->loops)
        loop->halt();
    impl_->loops.clear();
}

// Before the first start this is the configured port, which may be 0; afterwards it is the bound
// one, even while the listener is closed.
std::uint16_t RtspCamera::port() const { return impl_->boundPort ? impl_->boundPort.load() : impl_->options.port; }

std::string RtspCamera::url(std::string_view path) const {
    return "rtsp://" + impl_->options.address + ":" + std::to_string(port()) + std::string(path);
}

void RtspCamera::setFaults(Faults faults) {
    const bool refuse = faults.refuseConnections;
    {
        std::lock_guard lock(impl_->mutex);
        // Replaces the set that later turns will read; a turn in progress finishes with the set it
        // took.
        impl_->faults = std::make_shared<const Faults>(std::move(faults));
    }
    if (!impl_->loops.empty()) {
        Loop& first = *impl_->loops[0];
        // Waits for the loop, so on return new clients are already refused or accepted as asked.
        first.call([&] { first.setListening(!refuse); });
        for (auto& loop : impl_->loops)
            loop->post([] {});  // the loops pick the new faults up at once
    }
}

Faults RtspCamera::faults() const { return *impl_->currentFaults(); }

void RtspCamera::stall(std::chrono::milliseconds duration) {
    // Waits for one loop after the other, so on return the connections that the loops held are
    // stalling.
    for (auto& loop : impl_->loops)
        loop->call([&] { loop->stallAll(duration); });
}

void RtspCamera::hangUp() {
    for (auto& loop : impl_->loops)
        loop->call([&] { loop->hangUpAll(); });
}

// Throws when the path names no stream with a group, before start, or when a socket cannot be
// opened.
void RtspCamera::startMulticast(std::string_view path) {
    const auto stream = impl_->findStream(path);
    if (!stream || !stream->multicast)
        throw std::runtime_error("no multicast stream at " + std::string(path));
    if (impl_->loops.empty())
        throw std::runtime_error("the camera has not started");
    bool started = false;
    // Multicast sessions live on the first loop, and stopMulticast looks for them there.
    impl_->loops[0]->call([&] { started = impl_->loops[0]->startMulticast(stream); });
    if (!started)
        throw std::runtime_error("cannot send to the multicast group of " + std::string(path));
}

void RtspCamera::stopMulticast(std::string_view path) {
    if (!impl_->loops.empty())
        impl_->loops[0]->call([&] { impl_->loops[0]->stopMulticast(path); });
}

// Returns a copy made under the lock, which later requests do not change.
std::vector<RequestRecord> RtspCamera::requests() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->requests;
}

void RtspCamera::clearRecords() {
    std::lock_guard lock(impl_->mutex);
    impl_->requests.clear();
    impl_->rtcp.clear();
}

std::vector<RtcpRecord> RtspCamera::rtcp() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->rtcp;
}

// The counters are read one by one while the loops run, so they need not belong to the same
// instant. Their order must match the fields of CameraStats.
CameraStats RtspCamera::stats() const {
    const Impl& i = *impl_;
    return {i.connections, i.sessions,      i.playing,   i.packetsSent, i.bytesSent,
            i.packetsLost, i.framesDropped, i.tcpWrites, i.byesSent,    i.restarts};
}

}  // namespace xlsim
