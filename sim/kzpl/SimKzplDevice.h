// A simulated KZPL platform device for the tests and the demo. It registers with the platform's SIP server
// over UDP (answering the digest challenge), sends MESSAGE keepalives, and answers an INVITE for live video
// with 200 and its SendSocket; once acknowledged it sends its transport stream to the ReceiveSocket that the
// INVITE named: over UDP as datagrams of a 12-byte header and whole 188-byte packets, or over the TCP
// connection that the server opens to the device's port 6688, bare. A BYE ends the stream. It is written from
// the protocol with its own small SIP text handling, so that it shares no mistake with the library.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "SipEndpoint.h"

namespace xlsim {

struct SimKzplConfig {
    std::string deviceId = "31011500991320000001";
    std::string password = "kzpl-secret";
    std::string serverIp = "127.0.0.1";
    uint16_t serverPort = 5070;
    std::string serverId = "31011500002000000001";
    std::string localIp = "127.0.0.1";  // any 127.x address on loopback
    uint16_t localPort = 0;             // 0: any
    // Listens on localIp:6688 for the server's TCP connection.
    bool tcp = false;
    // Behind a NAT, which maps each of the device's flows to a port of its own: its SIP and its UDP media reach
    // the server from other ports than it names, and it names its own private address and ports (Via,
    // Contact, SendSocket), which the server cannot reach.
    bool behindNat = false;
    std::string privateIp = "192.168.1.64";
    static constexpr uint16_t kPrivateSipPort = 5060;
    // Its UDP media begins this long after the ACK.
    std::chrono::milliseconds mediaDelay{0};
    // After this many datagrams (0: never) its UDP media leaves from a new port, as when a NAT maps the flow
    // anew or the device reopens its socket; the stream goes on in sequence.
    size_t remapAfter = 0;
    // Runs when a REGISTER is challenged, before the device answers: what happens on the network meanwhile.
    std::function<void()> onChallenge;
    // How long each of its requests waits for its final answer, sending copies meanwhile. RFC 3261 gives a
    // client transaction 32 s (64 T1); most tests want a silent server told sooner.
    std::chrono::milliseconds transactionTime{3000};
};

class SimKzplDevice {
public:
    static constexpr uint16_t kTcpPort = 6688;

    explicit SimKzplDevice(SimKzplConfig config);
    ~SimKzplDevice();
    SimKzplDevice(const SimKzplDevice&) = delete;
    SimKzplDevice& operator=(const SimKzplDevice&) = delete;

    uint16_t localPort() const { return m_sip.port(); }
    const SimKzplConfig& config() const { return m_config; }

    // REGISTER, answering one 401 with the configured password; the final status (0: none in time).
    int registerWith(int expires = 3600);
    // REGISTER with this password's digest, or without any credentials when it is null.
    int registerWithPassword(const std::optional<std::string>& password, int expires = 3600,
                             const std::string& expiresText = {});
    // A keepalive MESSAGE whose Variable is `variable`, its Via naming `viaIp` (the device's own address when
    // empty); the status of the answer.
    int keepalive(const std::string& variable = "Keepalive", const std::string& viaIp = {});
    // Any MESSAGE body; the status of the answer.
    int message(const std::string& body, const std::string& viaIp = {});
    // The last answer to a REGISTER.
    std::optional<SipText> lastRegisterAnswer() const;
    // How long the device has waited in all before sending one of its requests again.
    std::chrono::milliseconds waitedBeforeCopies() const { return m_sip.waitedBeforeCopies(); }

    // What the device sends once an INVITE is acknowledged.
    void setStream(std::vector<uint8_t> transportStream, size_t packetsPerDatagram = 7);
    // The port that its UDP media leaves from, which its SendSocket names.
    uint16_t mediaPort() const { return m_mediaPort; }
    // How the device answers an INVITE: by default 200 with its own SendSocket. The hook may change the
    // SendSocket text, or hold the answer back (false) for answerInvite.
    struct InviteAnswer {
        int status = 200;
        std::string sendSocket;  // "IP MODE PORT"
    };
    using InviteHook = std::function<bool(const SipText& invite, InviteAnswer& answer)>;
    void setInviteHook(InviteHook hook);
    // Answers the INVITE of `callId` that the hook held back.
    void answerInvite(const std::string& callId, const InviteAnswer& answer);
    std::vector<std::string> inviteCallIds() const;
    // The text of a request (BYE, MESSAGE) that the device would send inside the dialog of the INVITE
    // `callId`, for a test that sends it from elsewhere; empty for an unknown call.
    std::string dialogRequest(const std::string& method, const std::string& callId);

    // Requests received, in order, retransmissions included.
    std::vector<SipText> receivedRequests(const std::string& method) const;
    bool waitForRequests(const std::string& method, size_t count,
                         std::chrono::milliseconds timeout = std::chrono::seconds(5)) const;

    // Streams sent whole, and whether one is being sent now.
    int streamsSent() const { return m_streamsSent.load(); }
    bool streaming() const { return m_streaming.load(); }
    // The local port that the server's TCP connection came from (0: none came).
    uint16_t tcpPeerPort() const { return m_tcpPeerPort.load(); }

private:
    // The address and SIP port the device names of itself.
    const std::string& ownIp() const { return m_config.behindNat ? m_config.privateIp : m_config.localIp; }
    uint16_t ownSipPort() const { return m_config.behindNat ? SimKzplConfig::kPrivateSipPort : m_sip.port(); }
    bool admit(const SipText& request);
    void handleRequest(const SipText& request);
    void reply(const SipText& request, int status, const std::string& extra = {}, const std::string& body = {},
               const std::string& contentType = {});
    // Sends one of the device's requests, again while no final answer comes, as a device over UDP does.
    std::optional<SipText> exchange(const std::string& text, const std::string& callId,
                                    std::chrono::milliseconds timeout);
    std::string requestText(const std::string& method, const std::string& callId, int cseq, const std::string& extra,
                            const std::string& body, const std::string& viaIp);
    void sendRaw(const std::string& text, const std::string& ip, uint16_t port);
    void startStream(const std::string& receiveSocket);
    void stopStream();
    void sendUdp(std::string ip, uint16_t port);
    void sendTcp();

    SimKzplConfig m_config;
    SipEndpoint m_sip;
    int m_listener = -1;
    int m_mediaSocket = -1;  // UDP media leaves from here, the port that the SendSocket names
    int m_natSocket = -1;    // or, behind a NAT, from here
    uint16_t m_mediaPort = 0;
    std::atomic<int> m_cseq{1};
    std::string m_tag;

    mutable std::mutex m_lock;
    std::optional<SipText> m_lastRegister;
    InviteHook m_inviteHook;
    struct Call {
        SipText invite;
        std::string toTag;
        std::string receiveSocket;
        bool accepted = false;  // answered 200: its ACK starts the stream
    };
    std::map<std::string, Call> m_calls;  // by Call-ID
    std::vector<uint8_t> m_stream;
    size_t m_packetsPerDatagram = 7;

    std::mutex m_streamMutex;  // starts and stops the streamer
    std::atomic<bool> m_streamStop{false};
    std::atomic<bool> m_streaming{false};
    std::atomic<int> m_streamsSent{0};
    std::atomic<uint16_t> m_tcpPeerPort{0};
    std::thread m_streamer;
};

}  // namespace xlsim
