#include <algorithm>
#include <cstdio>

#include "adapters/brands/sanyo/SANYO.h"
#include "adapters/kit/Cgi.h"
#include "adapters/kit/DirectCgi.h"
#include "adapters/kit/KeyValueReader.h"
#include "base/Json.h"
#include "base/Log.h"
#include "xenolink/Time.h"

namespace RPC::HttpRtsp {

namespace {

constexpr const char* kWho = "CSANYOPtzCtrl";
constexpr const char* kZoomStop = "51&cmd=11";
constexpr int kIrisMin = 0;
constexpr int kIrisMax = 100;

struct WordRow {
    std::string_view word;
    std::string_view operation;  // after "ope="; the iris rows take the value after it
};

constexpr WordRow kWords[] = {
    {"Wide", "51&cmd=10"},   {"Tele", "51&cmd=9"}, {"Far", "49&action=1"},
    {"Near", "49&action=0"}, {"Large", "56&num="}, {"Small", "56&num="},
};

bool isObjectMember(const Json::Value& command, const char* name) {
    const Json::Value* member = RPC::findJson(command, {name});
    return member != nullptr && !member->empty();
}

}  // namespace

CSANYOPtzCtrl::CSANYOPtzCtrl(CHttpClient& http) : CCommandPtzControl(http) {
    // The camera is set to the control's iris value at once; what it answers changes nothing here.
    const std::optional<std::string> cookie = fetchCookie();
    if (const std::optional<std::string> operation = operationFor("Large"))
        sendOperation(cookie.value_or(std::string()), *operation);
}

int CSANYOPtzCtrl::irisValue() const {
    std::lock_guard lock(m_mutex);
    return m_iris;
}

std::optional<std::string> CSANYOPtzCtrl::fetchCookie() const {
    const auto reply = Kit::directCall(camera(), Kit::Query("/cgi-bin/lang.cgi?"), kWho, Kit::ReplyPolicy::ok);
    if (!reply) {
        XL_LOG(kLogError, "getIPCCookie  != RPC::HTTP_OK\n");
        return std::nullopt;
    }
    const std::string value = reply->header("Set-Cookie");
    if (value.empty()) {
        XL_LOG(kLogError, "getIPCCookie strGetCookie=NULL\n");
        return std::nullopt;
    }
    // "NOBSESS=<value>;" when the camera sends it so; otherwise the whole header is the session.
    const size_t key = Kit::KeyValueReader::findWhole(value, "NOBSESS");
    if (key != std::string::npos && value.compare(key + 7, 1, "=") == 0) {
        const size_t begin = key + 8;
        const size_t end = value.find(';', begin);
        if (end != std::string::npos)
            return value.substr(begin, end - begin);
    }
    return value;
}

std::optional<std::string> CSANYOPtzCtrl::operationFor(std::string_view word) {
    const auto row =
        std::find_if(std::begin(kWords), std::end(kWords), [&](const WordRow& r) { return r.word == word; });
    if (row == std::end(kWords))
        return std::nullopt;
    std::string operation(row->operation);
    if (word == "Large" || word == "Small") {
        std::lock_guard lock(m_mutex);
        m_iris = std::clamp(m_iris + (word == "Large" ? 1 : -1), kIrisMin, kIrisMax);
        operation += std::to_string(m_iris);
    }
    return operation;
}

bool CSANYOPtzCtrl::sendOperation(const std::string& cookie, const std::string& operation) const {
    // The time makes every request target new, so that nothing between answers it from a cache.
    const std::string target = "/cgi-bin/opecmd.cgi?ope=" + operation + "&" +
                               std::to_string(static_cast<long long>(Quelto::Bascor::CTime::getCurrentMilliSecond()));
    Kit::DirectRequest request;
    request.headers.emplace_back("Cookie", "LANGUAGE=5;  NOBSESS=" + cookie);
    if (!Kit::directCall(camera(), Kit::Query(target), kWho, Kit::ReplyPolicy::success, request)) {
        XL_LOG(kLogError, "CSANYOPtzCtrl::sendHttpMesg failed\n");
        return false;
    }
    std::printf("###############%s\n", target.c_str());
    return true;
}

bool CSANYOPtzCtrl::start(int, Json::Value& command) {
    const bool zoom = isObjectMember(command, "Zoom");
    {
        std::lock_guard lock(m_mutex);
        // A focus or iris step after another one, before any stop, is taken as done.
        if (!m_stopped && !zoom)
            return true;
    }
    std::string word;
    for (const char* member : {"Iris", "Zoom", "Focus"}) {
        if (isObjectMember(command, member)) {
            word = RPC::readString(command, {member, "cmd"});
            break;
        }
    }
    // The row is found before the cookie is asked for, so that a word the camera has no operation for sends
    // nothing at all.
    const bool known =
        std::any_of(std::begin(kWords), std::end(kWords), [&](const WordRow& r) { return r.word == word; });
    if (!known) {
        XL_LOG(kLogInfo, "SANYO ptz sendHttpMesg failed! \n");
        return false;
    }
    const std::optional<std::string> cookie = fetchCookie();
    if (!cookie) {
        XL_LOG(kLogInfo, "SANYO ptz getIPCCookie failed! \n");
        return false;
    }
    // The iris value moves whether or not the camera takes the command.
    const std::optional<std::string> operation = operationFor(word);
    if (!sendOperation(*cookie, *operation)) {
        XL_LOG(kLogInfo, "SANYO ptz sendHttpMesg failed! \n");
        return false;
    }
    std::lock_guard lock(m_mutex);
    m_stopped = false;
    return true;
}

bool CSANYOPtzCtrl::stop(int, Json::Value& command) {
    bool result = false;
    const std::string word = isObjectMember(command, "Zoom") ? RPC::readString(command, {"Zoom", "cmd"}) : "";
    if (word == "Wide" || word == "Tele") {
        // Without a cookie the stop goes out all the same: the camera decides.
        const std::optional<std::string> cookie = fetchCookie();
        result = sendOperation(cookie.value_or(std::string()), kZoomStop);
    }
    std::lock_guard lock(m_mutex);
    m_stopped = true;
    return result;
}

}  // namespace RPC::HttpRtsp
