#include "platform/rtsp/MulticastStreamClient.h"

#include <cstdio>
#include <memory>
#include <mutex>
#include <string>
#include <utility>

#include "platform/net/NetHandler.h"
#include "platform/net/Reactor.h"
#include "platform/net/Sockets.h"
#include "platform/rtsp/MulticastSocket.h"
#include "platform/rtsp/RtpFrameBuffer.h"
#include "platform/runtime/DeliveryGate.h"
#include "platform/runtime/RuntimeLog.h"

namespace Quelto::Rivosvr {
namespace {

constexpr size_t kBatchCount = 16;
constexpr size_t kDatagramSize = Tramnet::CSockDgram::kMaxDatagram;

// The rtpmap name of each codec a caller may name.
const char* encodingName(int encoding) {
    switch (encoding) {
        case 1:
            return "H264";
        case 2:
            return "MP4V-ES";
        case 3:
            return "JPEG";
        default:
            return nullptr;
    }
}

// What the client and its reactor side share: the frame procedure, and whether it may still be called.
struct Delivery {
    IMulticastStreamClient::FrameProc proc;
    Bascor::CDeliveryGate gate;  // closed by the client's stop

    void deliver(const Stream::CMediaFrame& frame) {
        if (const Bascor::CDeliveryGate::Pass pass = gate.enter())
            proc(frame);
    }
    bool stopped() const { return gate.closed(); }
};

// The reactor side: it owns the socket and the frame assembler and lives until the reactor closes it.
class MulticastReceiver final : public Tramnet::CNetHandler {
public:
    MulticastReceiver(std::shared_ptr<Delivery> delivery, const char* encoding)
        : m_delivery(std::move(delivery)), m_encoding(encoding), m_batch(kBatchCount, kDatagramSize) {}

    bool open(const std::string& group, uint16_t port) {
        if (!openMulticast(m_sock, group, port))
            return false;
        return RegisterSock(m_sock.GetHandle(), kEventRead, uint64_t{IMulticastStreamClient::kSilenceMs} * 1000) == 0;
    }

protected:
    int handle_input(int) override {
        for (int round = 0; round < 4 && !m_delivery->stopped(); ++round) {
            const int count = m_sock.RecvBatch(m_batch);
            if (count <= 0)
                break;
            for (size_t i = 0; i < static_cast<size_t>(count) && !m_delivery->stopped(); ++i)
                if (!m_batch.truncated(i))
                    packet(m_batch.datagram(i));
            if (static_cast<size_t>(count) < m_batch.capacity())
                break;
        }
        return 0;
    }

    int handle_input_timeout(int) override {
        // The group has fallen silent: the stream is lost, after the last picture that its marker closed.
        Bascor::logInfo(__FILE__, __LINE__, __func__, "multicast group silent for %u ms\n",
                        IMulticastStreamClient::kSilenceMs);
        if (m_frames.Finish() == 1)
            deliverReady();
        m_delivery->deliver(Stream::CMediaFrame());
        return -1;
    }

private:
    void packet(std::span<const uint8_t> datagram) {
        if (datagram.size() < 12 || (datagram[0] >> 6) != 2)
            return;
        if (!m_ready) {
            // Without a description, the first packet names the payload type of the codec the caller gave.
            const int type = datagram[1] & 0x7f;
            char sdp[160];
            std::snprintf(sdp, sizeof sdp, "v=0\r\nm=video 0 RTP/AVP %d\r\na=rtpmap:%d %s/90000\r\n", type, type,
                          m_encoding);
            const CSdpInfo info(sdp);
            if (m_frames.Init(&info, -1, -1) != 0)
                return;
            m_ready = true;
        }
        const int result = m_frames.Put(datagram.data(), datagram.size(), Tramnet::Reactor::loopTimeMs());
        if (result < 0) {
            m_frames.Clear();
            return;
        }
        deliverReady();
    }

    void deliverReady() {
        for (Stream::CMediaFrame frame = m_frames.Get(); frame.valid() && !m_delivery->stopped();
             frame = m_frames.Get())
            m_delivery->deliver(frame);
    }

    std::shared_ptr<Delivery> m_delivery;
    const char* m_encoding;
    Tramnet::CSockDgram m_sock;
    Tramnet::CDgramBatch m_batch;
    CRtpFrameBuffer m_frames;
    bool m_ready = false;
};

class CMulticastStreamClient final : public IMulticastStreamClient {
public:
    ~CMulticastStreamClient() override { Stop(); }

    int Start(const char* group, uint16_t port, FrameProc proc, const MulticastEncoding& encoding) override {
        std::lock_guard lock(m_mutex);
        const char* name = encodingName(encoding.encoding);
        if (m_receiver != nullptr || group == nullptr || port == 0 || proc.empty() || name == nullptr) {
            Bascor::logWarn(__FILE__, __LINE__, __func__, "multicast start refused (codec %d)\n", encoding.encoding);
            return -1;
        }
        m_delivery = std::make_shared<Delivery>();
        m_delivery->proc = proc;
        Tramnet::THandlerPtr<MulticastReceiver> receiver(new MulticastReceiver(m_delivery, name));
        if (!receiver->open(group, port))
            return -1;
        m_receiver = std::move(receiver);
        return 0;
    }

    int Stop() override {
        std::shared_ptr<Delivery> delivery;
        Tramnet::THandlerPtr<MulticastReceiver> receiver;
        {
            std::lock_guard lock(m_mutex);
            delivery = std::move(m_delivery);
            receiver = std::move(m_receiver);
        }
        // Not under the lock: the frame procedure that is running may itself be stopping the client.
        if (receiver != nullptr) {
            delivery->gate.close();
            // Under CUnwaitedCloses a frame under way on the receiver's thread ends on its own, in the delivery
            // that the wait left here holds.
            if (Bascor::CUnwaitedCloses::active())
                Bascor::CUnwaitedCloses::leave([delivery](bool wait) {
                    if (wait)
                        delivery->gate.close();
                    return !delivery->gate.busy();
                });
            receiver.reset();
        }
        return 0;
    }

private:
    std::mutex m_mutex;
    std::shared_ptr<Delivery> m_delivery;
    Tramnet::THandlerPtr<MulticastReceiver> m_receiver;
};

}  // namespace

std::unique_ptr<IMulticastStreamClient> IMulticastStreamClient::Create(int type) {
    if (type != kClientRtp)
        return nullptr;
    return std::make_unique<CMulticastStreamClient>();
}

}  // namespace Quelto::Rivosvr
