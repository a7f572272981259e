#include "platform/media/MediaTrack.h"

#include <algorithm>
#include <cctype>

namespace Quelto::Media {

namespace {

bool equalsNoCase(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
           });
}

std::string_view trim(std::string_view s) {
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front())))
        s.remove_prefix(1);
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back())))
        s.remove_suffix(1);
    return s;
}

int number(std::string_view s) {
    int value = 0;
    bool any = false;
    for (char c : s) {
        if (c < '0' || c > '9')
            break;
        value = value * 10 + (c - '0');
        any = true;
        if (value > 1000000)
            return -1;
    }
    return any ? value : -1;
}

MediaCodec codecOf(std::string_view name) {
    if (equalsNoCase(name, "H264"))
        return MediaCodec::h264;
    if (equalsNoCase(name, "MP4V-ES"))
        return MediaCodec::mpeg4;
    if (equalsNoCase(name, "JPEG"))
        return MediaCodec::jpeg;
    if (equalsNoCase(name, "PCMU"))
        return MediaCodec::pcmu;
    if (equalsNoCase(name, "PCMA"))
        return MediaCodec::pcma;
    return MediaCodec::unknown;
}

void staticPayload(MediaTrack& track) {
    switch (track.payloadType) {
        case 0:
            track.codecName = "PCMU";
            track.clockRate = 8000;
            break;
        case 8:
            track.codecName = "PCMA";
            track.clockRate = 8000;
            break;
        case 26:
            track.codecName = "JPEG";
            track.clockRate = 90000;
            break;
        default:
            return;
    }
    track.codec = codecOf(track.codecName);
}

int base64Value(char c) {
    if (c >= 'A' && c <= 'Z')
        return c - 'A';
    if (c >= 'a' && c <= 'z')
        return c - 'a' + 26;
    if (c >= '0' && c <= '9')
        return c - '0' + 52;
    if (c == '+' || c == '-')
        return 62;
    if (c == '/' || c == '_')
        return 63;
    return -1;
}

bool appendBase64(std::string_view text, std::vector<uint8_t>& out) {
    uint32_t bits = 0;
    int count = 0;
    for (char c : text) {
        if (c == '=')
            break;
        const int v = base64Value(c);
        if (v < 0)
            return false;
        bits = bits << 6 | static_cast<uint32_t>(v);
        count += 6;
        if (count >= 8) {
            count -= 8;
            out.push_back(static_cast<uint8_t>(bits >> count));
        }
    }
    return true;
}

int hexValue(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

void appendHex(std::string_view text, std::vector<uint8_t>& out) {
    for (size_t i = 0; i + 1 < text.size(); i += 2) {
        const int hi = hexValue(text[i]);
        const int lo = hexValue(text[i + 1]);
        if (hi < 0 || lo < 0)
            return;
        out.push_back(static_cast<uint8_t>(hi << 4 | lo));
    }
}

void readFmtp(MediaTrack& track, std::string_view parameters) {
    while (!parameters.empty()) {
        const size_t end = std::min(parameters.find(';'), parameters.size());
        const std::string_view item = trim(parameters.substr(0, end));
        parameters.remove_prefix(std::min(end + 1, parameters.size()));
        const size_t eq = item.find('=');
        if (eq == std::string_view::npos)
            continue;
        const std::string_view key = trim(item.substr(0, eq));
        const std::string_view value = trim(item.substr(eq + 1));
        if (track.codec == MediaCodec::h264 && equalsNoCase(key, "sprop-parameter-sets")) {
            std::string_view sets = value;
            while (!sets.empty()) {
                const size_t comma = std::min(sets.find(','), sets.size());
                std::vector<uint8_t> unit;
                if (appendBase64(sets.substr(0, comma), unit) && !unit.empty()) {
                    track.parameterSets.insert(track.parameterSets.end(), {0, 0, 0, 1});
                    track.parameterSets.insert(track.parameterSets.end(), unit.begin(), unit.end());
                }
                sets.remove_prefix(std::min(comma + 1, sets.size()));
            }
        } else if (track.codec == MediaCodec::mpeg4 && equalsNoCase(key, "config")) {
            appendHex(value, track.parameterSets);
        }
    }
}

}  // namespace

std::vector<MediaTrack> describeSdpTracks(std::string_view sdp) {
    std::vector<MediaTrack> tracks;
    std::vector<std::string> fmtp;  // read once the rtpmap, which may come later, has named the codec
    while (!sdp.empty()) {
        const size_t end = std::min(sdp.find('\n'), sdp.size());
        const std::string_view line = trim(sdp.substr(0, end));
        sdp.remove_prefix(std::min(end + 1, sdp.size()));
        if (line.starts_with("m=")) {
            MediaTrack track;
            track.video = line.substr(2).starts_with("video");
            // m=<media> <port> <proto> <fmt> ...: the first format is the one a camera sends.
            std::string_view rest = line.substr(2);
            for (int field = 0; field < 3; ++field) {
                const size_t space = rest.find(' ');
                rest = space == std::string_view::npos ? std::string_view{} : trim(rest.substr(space + 1));
            }
            track.payloadType = number(rest);
            staticPayload(track);
            tracks.push_back(std::move(track));
            fmtp.emplace_back();
            continue;
        }
        if (tracks.empty())
            continue;
        MediaTrack& track = tracks.back();
        if (line.starts_with("a=rtpmap:")) {
            std::string_view value = line.substr(9);
            if (number(value) != track.payloadType)
                continue;
            value = trim(value.substr(std::min(value.find(' '), value.size())));
            const size_t slash = value.find('/');
            track.codecName = std::string(value.substr(0, slash));
            track.codec = codecOf(track.codecName);
            if (slash != std::string_view::npos) {
                const int rate = number(value.substr(slash + 1));
                if (rate > 0)
                    track.clockRate = static_cast<uint32_t>(rate);
            }
        } else if (line.starts_with("a=fmtp:")) {
            std::string_view value = line.substr(7);
            if (number(value) != track.payloadType)
                continue;
            fmtp.back() = std::string(trim(value.substr(std::min(value.find(' '), value.size()))));
        }
    }
    for (size_t i = 0; i < tracks.size(); ++i) {
        readFmtp(tracks[i], fmtp[i]);
        if (tracks[i].clockRate == 0)
            tracks[i].clockRate = tracks[i].video ? 90000 : 8000;
    }
    return tracks;
}

}  // namespace Quelto::Media
