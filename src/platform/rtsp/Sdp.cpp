#include "platform/rtsp/Sdp.h"

#include "platform/rtsp/Text.h"
#include "platform/runtime/Ascii.h"
#include "platform/runtime/Base64.h"

namespace Quelto::Rivosvr {
namespace {

using Text::trim;

// "IN IP4 239.1.1.1/16" gives "239.1.1.1".
std::string connectionAddress(std::string_view value) {
    Text::nextToken(value, ' ');  // network type
    Text::nextToken(value, ' ');  // address type
    return std::string(trim(Text::nextToken(value, '/')));
}

// RFC 3551, table 4 and 5: the static payload types that cameras send without rtpmap.
void staticFormat(SdpMedia& media) {
    struct Static {
        int type;
        const char* name;
        uint32_t clock;
    };
    static constexpr Static kStatic[] = {{0, "PCMU", 8000}, {8, "PCMA", 8000}, {26, "JPEG", 90000}};
    for (const Static& s : kStatic)
        if (s.type == media.payloadType) {
            media.encoding = s.name;
            media.clockRate = s.clock;
            media.channels = s.type == 26 ? 0 : 1;
        }
}

void mediaLine(SdpSession& session, std::string_view value) {
    SdpMedia media;
    media.type = std::string(Text::nextToken(value, ' '));
    media.port = Text::leadingNumber<uint16_t>(Text::nextToken(value, ' ')).value_or(0);
    media.protocol = std::string(Text::nextToken(value, ' '));
    while (!value.empty()) {
        const std::string_view format = Text::nextToken(value, ' ');
        if (const auto type = Text::toNumber<int>(format))
            media.formats.push_back(*type);
    }
    if (!media.formats.empty()) {
        media.payloadType = media.formats.front();
        staticFormat(media);
    }
    media.connection = session.connection;
    session.media.push_back(std::move(media));
}

// "96 H264/90000" and "97 MPEG4-GENERIC/16000/2"; only the section's first format counts.
void rtpmapLine(SdpMedia& media, std::string_view value) {
    value = trim(value);
    const auto type = Text::toNumber<int>(Text::nextToken(value, ' '));
    if (!type || *type != media.payloadType)
        return;
    value = trim(value);
    media.encoding = std::string(trim(Text::nextToken(value, '/')));
    media.clockRate = Text::leadingNumber<uint32_t>(Text::nextToken(value, '/')).value_or(0);
    media.channels = Text::leadingNumber<int>(value).value_or(0);
}

// "96 packetization-mode=1; profile-level-id=420029; sprop-parameter-sets=Z0IA,aM4x"
void fmtpLine(SdpMedia& media, std::string_view value) {
    value = trim(value);
    const auto type = Text::toNumber<int>(Text::nextToken(value, ' '));
    if (!type || *type != media.payloadType)
        return;
    while (!value.empty()) {
        std::string_view param = trim(Text::nextToken(value, ';'));
        if (param.empty())
            continue;
        const size_t equals = param.find('=');
        SdpFormatParam entry;
        entry.name = std::string(trim(param.substr(0, equals)));
        if (equals != std::string_view::npos)
            entry.value = std::string(trim(param.substr(equals + 1)));
        media.formatParams.push_back(std::move(entry));
    }
}

void attributeLine(SdpSession& session, SdpMedia* media, std::string_view value) {
    const size_t colon = value.find(':');
    const std::string_view name = value.substr(0, colon);
    const std::string_view rest = colon == std::string_view::npos ? std::string_view{} : value.substr(colon + 1);
    if (Text::iequals(name, "control")) {
        (media != nullptr ? media->control : session.control) = std::string(trim(rest));
    } else if (media == nullptr && Text::iequals(name, "range")) {
        session.range = std::string(trim(rest));
    } else if (media != nullptr && Text::iequals(name, "rtpmap")) {
        rtpmapLine(*media, rest);
    } else if (media != nullptr && Text::iequals(name, "fmtp")) {
        fmtpLine(*media, rest);
    }
}

bool isAbsoluteUrl(std::string_view text) { return text.find("://") != std::string_view::npos; }

}  // namespace

std::optional<std::string_view> SdpMedia::formatParam(std::string_view name) const {
    for (const SdpFormatParam& param : formatParams)
        if (Text::iequals(param.name, name))
            return std::string_view(param.value);
    return std::nullopt;
}

std::vector<std::vector<uint8_t>> SdpMedia::parameterSets() const {
    std::vector<std::vector<uint8_t>> sets;
    std::string_view list = formatParam("sprop-parameter-sets").value_or(std::string_view{});
    while (!list.empty()) {
        const std::string_view one = trim(Text::nextToken(list, ','));
        if (one.empty())
            continue;
        if (auto bytes = Utils::base64Decode(one); bytes && !bytes->empty())
            sets.push_back(std::move(*bytes));
    }
    return sets;
}

std::vector<uint8_t> SdpMedia::config() const {
    const std::string_view hex = formatParam("config").value_or(std::string_view{});
    std::vector<uint8_t> bytes;
    if (hex.size() % 2 != 0)
        return bytes;
    for (size_t i = 0; i < hex.size(); i += 2) {
        const int high = Utils::hexDigitValue(hex[i]);
        const int low = Utils::hexDigitValue(hex[i + 1]);
        if (high < 0 || low < 0)
            return {};
        bytes.push_back(static_cast<uint8_t>(high << 4 | low));
    }
    return bytes;
}

std::optional<SdpSession> parseSdp(std::string_view text) {
    SdpSession session;
    bool sawVersion = false;
    while (!text.empty()) {
        const std::string_view line = trim(Text::nextToken(text, '\n'));
        if (line.size() < 2 || line[1] != '=')
            continue;
        const char kind = line[0];
        const std::string_view value = line.substr(2);
        SdpMedia* media = session.media.empty() ? nullptr : &session.media.back();
        switch (kind) {
            case 'v':
                sawVersion = true;
                break;
            case 'c':
                (media != nullptr ? media->connection : session.connection) = connectionAddress(value);
                break;
            case 'm':
                mediaLine(session, value);
                break;
            case 'a':
                attributeLine(session, media, value);
                break;
            default:
                break;
        }
    }
    if (!sawVersion || session.media.empty())
        return std::nullopt;
    return session;
}

std::string resolveControl(std::string_view base, std::string_view control) {
    control = trim(control);
    if (isAbsoluteUrl(control))
        return std::string(control);
    if (control.empty() || control == "*")
        return std::string(base);
    std::string url(base);
    if (!url.empty() && url.back() != '/' && control.front() != '/')
        url += '/';
    url += control;
    return url;
}

CSdpInfo::CSdpInfo(std::string text) : m_text(std::move(text)), m_session(parseSdp(m_text)) {}

}  // namespace Quelto::Rivosvr
