// A simulated Samsung camera's on-screen-text service for the tests: it takes the scrambled login, holds the
// text items with their places on the text grid, answers gets and sets, and misbehaves on demand (a refused
// login, replies in pieces, replies longer than they announce, a text longer than the reply holds).
//
// It is written from the protocol as it stands on the wire and shares no code with the library's client.
#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace xlsim {

struct SvnpScrambleKeys {
    std::string userSeed;             // 10 characters
    std::string passwordSeed;         // 13 characters
    std::vector<std::uint8_t> table;  // 64 bytes
};

struct SvnpItem {
    std::string text;  // the camera's bytes
    std::uint32_t column = 0;
    std::uint32_t row = 0;
};

struct SvnpCameraOptions {
    std::string address = "127.0.0.1";
    std::uint16_t port = 0;  // 0 picks a free one
    std::string user = "admin";
    std::string password = "4321";
    SvnpScrambleKeys keys;
    std::map<std::uint32_t, SvnpItem> items;

    // Misbehaviour.
    std::uint16_t loginError = 0;             // sent instead of the login's check, when not 0
    std::uint16_t requestError = 0;           // the error code of every get and set reply
    std::size_t replyPiece = 0;               // replies leave in pieces of this many bytes ...
    std::chrono::milliseconds piecePause{0};  // ... with this pause between them
    std::size_t extraBytes = 0;               // bytes sent after a reply beyond what it announces
    std::uint32_t announcedTextLength = 0;    // when not 0, a get reply announces this text length
};

// One request as the camera took it: its head's command bytes and its body, unscrambled for a login.
struct SvnpRequest {
    std::uint8_t command = 0;     // head byte 20: 1 login, 0x2E on-screen text
    std::uint8_t subCommand = 0;  // head byte 21: 2 get, 3 set
    std::vector<std::uint8_t> head;
    std::vector<std::uint8_t> body;
    std::string user;             // a login's, as the camera read it
    std::string password;         // a login's
    bool sessionMatches = false;  // the request carried the session fields that the login gave
};

class SvnpCamera {
public:
    explicit SvnpCamera(SvnpCameraOptions options);
    ~SvnpCamera();
    SvnpCamera(const SvnpCamera&) = delete;
    SvnpCamera& operator=(const SvnpCamera&) = delete;

    std::uint16_t port() const;
    SvnpItem item(std::uint32_t number) const;
    void setItem(std::uint32_t number, SvnpItem item);
    std::vector<SvnpRequest> requests() const;
    // The number of connections accepted so far.
    int connections() const;
    void setOptions(const SvnpCameraOptions& options);  // the misbehaviour members; items and keys stay

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace xlsim
