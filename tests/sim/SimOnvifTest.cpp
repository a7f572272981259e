// The simulated ONVIF camera, driven the way a client on the wire drives it: hand-written SOAP over a raw socket,
// digests computed here, replies read byte by byte.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <openssl/evp.h>
#include <openssl/rand.h>
#include <openssl/sha.h>
#include <poll.h>
#include <sys/socket.h>
#include <tinyxml2.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <ctime>
#include <future>
#include <map>
#include <string>
#include <thread>

#include "SimOnvifDevice.h"
#include "support/TestSupport.h"

namespace {

using namespace std::chrono_literals;
using xlsim::Service;
using Clock = std::chrono::system_clock;

// ---- a client of our own, sharing nothing with the device --------------------------------------------------

struct Response {
    // Stays 0 when the connection ended or fell silent before a full head arrived, or when the
    // status line doesn't begin with HTTP/1.1, so a failed exchange can't pass for a real status.
    int status = 0;
    std::map<std::string, std::string> headers;  // names in lower case

    // Gives an empty string for a header that is absent, which lets a test compare against "" to
    // say that the header must not be there. The name has to be passed in lower case, because
    // read() stores the keys that way.
    std::string header(const std::string& name) const {
        const auto it = headers.find(name);
        return it == headers.end() ? std::string() : it->second;
    }
    std::string body;       // with any chunked coding removed
    // Counts the successful recv() calls made during one read(), head and body together. 0 means
    // that not a single new byte came, and bytes left over from an earlier read() don't count.
    std::size_t reads = 0;  // how many pieces the bytes came in
    // Set as the last step of read(). Each early return leaves it false, so a reply with a good
    // status and a short body can still be told from a whole one.
    bool complete = false;  // the body arrived whole
};

// One TCP connection with a buffer that outlives a single reply. Bytes that arrive beyond the end
// of one reply stay in the buffer and are where the next read() begins, which is what makes
// several requests over one connection work. The object owns its socket and closes it on
// destruction.
class Connection {
public:
    // Doesn't throw or assert when the connection fails; the result is kept for connected(). Most
    // tests don't ask, and would notice a failure through a reply whose status is 0.
    Connection(const std::string& address, std::uint16_t port) {
        fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in sa{};
        sa.sin_family = AF_INET;
        sa.sin_port = htons(port);
        ::inet_pton(AF_INET, address.c_str(), &sa.sin_addr);
        connected_ = ::connect(fd_, reinterpret_cast<sockaddr*>(&sa), sizeof sa) == 0;
    }
    ~Connection() { ::close(fd_); }

    bool connected() const { return connected_; }

    // A socket may accept just part of the bytes, so the loop goes on from where the last call
    // stopped. MSG_NOSIGNAL turns a write to a closed connection into an error return, where
    // SIGPIPE would otherwise end the whole test process. On an error the rest is dropped without
    // a word, and the test sees it in the reply.
    void send(const std::string& bytes) {
        std::size_t sent = 0;
        while (sent < bytes.size()) {
            const ssize_t n = ::send(fd_, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
            if (n <= 0)
                return;
            sent += static_cast<std::size_t>(n);
        }
    }

    // Reads one reply; stops early when the device closes the connection or falls silent for `patience`.
    Response read(std::chrono::milliseconds patience = 5s) {
        Response r;
        std::size_t headEnd;
        // The whole buffer is searched again after each piece, because the four bytes that end the
        // head may themselves be split between two pieces. The patience applies to each wait, not
        // to the reply as a whole, so a device that keeps sending small pieces can take longer in
        // total.
        while ((headEnd = buffer_.find("\r\n\r\n")) == std::string::npos)
            if (!fill(patience, r))
                return r;
        const std::string head = buffer_.substr(0, headEnd);
        // Drops the head together with its blank line, so the buffer now starts at the first byte
        // of the body, or is empty if none has come yet.
        buffer_.erase(0, headEnd + 4);
        std::sscanf(head.c_str(), "HTTP/1.1 %d", &r.status);
        // Here pos is the line break in front of the header line to be read, so the first search
        // skips the status line. For "HTTP/1.1 200 OK\r\nA: b" pos is 15, no further break is
        // found, and the line is what follows from 17, "A: b". A head without header lines never
        // enters the loop.
        for (std::size_t pos = head.find("\r\n"); pos != std::string::npos;) {
            const std::size_t next = head.find("\r\n", pos + 2);
            const std::string line =
                head.substr(pos + 2, next == std::string::npos ? std::string::npos : next - pos - 2);
            // The first colon ends the name, so a value such as a URL keeps its own colons. When a
            // header name comes twice, the later value replaces the earlier one.
            const auto colon = line.find(':');
            std::string name = line.substr(0, colon);
            // Header names are case-insensitive in HTTP, and lowering them gives the tests one
            // spelling to ask for. The cast to unsigned char is needed because std::tolower is
            // undefined for negative values, which a plain char can hold.
            for (char& c : name)
                c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
            r.headers[name] = line.substr(line.find_first_not_of(' ', colon + 1));
            pos = next;
        }
        // The index operator adds an empty entry for a name that is missing, so after a plain
        // reply the map holds "transfer-encoding" though the device never sent it. The chunked
        // branch leaves "content-length" alone, and a test that counts that header relies on this.
        if (r.headers["transfer-encoding"] == "chunked") {
            // Takes one chunk per round: a size in hexadecimal, a line break, the data, and a line
            // break. The first loop waits for the size line, the second for the data with its
            // closing break.
            for (;;) {
                std::size_t eol;
                while ((eol = buffer_.find("\r\n")) == std::string::npos)
                    if (!fill(patience, r))
                        return r;
                const std::size_t size = std::stoul(buffer_.substr(0, eol), nullptr, 16);
                // With "7\r\n", seven bytes and "\r\n", eol is 1 and the chunk takes 1 + 2 + 7 + 2
                // = 12 bytes. Waiting for the closing break as well means that the next round
                // finds its size line at the very start of the buffer.
                while (buffer_.size() < eol + 2 + size + 2)
                    if (!fill(patience, r))
                        return r;
                r.body += buffer_.substr(eol + 2, size);
                buffer_.erase(0, eol + 2 + size + 2);
                // The chunk of size 0 ends the body. It has passed through the same steps, so its
                // 5 bytes "0\r\n\r\n" are already gone from the buffer and a following reply would
                // start clean. Trailer fields after it are not handled.
                if (size == 0)
                    break;
            }
        } else {
            // A reply that isn't chunked must state its length. std::stoul throws on the empty
            // text that a missing header gives, so an empty body has to be announced as 0.
            const std::size_t length = std::stoul(r.headers["content-length"]);
            while (buffer_.size() < length)
                if (!fill(patience, r)) {
                    // Hands over what did arrive, with complete still false, so that a test can
                    // measure exactly where the device cut the body.
                    r.body = buffer_;
                    return r;
                }
            r.body = buffer_.substr(0, length);
            // Removes just this body. Anything behind it belongs to the next reply on the same
            // connection.
            buffer_.erase(0, length);
        }
        r.complete = true;
        return r;
    }

    // True when the device closed the connection within `patience`.
    bool closedWithin(std::chrono::milliseconds patience) {
        // Reads and counts into a throwaway Response, since what still arrives doesn't matter
        // here. The loop ends when fill() fails, either on silence or on the end of the stream,
        // and closed_ tells the two apart. The patience starts anew with each piece that comes in.
        Response ignored;
        while (fill(patience, ignored)) {
        }
        return closed_;
    }

private:
    // Waits once and receives once. False means silence, a failed poll() or the end of the
    // connection, and closed_ is set in the last case alone. The end of a stream also makes poll()
    // report the socket as readable, and recv() then returns 0.
    bool fill(std::chrono::milliseconds patience, Response& r) {
        pollfd p{fd_, POLLIN, 0};
        // Once the end has been seen, closed_ stays set and later calls return at once without
        // waiting out their patience.
        if (closed_ || ::poll(&p, 1, static_cast<int>(patience.count())) != 1)
            return false;
        char chunk[65536];
        const ssize_t n = ::recv(fd_, chunk, sizeof chunk, 0);
        if (n <= 0) {
            closed_ = true;
            return false;
        }
        buffer_.append(chunk, static_cast<std::size_t>(n));
        ++r.reads;
        return true;
    }

    int fd_ = -1;
    bool connected_ = false;
    bool closed_ = false;
    // Bytes received and not yet handed out by read(). It may hold part of a reply, or the
    // beginning of the next one.
    std::string buffer_;
};

// Builds the complete request text. The length is taken from the string's size, so a body may
// contain zero bytes, as the firmware image does. By default the device is asked to close after
// its reply; a test that wants a second request on the connection passes "keep-alive".
std::string httpPost(const std::string& path, const std::string& body, const std::string& contentType,
                     const std::string& connection = "close") {
    return "POST " + path + " HTTP/1.1\r\nHost: camera\r\nContent-Type: " + contentType +
           "\r\nContent-Length: " + std::to_string(body.size()) + "\r\nConnection: " + connection + "\r\n\r\n" + body;
}

std::string base64(const std::string& bytes) {
    // EVP_EncodeBlock writes 4 characters for every 3 bytes begun, and a terminating zero, for
    // which the extra byte is there. A 16-byte nonce needs 4 * 6 + 1 = 25 bytes of room. The
    // function returns the count without the zero, and resize() trims the string to it, here 24.
    std::string out(4 * ((bytes.size() + 2) / 3) + 1, '\0');
    out.resize(static_cast<std::size_t>(EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                                                        reinterpret_cast<const unsigned char*>(bytes.data()),
                                                        static_cast<int>(bytes.size()))));
    return out;
}

// Formats a moment in whole seconds, UTC, as an xsd:dateTime with a final Z. The result has 20
// characters for a four-digit year and fits the 32-byte buffer. gmtime_r writes into the caller's
// own structure, so the threads that build login headers in some tests share no static buffer.
std::string utcText(Clock::time_point t) {
    const std::time_t s = Clock::to_time_t(t);
    std::tm tm{};
    gmtime_r(&s, &tm);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &tm);
    return text;
}

// Returns 16 raw bytes, which may include zeros. securityHeader() hashes them raw and encodes them
// just for the XML. As a default argument there it is evaluated per call, so two headers share a
// nonce only where a test passes the same one on purpose.
std::string randomNonce() {
    std::string nonce(16, '\0');
    RAND_bytes(reinterpret_cast<unsigned char*>(nonce.data()), static_cast<int>(nonce.size()));
    return nonce;
}

// The WS-Security UsernameToken of the UsernameToken Profile 1.0, digest form unless `plain`.
std::string securityHeader(const std::string& user, const std::string& password, Clock::time_point created,
                           const std::string& nonce = randomNonce(), bool plain = false, const std::string& se = "wsse",
                           const std::string& su = "wsu") {
    // Formatted once and used twice, in the hash and in the Created element. The device computes
    // the digest from the text it receives, so both must be the same characters.
    const std::string createdText = utcText(created);
    unsigned char digest[SHA_DIGEST_LENGTH];
    // The digest is Base64(SHA-1(nonce + created + password)), with the nonce in its raw form.
    // Hashing the encoded nonce, or joining the parts in another order, would give a value that
    // doesn't match.
    const std::string input = nonce + createdText + password;
    SHA1(reinterpret_cast<const unsigned char*>(input.data()), input.size(), digest);
    const std::string profile = "http://docs.oasis-open.org/wss/2004/01/oasis-200401-wss-username-token-profile-1.0";
    // envelope() already declares wsse and wsu, so the default prefixes need nothing here. With
    // another se both prefixes are declared on the Security element itself; su is therefore to be
    // changed only together with se.
    const std::string declarations = se == "wsse" ? ""
                                                  : " xmlns:" + se + "=\"" + std::string(xlsim::ns::wsse) +
                                                        "\" xmlns:" + su + "=\"" + std::string(xlsim::ns::wsu) + "\"";
    // Holds the password itself in the plain form, in spite of its name. The digest is passed with
    // its length because its 20 bytes may contain zeros. User and password go into the XML
    // unescaped, so they must not contain markup characters.
    const std::string password64 =
        plain ? password : base64(std::string(reinterpret_cast<char*>(digest), sizeof digest));
    return "<" + se + ":Security" + declarations + "><" + se + ":UsernameToken><" + se + ":Username>" + user + "</" +
           se + ":Username><" + se + ":Password Type=\"" + profile +
           (plain ? "#PasswordText\">" : "#PasswordDigest\">") + password64 + "</" + se + ":Password><" + se +
           ":Nonce>" + base64(nonce) + "</" + se + ":Nonce><" + su + ":Created>" + createdText + "</" + su +
           ":Created></" + se + ":UsernameToken></" + se + ":Security>";
}

// A client's envelope, with the prefixes clients commonly use (the device answers with others).
std::string envelope(const std::string& body, const std::string& header = "") {
    // Declares the prefixes whether a body uses them or not, so that the tests can write short
    // bodies and header blocks without declarations. Body and header are inserted as they are and
    // must be well-formed fragments. A prefix left out here, such as hon, reaches the device
    // undeclared, and one test depends on that.
    return R"(<?xml version="1.0" encoding="utf-8"?><env:Envelope xmlns:env="http://www.w3.org/2003/05/soap-envelope")"
           R"( xmlns:wsse="http://docs.oasis-open.org/wss/2004/01/oasis-200401-wss-wssecurity-secext-1.0.xsd")"
           R"( xmlns:wsu="http://docs.oasis-open.org/wss/2004/01/oasis-200401-wss-wssecurity-utility-1.0.xsd")"
           R"( xmlns:wsa5="http://www.w3.org/2005/08/addressing" xmlns:tt="http://www.onvif.org/ver10/schema")"
           R"( xmlns:tds="http://www.onvif.org/ver10/device/wsdl" xmlns:trt="http://www.onvif.org/ver10/media/wsdl")"
           R"( xmlns:tptz="http://www.onvif.org/ver20/ptz/wsdl" xmlns:timg="http://www.onvif.org/ver20/imaging/wsdl")"
           R"( xmlns:tev="http://www.onvif.org/ver10/events/wsdl" xmlns:wsnt="http://docs.oasis-open.org/wsn/b-2")"
           R"( xmlns:tan="http://www.onvif.org/ver20/analytics/wsdl" xmlns:trc="http://www.onvif.org/ver10/recording/wsdl")"
           R"( xmlns:tse="http://www.onvif.org/ver10/search/wsdl" xmlns:trp="http://www.onvif.org/ver10/replay/wsdl")"
           R"( xmlns:tmd="http://www.onvif.org/ver10/deviceIO/wsdl" xmlns:xop="http://www.w3.org/2004/08/xop/include">)"
           "<env:Header>" +
           header + "</env:Header><env:Body>" + body + "</env:Body></env:Envelope>";
}

// Reads a reply by the device's own prefixes, which the tests pin down on purpose.
class Reply {
public:
    // A parse failure is recorded, not raised. tinyxml2 doesn't resolve namespaces, so a prefix is
    // just part of the element's name, and a device that changed its prefixes would fail the
    // lookups below.
    explicit Reply(const std::string& text) { parsed_ = doc_.Parse(text.data(), text.size()) == tinyxml2::XML_SUCCESS; }
    bool parsed() const { return parsed_; }

    // "md:GetStreamUriResponse/md:MediaUri/sch:Uri", below the Body.
    const tinyxml2::XMLElement* find(const std::string& path) const {
        // Starts at the Body whatever the root element is called. A document without a root or a
        // Body gives a null pointer, which the loop and the callers accept.
        const tinyxml2::XMLElement* e = doc_.RootElement();
        e = e ? e->FirstChildElement("s12:Body") : nullptr;
        // Goes down one level per path step. For "s12:Fault/s12:Code" the first slash is at 9,
        // giving "s12:Fault", and the search goes on at 10, where no slash is left and the rest is
        // the last name. Each step takes the first child of that name and never tries a later
        // sibling, so of several profiles, spots or messages the first is the one examined.
        for (std::size_t at = 0; e && at <= path.size();) {
            const auto slash = path.find('/', at);
            e = e->FirstChildElement(path.substr(at, slash - at).c_str());
            if (slash == std::string::npos)
                break;
            at = slash + 1;
        }
        // The element belongs to doc_ and is valid only as long as this Reply lives.
        return e;
    }
    // Returns "" both for a missing element and for one without text. A test that must know the
    // difference uses find().
    std::string text(const std::string& path) const {
        const auto* e = find(path);
        return e && e->GetText() ? e->GetText() : "";
    }
    std::string attr(const std::string& path, const char* name) const {
        const auto* e = find(path);
        return e && e->Attribute(name) ? e->Attribute(name) : "";
    }
    // The fault's innermost subcode, "er:NoProfile".
    std::string faultCode() const {
        // Subcodes are nested: Code holds a Value and perhaps a Subcode, which again holds a Value
        // and perhaps a Subcode. The loop walks inwards and the last Value found wins. A fault
        // without subcodes therefore gives its outer code, such as "s12:MustUnderstand", and a
        // reply without a fault gives "".
        const auto* code = find("s12:Fault/s12:Code");
        std::string last;
        for (auto* c = code; c; c = c->FirstChildElement("s12:Subcode"))
            if (auto* v = c->FirstChildElement("s12:Value"); v && v->GetText())
                last = v->GetText();
        return last;
    }

private:
    tinyxml2::XMLDocument doc_;
    bool parsed_ = false;
};

constexpr const char* kUser = "admin";
constexpr const char* kPassword = "s3cret";

// GoogleTest builds a new fixture for every test, so each test starts with its own device, fresh
// state, an empty request log and unused nonces. What one test sets can't leak into another.
class SimOnvif : public ::testing::Test {
protected:
    // A fatal failure in SetUp() keeps the test body from running, so no test talks to a device
    // that didn't start.
    void SetUp() override { ASSERT_TRUE(device.start()); }

    std::string path(Service s) const { return std::string(xlsim::servicePath(s)); }

    // Opens a new connection for each request and asks the device to close it afterwards. The
    // header goes into the envelope as given; an empty one makes an anonymous request.
    Response post(const std::string& path, const std::string& body, const std::string& header) {
        Connection c("127.0.0.1", device.port());
        c.send(httpPost(path, envelope(body, header), "application/soap+xml; charset=utf-8"));
        return c.read();
    }
    // A request with a fresh, valid login, made on the device's clock as a client that measured it would.
    Response call(Service s, const std::string& body) {
        // The time comes from the device's state and not from the local clock, so the login stays
        // valid after a test has moved the device's clock, even by years.
        return post(path(s), body, securityHeader(kUser, kPassword, device.state().now()));
    }

    // Port 0 lets the system choose a free port, so several runs can go on side by side;
    // device.port() tells which one it was. Two channels are configured because the tests also use
    // tokens such as Profile_2_1 and VideoSourceConfig_2.
    xlsim::SimOnvifDevice device{
        {.address = "127.0.0.1", .port = 0, .user = kUser, .password = kPassword, .channels = 2}};
};

// ---- authentication -----------------------------------------------------------------------------------------

TEST_F(SimOnvif, ChecksThePasswordDigestAgainstItsOwnClock) {
    const std::string body = "<trt:GetProfiles/>";
    const std::string reused = randomNonce();
    // Uses up the nonce, so that the "nonce used before" case below meets a device that has
    // already seen it. Without this request that header would be a valid login.
    post(path(Service::media), body, securityHeader(kUser, kPassword, Clock::now(), reused));
    // A header, and the offset the device's clock has from the real time when that header arrives.
    struct Case {
        const char* name;
        std::chrono::seconds deviceOffset;
        std::string header;
        int status;
    };
    // Two of the cases show that the device's clock counts and not the real time: Created 120 s
    // ahead is refused at offset 0 but accepted at offset 120 s, where the difference is nil. At
    // that same offset a client on the real time is 120 s behind and refused. The headers are
    // built together before the first request, so they are slightly old when sent.
    const Case cases[] = {
        {"valid digest", 0s, securityHeader(kUser, kPassword, Clock::now()), 200},
        {"plain password", 0s, securityHeader(kUser, kPassword, Clock::now(), randomNonce(), true), 200},
        {"wrong password", 0s, securityHeader(kUser, "guess", Clock::now()), 400},
        {"unknown user", 0s, securityHeader("root", kPassword, Clock::now()), 400},
        {"no token", 0s, "", 400},
        {"nonce used before", 0s, securityHeader(kUser, kPassword, Clock::now(), reused), 400},
        {"created two minutes late", 0s, securityHeader(kUser, kPassword, Clock::now() + 120s), 400},
        {"device clock two minutes ahead, client follows", 120s, securityHeader(kUser, kPassword, Clock::now() + 120s),
         200},
        {"device clock two minutes ahead, client does not", 120s, securityHeader(kUser, kPassword, Clock::now()), 400},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Set for each case, zero included, so that no case inherits the offset of the one before.
        device.setClockOffset(c.deviceOffset);
        const Response r = post(path(Service::media), body, c.header);
        EXPECT_EQ(r.status, c.status);
        const Reply reply(r.body);
        if (c.status == 200) {
            EXPECT_TRUE(reply.find("md:GetProfilesResponse/md:Profiles"));
        } else {
            // The refused cases expect one and the same subcode: a reply doesn't reveal whether
            // the user, the password, the nonce or the time was wrong.
            EXPECT_EQ(reply.faultCode(), "er:NotAuthorized");
        }
    }
}

TEST_F(SimOnvif, AnswersAnonymousOperationsAndRefusesOthersTheConfiguredWay) {
    // The clock is readable without a login, so that a client can learn the device's time first.
    const Response clock = post(path(Service::device), "<tds:GetSystemDateAndTime/>", "");
    EXPECT_EQ(clock.status, 200);
    EXPECT_FALSE(Reply(clock.body)
                     .text("dm:GetSystemDateAndTimeResponse/dm:SystemDateAndTime/sch:UTCDateTime/sch:Date/sch:Year")
                     .empty());

    // One way of refusing, and how it must look on the wire. An empty contentType means that the
    // header is absent.
    struct Case {
        xlsim::AuthFailure mode;
        int status;
        std::string contentType;
        bool soapFault;
    };
    for (const Case& c : {Case{xlsim::AuthFailure::soapFault400, 400, "application/soap+xml; charset=utf-8", true},
                          Case{xlsim::AuthFailure::soapFault401, 401, "application/soap+xml; charset=utf-8", true},
                          Case{xlsim::AuthFailure::html401, 401, "text/html", false},
                          Case{xlsim::AuthFailure::empty401, 401, "", false}}) {
        // Changes the device while it is running; the next request already has to be refused in
        // the new way.
        device.configure([&](xlsim::SimOnvifConfig& config) { config.authFailure = c.mode; });
        const Response r = post(path(Service::device), "<tds:GetDeviceInformation/>", "");
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(r.header("content-type"), c.contentType);
        // Compares two truth values, so the HTML and the empty reply are checked as well: they
        // must not carry the fault. A body that isn't XML simply gives an empty fault code.
        EXPECT_EQ(Reply(r.body).faultCode() == "er:NotAuthorized", c.soapFault);
        if (c.mode == xlsim::AuthFailure::empty401) {
            EXPECT_EQ(r.header("content-length"), "0");
        }
        // The clock tells its time to anybody, but a header that does not check is refused there too: signed
        // eight hours off, or with a wrong password.
        for (const std::string& header : {securityHeader(kUser, kPassword, Clock::now() - std::chrono::hours(8)),
                                          securityHeader(kUser, "wrong", Clock::now())})
            EXPECT_EQ(post(path(Service::device), "<tds:GetSystemDateAndTime/>", header).status, c.status);
        // The counterpart to the loop above: with a login that does check, the same operation is
        // answered in each of the four modes.
        EXPECT_EQ(call(Service::device, "<tds:GetSystemDateAndTime/>").status, 200);
    }

    // A device without users asks nobody.
    device.configure([](xlsim::SimOnvifConfig& config) { config.user.clear(); });
    EXPECT_EQ(post(path(Service::device), "<tds:GetDeviceInformation/>", "").status, 200);
}

// ---- envelopes and names ------------------------------------------------------------------------------------

TEST_F(SimOnvif, ResolvesNamesByNamespaceAndAnswersWithItsOwnPrefixes) {
    // Any prefix, or a default namespace, names the same operation.
    const std::string odd =
        R"(<?xml version="1.0"?><S:Envelope xmlns:S="http://www.w3.org/2003/05/soap-envelope"><S:Header>)" +
        securityHeader(kUser, kPassword, Clock::now(), randomNonce(), false, "k", "u") +
        R"(</S:Header><S:Body><GetStreamUri xmlns="http://www.onvif.org/ver10/media/wsdl">)"
        R"(<StreamSetup><q:Stream xmlns:q="http://www.onvif.org/ver10/schema">RTP-Unicast</q:Stream>)"
        R"(<q:Transport xmlns:q="http://www.onvif.org/ver10/schema"><q:Protocol>RTSP</q:Protocol></q:Transport>)"
        R"(</StreamSetup><ProfileToken>Profile_2_2</ProfileToken></GetStreamUri></S:Body></S:Envelope>)";
    // Sent by hand, because post() would wrap the text in the usual envelope. This one declares no
    // wsse, which is why the Security block comes with the prefixes k and u and its own
    // declarations.
    Connection c("127.0.0.1", device.port());
    c.send(httpPost(path(Service::media), odd, "application/soap+xml"));
    const Response r = c.read();
    ASSERT_EQ(r.status, 200) << r.body;
    // The request wrote S for the SOAP namespace, so s12 in the reply shows that the device
    // doesn't echo the client's prefixes.
    EXPECT_NE(r.body.find("<s12:Envelope"), std::string::npos);
    EXPECT_EQ(Reply(r.body).text("md:GetStreamUriResponse/md:MediaUri/sch:Uri"), "rtsp://127.0.0.1/Profile_2_2");

    // An extra header block to send along, and the status and innermost fault code expected for
    // it. The login is added in the loop.
    struct Case {
        const char* name;
        std::string path, body, header;
        int status;
        std::string fault;
    };
    // The two groups differ in status as well: an operation or header block the device can't
    // process gives 500, while a request it understood but whose values are wrong gives 400.
    const Case cases[] = {
        {"operation in another service's namespace", path(Service::media), "<tptz:GetProfiles/>", "", 500,
         "er:ActionNotSupported"},
        {"operation at another service's address", path(Service::ptz), "<trt:GetProfiles/>", "", 500,
         "er:ActionNotSupported"},
        {"unknown header block that must be understood", path(Service::media), "<trt:GetProfiles/>",
         R"(<x:Ticket xmlns:x="urn:example" env:mustUnderstand="true">1</x:Ticket>)", 500, "s12:MustUnderstand"},
        {"missing required value", path(Service::media), "<trt:GetSnapshotUri/>", "", 400, "er:InvalidArgs"},
        {"unknown profile", path(Service::media),
         "<trt:GetSnapshotUri><trt:ProfileToken>none</trt:ProfileToken></trt:GetSnapshotUri>", "", 400, "er:NoProfile"},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        // A valid login goes with each case, so that a refusal can come only from what the case
        // names. The case's own block stands first, in front of the Security block.
        const Response e = post(k.path, k.body, k.header + securityHeader(kUser, kPassword, Clock::now()));
        EXPECT_EQ(e.status, k.status);
        EXPECT_EQ(Reply(e.body).faultCode(), k.fault);
    }

    // Not XML, and not SOAP 1.2.
    Connection bad("127.0.0.1", device.port());
    // Neither of these two requests carries a login, yet the expected faults concern the form of
    // the message. The device must therefore look at the envelope before it looks for credentials.
    bad.send(httpPost(path(Service::device), "<<not xml", "application/soap+xml"));
    EXPECT_EQ(Reply(bad.read().body).faultCode(), "er:WellFormed");
    Connection old("127.0.0.1", device.port());
    old.send(httpPost(path(Service::device),
                      R"(<e:Envelope xmlns:e="http://schemas.xmlsoap.org/soap/envelope/"><e:Body/></e:Envelope>)",
                      "text/xml"));
    // The version mismatch is the outer code and has no subcode, so faultCode() returns it with
    // the s12 prefix.
    EXPECT_EQ(Reply(old.read().body).faultCode(), "s12:VersionMismatch");
}

TEST_F(SimOnvif, TakesTheMakerExtensionsWithTheirPrefixesUndeclared) {
    // Some clients send the video-format extension with a prefix they never declare.
    const Response set = call(Service::device, "<hon:SetVideoFormat><hon:Mode>NTSC</hon:Mode></hon:SetVideoFormat>");
    // Because envelope() doesn't declare hon, a strictly namespace-aware parser would reject this
    // request outright. The device has to accept it all the same, and it answers with the prefix
    // vf.
    EXPECT_EQ(set.status, 200) << set.body;
    EXPECT_EQ(Reply(call(Service::device, "<hon:GetVideoFormat/>").body).text("vf:GetVideoFormatResponse/vf:Mode"),
              "NTSC");

    // Begins with a space so that it can be placed directly behind an element name. Unlike hon,
    // this extension is declared, on the operation element itself.
    const std::string aux = std::string(R"( xmlns:ns2=")") + std::string(xlsim::ns::auxSwitches) + "\"";
    const Response list =
        call(Service::ptz, "<ns2:GetPtzAuxSwitches" + aux +
                               "><ns2:ProfileToken>Profile_1_1</ns2:ProfileToken></ns2:GetPtzAuxSwitches>");
    const Reply switches(list.body);
    EXPECT_EQ(switches.text("ax:GetPtzAuxSwitchesResponse/ax:PtzAuxSwitch/axt:Type"), "RainBrush");
    // The token is taken from the reply, as a client would do it, and passed back in the next
    // request. An empty one would make that request fail.
    const std::string token = switches.attr("ax:GetPtzAuxSwitchesResponse/ax:PtzAuxSwitch", "token");
    EXPECT_EQ(
        call(Service::ptz, "<ns2:SetPtzAuxSwitchState" + aux +
                               "><ns2:ProfileToken>Profile_1_1</ns2:ProfileToken><ns2:PtzAuxSwitchToken>" + token +
                               "</ns2:PtzAuxSwitchToken><ns2:State>Open</ns2:State></ns2:SetPtzAuxSwitchState>")
            .status,
        200);
    // Looks past the wire into the device's state, so the switch must really have changed and not
    // merely been acknowledged.
    EXPECT_EQ(device.state().ptzNodes[0].switches[0].state, "Open");
}

// ---- state: what a Set writes, the matching Get reads --------------------------------------------------------

TEST_F(SimOnvif, ReadsBackWhatASetWrote) {
    // Five years after the current one, worked out at run time so that the test doesn't age: run
    // in 2030, it sets the clock to 2035.
    const std::string year = std::to_string(std::stoi(utcText(Clock::now()).substr(0, 4)) + 5);
    // A Set, the Get that must show it, and where in the reply to look. An empty path means that
    // the loop checks just the two statuses and the value is examined after it.
    struct Case {
        const char* name;
        Service service;
        std::string set, get;
        std::string path, expected;  // in the Get's reply
    };
    // The order matters in two places. The rules case is fetched again below as cases[4], so a
    // case put in front of it shifts that index, and the clock case has to stay last. Some values
    // change form on the way: the iris goes in as 3.500000 and comes back as 3.5, and the text's
    // &amp; is read back as a plain ampersand. The preset is set through Profile_1_1 and read
    // through Profile_1_2, as both must see it.
    const Case cases[] = {
        {"video encoder", Service::media,
         "<trt:SetVideoEncoderConfiguration><trt:Configuration "
         "token=\"VideoEncoder_1_2\"><tt:Name>sub</tt:Name><tt:UseCount>1</tt:UseCount>"
         "<tt:Encoding>H264</tt:Encoding><tt:Resolution><tt:Width>704</tt:Width><tt:Height>576</tt:Height></"
         "tt:Resolution>"
         "<tt:Quality>40.000000</tt:Quality><tt:RateControl><tt:FrameRateLimit>12</"
         "tt:FrameRateLimit><tt:EncodingInterval>1"
         "</tt:EncodingInterval><tt:BitrateLimit>768</tt:BitrateLimit></tt:RateControl><tt:H264><tt:GovLength>24</"
         "tt:GovLength>"
         "<tt:H264Profile>High</tt:H264Profile></tt:H264></trt:Configuration><trt:ForcePersistence>true</"
         "trt:ForcePersistence>"
         "</trt:SetVideoEncoderConfiguration>",
         "<trt:GetVideoEncoderConfiguration><trt:ConfigurationToken>VideoEncoder_1_2</trt:ConfigurationToken></"
         "trt:GetVideoEncoderConfiguration>",
         "md:GetVideoEncoderConfigurationResponse/md:Configuration/sch:H264/sch:H264Profile", "High"},
        {"imaging, iris without its exposure mode", Service::imaging,
         "<timg:SetImagingSettings><timg:VideoSourceToken>VideoSource_1</timg:VideoSourceToken><timg:ImagingSettings>"
         "<tt:Brightness>70.000000</tt:Brightness><tt:Exposure><tt:Iris>3.500000</tt:Iris></tt:Exposure></"
         "timg:ImagingSettings>"
         "</timg:SetImagingSettings>",
         "<timg:GetImagingSettings><timg:VideoSourceToken>VideoSource_1</timg:VideoSourceToken></"
         "timg:GetImagingSettings>",
         "im:GetImagingSettingsResponse/im:ImagingSettings/sch:Exposure/sch:Iris", "3.5"},
        {"on-screen text", Service::media,
         "<trt:CreateOSD><trt:OSD "
         "token=\"TextOSD000\"><tt:VideoSourceConfigurationToken>VideoSourceConfig_2</tt:VideoSourceConfigurationToken>"
         "<tt:Type>Text</tt:Type><tt:Position><tt:Type>Custom</tt:Type><tt:Pos x=\"0.25\" "
         "y=\"-0.5\"/></tt:Position><tt:TextString>"
         "<tt:Type>Plain</tt:Type><tt:FontColor Transparent=\"1\"><tt:Color X=\"128\" Y=\"128\" "
         "Z=\"128\"/></tt:FontColor>"
         "<tt:PlainText>Gate &amp; yard</tt:PlainText></tt:TextString></trt:OSD></trt:CreateOSD>",
         "<trt:GetOSD><trt:OSDToken>TextOSD000</trt:OSDToken></trt:GetOSD>",
         "md:GetOSDResponse/md:OSD/sch:TextString/sch:PlainText", "Gate & yard"},
        {"preset", Service::ptz,
         "<tptz:SetPreset><tptz:ProfileToken>Profile_1_1</tptz:ProfileToken><tptz:PresetName>Door</tptz:PresetName></"
         "tptz:SetPreset>",
         "<tptz:GetPresets><tptz:ProfileToken>Profile_1_2</tptz:ProfileToken></tptz:GetPresets>",
         "pz:GetPresetsResponse/pz:Preset/sch:Name", "Door"},
        {"rules, two at once", Service::analytics,
         "<tan:CreateRules><tan:ConfigurationToken>VideoAnalytics_1</tan:ConfigurationToken>"
         "<tan:Rule Name=\"Tamper2\" Type=\"tt:TamperDetector\"><tt:Parameters><tt:ElementItem "
         "Name=\"Field\"><tt:PolygonConfiguration>"
         "<tt:Polygon><tt:Point x=\"0\" y=\"0\"/><tt:Point x=\"0.5\" "
         "y=\"0.5\"/></tt:Polygon></tt:PolygonConfiguration></tt:ElementItem>"
         "</tt:Parameters></tan:Rule><tan:Rule Name=\"Motion2\" Type=\"tt:CellMotionDetector\"><tt:Parameters>"
         "<tt:SimpleItem Name=\"MinCount\" Value=\"9\"/></tt:Parameters></tan:Rule></tan:CreateRules>",
         "<tan:GetRules><tan:ConfigurationToken>VideoAnalytics_1</tan:ConfigurationToken></tan:GetRules>", "", ""},
        {"job mode", Service::recording,
         "<trc:SetRecordingJobMode><trc:JobToken>RecordingJob_1</trc:JobToken><trc:Mode>Idle</trc:Mode></"
         "trc:SetRecordingJobMode>",
         "<trc:GetRecordingJobState><trc:JobToken>RecordingJob_1</trc:JobToken></trc:GetRecordingJobState>",
         "rc:GetRecordingJobStateResponse/rc:State/sch:State", "Idle"},
        {"replay session", Service::replay,
         "<trp:SetReplayConfiguration><trp:Configuration><tt:SessionTimeout>PT2M</tt:SessionTimeout></"
         "trp:Configuration>"
         "</trp:SetReplayConfiguration>",
         "<trp:GetReplayConfiguration/>", "rp:GetReplayConfigurationResponse/rp:Configuration/sch:SessionTimeout",
         "PT2M"},
        {"relay", Service::deviceIO,
         "<tds:SetRelayOutputState><tds:RelayOutputToken>RelayOutput_2</tds:RelayOutputToken><tds:LogicalState>active"
         "</tds:LogicalState></tds:SetRelayOutputState>",
         "<tds:GetRelayOutputs/>", "", ""},
        // Last: from here on the device's clock runs years ahead.
        {"clock", Service::device,
         "<tds:SetSystemDateAndTime><tds:DateTimeType>Manual</tds:DateTimeType><tds:DaylightSavings>false</"
         "tds:DaylightSavings>"
         "<tds:TimeZone><tt:TZ>CST-8</tt:TZ></tds:TimeZone><tds:UTCDateTime><tt:Time><tt:Hour>8</"
         "tt:Hour><tt:Minute>30</tt:Minute>"
         "<tt:Second>0</tt:Second></tt:Time><tt:Date><tt:Year>" +
             year +
             "</tt:Year><tt:Month>2</tt:Month><tt:Day>3</tt:Day></tt:Date>"
             "</tds:UTCDateTime></tds:SetSystemDateAndTime>",
         "<tds:GetSystemDateAndTime/>",
         "dm:GetSystemDateAndTimeResponse/dm:SystemDateAndTime/sch:UTCDateTime/sch:Date/sch:Year", year},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each call() signs with the device's current time. That is why even the Get after the
        // clock case is accepted, though the device is then years ahead.
        const Response set = call(c.service, c.set);
        // Fatal, because reading back a value that was never written would just add a misleading
        // second failure.
        ASSERT_EQ(set.status, 200) << set.body;
        const Response get = call(c.service, c.get);
        ASSERT_EQ(get.status, 200) << get.body;
        if (!c.path.empty()) {
            EXPECT_EQ(Reply(get.body).text(c.path), c.expected) << get.body;
        }
    }
    // The two rules arrived as two, with their element items kept and written back in the device's prefixes.
    const std::string rules = call(Service::analytics, cases[4].get).body;
    // Compares the text itself, so the order of attributes and elements counts. The type was sent
    // as tt:TamperDetector and comes back as sch:TamperDetector: the prefix inside the attribute's
    // value has to be translated too, not just those of the element names.
    EXPECT_NE(
        rules.find(R"(<an:Rule Name="Tamper2" Type="sch:TamperDetector"><sch:Parameters><sch:ElementItem Name="Field">)"
                   R"(<sch:PolygonConfiguration><sch:Polygon><sch:Point x="0" y="0"/><sch:Point x="0.5" y="0.5"/>)"),
        std::string::npos);
    // The second rule begins with its own element, which shows that the two Rule elements of the
    // request weren't merged or cut down to one.
    EXPECT_NE(
        rules.find(
            R"(<an:Rule Name="Motion2" Type="sch:CellMotionDetector"><sch:Parameters><sch:SimpleItem Name="MinCount" Value="9"/>)"),
        std::string::npos);
    // One copy of the state, so the checks that follow look at the same moment.
    const xlsim::DeviceState s = device.state();
    // Index 1 is RelayOutput_2, the one the relay case switched.
    EXPECT_EQ(s.relayOutputs[1].logicalState, "active");
    // The on-screen text just created is expected at the end of the list, with the Transparent
    // attribute of its font colour kept.
    EXPECT_EQ(s.media.osds.back().fontColor->transparent, 1);
    // The clock was set, and the device's time goes on from there.
    EXPECT_GT(s.now(), Clock::now() + std::chrono::hours(4 * 24 * 365));
}

TEST_F(SimOnvif, RefusesWhatItsSchemaOrItsOptionsDoNotAllow) {
    // A request and the innermost fault code expected for it. The status is the same for all of
    // them and is checked in the loop.
    struct Case {
        const char* name;
        Service service;
        std::string body, fault;
    };
    // Each body is well-formed and names an existing operation, and call() adds a valid login, so
    // the refusal has to come from the value or token itself: 1.5 lies outside the position space,
    // 150 outside the brightness range, and the rule's name is already taken on a fresh device.
    const Case cases[] = {
        {"an encoding outside the schema", Service::media,
         "<trt:SetVideoEncoderConfiguration><trt:Configuration "
         "token=\"VideoEncoder_1_1\"><tt:Encoding>MJPEG</tt:Encoding>"
         "</trt:Configuration></trt:SetVideoEncoderConfiguration>",
         "er:ConfigModify"},
        {"a resolution the encoder lacks", Service::media,
         "<trt:SetVideoEncoderConfiguration><trt:Configuration "
         "token=\"VideoEncoder_1_1\"><tt:Resolution><tt:Width>333</tt:Width>"
         "<tt:Height>222</tt:Height></tt:Resolution></trt:Configuration></trt:SetVideoEncoderConfiguration>",
         "er:ConfigModify"},
        {"brightness out of range", Service::imaging,
         "<timg:SetImagingSettings><timg:VideoSourceToken>VideoSource_1</timg:VideoSourceToken><timg:ImagingSettings>"
         "<tt:Brightness>150</tt:Brightness></timg:ImagingSettings></timg:SetImagingSettings>",
         "er:SettingsInvalid"},
        {"a position outside the space", Service::ptz,
         "<tptz:AbsoluteMove><tptz:ProfileToken>Profile_1_1</tptz:ProfileToken><tptz:Position><tt:PanTilt x=\"1.5\" "
         "y=\"0\"/>"
         "</tptz:Position></tptz:AbsoluteMove>",
         "er:InvalidPosition"},
        {"a rule that exists", Service::analytics,
         "<tan:CreateRules><tan:ConfigurationToken>VideoAnalytics_1</tan:ConfigurationToken><tan:Rule "
         "Name=\"MyMotionDetectorRule\""
         " Type=\"tt:CellMotionDetector\"><tt:Parameters/></tan:Rule></tan:CreateRules>",
         "er:RuleAlreadyExistent"},
        {"a job for a recording that is not there", Service::recording,
         "<trc:CreateRecordingJob><trc:JobConfiguration><tt:RecordingToken>nothing</tt:RecordingToken><tt:Mode>Active</"
         "tt:Mode>"
         "<tt:Priority>1</tt:Priority></trc:JobConfiguration></trc:CreateRecordingJob>",
         "er:NoRecording"},
        {"a replay of a recording that is not there", Service::replay,
         "<trp:GetReplayUri><trp:StreamSetup><tt:Stream>RTP-Unicast</tt:Stream><tt:Transport><tt:Protocol>TCP</"
         "tt:Protocol>"
         "</tt:Transport></trp:StreamSetup><trp:RecordingToken>nothing</trp:RecordingToken></trp:GetReplayUri>",
         "er:NoRecording"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Response r = call(c.service, c.body);
        EXPECT_EQ(r.status, 400);
        EXPECT_EQ(Reply(r.body).faultCode(), c.fault);
    }
    // A refused Set changed nothing.
    EXPECT_EQ(device.state().media.videoEncoders[0].encoding, "H264");
}

TEST_F(SimOnvif, KeepsPresetToursAndPtzMoves) {
    // A tour that comes without Status, AutoStart and StartingCondition keeps the ones it had.
    const std::string created =
        Reply(call(Service::ptz,
                   "<tptz:CreatePresetTour><tptz:ProfileToken>Profile_1_1</tptz:ProfileToken></tptz:CreatePresetTour>")
                  .body)
            .text("pz:CreatePresetTourResponse/pz:PresetTourToken");
    // The token is built into the requests below, so an empty one would make their failures hard
    // to read.
    ASSERT_FALSE(created.empty());
    // On a fresh device the two presets get the tokens 1 and 2 in this order, and the tour below
    // refers to them by those numbers.
    for (const char* name : {"A", "B"})
        call(Service::ptz,
             std::string("<tptz:SetPreset><tptz:ProfileToken>Profile_1_1</tptz:ProfileToken><tptz:PresetName>") + name +
                 "</tptz:PresetName></tptz:SetPreset>");
    // The first spot has a speed and a stay time, the second has neither, so both the full and the
    // shortest form of a spot are sent.
    const Response modify = call(
        Service::ptz,
        "<tptz:ModifyPresetTour><tptz:ProfileToken>Profile_1_1</tptz:ProfileToken><tptz:PresetTour token=\"" + created +
            "\"><tt:TourSpot><tt:PresetDetail><tt:PresetToken>1</tt:PresetToken></tt:PresetDetail>"
            "<tt:Speed><tt:PanTilt x=\"0.5\" y=\"0.5\"/></tt:Speed><tt:StayTime>PT10S</tt:StayTime></tt:TourSpot>"
            "<tt:TourSpot><tt:PresetDetail><tt:PresetToken>2</tt:PresetToken></tt:PresetDetail></tt:TourSpot>"
            "</tptz:PresetTour></tptz:ModifyPresetTour>");
    ASSERT_EQ(modify.status, 200) << modify.body;
    const Reply tour(
        call(Service::ptz,
             "<tptz:GetPresetTour><tptz:ProfileToken>Profile_1_1</tptz:ProfileToken><tptz:PresetTourToken>" + created +
                 "</tptz:PresetTourToken></tptz:GetPresetTour>")
            .body);
    EXPECT_EQ(tour.text("pz:GetPresetTourResponse/pz:PresetTour/sch:Status/sch:State"), "Idle");
    EXPECT_EQ(tour.text("pz:GetPresetTourResponse/pz:PresetTour/sch:AutoStart"), "false");
    // The path leads to the first TourSpot, the one that was given a stay time.
    EXPECT_EQ(tour.text("pz:GetPresetTourResponse/pz:PresetTour/sch:TourSpot/sch:StayTime"), "PT10S");
    // Reply sees just the first spot, so the number of spots is taken from the device's state.
    EXPECT_EQ(device.state().ptzNodes[0].tours[0].spots.size(), 2u);
    // Preset 9 was never created. A spot that points to it makes the device refuse the whole
    // change.
    EXPECT_EQ(
        Reply(
            call(Service::ptz,
                 "<tptz:ModifyPresetTour><tptz:ProfileToken>Profile_1_1</tptz:ProfileToken><tptz:PresetTour token=\"" +
                     created +
                     "\"><tt:TourSpot><tt:PresetDetail><tt:PresetToken>9</tt:PresetToken>"
                     "</tt:PresetDetail></tt:TourSpot></tptz:PresetTour></tptz:ModifyPresetTour>")
                .body)
            .faultCode(),
        "er:InvalidPresetTour");

    // A continuous move runs until stopped; the status says so.
    const std::string status = "<tptz:GetStatus><tptz:ProfileToken>Profile_2_1</tptz:ProfileToken></tptz:GetStatus>";
    // Its own reply isn't looked at. Whether the move began shows in the status that follows.
    call(Service::ptz,
         "<tptz:ContinuousMove><tptz:ProfileToken>Profile_2_1</tptz:ProfileToken><tptz:Velocity>"
         "<tt:PanTilt x=\"0.5\" y=\"0\"/></tptz:Velocity></tptz:ContinuousMove>");
    EXPECT_EQ(
        Reply(call(Service::ptz, status).body).text("pz:GetStatusResponse/pz:PTZStatus/sch:MoveStatus/sch:PanTilt"),
        "MOVING");
    call(Service::ptz,
         "<tptz:Stop><tptz:ProfileToken>Profile_2_1</tptz:ProfileToken><tptz:PanTilt>true</tptz:PanTilt>"
         "<tptz:Zoom>true</tptz:Zoom></tptz:Stop>");
    const Reply stopped(call(Service::ptz, status).body);
    EXPECT_EQ(stopped.text("pz:GetStatusResponse/pz:PTZStatus/sch:MoveStatus/sch:PanTilt"), "IDLE");
    // How far the camera got depends on the time that passed between the move and the stop, so the
    // test asks just for a position on the positive side, the direction of the velocity.
    EXPECT_GT(std::stod(stopped.attr("pz:GetStatusResponse/pz:PTZStatus/sch:Position/sch:PanTilt", "x")), 0);
}

// ---- events -------------------------------------------------------------------------------------------------

std::string addressOf(const std::string& url) { return url.substr(url.find("/onvif/")); }

TEST_F(SimOnvif, PullPointDeliversAnInjectedMessage) {
    const Reply created(
        call(Service::events,
             "<tev:CreatePullPointSubscription><tev:InitialTerminationTime>PT60S</tev:InitialTerminationTime>"
             "</tev:CreatePullPointSubscription>")
            .body);
    const std::string pullPoint =
        addressOf(created.text("ev:CreatePullPointSubscriptionResponse/ev:SubscriptionReference/ad:Address"));
    // Searching backwards from position 0 can match at the start alone, so this asks whether the
    // path begins with that text. The rest of the path is what tells this subscription from
    // others.
    ASSERT_EQ(pullPoint.rfind("/onvif/pullpoint/", 0), 0u);

    // The request waits at the device until a message comes.
    const std::string pull =
        "<tev:PullMessages><tev:Timeout>PT5S</tev:Timeout><tev:MessageLimit>10</tev:MessageLimit></tev:PullMessages>";
    // The pull blocks, so it runs on a thread of its own. It uses pullPoint and pull by reference;
    // both are declared before the future, whose destructor waits for the thread, so they outlive
    // it even if an assertion leaves the test early.
    auto pending = std::async(std::launch::async,
                              [&] { return post(pullPoint, pull, securityHeader(kUser, kPassword, Clock::now())); });
    // Makes sure that the pull has reached the device before the event is injected. Otherwise the
    // event might come first, and the test wouldn't show that a waiting request is woken.
    ASSERT_TRUE(device.waitForRequests("PullMessages", 1, 5s));
    device.injectEvent({.topic = "VideoSource/MotionAlarm",
                        .propertyOperation = "Changed",
                        .source = {{"Source", "VideoSource_1"}},
                        .data = {{"State", "true"}}});
    const Response r = pending.get();
    ASSERT_EQ(r.status, 200) << r.body;
    const Reply messages(r.body);
    // The topic was injected without a prefix; the device adds tpc itself.
    EXPECT_EQ(messages.text("ev:PullMessagesResponse/bn:NotificationMessage/bn:Topic"), "tpc:VideoSource/MotionAlarm");
    EXPECT_EQ(
        messages.attr("ev:PullMessagesResponse/bn:NotificationMessage/bn:Message/sch:Message/sch:Data/sch:SimpleItem",
                      "Value"),
        "true");
    EXPECT_EQ(
        messages.attr("ev:PullMessagesResponse/bn:NotificationMessage/bn:Message/sch:Message", "PropertyOperation"),
        "Changed");

    // The property's state comes again at a synchronisation point.
    EXPECT_EQ(post(pullPoint, "<tev:SetSynchronizationPoint/>", securityHeader(kUser, kPassword, Clock::now())).status,
              200);
    const Reply again(post(pullPoint, pull, securityHeader(kUser, kPassword, Clock::now())).body);
    // The state is the one injected above and no new event was made. "Initialized" in place of
    // "Changed" tells the client that it is being told the present value, not a change.
    EXPECT_EQ(again.attr("ev:PullMessagesResponse/bn:NotificationMessage/bn:Message/sch:Message", "PropertyOperation"),
              "Initialized");

    // Asking for more than the device allows gives the fault that names its limits, in the SOAP 1.2 Detail.
    const Response tooLong = post(
        pullPoint,
        "<tev:PullMessages><tev:Timeout>PT1H</tev:Timeout><tev:MessageLimit>10</tev:MessageLimit></tev:PullMessages>",
        securityHeader(kUser, kPassword, Clock::now()));
    // One hour against a limit of 60 seconds. The device refuses and names the limit; it doesn't
    // shorten the wait on its own.
    EXPECT_EQ(tooLong.status, 400);
    EXPECT_EQ(Reply(tooLong.body).text("s12:Fault/s12:Detail/ev:PullMessagesFaultResponse/ev:MaxTimeout"), "PT60S");

    // By the standard the event service has no Unsubscribe; the subscription's own address has.
    const std::string unsubscribe = "<wsnt:Unsubscribe/>";
    // The same body goes to two addresses: the event service refuses it and the subscription's own
    // address accepts it.
    EXPECT_EQ(Reply(call(Service::events, unsubscribe).body).faultCode(), "er:ActionNotSupported");
    EXPECT_EQ(post(pullPoint, unsubscribe, securityHeader(kUser, kPassword, Clock::now())).status, 200);
    // With the subscription gone, its address must no longer answer a pull. This check ends the
    // subscription's use, so other checks on it belong above it.
    EXPECT_EQ(post(pullPoint, pull, securityHeader(kUser, kPassword, Clock::now())).status, 400);
}

TEST_F(SimOnvif, PushesNotificationsToASubscriber) {
    // A consumer of our own, listening for one Notify.
    const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
    // The port stays 0 from the initialisation, so bind() picks a free one.
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    ::inet_pton(AF_INET, "127.0.0.1", &sa.sin_addr);
    ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&sa), sizeof sa), 0);
    ::listen(listener, 4);
    // getsockname() writes back the address with the port that was chosen, in network byte order.
    // The consumer's address is built from it.
    socklen_t len = sizeof sa;
    ::getsockname(listener, reinterpret_cast<sockaddr*>(&sa), &len);
    const std::string consumer = "http://127.0.0.1:" + std::to_string(ntohs(sa.sin_port)) + "/onvif_notify_server";
    // Accepts on its own thread while the test subscribes and injects. The socket is already
    // listening, so a connection made before accept() runs waits in the queue.
    auto received = std::async(std::launch::async, [&] {
        pollfd p{listener, POLLIN, 0};
        // Bounded, so that a device which never connects leads to an empty string and a failed
        // check, not to a test that hangs.
        if (::poll(&p, 1, 5000) != 1)
            return std::string();
        const int fd = ::accept(listener, nullptr, nullptr);
        std::string request;
        char chunk[4096];
        for (;;) {
            pollfd q{fd, POLLIN, 0};
            if (::poll(&q, 1, 2000) != 1)
                break;
            const ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
            if (n <= 0)
                break;
            request.append(chunk, static_cast<std::size_t>(n));
            // Takes the envelope's closing tag as the end of the request and doesn't evaluate
            // Content-Length. A device that stops in the middle is given up on after two seconds
            // of silence.
            if (request.find("</s12:Envelope>") != std::string::npos)
                break;
        }
        // Answered in any case, so that the device's delivery can finish; the content is judged
        // later, in the test itself.
        const std::string ok = "HTTP/1.1 200 OK\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
        ::send(fd, ok.data(), ok.size(), MSG_NOSIGNAL);
        ::close(fd);
        return request;
    });

    const Reply subscribed(
        call(Service::events, "<wsnt:Subscribe><wsnt:ConsumerReference><wsa5:Address>" + consumer +
                                  "</wsa5:Address></wsnt:ConsumerReference><wsnt:InitialTerminationTime>PT60S"
                                  "</wsnt:InitialTerminationTime></wsnt:Subscribe>")
            .body);
    // The subscription's own address, to which Renew is sent further down. It differs from the
    // consumer's address, where the notifications go.
    const std::string manager = subscribed.text("bn:SubscribeResponse/bn:SubscriptionReference/ad:Address");
    ASSERT_EQ(addressOf(manager).rfind("/onvif/subscription/", 0), 0u);
    device.injectEvent({.topic = "Device/Trigger/DigitalInput",
                        .source = {{"InputToken", "DigitalInput_1"}},
                        .data = {{"LogicalState", "true"}}});
    // Waits for the consumer thread to end. It has to come before the close below, since the
    // thread still uses the listening socket.
    const std::string notify = received.get();
    ::close(listener);
    // The request line must name exactly the path from the consumer's address.
    EXPECT_EQ(notify.rfind("POST /onvif_notify_server HTTP/1.1\r\n", 0), 0u);
    EXPECT_NE(notify.find("<bn:Topic Dialect=\"http://www.onvif.org/ver10/tev/topicExpression/ConcreteSet\">"
                          "tpc:Device/Trigger/DigitalInput</bn:Topic>"),
              std::string::npos);

    // Renew moves the termination time; the reply says where to.
    const Reply renewed(post(addressOf(manager),
                             "<wsnt:Renew><wsnt:TerminationTime>PT120S</wsnt:TerminationTime></wsnt:Renew>",
                             securityHeader(kUser, kPassword, Clock::now()))
                            .body);
    EXPECT_FALSE(renewed.text("bn:RenewResponse/bn:TerminationTime").empty());
}

TEST_F(SimOnvif, TellsSharedSubscriptionsApartByReferenceParameter) {
    // Has to come before the subscription is made. With these two names set, the device gives out
    // one common address and tells subscriptions apart by a header block of that name.
    device.configure([](xlsim::SimOnvifConfig& c) {
        c.referenceParameterNamespace = "urn:example:events";
        c.referenceParameterName = "SubscriptionId";
    });
    const Reply created(call(Service::events, "<tev:CreatePullPointSubscription/>").body);
    const std::string reference = "ev:CreatePullPointSubscriptionResponse/ev:SubscriptionReference";
    // The whole path is compared, not just its beginning: nothing that identifies the subscription
    // may be left in it.
    EXPECT_EQ(addressOf(created.text(reference + "/ad:Address")), "/onvif/pullpoint");
    const std::string id = created.text(reference + "/ad:ReferenceParameters/rf:SubscriptionId");
    ASSERT_FALSE(id.empty());
    const std::string renew = "<wsnt:Renew><wsnt:TerminationTime>PT30S</wsnt:TerminationTime></wsnt:Renew>";
    // A valid login alone isn't enough at the shared address, because without the parameter the
    // device can't know which subscription is meant.
    EXPECT_EQ(post("/onvif/pullpoint", renew, securityHeader(kUser, kPassword, Clock::now())).status, 400);
    // WS-Addressing has the client send the reference parameters back as header blocks. The prefix
    // here is r while the device wrote rf, so the block must be recognised by its namespace and
    // name. The prefix wsa5 is declared by envelope().
    const std::string echoed = R"(<r:SubscriptionId xmlns:r="urn:example:events" wsa5:IsReferenceParameter="true">)" +
                               id + "</r:SubscriptionId>";
    EXPECT_EQ(post("/onvif/pullpoint", renew, echoed + securityHeader(kUser, kPassword, Clock::now())).status, 200);
}

// ---- firmware -----------------------------------------------------------------------------------------------

TEST_F(SimOnvif, StoresAnMtomFirmwareImageByteForByte) {
    std::string image = "IMG";
    // The length is given because the literal contains zero bytes, at which it would otherwise
    // end. The line break with two dashes resembles the start of a boundary line, which a careless
    // search would take for the end of the part.
    image += std::string("\0\0\x01\xff\r\n--\0", 9);
    // The cast keeps the low 8 bits, and since 7 is odd the sequence runs through all 256 byte
    // values before it repeats. With the 12 bytes in front the image has 70012 bytes, more than 64
    // KiB.
    for (int i = 0; i < 70000; ++i)
        image += static_cast<char>(i * 7);
    const std::string boundary = "==sim-test-boundary==";
    // Two ways to refer to the same part, whose Content-ID is <firmware/0>: the identifier with
    // its angle brackets, and a cid: address. Inside the XML the brackets have to be escaped.
    for (const char* href : {"<firmware/0>", "cid:firmware/0"}) {
        SCOPED_TRACE(href);
        const std::string root = envelope(std::string("<tds:UpgradeSystemFirmware><tds:Firmware><xop:Include href=\"") +
                                              (href[0] == '<' ? "&lt;firmware/0&gt;" : href) +
                                              "\"/></tds:Firmware></tds:UpgradeSystemFirmware>",
                                          securityHeader(kUser, kPassword, Clock::now()));
        // The line break in front of a boundary belongs to the boundary, not to the part before
        // it. The device must therefore store the image without the "\r\n" that follows it here,
        // and the size check below would show two bytes too many.
        const std::string body =
            "--" + boundary +
            "\r\nContent-Type: application/xop+xml; charset=utf-8; type=\"application/soap+xml\"\r\n"
            "Content-Transfer-Encoding: binary\r\nContent-ID: <s:Envelope>\r\n\r\n" +
            root + "\r\n\r\n--" + boundary +
            "\r\nContent-Type: binary\r\nContent-Transfer-Encoding: binary\r\nContent-ID: <firmware/0>\r\n\r\n" +
            image + "\r\n--" + boundary + "--";
        Connection c("127.0.0.1", device.port());
        // The boundary contains equals signs, so it must be quoted in the header. The start
        // parameter names the Content-ID of the part that holds the envelope.
        c.send(httpPost(
            path(Service::device), body,
            "multipart/related; charset=utf-8; boundary=\"" + boundary +
                "\"; type=\"application/xop+xml\"; start=\"<s:Envelope>\"; start-info=\"application/soap+xml\""));
        const Response r = c.read();
        ASSERT_EQ(r.status, 200) << r.body;
        EXPECT_FALSE(Reply(r.body).text("dm:UpgradeSystemFirmwareResponse/dm:Message").empty());
        const auto firmware = device.state().firmware;
        EXPECT_EQ(firmware.image.size(), image.size());
        // Compared inside EXPECT_TRUE so that a failure doesn't print 70000 bytes of binary data;
        // the size check before it gives the readable hint.
        EXPECT_TRUE(firmware.image == image);
        // Emptied so that the next round, and the upload after the loop, can't pass on the image
        // stored before.
        device.edit([](xlsim::DeviceState& s) { s.firmware.image.clear(); });
    }

    // The other road: an address to post the image to.
    const std::string uri = Reply(call(Service::device, "<tds:StartFirmwareUpgrade/>").body)
                                .text("dm:StartFirmwareUpgradeResponse/dm:UploadUri");
    Connection upload("127.0.0.1", device.port());
    // The plain upload carries no login, neither in a SOAP header nor over HTTP, and is still
    // expected to succeed.
    upload.send(httpPost(addressOf(uri), image, "application/octet-stream"));
    EXPECT_EQ(upload.read().status, 200);
    EXPECT_TRUE(device.state().firmware.image == image);
    // Two images by MTOM and one by upload. Clearing the image in between doesn't touch the
    // counter.
    EXPECT_EQ(device.state().firmware.upgrades, 3);
}

// ---- misbehaviour -------------------------------------------------------------------------------------------

TEST_F(SimOnvif, MisbehavesOnRequestAsSeenOnTheWire) {
    const std::string body = "<trt:GetProfiles/>";
    // Built anew for each use, because a second request with the same nonce would be refused as a
    // login and hide the misbehaviour under test.
    auto request = [&] {
        return httpPost(path(Service::media), envelope(body, securityHeader(kUser, kPassword, Clock::now())),
                        "application/soap+xml");
    };

    // The fault is configured with the prefix ter and read back as er, the device's own prefix.
    // The first member set to true makes it the receiver's fault, hence the status 500.
    device.misbehave("GetProfiles",
                     {.fault = xlsim::SoapFaultSpec{true, "ter:Action", "ter:Busy", "try later"}, .times = 1});
    {
        Connection c("127.0.0.1", device.port());
        c.send(request());
        const Response r = c.read();
        EXPECT_EQ(r.status, 500);
        EXPECT_EQ(Reply(r.body).faultCode(), "er:Busy");
    }
    {  // That fault was for one request only.
        Connection c("127.0.0.1", device.port());
        c.send(request());
        EXPECT_EQ(c.read().status, 200);
    }

    // The operation can also be named together with its service, as here, and the rule then still
    // applies to the same request.
    device.misbehave("media/GetProfiles", {.httpStatus = 503, .body = "busy", .times = 1});
    {
        Connection c("127.0.0.1", device.port());
        c.send(request());
        const Response r = c.read();
        EXPECT_EQ(r.status, 503);
        EXPECT_EQ(r.body, "busy");
    }

    // Without a count the rule stays in force. The later rules for GetProfiles take its place: the
    // chunked reply further down must parse again, which it wouldn't if the rubbish were still
    // being sent.
    device.misbehave("GetProfiles", {.rubbish = true});
    {
        Connection c("127.0.0.1", device.port());
        c.send(request());
        const Response r = c.read();
        // The HTTP side is in order and just the XML is spoilt, so a client can't rely on the
        // status alone.
        EXPECT_EQ(r.status, 200);
        EXPECT_FALSE(Reply(r.body).parsed());
    }

    device.misbehave("GetProfiles", {.chunkSize = 7});
    {
        Connection c("127.0.0.1", device.port());
        c.send(request());
        const Response r = c.read();
        EXPECT_EQ(r.header("transfer-encoding"), "chunked");
        // A chunked reply must not state a length as well. The count is reliable because read()
        // doesn't touch this entry when the reply is chunked.
        EXPECT_EQ(r.headers.count("content-length"), 0u);
        EXPECT_TRUE(Reply(r.body).find("md:GetProfilesResponse"));
    }

    device.misbehave("GetProfiles", {.writeSize = 64});
    {
        Connection c("127.0.0.1", device.port());
        c.send(request());
        const Response r = c.read();
        EXPECT_TRUE(Reply(r.body).find("md:GetProfilesResponse"));
        // TCP may join several small writes into one piece, so the number of reads can't be
        // predicted. More than two shows that the reply really came in parts.
        EXPECT_GT(r.reads, 2u);
    }

    device.misbehave("GetProfiles", {.cutAfter = 100});
    {
        Connection c("127.0.0.1", device.port());
        c.send(request());
        const Response r = c.read();
        EXPECT_FALSE(r.complete);
        // The cut counts bytes of the body, not of the head, while the header still announces the
        // full length. That difference is what lets a client notice the loss.
        EXPECT_EQ(r.body.size(), 100u);
        EXPECT_GT(std::stoul(r.header("content-length")), 100u);
        EXPECT_TRUE(c.closedWithin(1s));
    }

    device.misbehave("GetProfiles", {.delay = 300ms});
    {
        Connection c("127.0.0.1", device.port());
        // Taken before sending, so the measured time includes the whole delay. The steady clock
        // isn't affected by adjustments of the system time.
        const auto start = std::chrono::steady_clock::now();
        c.send(request());
        EXPECT_EQ(c.read().status, 200);
        EXPECT_GE(std::chrono::steady_clock::now() - start, 300ms);
    }

    // Removes the rule for GetProfiles first, so that the rule for any operation is the one that
    // acts.
    device.behave();
    device.misbehave("*", {.silent = true});
    {
        Connection c("127.0.0.1", device.port());
        c.send(request());
        // A shorter patience than usual, since the whole of it is waited out here.
        const Response r = c.read(500ms);
        EXPECT_EQ(r.reads, 0u);
        // Silence must be different from hanging up: the connection stays open and no byte comes.
        EXPECT_FALSE(c.closedWithin(100ms));
    }
    // Stopping is not held up by the silent connection.
    device.stop();
}

TEST_F(SimOnvif, ServesKeepAliveAndLogsTheRawRequest) {
    // Both requests go over this one connection; "keep-alive" in the first is what lets it stay
    // open for the second.
    Connection c("127.0.0.1", device.port());
    const std::string first =
        httpPost(path(Service::device), envelope("<tds:GetHostname/>", securityHeader(kUser, kPassword, Clock::now())),
                 "application/soap+xml", "keep-alive");
    // The second request comes in chunks.
    const std::string soap = envelope("<tds:GetNTP/>", securityHeader(kUser, kPassword, Clock::now()));
    // The body goes out as two chunks, the second holding the last 10 bytes, written as "a" in
    // hexadecimal. For an envelope of 3000 bytes the first size would be 2990, "bae". The cut
    // falls inside the closing tag, before ":Envelope>", so the device must join the chunks before
    // it parses.
    const std::string second =
        "POST /onvif/device_service HTTP/1.1\r\nHost: camera\r\nTransfer-Encoding: chunked\r\n"
        "Connection: close\r\n\r\n" +
        [&] {
            char size[16];
            std::snprintf(size, sizeof size, "%zx", soap.size() - 10);
            return std::string(size) + "\r\n" + soap.substr(0, soap.size() - 10) + "\r\na\r\n" +
                   soap.substr(soap.size() - 10) + "\r\n0\r\n\r\n";
        }();
    c.send(first);
    const Response one = c.read();
    EXPECT_EQ(one.header("connection"), "keep-alive");
    EXPECT_EQ(Reply(one.body).text("dm:GetHostnameResponse/dm:HostnameInformation/sch:Name"), "simcam");
    c.send(second);
    const Response two = c.read();
    EXPECT_EQ(Reply(two.body).text("dm:GetNTPResponse/dm:NTPInformation/sch:NTPManual/sch:IPv4Address"), "127.0.0.1");
    // The second request asked for the connection to be closed, which the device has to follow
    // after its reply.
    EXPECT_TRUE(c.closedWithin(1s));

    const auto log = device.requests();
    // Fatal, since the entries are indexed right after it.
    ASSERT_EQ(log.size(), 2u);
    EXPECT_EQ(log[0].operation, "GetHostname");
    EXPECT_EQ(log[0].raw, first);
    EXPECT_EQ(log[1].operation, "GetNTP");
    // The raw text keeps the chunk sizes as they were sent, while the body of the same entry is
    // the joined envelope without them.
    EXPECT_EQ(log[1].raw, second);
    EXPECT_EQ(log[1].body, soap);
}

// ---- search -------------------------------------------------------------------------------------------------

TEST_F(SimOnvif, SearchesRunForAWhileAndDeliverInParts) {
    // Long enough for the first query to find the search still running, short enough for the waits
    // below to see it end.
    device.edit([](xlsim::DeviceState& s) { s.recordings.searchDuration = 400ms; });
    const std::string start = utcText(Clock::now() - std::chrono::hours(4));
    const std::string token =
        Reply(call(Service::search,
                   "<tse:FindEvents><tse:StartPoint>" + start +
                       "</tse:StartPoint><tse:Scope><tt:IncludedRecordings>"
                       "Recording_1</tt:IncludedRecordings></tse:Scope><tse:SearchFilter/><tse:IncludeStartState>false"
                       "</tse:IncludeStartState><tse:KeepAliveTime>PT10S</tse:KeepAliveTime></tse:FindEvents>")
                  .body)
            .text("sr:FindEventsResponse/sr:SearchToken");
    // The token is needed by each query that follows.
    ASSERT_FALSE(token.empty());
    // Asks for at most 3 results at a time and lets the caller choose how long the device may
    // wait. Each call continues the same search, so the order of the calls matters.
    auto results = [&](const std::string& wait) {
        return Reply(call(Service::search, "<tse:GetEventSearchResults><tse:SearchToken>" + token +
                                               "</tse:SearchToken><tse:MaxResults>3"
                                               "</tse:MaxResults><tse:WaitTime>" +
                                               wait + "</tse:WaitTime></tse:GetEventSearchResults>")
                         .body);
    };
    EXPECT_EQ(results("PT0S").text("sr:GetEventSearchResultsResponse/sr:ResultList/sch:SearchState"), "Searching");
    // The device holds a request for its WaitTime while it searches.
    const Reply first = results("PT5S");
    // Still "Searching" although the device had up to 5 seconds: of the four results three fit
    // into this reply, and the search doesn't count as completed while one is yet to be fetched.
    EXPECT_EQ(first.text("sr:GetEventSearchResultsResponse/sr:ResultList/sch:SearchState"), "Searching");
    EXPECT_EQ(first.attr("sr:GetEventSearchResultsResponse/sr:ResultList/sch:Result/sch:Event/bn:Message/sch:Message/"
                         "sch:Data/sch:SimpleItem",
                         "Value"),
              "true");
    // Four edges in all (two periods); the rest comes with the second part.
    const Reply last = results("PT1S");
    // The one result left, 4 - 3 = 1, comes now, and with it the state changes.
    EXPECT_EQ(last.text("sr:GetEventSearchResultsResponse/sr:ResultList/sch:SearchState"), "Completed");
    EXPECT_EQ(last.text("sr:GetEventSearchResultsResponse/sr:ResultList/sch:Result/sch:RecordingToken"), "Recording_1");

    EXPECT_FALSE(
        Reply(call(Service::search, "<tse:EndSearch><tse:SearchToken>" + token + "</tse:SearchToken></tse:EndSearch>")
                  .body)
            .text("sr:EndSearchResponse/sr:Endpoint")
            .empty());
    // The first EndSearch used up the token, so the same request sent again must fail.
    EXPECT_EQ(
        Reply(call(Service::search, "<tse:EndSearch><tse:SearchToken>" + token + "</tse:SearchToken></tse:EndSearch>")
                  .body)
            .faultCode(),
        "er:InvalidToken");
}

// ---- the camera's own address -------------------------------------------------------------------------------

TEST(SimOnvifOnPort80, GivesServiceAddressesWithoutAPort) {
    // This test needs a fixed address and the fixed port 80, which another program could already
    // hold and which a normal user often may not bind. It therefore doesn't use the fixture with
    // its freely chosen port.
    XL_REQUIRE_OWN_NETWORK();
    xlsim::SimOnvifDevice device({.address = "127.0.0.21", .port = 80, .user = kUser, .password = kPassword});
    ASSERT_TRUE(device.start());
    Connection c("127.0.0.21", 80);
    // Checked here because the test depends on reaching exactly this address; later failures would
    // be harder to interpret.
    ASSERT_TRUE(c.connected());
    // Sent without a login: a client must be able to learn the service addresses first.
    c.send(httpPost("/onvif/device_service",
                    envelope("<tds:GetCapabilities><tds:Category>All</tds:Category></tds:GetCapabilities>"),
                    "application/soap+xml"));
    const Reply caps(c.read().body);
    const std::string base = "dm:GetCapabilitiesResponse/dm:Capabilities/";
    // 80 is the default port of http and is left out of the address. Comparing the whole text
    // makes an added ":80" fail.
    EXPECT_EQ(caps.text(base + "sch:Media/sch:XAddr"), "http://127.0.0.21/onvif/media_service");
    EXPECT_EQ(caps.text(base + "sch:Events/sch:XAddr"), "http://127.0.0.21/onvif/event_service");
    EXPECT_EQ(caps.text(base + "sch:Extension/sch:Search/sch:XAddr"), "http://127.0.0.21/onvif/search_service");
    // The device's own accessor must build addresses by the same rule as its replies.
    EXPECT_EQ(device.serviceUrl(Service::replay), "http://127.0.0.21/onvif/replay_service");
}

TEST(SimOnvifCommandLine, ParsesMisbehaviour) {
    // The part before the slash is the subcode and the part after it the nested one. Both contain
    // a colon of their own, so ":receiver" has to be recognised as the ending and not as part of a
    // name.
    const auto fault = xlsim::parseMisbehaviour("fault=ter:InvalidArgVal/ter:NoProfile:receiver,times=2");
    // Two things may be missing, the parsed result and the fault inside it, so both are tested
    // before they are used.
    ASSERT_TRUE(fault && fault->fault);
    EXPECT_TRUE(fault->fault->receiver);
    EXPECT_EQ(fault->fault->subcode, "ter:InvalidArgVal");
    EXPECT_EQ(fault->fault->subsubcode, "ter:NoProfile");
    EXPECT_EQ(fault->times, 2);
    // Several settings are joined by commas and must all arrive in one result. The delay is a
    // number of milliseconds, and "silent" stands alone without a value.
    const auto delivery = xlsim::parseMisbehaviour("delay=3000,chunked=16,writes=1,cut=40,silent");
    ASSERT_TRUE(delivery);
    EXPECT_EQ(delivery->delay, 3000ms);
    EXPECT_EQ(delivery->chunkSize, 16u);
    EXPECT_EQ(delivery->writeSize, 1u);
    EXPECT_EQ(delivery->cutAfter, 40u);
    EXPECT_TRUE(delivery->silent);
    // Each of these is rejected as a whole and gives no result: a word where a number belongs, a
    // chunk size of 0, a status of 99, an unknown word, and a count of 0.
    for (const char* bad : {"delay=soon", "chunked=0", "status=99", "loud", "times=0"})
        EXPECT_FALSE(xlsim::parseMisbehaviour(bad)) << bad;
}

}  // namespace
