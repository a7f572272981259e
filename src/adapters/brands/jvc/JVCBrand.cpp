#include "adapters/brands/Brands.h"
#include "adapters/brands/jvc/JVC.h"
#include "adapters/kit/KeyValueReader.h"
#include "base/Log.h"

namespace RPC::HttpRtsp {

const Kit::BrandRow& jvcBrand() {
    static const Kit::BrandRow row{.name = "JVC",
                                   .factories = {Kit::Factory::ptz, Kit::Factory::config, Kit::Factory::event},
                                   .session = &Kit::sessionOf<CJVCMediaSession>,
                                   .ptz = Kit::ptzOf<CJVCPtzCtrl>,
                                   .events = Kit::eventsOf<CJVCEventHandle>,
                                   .pushesTo8686 = true,
                                   .config = Kit::configOf<CJVCConfigOprManager>};
    return row;
}

namespace Jvc {

std::optional<Kit::CgiReply> get(const Kit::Camera& camera, const Kit::Query& query, std::string_view who,
                                 bool keepAlive) {
    Kit::CgiRequest request;
    if (keepAlive)
        request.headers.emplace_back("Connection", "Keep-Alive");
    std::optional<Kit::CgiReply> reply = Kit::cgiCall(camera, query, who, Kit::ReplyPolicy::ok, request);
    if (reply && reply->body == "NG") {
        XL_LOG(kLogError, "sendGetRequest return false! NG \n");
        return std::nullopt;
    }
    return reply;
}

std::optional<std::string> replyValue(std::string_view body, std::string_view key, std::string_view terminator) {
    const size_t at = Kit::KeyValueReader::findWhole(body, key);
    if (at == std::string_view::npos)
        return std::nullopt;
    const size_t begin = at + key.size() + 1;  // past the separator
    const size_t end = body.find(terminator, at);
    if (end == std::string_view::npos || end < begin)
        return std::nullopt;
    return std::string(body.substr(begin, end - begin));
}

}  // namespace Jvc

}  // namespace RPC::HttpRtsp
