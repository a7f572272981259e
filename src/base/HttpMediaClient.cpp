#include "base/HttpMediaClient.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <cstdlib>
#include <string_view>

#include "base/FanOut.h"
#include "base/Log.h"
#include "base/Mpeg4StreamFramer.h"
#include "base/Url.h"
#include "platform/media/QlavFrame.h"
#include "platform/net/TcpConnection.h"
#include "xenolink/Time.h"

using Quelto::Bascor::CTime;
using Quelto::Media::QlavFrameHeader;
using Quelto::Media::QlavFrameType;
using Quelto::Media::QlavVideoCodec;
using Quelto::Stream::CMediaFrame;
using Quelto::Tramnet::NetStatus;
using Clock = std::chrono::steady_clock;

namespace RPC {

namespace {

constexpr size_t kHeadLimit = CMpeg4StreamFramer::kBufferSize;
constexpr auto kSendTime = std::chrono::milliseconds(500);
constexpr auto kReadRound = std::chrono::milliseconds(50);
// JVC cameras are read with a pause behind each read, as their own viewer does.
constexpr uint32_t kJvcPauseMs = 10;

struct Resolution {
    std::string_view names[2];
    int width, height;
};

constexpr Resolution kResolutions[] = {
    {{"1920x1080", "1080p"}, 1920, 1080}, {{"1280x1024", "sxga"}, 1280, 1024}, {{"1280x960", "1_3m"}, 1280, 960},
    {{"1280x720", "720p"}, 1280, 720},    {{"1024x768", "xvga"}, 1024, 768},   {{"1024x576", ""}, 1024, 576},
    {{"800x600", "svga"}, 800, 600},      {{"800x480", ""}, 800, 480},         {{"640x480", "vga"}, 640, 480},
    {{"640x368", ""}, 640, 368},          {{"320x240", "qvga"}, 320, 240},     {{"176x144", "qcif"}, 176, 144},
    {{"352x288", "cif"}, 352, 288},       {{"704x576", "d1"}, 704, 576},
};

// The stream whose thread this is.
thread_local const void* t_running = nullptr;

}  // namespace

struct CHttpMediaClient::Stream {
    using Frames = TFanOut<const CMediaFrame&>;

    Stream(int channelNumber, const Quelto::Component::ServerInfo& server, std::string_view brand, Frames::Hooks hooks)
        : frames(std::move(hooks)),
          channel(channelNumber),
          address(server.address),
          port(static_cast<uint16_t>(server.port)),
          jvc(brand == "JVC"),
          framer(jvc ? CMpeg4StreamFramer::Cut::jvc : CMpeg4StreamFramer::Cut::userData) {}

    // Its hooks are the client's, whose destructor closes it. The thread, which may outlive the client, only
    // delivers and marks the feed lost: it never opens or closes it.
    Frames frames;
    const int channel;
    const std::string address;
    const uint16_t port;
    const bool jvc;
    std::atomic<int> attribute{3};
    std::atomic<uint8_t> codecFlag{1};

    std::atomic<bool> stopping{false};

    // The rest belongs to whoever reads: start, then the thread.
    Quelto::Tramnet::CTcpConnection connection;
    CMpeg4StreamFramer framer;
    int width = 0, height = 0, frameRate = 0;
    uint32_t sequence = 0;
    bool intraSeen = false;
    bool intra = false;  // the type of the frame being handed over

    bool connect();
    bool sendRequest(const std::string& request);
    bool receiveHead(std::string& head);
    bool parseHead(std::string& head);
    bool setResolution(std::string_view name);

    void run();
    // Wraps and emits one frame; false once the stream is being stopped.
    bool handOver(std::span<const uint8_t> frame);
    // An empty frame; the last one ends the stream.
    void sendInvalidPacket(bool last = false);
    // Whether the caller is this stream's thread.
    bool onThread() const { return t_running == this; }
};

bool CHttpMediaClient::Stream::connect() {
    if (!connection.connect(address, port, Clock::now() + std::chrono::milliseconds(kConnectMs))) {
        XL_LOG(kLogError, "ConnectServer Failed\n");
        return false;
    }
    return true;
}

bool CHttpMediaClient::Stream::sendRequest(const std::string& request) {
    XL_LOG(kLogInfo, "url=%s\n", requestForLog(request).c_str());
    if (connection.sendAll(request.data(), request.size(), Clock::now() + kSendTime) != NetStatus::ok) {
        XL_LOG(kLogError, "select is reach the max Nums\n");
        return false;
    }
    std::string head;
    if (!receiveHead(head)) {
        XL_LOG(kLogInfo, "recvHttpHeader failed\n");
        return false;
    }
    if (!parseHead(head)) {
        XL_LOG(kLogInfo, "pasrseHttpHeader failed\n");
        return false;
    }
    return true;
}

bool CHttpMediaClient::Stream::receiveHead(std::string& head) {
    const auto deadline = Clock::now() + std::chrono::milliseconds(kReplyHeadMs);
    char buffer[16384];
    while (head.find("\r\n\r\n") == std::string::npos) {
        size_t received = 0;
        const NetStatus status =
            connection.receiveSome(buffer, std::min(sizeof buffer, kHeadLimit - head.size()), received, deadline);
        if (status == NetStatus::timedOut)
            XL_LOG(kLogError, "CHttpMediaClient::recvHttpHeader timeout!\n");
        if (status != NetStatus::ok)
            return false;
        head.append(buffer, received);
        if (head.size() >= kHeadLimit && head.find("\r\n\r\n") == std::string::npos)
            return false;
    }
    return true;
}

bool CHttpMediaClient::Stream::setResolution(std::string_view name) {
    for (const Resolution& r : kResolutions) {
        if (!name.empty() && (name == r.names[0] || name == r.names[1])) {
            width = r.width;
            height = r.height;
            return true;
        }
    }
    return false;
}

// The head ends at its first blank line; what follows is the start of the stream. The head's last line may
// describe the video, as "encode=mpeg4&framerate=15&framesize=VGA" behind its name.
bool CHttpMediaClient::Stream::parseHead(std::string& received) {
    const size_t end = received.find("\r\n\r\n");
    if (end == std::string::npos)
        return false;
    const size_t headLength = end + 4;
    framer.reset();
    intraSeen = false;
    if (received.size() > headLength) {
        XL_LOG(kLogInfo, "have video data in header,len=%zu\n", received.size() - headLength);
        framer.hold(
            std::span(reinterpret_cast<const uint8_t*>(received.data()) + headLength, received.size() - headLength));
    }
    const std::string_view head = std::string_view(received).substr(0, end);
    if (head.find("200 OK") == std::string_view::npos) {
        XL_LOG(kLogInfo, "Http Head not 200 OK\n");
        return false;
    }
    const size_t lastLineEnd = head.rfind("\r\n");
    if (lastLineEnd == std::string_view::npos)
        return true;
    std::string line(head.substr(lastLineEnd + 2));
    std::transform(line.begin(), line.end(), line.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    const size_t colon = line.find(':');
    if (colon == std::string::npos)
        return true;
    std::string_view pairs = std::string_view(line).substr(colon + 1);
    if (pairs.starts_with(' '))
        pairs.remove_prefix(1);
    std::string_view encode, rate, size;
    while (!pairs.empty()) {
        const std::string_view pair = pairs.substr(0, pairs.find('&'));
        pairs.remove_prefix(std::min(pairs.size(), pair.size() + 1));
        const size_t equals = pair.find('=');
        if (equals == std::string_view::npos)
            continue;
        const std::string_view key = pair.substr(0, equals), value = pair.substr(equals + 1);
        if (key == "encode")
            encode = value;
        else if (key == "framerate")
            rate = value;
        else if (key == "framesize")
            size = value;
    }
    if (!rate.empty())
        frameRate = std::atoi(std::string(rate).c_str());
    if (!size.empty())
        setResolution(size);
    XL_LOG(kLogInfo, "Video_infomation:frameType=%s,frameRate=%d, m_width=%d,m_height=%d\n",
           std::string(encode).c_str(), frameRate, width, height);
    return true;
}

void CHttpMediaClient::Stream::sendInvalidPacket(bool last) {
    if (last) {
        // Lost before the mark goes out: a start that comes meanwhile opens a stream anew, once this thread
        // has ended, instead of joining one that nothing feeds any more.
        frames.lost();
        frames.end();
    } else {
        frames(CMediaFrame());
    }
    XL_LOG(kLogInfo, "%s:%u sendInvalidPacket \n", address.c_str(), port);
}

bool CHttpMediaClient::Stream::handOver(std::span<const uint8_t> frame) {
    const Mpeg4FrameInfo info = readMpeg4FrameInfo(frame);
    if (info.type == Mpeg4FrameInfo::Type::intra) {
        intra = true;
        intraSeen = true;
        if ((width == 0 || height == 0 || frameRate == 0) && info.sequenceHeader) {
            width = info.width;
            height = info.height;
            if (info.frameRate > 0)
                frameRate = info.frameRate;
        }
    } else if (info.type == Mpeg4FrameInfo::Type::predicted) {
        intra = false;
    }
    const uint32_t number = sequence++;  // frames before the first intra one are counted too
    if (!intraSeen) {
        XL_LOG(kLogError, "Compose Quelto Frame Data failed\n");
        return !stopping;
    }
    QlavFrameHeader head(intra ? QlavFrameType::iFrame : QlavFrameType::pFrame, channel, number,
                         Quelto::Media::qlavDateTimeNow(), static_cast<uint16_t>(CTime::getCurrentMilliSecond()));
    if (intra)
        head.addPictureSize(width, height)
            .addVideo(static_cast<uint8_t>(attribute.load()),
                      codecFlag.load() == 1 ? QlavVideoCodec::mpeg4 : QlavVideoCodec::h264,
                      static_cast<uint8_t>(frameRate));
    head.addChecksum(frame);
    CMediaFrame out(head.totalLength(frame.size()));
    if (!head.write(out, frame)) {
        XL_LOG(kLogError, "Compose Quelto Frame Data failed\n");
        return !stopping;
    }
    out.setType(intra ? 'I' : 'P');
    out.setSequence(number);
    out.setChannel(channel);
    frames(out);
    return !stopping;
}

void CHttpMediaClient::Stream::run() {
    XL_LOG(kLogInfo, "CHttpMediaClient::threadProc now is running\n");
    t_running = this;
    const CMpeg4StreamFramer::Sink sink = [this](std::span<const uint8_t> frame) { return handOver(frame); };
    auto cut = [&](size_t received) {
        if (!framer.received(received, sink) && !stopping) {
            XL_LOG(kLogInfo, "handle message failed\n");
            sendInvalidPacket();
        }
    };
    uint64_t heard = CTime::getCurrentMilliSecond();
    cut(0);  // what came behind the reply head
    while (!stopping) {
        if (framer.full()) {
            XL_LOG(kLogInfo, "buff is full\n");
            framer.reset();  // no frame boundary in all of it: start afresh at the next one
            sendInvalidPacket();
            heard = CTime::getCurrentMilliSecond();
            continue;
        }
        const std::span<uint8_t> space = framer.space();
        size_t received = 0;
        const NetStatus status =
            connection.receiveSome(space.data(), space.size(), received, Clock::now() + kReadRound);
        if (status == NetStatus::timedOut) {
            if (CTime::getCurrentMilliSecond() - heard >= kSilenceMs) {
                XL_LOG(kLogInfo, "Recv 0 bytes 10 times\n");
                sendInvalidPacket();
                heard = CTime::getCurrentMilliSecond();
            }
            continue;
        }
        if (status != NetStatus::ok) {
            // The camera closed, or the connection broke: one end mark, and nothing more to read.
            XL_LOG(kLogInfo, "recieveMsg failed\n");
            sendInvalidPacket(true);
            break;
        }
        heard = CTime::getCurrentMilliSecond();
        cut(received);
        if (jvc && !stopping)
            Quelto::Bascor::CThread::sleep(kJvcPauseMs);
    }
    connection.close();
}

CHttpMediaClient::CHttpMediaClient(int channel, const Quelto::Component::ServerInfo& server, int streamType,
                                   const std::string& brand)
    : CThread("HttpMediaClient", 64, 0, 0),
      m_streamType(streamType),
      m_stream(std::make_shared<Stream>(
          channel, server, brand,
          Stream::Frames::Hooks{.open = [this] { return openStream(); }, .close = [this] { return closeStream(); }})) {
    XL_LOG(kLogInfo, " CHttpMediaClient  Creat this=0x%p\n", static_cast<void*>(this));
    XL_LOG(kLogInfo, "serverAddress = %s,serverPort = %u\n", server.address.c_str(), server.port);
}

void CHttpMediaClient::closeBeforeDestruction() {
    XL_LOG(kLogInfo, " ~~CHttpMediaClient\n");
    m_destroying = true;
    m_stream->frames.close();
    m_stops.wait();
    m_stream->stopping = true;
    destroyThread();
}

void CHttpMediaClient::setStreamOption(int attribute) { m_stream->attribute = attribute; }

void CHttpMediaClient::setStreamFlag(uint8_t flag) { m_stream->codecFlag = flag; }

bool CHttpMediaClient::start(const std::string& request, const FrameProc& proc) {
    XL_LOG(kLogInfo, "CHttpMediaCliente::start!! \n");
    {
        std::lock_guard lock(m_requestMutex);
        m_request = request;
    }
    const int attached = m_stream->frames.start(proc);
    if (attached == Quelto::Bascor::kSignalAlreadyAttached)
        XL_LOG(kLogInfo, "m_ChanMonitorSignalHandler.isAttached\n");
    else if (startRefused(attached))
        XL_LOG(kLogError, "attach is failed,iRet = %d\n", attached);
    return startAnswer(attached);
}

bool CHttpMediaClient::openStream() {
    Stream& s = *m_stream;
    if (!isThreadOver()) {
        if (s.onThread()) {
            // A start from inside the end mark: this thread is the one on its way out and cannot wait for itself.
            XL_LOG(kLogWarning, "%s:%u the stream is still ending\n", s.address.c_str(), s.port);
            return false;
        }
        destroyThread();  // the last stream's thread is on its way out
    }
    if (!s.connect()) {
        XL_LOG(kLogInfo, "connectToServer error\n");
        return false;
    }
    std::string request;
    {
        std::lock_guard lock(m_requestMutex);
        request = m_request;
    }
    if (!s.sendRequest(request)) {
        XL_LOG(kLogInfo, "sendRequest error\n");
        s.connection.close();
        return false;
    }
    s.stopping = false;
    if (!createThread()) {
        XL_LOG(kLogError, "HttpMediaClient createThread() failed\n");
        s.connection.close();
        return false;
    }
    return true;
}

bool CHttpMediaClient::stop(const FrameProc& proc) {
    XL_LOG(kLogInfo, "CHttpMediaClient::stopping!! \n");
    // Waits for a running call of the procedure, unless called from inside a frame procedure (CStreamStops).
    if (m_stops.stop([&] { return m_stream->frames.stop(proc); }) == Quelto::Bascor::kSignalNotAttached) {
        XL_LOG(kLogError, "%s :%s isAttached is false\n", __FILE__, __func__);
        return false;
    }
    return true;
}

bool CHttpMediaClient::closeStream() {
    if (m_destroying) {
        m_stream->stopping = true;
        return true;  // the destructor ends the thread
    }
    if (isThreadOver()) {
        XL_LOG(kLogError, "The Thread of HttpMediaClient is no running\n");
        return true;
    }
    m_stream->stopping = true;
    destroyThread();  // from inside a frame procedure it only asks
    XL_LOG(kLogInfo, "CHttpMediaClient destroy thread ok \n");
    return true;
}

void CHttpMediaClient::threadProc() {
    // Nothing of the client is touched after this: a frame procedure may delete it while the stream runs.
    const std::shared_ptr<Stream> stream = m_stream;
    stream->run();
}

}  // namespace RPC
