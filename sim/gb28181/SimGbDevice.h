// A simulated GB/T 28181 device for the tests and the demo: it registers with a SIP server over UDP (answering
// the digest challenge), sends keepalives and alarms, answers Catalog, DeviceInfo, DeviceStatus and RecordInfo
// queries, acknowledges device controls and answers INVITEs, and records every request it got. It is written from the
// protocol with its own small SIP text handling, so that it shares no mistake with the library's stack.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "SipEndpoint.h"

namespace xlsim {

struct SimChannel {
    std::string id;
    std::string name;  // UTF-8; sent as GB2312 when the device says so
};

// One recording that the device answers a RecordInfo query with.
struct SimRecord {
    std::string startTime;  // "2014-05-21T10:00:00"
    std::string endTime;
    std::string type = "time";
};

struct SimGbConfig {
    std::string deviceId = "34020000001320000001";
    std::string password = "12345678";
    std::string serverIp = "127.0.0.1";
    uint16_t serverPort = 5060;
    std::string serverId = "34020000002000000001";
    std::string localIp = "127.0.0.1";
    uint16_t localPort = 0;  // 0: any
    std::vector<SimChannel> channels;
    std::vector<std::string> alarmInputs;
    size_t catalogItemsPerMessage = 1;
    // The encoding of the answers' text, as their declaration names it ("GB2312", "GBK", "gb18030"), and
    // whether the declaration names it at all.
    std::string encoding = "UTF-8";
    bool declareEncoding = true;
    // The encoding the text is really sent in, where a device's declaration says another: the declared one
    // unless set.
    std::string sentEncoding;
    // What the Catalog items and the DeviceInfo answer say besides the channel's name, in UTF-8 here.
    std::string manufacturer = "Sim";
    std::string model = "S1";
    std::string owner = "0";
    std::string address = "here";
    // Whether a Catalog answer's DeviceList counts its items in a Num attribute; some devices leave it out.
    bool catalogNum = true;
    // The recordings of every channel, answered in MESSAGEs of this many items each.
    std::vector<SimRecord> records;
    size_t recordItemsPerMessage = 1;
    // Queries of these CmdTypes are taken with 200 and left unanswered.
    std::vector<std::string> unanswered;
    // What the device puts into From: "<sip:ID@host>" unless set.
    std::string fromDisplayName;
    // The address the device names as its own in Via and Contact, as one behind NAT names its private one:
    // localIp, with the port, unless set; when set, Via names no port.
    std::string advertisedIp;
    // Runs when a REGISTER is challenged, before the device answers: what happens on the network meanwhile.
    std::function<void()> onChallenge;
};

class SimGbDevice {
public:
    explicit SimGbDevice(SimGbConfig config);
    ~SimGbDevice();
    SimGbDevice(const SimGbDevice&) = delete;
    SimGbDevice& operator=(const SimGbDevice&) = delete;

    uint16_t localPort() const { return m_sip.port(); }
    const SimGbConfig& config() const { return m_config; }
    // What Via and Contact name as the device's host.
    std::string viaHost() const;
    std::string contactHost() const;

    // REGISTER, answering one 401 with the configured password; the final status (0: none within the
    // time). `expires` goes into the Expires header.
    int registerWith(int expires = 3600, std::chrono::milliseconds timeout = std::chrono::seconds(3));
    // One REGISTER with `password` as its digest; the status of the answer to it. As devices do, a REGISTER
    // after an accepted one first offers that one's credentials again, and answers a 401 with new ones.
    int registerWithPassword(const std::string& password, int expires = 3600);
    // The two halves of registerWithPassword, for devices that start together: the REGISTER leaves at once,
    // and finishRegister takes its answer, answers a 401 and gives the final status. Over UDP, as RFC 3261's
    // client transaction has it, each request is sent again while no final answer has come (so are the device's
    // other requests).
    void startRegister(const std::string& password, int expires = 3600);
    int finishRegister(std::chrono::milliseconds timeout = std::chrono::seconds(3));
    // The text of the last REGISTER that the server accepted, as someone on the network saw it.
    std::string lastAcceptedRegister() const;
    // A Keepalive MESSAGE; the status of its answer (0: none within the time).
    int keepalive(std::chrono::milliseconds timeout = std::chrono::seconds(2));
    // An Alarm MESSAGE for `alarmId` (a channel or alarm input); the status of its answer.
    int alarm(int method, const std::string& alarmId, std::chrono::milliseconds timeout = std::chrono::seconds(2));
    // Any MESSAGE with this MANSCDP body, from this device; the status of its answer.
    int message(const std::string& body, std::chrono::milliseconds timeout = std::chrono::seconds(2));
    // A MESSAGE inside the dialog of the answered INVITE `callId`: a playback's end.
    int messageInDialog(const std::string& callId, std::chrono::milliseconds timeout = std::chrono::seconds(2));
    // A BYE inside that dialog; the status of its answer.
    int bye(const std::string& callId, std::chrono::milliseconds timeout = std::chrono::seconds(2));
    // The text of such a BYE, for a test that sends it from elsewhere; empty for an unknown call.
    std::string byeText(const std::string& callId);

    // How INVITEs are answered: by default at once with 200 and an SDP answer for the offer's media. A hook
    // may hold an answer back (return false) and send it later with answerInvite.
    using InviteHook = std::function<bool(const SipText& invite)>;
    void setInviteHook(InviteHook hook);
    // Answers a held-back INVITE: 200 with `sdp` (empty: the usual answer), or `status` alone.
    void answerInvite(const std::string& callId, int status = 200, const std::string& sdp = {});
    // The SDP that the device answers an offer with.
    std::string answerSdp(const std::string& offer) const;
    // Sends the same text again (a retransmission of the last 200 to that INVITE).
    void repeatInviteAnswer(const std::string& callId);

    // Requests the device received, in order (retransmissions included), and answers to its own requests.
    std::vector<SipText> received() const;
    std::vector<SipText> receivedRequests(const std::string& method) const;
    // Forgets what was received, for a long run that looks at each exchange alone.
    void clearReceived();
    // Waits until `count` answers to the device's own requests are among what was received.
    bool waitForAnswers(size_t count, std::chrono::milliseconds timeout) const;
    // Waits until `count` requests of `method` have arrived.
    bool waitForRequests(const std::string& method, size_t count,
                         std::chrono::milliseconds timeout = std::chrono::seconds(5)) const;

    // Sends raw text from the device's socket.
    void sendRaw(const std::string& text, const std::string& ip, uint16_t port);

private:
    bool admit(const SipText& request);
    void handleRequest(const SipText& request);
    void reply(const SipText& request, int status, const std::string& extra = {}, const std::string& body = {},
               const std::string& contentType = {});
    std::optional<SipText> exchange(const std::string& text, const std::string& callId,
                                    std::chrono::milliseconds timeout);
    std::string requestText(const std::string& method, const std::string& uri, const std::string& callId, int cseq,
                            const std::string& extra, const std::string& body, const std::string& contentType,
                            const std::string& to = {});
    void answerQuery(const SipText& request);
    // Queues an answer MESSAGE; the answer thread sends them in order, each as a transaction of its own that
    // is sent again until the server's 200 comes (at most four times).
    void sendMessage(const std::string& body);
    void answerLoop();
    std::string fromHeader() const;
    static std::string sipUser(const SipText& request);

    SimGbConfig m_config;
    SipEndpoint m_sip;
    std::atomic<bool> m_running{true};  // the answer thread keeps going
    std::thread m_answerThread;
    std::deque<std::string> m_answers;  // bodies waiting for the answer thread, under m_lock
    std::atomic<int> m_cseq{1};
    std::string m_tag;
    struct Credentials {
        std::string password;
        std::string authorization;  // the header line
        std::string request;        // the whole REGISTER
    };
    Credentials m_accepted;  // under m_lock
    // The REGISTER in flight, on the registering thread.
    struct PendingRegister {
        std::string password;
        std::string callId;
        std::string uri;
        std::string contact;
        std::string offered;  // the credentials it carries, if any
        std::string text;
    };
    PendingRegister m_pendingRegister;

    mutable std::mutex m_lock;
    std::condition_variable m_changed;  // an answer was queued, or the device goes
    InviteHook m_inviteHook;
    struct Call {
        SipText invite;
        std::string toTag;
        std::string answer;  // the text of our 200
        std::string remoteUri;
        std::string remoteFrom;  // the server's From (its tag)
    };
    std::map<std::string, Call> m_calls;  // by Call-ID
};

}  // namespace xlsim
