#include "adapters/brands/samsung/SvnpClient.h"

#include <chrono>
#include <cstring>

#include "base/Log.h"
#include "base/Settings.h"
#include "base/Url.h"

namespace RPC::HttpRtsp {

namespace {

using namespace std::chrono_literals;
using Quelto::Tramnet::NetStatus;

constexpr auto kConnectWait = 50ms;
constexpr auto kTransferWait = 5000ms;
// A reply comes in at most this many reads.
constexpr int kMaxReads = 11;
constexpr size_t kBodyLengthAt = 23;
constexpr size_t kErrorAt = 38;
constexpr size_t kFieldLength = 21;  // user and password fields of the login body
constexpr size_t kSeedsAt = 43;
constexpr size_t kSeedCount = 6;

Quelto::Tramnet::Deadline after(std::chrono::milliseconds wait) { return std::chrono::steady_clock::now() + wait; }

void put16(uint8_t* at, uint16_t value) {
    at[0] = static_cast<uint8_t>(value);
    at[1] = static_cast<uint8_t>(value >> 8);
}

void put32(uint8_t* at, uint32_t value) {
    for (int i = 0; i < 4; ++i)
        at[i] = static_cast<uint8_t>(value >> (8 * i));
}

uint16_t get16(const uint8_t* at) { return static_cast<uint16_t>(at[0] | at[1] << 8); }

uint32_t get32(const uint8_t* at) {
    return static_cast<uint32_t>(at[0]) | static_cast<uint32_t>(at[1]) << 8 | static_cast<uint32_t>(at[2]) << 16 |
           static_cast<uint32_t>(at[3]) << 24;
}

// One field's keystream: seeded by the field's seed text and the six seed bytes of the body, then shifted
// left with the inverted top bit coming in at the bottom, and mixed with the table.
void scrambleField(uint8_t* field, std::string_view seed, const uint8_t* seeds, const std::vector<uint8_t>& table,
                   bool fromEnd) {
    uint8_t key = 0;
    for (const char c : seed)
        key ^= static_cast<uint8_t>(c);
    for (size_t i = 0; i < kSeedCount; ++i)
        key ^= seeds[i];
    for (size_t i = 0; i < kFieldLength; ++i) {
        field[i] ^= key;
        const bool high = (key & 0x80) != 0;
        const uint8_t shifted = static_cast<uint8_t>(key << 1 | (high ? 0 : 1));
        key = static_cast<uint8_t>(shifted ^ table[fromEnd ? SvnpKeys::kTableLength - 1 - i : i]);
    }
}

}  // namespace

bool SvnpKeys::valid() const {
    return userSeed.size() == kUserSeedLength && passwordSeed.size() == kPasswordSeedLength &&
           table.size() == kTableLength;
}

std::optional<SvnpKeys> SvnpKeys::fromSettings() {
    const Settings& s = settings();
    SvnpKeys keys{.userSeed = s.samsungSvnpUserSeed, .passwordSeed = s.samsungSvnpPasswordSeed, .table = {}};
    if (auto table = settingBytes(s.samsungSvnpTable))
        keys.table = std::move(*table);
    if (!keys.valid())
        return std::nullopt;
    return keys;
}

CSVNPOsdMessage::CSVNPOsdMessage(std::optional<SvnpKeys> keys) : m_keys(std::move(keys)) {}

CSVNPOsdMessage::~CSVNPOsdMessage() = default;

bool CSVNPOsdMessage::svnpClose() {
    m_connection.close();
    return true;
}

const char* CSVNPOsdMessage::errorText(uint16_t code) {
    struct Error {
        uint16_t code;
        const char* text;
    };
    static constexpr Error kErrors[] = {
        {0x1001, "Received data is not matched to length information\n"},
        {0x1002, "CRC Error for HEADER\n"},
        {0x1003, "CRC Error for DATA\n"},
        {0x1004, "Data format is not valid or SVNP data is not valid\n"},
        {0x1005, "Cannot find command or undefined command id\n"},
        {0x1006, "Command is not support in this device protocol version\n"},
        {0x1007, "Response data will be continued\n"},
        {0x1008, "Requested command is invalid\n"},
        {0x1009, "Command before login\n"},
        {0x100A,
         "Command cannot be executed because user id doesn't have privilege to execute command or cannot find "
         "Objected_id for requesting media open\n"},
        {0x100B, "Timeout\n"},
        {0x100C, "Invalid data value\n"},
        {0x100D, "Requested service can not be provided because if internal server error\n"},
        {0x100F, "Requested service can not be provided at this moment\n"},
        {0x1101, "Requested login in ID is not registered\n"},
        {0x1102, "Requested login in password is wrong\n"},
        {0x1103, "Cannot accept more log in of user\n"},
        {0x1104, "Requested login in ID is already in the login state\n"},
        {0x1105, "New session is created bacause requested session is not found\n"},
        {0x1152, "Undefined Error\n"},
        {0x1201, "Undefined Error\n"},
    };
    for (const Error& error : kErrors)
        if (error.code == code)
            return error.text;
    return "";
}

void CSVNPOsdMessage::scramble(std::span<uint8_t, kLoginBodySize> body, const SvnpKeys& keys) {
    const uint8_t* seeds = body.data() + kSeedsAt;
    scrambleField(body.data(), keys.userSeed, seeds, keys.table, false);
    scrambleField(body.data() + kFieldLength, keys.passwordSeed, seeds, keys.table, true);
}

std::optional<std::vector<uint8_t>> CSVNPOsdMessage::loginRequest(std::string_view user, std::string_view password,
                                                                  const SvnpKeys& keys) {
    if (user.size() > kMaxCredential || password.size() > kMaxCredential) {
        XL_LOG(kLogError, "userId or passwd is too long\n");
        return std::nullopt;
    }
    std::vector<uint8_t> message(kHeadSize + kLoginBodySize, 0);
    message[0] = 1;
    message[19] = 1;
    message[20] = 1;
    put32(&message[kBodyLengthAt], kLoginBodySize);
    uint8_t* body = &message[kHeadSize];
    if (!user.empty())
        std::memcpy(body, user.data(), user.size());
    if (!password.empty())
        std::memcpy(body + kFieldLength, password.data(), password.size());
    // The six seed bytes go out as zero.
    scramble(std::span<uint8_t, kLoginBodySize>(body, kLoginBodySize), keys);
    return message;
}

std::vector<uint8_t> CSVNPOsdMessage::osdRequest(uint8_t subCommand, uint32_t item, uint32_t column, uint32_t row,
                                                 std::string_view text) const {
    std::vector<uint8_t> message(kHeadSize + kOsdBodySize + text.size(), 0);
    message[0] = 1;
    message[2] = 2;
    put16(&message[3], m_session.word1);
    std::memcpy(&message[5], m_session.bytes, sizeof m_session.bytes);
    put16(&message[15], m_session.word2);
    put16(&message[17], 1);
    message[19] = 1;
    message[20] = 0x2E;
    message[21] = subCommand;
    put32(&message[kBodyLengthAt], static_cast<uint32_t>(kOsdBodySize + text.size()));
    uint8_t* body = &message[kHeadSize];
    body[0] = 0x0A;
    body[1] = static_cast<uint8_t>(text.size() + 16);  // the camera reads one byte of it
    put32(body + 2, item);
    put32(body + 6, column);
    put32(body + 10, row);
    put32(body + 14, static_cast<uint32_t>(text.size()));
    if (!text.empty())
        std::memcpy(body + kOsdBodySize, text.data(), text.size());
    return message;
}

bool CSVNPOsdMessage::sendAll(std::span<const uint8_t> bytes) {
    if (!m_connection.isOpen())
        return false;
    const NetStatus status = m_connection.sendAll(bytes.data(), bytes.size(), after(kTransferWait));
    if (status == NetStatus::ok)
        return true;
    XL_LOG(kLogError, status == NetStatus::timedOut ? "send time out\n" : "send Error\n");
    m_connection.close();
    return false;
}

std::optional<std::vector<uint8_t>> CSVNPOsdMessage::receive(size_t capacity) {
    if (!m_connection.isOpen()) {
        XL_LOG(kLogInfo, "Invalid socket\n");
        return std::nullopt;
    }
    std::vector<uint8_t> buffer(capacity);
    size_t have = 0;
    uint64_t expected = kHeadSize;
    bool sized = false;
    for (int reads = 0; reads < kMaxReads; ++reads) {
        if (have == capacity) {
            XL_LOG(kLogError, "recv Error\n");  // a reply larger than the buffer
            m_connection.close();
            return std::nullopt;
        }
        size_t got = 0;
        const NetStatus status =
            m_connection.receiveSome(buffer.data() + have, capacity - have, got, after(kTransferWait));
        if (status == NetStatus::timedOut) {
            XL_LOG(kLogError, "recv time out, fdnums = %d fd = %d\n", 0, 0);
            m_connection.close();
            return std::nullopt;
        }
        if (status != NetStatus::ok || got == 0) {
            XL_LOG(kLogError, "recv Error\n");
            m_connection.close();
            return std::nullopt;
        }
        have += got;
        if (!sized && have >= kHeadSize) {
            expected += get32(&buffer[kBodyLengthAt]);
            sized = true;
        }
        if (have > expected) {
            XL_LOG(kLogError, "recv error,neadRecvDataLen=%d\n", static_cast<int>(expected) - static_cast<int>(have));
            return std::nullopt;
        }
        if (sized && have == expected) {
            buffer.resize(have);
            return buffer;
        }
    }
    XL_LOG(kLogError, "recv counts exceeds 10 times\n");
    m_connection.close();
    return std::nullopt;
}

bool CSVNPOsdMessage::accepted(const std::vector<uint8_t>& reply, const char* what) {
    const uint16_t code = get16(&reply[kErrorAt]);
    if (code == 0)
        return true;
    XL_LOG(kLogInfo, "%s\n", what);
    XL_LOG(kLogError, "Error:%s\n", errorText(code));
    m_connection.close();
    return false;
}

bool CSVNPOsdMessage::svnpLogin(const std::string& user, const std::string& password, const std::string& address,
                                uint16_t port) {
    if (!m_keys || !m_keys->valid()) {
        XL_LOG(kLogError, "SVNP login: the scrambling settings are missing or of the wrong length\n");
        return false;
    }
    const std::optional<std::vector<uint8_t>> request = loginRequest(user, password, *m_keys);
    if (!request) {
        XL_LOG(kLogError, "fillLoginReq failed\n");
        return false;
    }
    if (address.empty() || !RPC::isDottedIpv4(address)) {
        XL_LOG(kLogError, "serverAddress error\n");
        return false;
    }
    if (!m_connection.connect(address, port, after(kConnectWait))) {
        XL_LOG(kLogInfo, "connectSVNPServer failed\n");
        m_connection.close();
        return false;
    }
    if (!sendAll(*request)) {
        XL_LOG(kLogError, "sendLogin msg error\n");
        return false;
    }
    const std::optional<std::vector<uint8_t>> reply = receive(kMessageCapacity);
    if (!reply) {
        XL_LOG(kLogError, "recvLogin response error\n");
        return false;
    }
    if (!accepted(*reply, "Login Failed:")) {
        XL_LOG(kLogInfo, "handle LoginRes Failed \n");
        return false;
    }
    m_session.word1 = get16(&(*reply)[3]);
    std::memcpy(m_session.bytes, &(*reply)[5], sizeof m_session.bytes);
    m_session.word2 = get16(&(*reply)[15]);
    return true;
}

std::optional<CSVNPOsdMessage::OsdText> CSVNPOsdMessage::svnpGetOsdMsg(uint32_t item, size_t capacity) {
    if (!sendAll(osdRequest(2, item, 0, 0, {}))) {
        XL_LOG(kLogError, "send svnpGetOsdMsg error\n");
        return std::nullopt;
    }
    const std::optional<std::vector<uint8_t>> reply = receive(kMessageCapacity - 1);
    if (!reply) {
        XL_LOG(kLogError, "recv svnpGetOsdMsg response error\n");
        return std::nullopt;
    }
    if (!accepted(*reply, "handleGetOsdMsgRes Failed:")) {
        XL_LOG(kLogError, "handleGetOsdMsgRes failed\n");
        return std::nullopt;
    }
    if (reply->size() < kHeadSize + kOsdBodySize) {
        XL_LOG(kLogError, "handleGetOsdMsgRes failed\n");
        m_connection.close();
        return std::nullopt;
    }
    const uint8_t* body = reply->data() + kHeadSize;
    OsdText osd{.text = {}, .column = get32(body + 6), .row = get32(body + 10)};
    const uint32_t length = get32(body + 14);
    if (length > capacity) {
        XL_LOG(kLogWarning, "osdText do not have enough capacity\n");
        XL_LOG(kLogError, "handleGetOsdMsgRes failed\n");
        m_connection.close();
        return std::nullopt;
    }
    if (length > reply->size() - kHeadSize - kOsdBodySize) {
        XL_LOG(kLogError, "handleGetOsdMsgRes failed: the reply holds less text than it announces\n");
        m_connection.close();
        return std::nullopt;
    }
    osd.text.assign(reinterpret_cast<const char*>(body + kOsdBodySize), length);
    return osd;
}

bool CSVNPOsdMessage::svnpSetOsdMsg(uint32_t item, std::string_view text, uint32_t column, uint32_t row) {
    if (text.size() > kMaxText) {
        XL_LOG(kLogError, "send svnpSetOsdMsg error: a text of %zu bytes is too long\n", text.size());
        return false;
    }
    if (!sendAll(osdRequest(3, item, column, row, text))) {
        XL_LOG(kLogError, "send svnpSetOsdMsg error\n");
        m_connection.close();
        return false;
    }
    const std::optional<std::vector<uint8_t>> reply = receive(kMessageCapacity);
    if (!reply) {
        XL_LOG(kLogError, "recv svnpSetOsdMsg response error\n");
        return false;
    }
    return accepted(*reply, "handleSetOsdMsgRes Failed:");
}

}  // namespace RPC::HttpRtsp
