// A client of the byte protocol that Samsung cameras speak on TCP port 4520 beside their HTTP interface, used for
// one thing: reading and writing an on-screen text item (its text and its place on the camera's text grid).
// A session is one connection: log in, send a request or two, close. Every integer is little-endian; a message
// is a 42-byte head and a body whose length the head gives.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/net/TcpConnection.h"

namespace RPC::HttpRtsp {

// The constants that scramble the login's user and password fields: two seed texts and one table. They are
// settings; while one is missing or of the wrong length there is no login.
struct SvnpKeys {
    static constexpr size_t kUserSeedLength = 10;
    static constexpr size_t kPasswordSeedLength = 13;
    static constexpr size_t kTableLength = 64;

    std::string userSeed;
    std::string passwordSeed;
    std::vector<uint8_t> table;

    // From the library's settings; nothing while one is missing or of the wrong length.
    static std::optional<SvnpKeys> fromSettings();
    bool valid() const;
};

class CSVNPOsdMessage {
public:
    static constexpr size_t kHeadSize = 42;
    static constexpr size_t kLoginBodySize = 51;
    static constexpr size_t kOsdBodySize = 18;
    static constexpr size_t kMessageCapacity = 512;
    // The longest user or password, and the longest text that a set request carries.
    static constexpr size_t kMaxCredential = 19;
    static constexpr size_t kMaxText = kMessageCapacity - kHeadSize - kOsdBodySize;
    static constexpr uint16_t kDefaultPort = 4520;

    struct OsdText {
        std::string text;  // the camera's bytes (GB2312), as it holds them
        uint32_t column = 0;
        uint32_t row = 0;
    };

    explicit CSVNPOsdMessage(std::optional<SvnpKeys> keys = SvnpKeys::fromSettings());
    ~CSVNPOsdMessage();
    CSVNPOsdMessage(const CSVNPOsdMessage&) = delete;
    CSVNPOsdMessage& operator=(const CSVNPOsdMessage&) = delete;

    // Connects (50 ms at most) and logs in; the session fields of the reply go into every later request.
    bool svnpLogin(const std::string& user, const std::string& password, const std::string& address,
                   uint16_t port = kDefaultPort);
    // The item's text and place; nothing when it fails or the text is longer than `capacity`.
    std::optional<OsdText> svnpGetOsdMsg(uint32_t item, size_t capacity = 255);
    bool svnpSetOsdMsg(uint32_t item, std::string_view text, uint32_t column, uint32_t row);
    bool svnpClose();

    bool isOpen() const { return m_connection.isOpen(); }

    // The login request, head and scrambled body; nothing for a user or password longer than 19 characters.
    static std::optional<std::vector<uint8_t>> loginRequest(std::string_view user, std::string_view password,
                                                            const SvnpKeys& keys);
    // Scrambles the user field (body bytes 0 to 20) and the password field (21 to 41) in place.
    static void scramble(std::span<uint8_t, kLoginBodySize> body, const SvnpKeys& keys);
    // The text of a reply's error code; empty for a code it does not know.
    static const char* errorText(uint16_t code);

private:
    struct Session {
        uint16_t word1 = 0;
        uint8_t bytes[10] = {};
        uint16_t word2 = 0;
    };

    std::vector<uint8_t> osdRequest(uint8_t subCommand, uint32_t item, uint32_t column, uint32_t row,
                                    std::string_view text) const;
    bool sendAll(std::span<const uint8_t> bytes);
    // One whole reply of at most `capacity` bytes.
    std::optional<std::vector<uint8_t>> receive(size_t capacity);
    // The reply's error code, logged with `what` and closing the session when it is not 0.
    bool accepted(const std::vector<uint8_t>& reply, const char* what);

    std::optional<SvnpKeys> m_keys;
    Quelto::Tramnet::CTcpConnection m_connection;
    Session m_session;
};

}  // namespace RPC::HttpRtsp
