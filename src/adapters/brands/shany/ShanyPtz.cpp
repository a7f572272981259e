#include <string_view>

#include "adapters/brands/shany/Shany.h"
#include "adapters/kit/Cgi.h"
#include "base/Json.h"
#include "base/Log.h"

namespace RPC::HttpRtsp {

namespace {

constexpr const char* kWho = "CShanyPtzCtrl";

struct CodeRow {
    const char* member;
    std::string_view word;
    int code;
};

constexpr CodeRow kCodes[] = {
    {"Pan", "Up", 1},     {"Pan", "Down", 2},      {"Pan", "Left", 3},     {"Pan", "Right", 4}, {"Pan", "RightUp", 5},
    {"Pan", "LeftUp", 6}, {"Pan", "RightDown", 7}, {"Pan", "LeftDown", 8}, {"Zoom", "Wide", 9}, {"Zoom", "Tele", 10},
};
constexpr int kStopCode = 0;

// The code of a command: its "Pan" member decides when it has one, else its "Zoom".
std::optional<int> codeOf(const Json::Value& command) {
    for (const char* member : {"Pan", "Zoom"}) {
        const Json::Value* part = RPC::findJson(command, {member});
        if (part == nullptr || part->empty())
            continue;
        const std::string word = RPC::readString(command, {member, "cmd"});
        for (const CodeRow& row : kCodes)
            if (std::string_view(row.member) == member && row.word == word)
                return row.code;
        return std::nullopt;
    }
    return std::nullopt;
}

bool sendCode(const Kit::Camera& camera, int code) {
    Kit::Query query("/vb.htm");
    query.add("ipncptzcmd", code);
    if (!Kit::cgiCommand(camera, query, kWho)) {
        XL_LOG(kLogError, "CPtzClient::start error ptz control fail,ptzctr_url:%s\n", query.target().c_str());
        return false;
    }
    return true;
}

}  // namespace

bool CShanyPtzCtrl::start(int, Json::Value& command) {
    const std::optional<int> code = codeOf(command);
    if (!code) {
        XL_LOG(kLogError, "CShanyPtzCtrl::start: the camera has no code for this command\n");
        return false;
    }
    return sendCode(camera(), *code);
}

bool CShanyPtzCtrl::stop(int, Json::Value&) { return sendCode(camera(), kStopCode); }

}  // namespace RPC::HttpRtsp
