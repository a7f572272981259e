#include "hikvision/HikvisionNetMsgHandle.h"

#include <algorithm>

#include "base/Log.h"
#include "base/Settings.h"
#include "platform/runtime/TripleDes.h"
#include "xenolink/Thread.h"

namespace RPC::HIKVISION {

namespace {

constexpr int kDevicePort = 8000;
constexpr uint32_t kSecondTryMs = 50;
constexpr size_t kSearchReplyCapacity = 10240;
constexpr size_t kLiveHeaderAt = 20;
constexpr size_t kPlaybackHeaderAt = 32;

std::span<const uint8_t> bytesOf(const std::string& text) {
    return {reinterpret_cast<const uint8_t*>(text.data()), text.size()};
}

// Devices whose SDK is this old or older send stream data that is wrapped rather than demultiplexed.
bool isOldSdk(uint32_t word, const char* what) {
    const SdkVersion v = decodeSdkVersion(word);
    if (!v.notLaterThan(2005, 12, 28))
        return false;
    XL_LOG(kLogError, "%s::SDKVersion:0x%08x ,%04d-%02d-%02d V %d.%d\n", what, word, v.year, v.month, v.day, v.major,
           v.minor);
    return true;
}

// The reply of a request on a command connection, as its status reads; nothing when none came.
std::optional<Reply> commandReply(CHikvisionConnection& connection, const ReplyEnd& end) {
    std::optional<Reply> reply = connection.readReply(end);
    if (!reply) {
        XL_LOG(kLogError, "recvMsg is failed\n");
        return std::nullopt;
    }
    if (reply->bytes.size() < kReplyHeaderSize) {
        XL_LOG(kLogError, "pBuffer'length is error,iLength:%d\n", static_cast<int>(reply->bytes.size()));
        return std::nullopt;
    }
    return reply;
}

// The reply to a stream or playback request: at most 72 bytes, and what follows it is stream data.
std::optional<Reply> mediaReply(CHikvisionConnection& connection, size_t used) {
    std::optional<Reply> reply = connection.readReply(endByLength(used, kMaxMediaReply));
    if (!reply || reply->bytes.size() < kReplyHeaderSize) {
        XL_LOG(kLogError, "recvMsg is failed,m_iMediaSocket:%d\n", connection.handle());
        return std::nullopt;
    }
    return reply;
}

// The record of a login reply, zero-filled behind what came, so that no reply reads as status 0.
Bytes loginRecordOf(const std::optional<Reply>& reply) {
    Bytes record(kLoginRecordSize, 0);
    if (reply)
        std::copy_n(reply->bytes.begin(), std::min(reply->bytes.size(), record.size()), record.begin());
    return record;
}

std::optional<Reply> loginReply(CHikvisionConnection& connection) {
    return commandReply(connection, endOfLoginReply(kLoginReplyCapacity));
}

// A text cut or zero-filled to a field of `size` bytes.
Bytes fieldOf(const std::string& text, size_t size) {
    Bytes field(size, 0);
    std::copy_n(text.begin(), std::min(text.size(), size), field.begin());
    return field;
}

// An empty name, password or challenge key has its digest as well: the device computes it alike.
Bytes hmacField(const Bytes& key, const std::string& message) {
    const auto digest = hmacMd5(bytesOf(message), key);
    return Bytes(digest.begin(), digest.end());
}

}  // namespace

CHikvisionNetMsgHandle::CHikvisionNetMsgHandle(const Quelto::Component::ServerInfo& info) : m_info(info) {
    if (m_info.port == 8001 || m_info.port == 80) {
        m_info.port = kDevicePort;
        m_rewrap = true;
    }
}

CHikvisionNetMsgHandle::~CHikvisionNetMsgHandle() {
    m_timer.stopAndWait();
    for (const FrameProc& proc : std::vector<FrameProc>(m_procs))
        endStream(proc);
    m_link->close();
}

void CHikvisionNetMsgHandle::endStream(const FrameProc& proc) {
    m_link->close();
    m_reader.reset();
    m_playback.reset();
    m_link->frames().detach(proc, true);
    std::erase(m_procs, proc);
}

std::optional<LoginRecord> CHikvisionNetMsgHandle::loginReq() {
    const Settings& secrets = settings();
    // An unset comparison password matches nothing.
    const auto matches = [&](const std::string& compare) { return !compare.empty() && m_info.password == compare; };
    Bytes passwordField;
    if (matches(secrets.hikvisionComparePassword1))
        passwordField = fieldOf(secrets.hikvisionLoginConstant2, kLoginPasswordFieldSize);
    else if (matches(secrets.hikvisionComparePassword2))
        passwordField = fieldOf(secrets.hikvisionLoginConstant3, kLoginPasswordFieldSize);

    CHikvisionConnection command;
    if (!command.connect(m_info.address, m_info.port)) {
        XL_LOG(kLogError, "connectTCPSrv is failed\n");
        return std::nullopt;
    }
    if (!command.sendAll(
            loginRequest(kLogin, command.localIp(), bytesOf(secrets.hikvisionLoginConstant1), passwordField))) {
        XL_LOG(kLogError, "sendMsg is failed\n");
        return std::nullopt;
    }
    std::optional<Reply> reply = loginReply(command);
    Bytes record = loginRecordOf(reply);
    uint32_t status = parseLoginRecord(record).status;
    XL_LOG(kLogWarning, "CHikvisionNetMsgHandle::loginReq()  is login,enResState=0x%x\n ", __builtin_bswap32(status));

    if (status == kStatusChallenge) {
        XL_LOG(kLogWarning, "CHikvisionNetMsgHandle::loginReq HK_RECONFIRMPASSWORD_VER2\n");
        const Bytes key = challengeKey(reply->bytes);
        const Bytes answer =
            loginRequest(kLogin, command.localIp(), hmacField(key, m_info.userName), hmacField(key, m_info.password));
        if (!command.sendAll(answer)) {
            XL_LOG(kLogError, "sendMsg is failed\n");
            return std::nullopt;
        }
        record = loginRecordOf(loginReply(command));
        status = parseLoginRecord(record).status;
    }
    command.close();
    XL_LOG(kLogError, "HK_LOGIN is loging....,:eStatic:0x%x\n", status);
    if (status == kStatusOk)
        return parseLoginRecord(record);

    // The encrypted form, on a new connection.
    const auto key = settingBytes(secrets.hikvisionDesKey);
    if (!key || key->size() != 16) {
        XL_LOG(kLogError, "Login  is failed,eStatic:0x%x\n", status);
        return std::nullopt;
    }
    if (!command.connect(m_info.address, m_info.port)) {
        XL_LOG(kLogError, "connectTCPSrv is failed\n");
        return std::nullopt;
    }
    const Quelto::Utils::CTripleDes des(*key, Quelto::Utils::CTripleDes::kEcbTwoKey);
    const Bytes user = fieldOf(m_info.userName, kLoginUserFieldSize);
    const Bytes password = fieldOf(m_info.password, kLoginPasswordFieldSize);
    Bytes userField(user.size()), passwordField3(password.size());
    des.encrypt(userField.data(), user.data(), user.size());
    des.encrypt(passwordField3.data(), password.data(), password.size());
    if (!command.sendAll(loginRequest(kLoginEncrypted, command.localIp(), userField, passwordField3))) {
        XL_LOG(kLogError, "sendMsg is failed\n");
        return std::nullopt;
    }
    record = loginRecordOf(loginReply(command));
    command.close();
    const LoginRecord result = parseLoginRecord(record);
    if (result.status != kStatusOk) {
        XL_LOG(kLogError, "Login  is failed,eStatic:0x%x\n", result.status);
        return std::nullopt;
    }
    return result;
}

bool CHikvisionNetMsgHandle::logOutReq(const LoginInfo& login) {
    XL_LOG(kLogInfo, "Logout uiUserNum=0x%x\n", login.userId);
    CHikvisionConnection command;
    if (!command.connect(m_info.address, m_info.port)) {
        XL_LOG(kLogError, "connectTCPSrv is failed:%d\n", -1);
        return false;
    }
    const bool sent = command.sendAll(requestHeader(kLogout, 0, command.localIp(), login.userId));
    if (!sent)
        XL_LOG(kLogError, "sendMsg is failed\n");
    return sent;
}

bool CHikvisionNetMsgHandle::loginHeartbeatReq(const LoginInfo& login) {
    CHikvisionConnection command;
    if (!command.connect(m_info.address, m_info.port)) {
        XL_LOG(kLogError, "connectTCPSrv is failed\n");
        return false;
    }
    if (!command.sendAll(requestHeader(kLoginHeartbeat, 0, command.localIp(), login.userId))) {
        XL_LOG(kLogError, "sendMsg is failed\n");
        return false;
    }
    const std::optional<Reply> reply = commandReply(command, endByLength(kReplyHeaderSize, kReadChunk));
    command.close();
    if (!reply)
        return false;
    const uint32_t status = replyStatus(reply->bytes).value_or(0);
    if (status != kStatusOk) {
        XL_LOG(kLogError, "loginHeartbeatReq  is failed,eStatic:0x%x\n", status);
        return false;
    }
    return true;
}

bool CHikvisionNetMsgHandle::mediaHeartbeatReq(const LoginInfo& login) {
    const std::shared_ptr<CMediaStream> stream = m_link->stream();
    if (!stream || !stream->sendNow(requestHeader(kMediaHeartbeat, 0, stream->localIp(), login.userId))) {
        XL_LOG(kLogError, "sendMsg is failed\n");
        return false;
    }
    return true;
}

bool CHikvisionNetMsgHandle::startStreamReq(int channel, int streamType, const FrameProc& proc,
                                            const LoginInfo& login) {
    m_channel = channel;
    m_streamType = streamType;
    if (m_started) {
        XL_LOG(kLogError, " bStarted is TRUE\n");
        XL_LOG(kLogInfo, "startStreamReq is sucess\n");
        return true;
    }
    isOldSdk(login.sdkVersion, "startStreamReq");

    CHikvisionConnection media;
    if (!media.connect(m_info.address, m_info.port)) {
        XL_LOG(kLogError, "connectTCPSrv is failed\n");
        return false;
    }
    if (!media.sendAll(streamRequest(media.localIp(), login.userId, login.startChan + channel, streamType))) {
        XL_LOG(kLogError, "sendMsg is failed\n");
        return false;
    }
    std::optional<Reply> reply = mediaReply(media, m_rewrap ? kLiveHeaderAt + kStreamHeaderSize : kReplyHeaderSize);
    if (!reply) {
        XL_LOG(kLogError, "handleMsgRsp is failed\n");
        return false;
    }
    if (const uint32_t status = replyStatus(reply->bytes).value_or(0); status != kStatusOk) {
        XL_LOG(kLogError, "startStreamReq  is failed,eStatic:0x%x\n", status);
        return false;
    }
    StreamSetup setup{.channel = channel, .streamType = streamType, .rewrap = m_rewrap, .live = true};
    if (m_rewrap && reply->bytes.size() > kLiveHeaderAt) {
        const auto header = std::span(reply->bytes).subspan(kLiveHeaderAt);
        std::copy_n(header.begin(), std::min(header.size(), kStreamHeaderSize), setup.streamHeader.begin());
    }

    const int attached = m_link->frames().attach(proc);
    if (attached >= 0)
        m_procs.push_back(proc);
    std::shared_ptr<CMediaStream> stream = m_link->open(std::move(media), setup, std::move(reply->following));
    m_reader = startLiveReader(std::move(stream));
    if (m_reader == nullptr) {
        XL_LOG(kLogError, " Start timer is failed\n");
        endStream(proc);
        return false;
    }
    XL_LOG(kLogInfo, " bStarted SET TRUE\n");
    m_started = true;
    XL_LOG(kLogInfo, "startStreamReq is sucess\n");
    return true;
}

bool CHikvisionNetMsgHandle::stopStreamReq(const FrameProc& proc) {
    if (!m_started)
        return true;
    XL_LOG(kLogWarning, "stopStreamReq stopAndWait\n");
    endStream(proc);
    m_started = false;
    return true;
}

bool CHikvisionNetMsgHandle::startPlayBackReq(int channel, const std::string& fileName, const FrameProc& proc,
                                              const LoginInfo& login) {
    m_channel = channel;
    if (isOldSdk(login.sdkVersion, "startStreamReq"))
        m_rewrap = true;

    CHikvisionConnection media;
    if (!media.connect(m_info.address, m_info.port)) {
        XL_LOG(kLogError, "connectTCPSrv is failed\n");
        return false;
    }
    if (!media.sendAll(playbackRequest(media.localIp(), login.userId, fileName))) {
        XL_LOG(kLogError, "sendMsg is failed\n");
        return false;
    }
    const size_t used = m_rewrap ? kMaxMediaReply : kReplyHeaderSize;
    std::optional<Reply> reply = mediaReply(media, used);
    if (!reply && media.isOpen()) {
        Quelto::Bascor::CThread::sleep(kSecondTryMs);
        reply = mediaReply(media, used);
    }
    if (!reply) {
        XL_LOG(kLogError, "handleMsgRsp is failed\n");
        return false;
    }
    if (const uint32_t status = replyStatus(reply->bytes).value_or(0); status != kStatusOk) {
        XL_LOG(kLogError, "startStreamReq  is failed,eStatic:0x%x\n", status);
        return false;
    }
    StreamSetup setup{.channel = channel, .streamType = 0, .rewrap = m_rewrap, .live = false};
    if (m_rewrap && reply->bytes.size() > kPlaybackHeaderAt) {
        const auto header = std::span(reply->bytes).subspan(kPlaybackHeaderAt);
        std::copy_n(header.begin(), std::min(header.size(), kStreamHeaderSize), setup.streamHeader.begin());
    }
    if (!media.sendAll(playbackStart(media.localIp(), login.userId))) {
        XL_LOG(kLogError, "sendMsg is failed\n");
        return false;
    }

    m_timer.stopAndWait();
    if (m_link->frames().attach(proc) >= 0)
        m_procs.push_back(proc);
    m_playback = m_link->open(std::move(media), setup, std::move(reply->following));
    if (!m_timer.start(Quelto::Bascor::CTimer::Procedure(&CHikvisionNetMsgHandle::onPlaybackTick, this), 100, 20, 0,
                       500)) {
        endStream(proc);
        return false;
    }
    return true;
}

void CHikvisionNetMsgHandle::onPlaybackTick(unsigned long) {
    // Only the stream is used once it is read: a frame callback may end the playback, or the handle.
    if (const std::shared_ptr<CMediaStream> stream = m_playback)
        stream->readOnce();
}

bool CHikvisionNetMsgHandle::stopPlayBackReq(const FrameProc& proc) {
    m_timer.stopAndWait();
    endStream(proc);
    return true;
}

std::optional<std::vector<FoundRecord>> CHikvisionNetMsgHandle::startFindFile(const LoginInfo& login, int channel,
                                                                              const TimeFields& start,
                                                                              const TimeFields& end, size_t maxFiles) {
    CHikvisionConnection command;
    if (!command.connect(m_info.address, m_info.port)) {
        XL_LOG(kLogError, "connectTCPSrv is failed\n");
        return std::nullopt;
    }
    if (!command.sendAll(searchRequest(command.localIp(), login.userId, channel, start, end))) {
        XL_LOG(kLogError, "sendMsg is failed\n");
        return std::nullopt;
    }
    // A search reply has no length of its own: it ends when the device closes or pauses.
    std::optional<Reply> reply = command.readReply(endByPause(kSearchReplyCapacity));
    if (!reply && command.isOpen()) {
        Quelto::Bascor::CThread::sleep(kSecondTryMs);
        reply = command.readReply(endByPause(kSearchReplyCapacity));
    }
    command.close();
    if (!reply) {
        XL_LOG(kLogError, "recvMsg is failed\n");
        return std::nullopt;
    }
    return parseSearchReply(reply->bytes, maxFiles);
}

bool CHikvisionNetMsgHandle::startPtzReq(int channel, int command, const LoginInfo& login, int parameter) {
    CHikvisionConnection connection;
    if (!connection.connect(m_info.address, m_info.port)) {
        XL_LOG(kLogError, "connectTCPSrv is failed\n");
        return false;
    }
    const bool sent =
        connection.sendAll(ptzRequest(connection.localIp(), login.userId, channel + 1, command, parameter));
    if (!sent)
        XL_LOG(kLogError, "sendMsg is failed\n");
    return sent;
}

}  // namespace RPC::HIKVISION
