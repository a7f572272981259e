#include <cstdlib>
#include <string_view>

#include "adapters/brands/xunmei/Xunmei.h"
#include "adapters/kit/Cgi.h"
#include "base/Log.h"

namespace RPC::HttpRtsp {

namespace {

constexpr const char* kGetFocus = "/cgi-bin/videoparam.cgi?action=get&group=machAF";
constexpr const char* kSetAutoFocus = "/cgi-bin/videoparam.cgi?action=set&group=machAF&WorkMode=auto";
constexpr const char* kWho = "CXunMeiPtzCtrl";

// The text between `open` and the `close` that follows it; nothing when either is missing.
std::optional<std::string> element(std::string_view text, std::string_view open, std::string_view close) {
    const size_t begin = text.find(open);
    if (begin == std::string_view::npos)
        return std::nullopt;
    const size_t from = begin + open.size();
    const size_t end = text.find(close, from);
    if (end == std::string_view::npos)
        return std::nullopt;
    return std::string(text.substr(from, end - from));
}

std::optional<double> location(std::string_view body, const char* name) {
    const std::string open = std::string("<") + name + ">";
    const std::string close = std::string("</") + name + ">";
    const std::optional<std::string> text = element(body, open, close);
    if (!text) {
        XL_LOG(kLogError, "GetFocus annot find the keyword %s\n", open.c_str());
        return std::nullopt;
    }
    return std::atof(text->c_str());
}

}  // namespace

bool CXunMeiPtzCtrl::getStatus(Json::Value& status) {
    const std::optional<Kit::CgiReply> reply = Kit::cgiCall(camera(), Kit::Query(kGetFocus), kWho);
    if (!reply) {
        XL_LOG(kLogError, "get focus failed\n");
        return false;
    }
    const std::string& body = reply->body;
    if (body.empty()) {
        XL_LOG(kLogError, "Parser httpMsg about getFocus failed!\n");
        return false;
    }
    if (const std::optional<std::string> state = element(body, "<state>", "</state>")) {
        if (*state == "standby")
            status["Status"] = "Normal";
        else if (*state == "runing")
            status["Status"] = "Autofocus";
    } else {
        XL_LOG(kLogError, "GetFocus annot find the keyword %s\n", "<state>");
    }
    const std::optional<double> current = location(body, "CurLocation");
    const std::optional<double> minimum = location(body, "MinLocation");
    const std::optional<double> maximum = location(body, "MaxLocation");
    // The position scaled to 0..1; a range without width has no scale.
    if (current && minimum && maximum && *minimum < *maximum && *current >= *minimum && *current <= *maximum)
        status["Focus"] = (*current - *minimum) / (*maximum - *minimum);
    else
        XL_LOG(kLogError, "getStatus location failed\n");
    return true;
}

bool CXunMeiPtzCtrl::logIn() {
    std::lock_guard lock(m_loginMutex);
    if (m_loggedIn)
        return true;
    Kit::Query login("/cgi-bin/login.cgi");
    login.add("username", camera().user()).addSecret("password", camera().password());
    XL_LOG(kLogError, "#######################XunMei PTZ::AutoFocus,loginUrl:%s\n", login.logText().c_str());
    const std::optional<Kit::CgiReply> reply = Kit::cgiCall(camera(), login, kWho);
    if (!reply) {
        XL_LOG(kLogError, "CPtzClient::start error ptz control fail,loginUrl:%s\n", login.logText().c_str());
        return false;
    }
    if (reply->body.empty() || element(reply->body, "<error>", "</error>")) {
        XL_LOG(kLogError, "login failed!\n");
        return false;
    }
    XL_LOG(kLogError, "login  success!\n");
    m_loggedIn = true;
    return true;
}

bool CXunMeiPtzCtrl::setFocusMode(bool mode) {
    XL_LOG(kLogError, "CXunMeiPtzCtrl::setFocusMode auto\n");
    if (mode)
        return false;
    if (!logIn())
        return false;
    Json::Value status;
    if (!getStatus(status)) {
        XL_LOG(kLogError, "getStatus failed!\n");
        return false;
    }
    if (status.isMember("Status") && status["Status"].asString() == "Autofocus") {
        XL_LOG(kLogError, "the machine state is runing!\n");
        return false;
    }
    XL_LOG(kLogError, "#######################XunMei PTZ::AutoFocus,setAutoFcusUrl:%s\n", kSetAutoFocus);
    const std::optional<Kit::CgiReply> reply = Kit::cgiCall(camera(), Kit::Query(kSetAutoFocus), kWho);
    if (!reply) {
        XL_LOG(kLogError, "CPtzClient::setFocus fail,setAutoFcusUrl:%s\n", kSetAutoFocus);
        return false;
    }
    const std::optional<std::string> state = element(reply->body, "<state>", "</state>");
    if (!state || state->find("ok") == std::string::npos) {
        XL_LOG(kLogError, "SetFocus Failed\n");
        XL_LOG(kLogError, "Parser httpMsg about setAutoFocus failed!\n");
        return false;
    }
    XL_LOG(kLogError, "CPtzClient::start ptz autoFocus success\n");
    return true;
}

}  // namespace RPC::HttpRtsp
