#include <algorithm>
#include <chrono>
#include <cstring>

#include "adapters/brands/Brands.h"
#include "adapters/brands/patro/Patro.h"
#include "adapters/kit/AlarmSources.h"
#include "adapters/kit/KeyValueReader.h"
#include "base/Log.h"
#include "platform/net/TcpConnection.h"
#include "xenolink/Time.h"

namespace RPC::HttpRtsp {

// ---- The stream

CPatroMediaSession::CPatroMediaSession(CHttpClient& http, int channel, Quelto::Media::VideoGroupMode mode,
                                       Quelto::Media::StreamType type)
    : CRtspMediaSession(http, channel, mode, type) {
    if (static_cast<int>(type) > 1)
        XL_LOG(kLogError, "CPatroMediaSession's streamType is error\n");
}

std::optional<Kit::StreamTarget> CPatroMediaSession::target(const Kit::Camera& camera, unsigned) {
    // The URL carries no port: the camera serves on the default RTSP port.
    const int type = static_cast<int>(streamType());
    const char* path = type == 0 ? "/mpeg4" : type == 1 ? "/mpeg4cif" : "";
    return Kit::StreamTarget{.url = "rtsp://" + camera.address() + path, .keepAlive = Kit::KeepAlive::none};
}

// ---- The alarm port

namespace PatroWire {

namespace {

// The camera's login text, its runs of blanks and all, around the two credentials.
constexpr std::string_view kLoginHead =
    "<?xml version=\"1.0\" encoding=\"GB2312\" ?>"
    "                 <XML_TOPSEE>"
    "                 <MESSAGE_HEADER"
    "                  Msg_type=\"USER_AUTH_MESSAGE\""
    "                  Msg_code=\" CMD_USER_AUTH\""
    "    Msg_flag=\"0\""
    " />"
    "                  <MESSAGE_BODY>"
    "                 <USER_AUTH_PARAM Username=\"";
constexpr std::string_view kLoginMiddle = "\" Password=\"";
constexpr std::string_view kLoginTail =
    "\" />"
    "                 </MESSAGE_BODY>"
    "                 </XML_TOPSEE> ";

// Whether the text may stand inside one of the login's quoted attributes as it is.
bool fitsAttribute(std::string_view text) {
    return std::none_of(text.begin(), text.end(), [](char ch) {
        const auto c = static_cast<unsigned char>(ch);
        return c == '"' || c < 0x20 || c == 0x7F;
    });
}

void appendLittleEndian(std::string& out, uint32_t value) {
    for (int shift = 0; shift < 32; shift += 8)
        out += static_cast<char>((value >> shift) & 0xFF);
}

}  // namespace

std::optional<std::string> loginMessage(std::string_view user, std::string_view password) {
    if (!fitsAttribute(user) || !fitsAttribute(password))
        return std::nullopt;
    std::string body;
    body.append(kLoginHead).append(user).append(kLoginMiddle).append(password).append(kLoginTail);
    if (body.size() > kMaxLoginBody)
        return std::nullopt;
    std::string message(reinterpret_cast<const char*>(kMagic), sizeof kMagic);
    appendLittleEndian(message, static_cast<uint32_t>(body.size()));
    return message + body;
}

Reading judge(std::string_view body) {
    // Attribute names match whole: "Pre_Alarm_flag" is not the raised flag, nor "SubGroup" the group.
    if (Kit::KeyValueReader::findWhole(body, "Alarm_flag=\"1\"") != std::string_view::npos)
        return Reading::alarm;
    // A camera's idle messages name their group; a body that does not is no message of the camera's.
    return Kit::KeyValueReader::findWhole(body, "Group=") != std::string_view::npos ? Reading::quiet : Reading::broken;
}

}  // namespace PatroWire

namespace {

using Clock = std::chrono::steady_clock;

// The handle's connection lives with the handle, not with its procedures: the kit's source is always open.
class HeldByHandle final : public Kit::AlarmSource {
public:
    bool open() override { return true; }
    void close() override {}

    XL_CLOSED_BY_DELETE(HeldByHandle) = default;
};

constexpr auto kReadWait = std::chrono::milliseconds(200);
// Short enough that a handle being destroyed does not wait long for a camera that does not answer.
constexpr auto kConnectWait = std::chrono::seconds(3);
constexpr auto kSendWait = std::chrono::seconds(5);
constexpr uint32_t kIdleSleepMs = 50;

}  // namespace

struct CPatroEventHandle::Connection {
    Quelto::Tramnet::CTcpConnection socket;
    std::string buffer;
    uint64_t lastAttemptMs = 0;
    bool attempted = false;
};

CPatroEventHandle::CPatroEventHandle(CHttpClient& http)
    : CEventHandle(http),
      CThread("PatroIPC_Alarm", 64, 0, 0),
      m_pulse([this](const std::string& code, int index, Kit::Action action) { emit(code, index, action); }, kPulseMs,
              "PatroIPC_AlarmPulse"),
      m_connection(std::make_unique<Connection>()) {
    setSource(makeClosed<HeldByHandle>());
    setRepeatedAttachAnswer(false);
    XL_LOG(kLogInfo, "Patro::CEventManagerClient alarm listen thread start....\n");
    if (!createThread())
        XL_LOG(kLogError, "Patro::CEventManagerClient alarm listen thread cannot start\n");
}

CPatroEventHandle::~CPatroEventHandle() {
    if (!isThreadOver())
        XL_LOG(kLogInfo, "Patro::CEventManagerClient alarm listen thread destroy....\n");
    destroyThread();
}

bool CPatroEventHandle::notify(const std::string&, int, Action, const Json::Value*, const Json::Value*) {
    XL_LOG(kLogDebug, "CPatroEventHandle::notify\n");
    return true;
}

void CPatroEventHandle::threadProc() {
    Connection& c = *m_connection;
    while (looping()) {
        if (!c.socket.isOpen()) {
            const uint64_t now = Quelto::Bascor::CTime::getCurrentMilliSecond();
            if (c.attempted && static_cast<int64_t>(now - c.lastAttemptMs) <= static_cast<int64_t>(kRetryMs)) {
                CThread::sleep(kIdleSleepMs);
                continue;
            }
            c.attempted = true;
            c.lastAttemptMs = now;
            connectLogin();
            continue;
        }
        if (!readMessages()) {
            c.socket.close();
            c.buffer.clear();
        }
    }
    c.socket.close();
}

bool CPatroEventHandle::connectLogin() {
    Connection& c = *m_connection;
    const std::string address = camera().address();
    XL_LOG(kLogInfo, "Patro server ip:%s,port:%d is connect\n", address.c_str(), kAlarmPort);
    const std::optional<std::string> login = PatroWire::loginMessage(camera().user(), camera().password());
    if (!login) {
        XL_LOG(kLogError,
               "CPatroEventHandle: the credentials hold a double quote or a control character, or are too long "
               "for the camera's login; not connecting\n");
        return false;
    }
    if (!c.socket.connect(address, kAlarmPort, Clock::now() + kConnectWait))
        return false;
    if (c.socket.sendAll(login->data(), login->size(), Clock::now() + kSendWait) != Quelto::Tramnet::NetStatus::ok) {
        c.socket.close();
        return false;
    }
    c.buffer.clear();
    return true;
}

bool CPatroEventHandle::readMessages() {
    Connection& c = *m_connection;
    char chunk[4096];
    size_t received = 0;
    const auto status = c.socket.receiveSome(chunk, sizeof chunk, received, Clock::now() + kReadWait);
    if (status == Quelto::Tramnet::NetStatus::timedOut)
        return true;
    if (status != Quelto::Tramnet::NetStatus::ok) {
        XL_LOG(kLogError, "CPatroEventHandle: the alarm connection was lost\n");
        return false;
    }
    c.buffer.append(chunk, received);

    const std::string_view magic(reinterpret_cast<const char*>(PatroWire::kMagic), sizeof PatroWire::kMagic);
    for (;;) {
        // Bytes before a magic are no message: the camera's stream is searched byte by byte.
        const size_t start = c.buffer.find(magic);
        if (start == std::string::npos) {
            // Keep a tail that may be the beginning of a magic.
            if (c.buffer.size() >= magic.size())
                c.buffer.erase(0, c.buffer.size() - (magic.size() - 1));
            return true;
        }
        c.buffer.erase(0, start);
        if (c.buffer.size() < PatroWire::kHeadSize)
            return true;
        uint32_t length = 0;
        for (int i = 3; i >= 0; --i)
            length = length << 8 | static_cast<uint8_t>(c.buffer[4 + i]);
        if (length > PatroWire::kMaxBody) {
            // A length the camera never sends: not a head after all.
            XL_LOG(kLogWarning, "CPatroEventHandle: a message head announces %u bytes; searching on\n", length);
            c.buffer.erase(0, 1);
            continue;
        }
        if (c.buffer.size() < PatroWire::kHeadSize + length)
            return true;
        const std::string body = c.buffer.substr(PatroWire::kHeadSize, length);
        c.buffer.erase(0, PatroWire::kHeadSize + length);
        switch (PatroWire::judge(body)) {
            case PatroWire::Reading::alarm:
                m_pulse.pulse("MoveDetection", 0);
                break;
            case PatroWire::Reading::quiet:
                break;
            case PatroWire::Reading::broken:
                XL_LOG(kLogError, "CPatroEventHandle: a message without a group; the connection is made again\n");
                return false;
        }
    }
}

const Kit::BrandRow& patroBrand() {
    static const Kit::BrandRow row{.name = "Patro",
                                   .factories = {Kit::Factory::ptz},
                                   .session = &Kit::sessionOf<CPatroMediaSession>,
                                   .events = Kit::eventsOf<CPatroEventHandle>};
    return row;
}

}  // namespace RPC::HttpRtsp
