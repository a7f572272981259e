// The configuration manager's "VideoWidget" and "ChannelTitle" tables: a channel's title and time as on-screen
// items of the camera's media service. The manager finds the two in the camera's list, moves them or changes
// the title's text on request, and makes one only when the host writes an item that the camera lacks: the
// camera burns its items into what it records, so a read changes nothing there.
#include <string_view>
#include <utility>

#include "base/Log.h"
#include "onvif/components/OnvifConfigManager.h"
#include "onvif/components/OnvifTableSlot.h"
#include "onvif/framework/OnvifInfoCenter.h"
#include "onvif/framework/OnvifJson.h"
#include "onvif/framework/OnvifOperations.h"

namespace RPC::Onvif {

namespace {

// The host places items in a frame of 8192 by 8192 units from the top left; the camera from -1 to 1 each way,
// y upwards.
constexpr double kFrame = 8192;

double hostLeft(double x) { return (x + 1) * kFrame / 2; }
double hostTop(double y) { return (1 - y) * kFrame / 2; }
double cameraX(double left) { return 2 * left / kFrame - 1; }
double cameraY(double top) { return 1 - 2 * top / kFrame; }

bool contains(const std::string& text, std::string_view word) { return text.find(word) != std::string::npos; }

std::string textType(const Json::Value& osd) { return readString(osd, {"TextString", "Type"}); }

// The host's rectangle of an item at (x, y): that point, twice.
Json::Value rectOf(double x, double y) {
    Json::Value rect(Json::arrayValue);
    for (int i = 0; i < 2; ++i) {
        rect.append(hostLeft(x));
        rect.append(hostTop(y));
    }
    return rect;
}

// Where a host's item puts the camera's: the left and top of its rectangle.
std::optional<std::pair<double, double>> positionOf(const Json::Value& item) {
    const Json::Value* left = findJson(item, {"Rect", 0});
    const Json::Value* top = findJson(item, {"Rect", 1});
    if (left == nullptr || top == nullptr || !left->isNumeric() || !top->isNumeric())
        return std::nullopt;
    return std::make_pair(cameraX(left->asDouble()), cameraY(top->asDouble()));
}

// A colour of the camera's as the host's four ints; what the camera leaves out is white, and `transparent`.
Json::Value colorOf(const Json::Value& color, int transparent) {
    Json::Value out(Json::arrayValue);
    for (const char* component : {"X", "Y", "Z"})
        out.append(readInt(color, {"Color", component}, 255));
    out.append(readInt(color, {"Transparent"}, transparent));
    return out;
}

Json::Value customPosition(double x, double y) {
    Json::Value position(Json::objectValue);
    position["Type"] = "Custom";
    position["Pos"]["x"] = x;
    position["Pos"]["y"] = y;
    return position;
}

void dateAndTimeText(Json::Value& text) {
    text["Type"] = "DateAndTime";
    text["DateFormat"] = "yyyy-MM-dd";
    text["TimeFormat"] = "HH:mm:ss";
}

}  // namespace

// ---- reading a channel's items

std::optional<COnvifConfigManager::OsdChannel> COnvifConfigManager::prepareOsdChannel(const Json::Value& table) {
    const Json::Value& channel = member(table, "RemoteChannel");
    if (!channel.isInt())
        return std::nullopt;
    OsdChannel prepared;
    prepared.channel = channel.asInt();
    prepared.profile = Json::Value(Json::objectValue);
    prepared.profile["RemoteChannel"] = prepared.channel;
    prepared.profile["streamType"] = "Main";
    if (!COnvifInfoCenter::instance().getProfile(m_serverInfo, prepared.profile))
        return std::nullopt;
    const std::string configuration = readString(prepared.profile, {"VideoSourceConfiguration", "token"});
    if (configuration.empty())
        return std::nullopt;
    Json::Value request(Json::objectValue), reply(Json::objectValue);
    request["ConfigurationToken"] = configuration;
    if (!getOSDs(m_serverInfo, request, reply)) {
        XL_LOG(kLogError, "COnvifConfigManager::getOSDs fail! argu[VideoWidget]\n");
        return std::nullopt;
    }
    prepared.osds = member(reply, "OSDs");
    if (!prepared.osds.isArray())
        prepared.osds = Json::Value(Json::arrayValue);
    std::lock_guard lock(m_mutex);
    m_osdSources[prepared.channel] = configuration;
    return prepared;
}

void COnvifConfigManager::keepOsdItems(int channel, const OsdItems& items, bool read) {
    std::lock_guard lock(m_mutex);
    m_osdItems[channel] = items;
    if (read)
        m_lastOsdChannel = channel;
}

std::pair<COnvifConfigManager::OsdItems, std::string> COnvifConfigManager::knownOsdItems(int channel) {
    std::pair<OsdItems, std::string> known;
    std::lock_guard lock(m_mutex);
    if (const auto items = m_osdItems.find(channel); items != m_osdItems.end())
        known.first = items->second;
    if (const auto source = m_osdSources.find(channel); source != m_osdSources.end())
        known.second = source->second;
    return known;
}

std::optional<int> COnvifConfigManager::osdChannelOf(const Json::Value& table) {
    const Json::Value& channel = member(table, "RemoteChannel");
    if (channel.isInt())
        return channel.asInt();
    std::lock_guard lock(m_mutex);
    return m_lastOsdChannel;
}

bool COnvifConfigManager::getChannelTitleCfg(const Json::Value& osd, Json::Value& item, OsdItemRecord& record) {
    const Json::Value& text = member(member(osd, "TextString"), "PlainText");
    if (!text.isString())
        return false;
    record.text = text.asString();
    record.token = jsonText(osd, "token");
    record.sourceConfigurationToken = jsonText(osd, "VideoSourceConfigurationToken");
    record.x = readDouble(osd, {"Position", "Pos", "x"});
    record.y = readDouble(osd, {"Position", "Pos", "y"});
    item["Name"] = record.text;
    item["Rect"] = rectOf(record.x, record.y);
    item["BackColor"] = colorOf(member(member(osd, "TextString"), "BackgroundColor"), 0);
    item["FrontColor"] = colorOf(member(member(osd, "TextString"), "FontColor"), 255);
    item["EncodeBlend"] = true;
    item["Type"] = "Text";
    record.present = true;
    return true;
}

bool COnvifConfigManager::getTimeTitleCfg(const Json::Value& osd, Json::Value& item, OsdItemRecord& record) {
    if (const Json::Value& format = member(member(osd, "TextString"), "TimeFormat"); format.isString()) {
        record.timeFormat = format.asString();
        item["TimeFormat"] = format;
    }
    record.sourceConfigurationToken = jsonText(osd, "VideoSourceConfigurationToken");
    record.token = jsonText(osd, "token");
    const Json::Value* x = findJson(osd, {"Position", "Pos", "x"});
    const Json::Value* y = findJson(osd, {"Position", "Pos", "y"});
    if (x == nullptr || y == nullptr || !x->isNumeric() || !y->isNumeric())
        return false;
    record.x = x->asDouble();
    record.y = y->asDouble();
    item["Rect"] = rectOf(record.x, record.y);
    item["BackColor"] = colorOf(member(member(osd, "TextString"), "BackgroundColor"), 255);
    item["FrontColor"] = colorOf(member(member(osd, "TextString"), "FontColor"), 255);
    item["EncodeBlend"] = true;
    item["Type"] = "Time";
    record.present = true;
    return true;
}

bool COnvifConfigManager::createDefaultChannelTitle(const std::string& source, const std::string& text, double x,
                                                    double y, OsdItemRecord& record) {
    Json::Value request(Json::objectValue), reply(Json::objectValue);
    Json::Value& osd = request["OSD"];
    osd["token"] = "TextOSD000";
    osd["VideoSourceConfigurationToken"] = source;
    osd["Type"] = "Text";
    osd["Position"] = customPosition(x, y);
    osd["TextString"]["Type"] = "Plain";
    osd["TextString"]["PlainText"] = text;
    if (!createOSD(m_serverInfo, request, reply)) {
        XL_LOG(kLogError, "COnvifConfigManager::CreateOSD fail! argu[VideoWidget]\n");
        XL_LOG(kLogError, "[ERRLN]\n");
        return false;
    }
    record = OsdItemRecord{.token = jsonText(reply, "OSDToken"),
                           .sourceConfigurationToken = source,
                           .type = "Text",
                           .text = text,
                           .timeFormat = {},
                           .x = x,
                           .y = y,
                           .present = true};
    return true;
}

bool COnvifConfigManager::createDefaultTimeTitle(const std::string& source, double x, double y, OsdItemRecord& record) {
    Json::Value request(Json::objectValue), reply(Json::objectValue);
    Json::Value& osd = request["OSD"];
    osd["token"] = "TimeOSD000";
    osd["VideoSourceConfigurationToken"] = source;
    osd["Type"] = "Text";
    osd["Position"] = customPosition(x, y);
    dateAndTimeText(osd["TextString"]);
    if (!createOSD(m_serverInfo, request, reply)) {
        XL_LOG(kLogError, "COnvifConfigManager::CreateOSD fail! argu[VideoWidget]\n");
        XL_LOG(kLogError, "[ERRLN]\n");
        return false;
    }
    record = OsdItemRecord{.token = jsonText(reply, "OSDToken"),
                           .sourceConfigurationToken = source,
                           .type = "Time",
                           .text = {},
                           .timeFormat = "HH:mm:ss",
                           .x = x,
                           .y = y,
                           .present = true};
    return true;
}

// ---- the tables

bool COnvifConfigManager::getConfigVideoWidget(Json::Value& table) {
    const Json::Value& channel = member(table, "RemoteChannel");
    Json::Value* widget = channel.isInt() ? objectSlot(table, {"VideoWidget"}) : nullptr;
    if (widget == nullptr) {
        XL_LOG(kLogError, "[ERRLN]\n");
        return false;
    }
    const int remoteChannel = channel.asInt();
    // Both items of the channel count as unknown until the camera's list shows them again; an item that the
    // list lacks stays out of the table.
    OsdItems items{};
    const std::optional<OsdChannel> prepared = prepareOsdChannel(table);
    if (!prepared) {
        keepOsdItems(remoteChannel, items, true);
        XL_LOG(kLogError, "[ERRLN]\n");
        return false;
    }
    Json::Value title(Json::objectValue), time(Json::objectValue);
    for (const Json::Value& osd : prepared->osds) {
        const std::string type = textType(osd);
        if (contains(type, "Plain") && !items[kChannelTitle].present)
            getChannelTitleCfg(osd, title, items[kChannelTitle]);
        else if (contains(type, "DateAndTime") && !items[kTimeTitle].present)
            getTimeTitleCfg(osd, time, items[kTimeTitle]);
    }
    widget->removeMember("ChannelTitle");
    widget->removeMember("TimeTitle");
    if (items[kChannelTitle].present)
        (*widget)["ChannelTitle"] = std::move(title);
    if (items[kTimeTitle].present)
        (*widget)["TimeTitle"] = std::move(time);
    keepOsdItems(remoteChannel, items, true);
    return true;
}

bool COnvifConfigManager::moveOsd(OsdItemRecord& record, const Json::Value& item, const Json::Value& text) {
    const auto position = positionOf(item);
    if (!position)
        return false;
    Json::Value request(Json::objectValue), reply(Json::objectValue);
    Json::Value& osd = request["OSD"];
    osd["token"] = record.token;
    osd["VideoSourceConfigurationToken"] = record.sourceConfigurationToken;
    osd["Type"] = "Text";
    osd["TextString"] = text;
    osd["Position"] = customPosition(position->first, position->second);
    if (!setOSD(m_serverInfo, request, reply))
        return false;
    record.x = position->first;
    record.y = position->second;
    return true;
}

bool COnvifConfigManager::setConfigVideoWidget(const Json::Value& table) {
    const std::optional<int> channel = osdChannelOf(table);
    auto [items, source] = channel ? knownOsdItems(*channel) : std::pair<OsdItems, std::string>{};
    if (source.empty()) {
        // The channel's list was never read: which of the camera's items the table means is not known.
        XL_LOG(kLogError, "COnvifConfigManager::setConfigVideoWidget: no item of the channel known\n");
        return false;
    }
    const Json::Value& widget = member(table, "VideoWidget");
    bool written = true;

    if (const Json::Value* titleItem = findJson(widget, {"ChannelTitle"}); titleItem != nullptr) {
        OsdItemRecord& title = items[kChannelTitle];
        if (title.present) {
            // The title's text goes with it, or the camera may drop it.
            Json::Value text(Json::objectValue);
            text["Type"] = "Plain";
            text["PlainText"] = title.text;
            if (!moveOsd(title, *titleItem, text)) {
                XL_LOG(kLogError, "COnvifConfigManager::setOsd for Text fail! argu[VideoWidget]\n");
                written = false;
            }
        } else {
            // A title that the camera lacks is made where the host puts it, with the host's name.
            XL_LOG(kLogInfo, "Try to create a ChannelTitle\n");
            const auto position = positionOf(*titleItem).value_or(std::make_pair(-1.0, -1.0));
            const Json::Value& name = member(*titleItem, "Name");
            written = createDefaultChannelTitle(source, name.isString() ? name.asString() : "IPC", position.first,
                                                position.second, title) &&
                      written;
        }
    }

    if (const Json::Value* timeItem = findJson(widget, {"TimeTitle"}); timeItem != nullptr) {
        OsdItemRecord& time = items[kTimeTitle];
        if (time.present) {
            Json::Value text(Json::objectValue);
            dateAndTimeText(text);
            if (!moveOsd(time, *timeItem, text)) {
                XL_LOG(kLogError, "COnvifConfigManager::setOsd Time fail! argu[VideoWidget]\n");
                XL_LOG(kLogError, "[ERRLN]\n");
                written = false;
            }
        } else {
            XL_LOG(kLogInfo, "Try to create a TimeTitle\n");
            const auto position = positionOf(*timeItem).value_or(std::make_pair(1.0, 1.0));
            written = createDefaultTimeTitle(source, position.first, position.second, time) && written;
        }
    }
    keepOsdItems(*channel, items, false);
    return written;
}

bool COnvifConfigManager::getConfigChannelTitle(Json::Value& table) {
    const Json::Value& channel = member(table, "RemoteChannel");
    if (!channel.isInt()) {
        XL_LOG(kLogError, "[ERRLN]\n");
        return false;
    }
    const int remoteChannel = channel.asInt();
    const std::optional<OsdChannel> prepared = prepareOsdChannel(table);
    // The channel's time item stays as it was known; its title counts as unknown until the list shows it.
    OsdItems items = knownOsdItems(remoteChannel).first;
    items[kChannelTitle].present = false;
    if (!prepared) {
        keepOsdItems(remoteChannel, items, true);
        XL_LOG(kLogError, "[ERRLN]\n");
        return false;
    }
    OsdItemRecord& title = items[kChannelTitle];
    bool readable = true;
    for (const Json::Value& osd : prepared->osds) {
        if (!contains(textType(osd), "Plain"))
            continue;
        const Json::Value& text = member(member(osd, "TextString"), "PlainText");
        readable = text.isString();
        if (readable) {
            title.text = text.asString();
            title.token = jsonText(osd, "token");
            title.sourceConfigurationToken = jsonText(osd, "VideoSourceConfigurationToken");
            title.present = true;
        }
        break;
    }
    // A camera without a title gives an empty list.
    Json::Value& titles = table["ChannelTitle"] = Json::Value(Json::arrayValue);
    if (title.present)
        titles[0]["Name"] = title.text;
    keepOsdItems(remoteChannel, items, true);
    if (!readable)
        XL_LOG(kLogError, "[ERRLN]\n");
    return readable;
}

bool COnvifConfigManager::setConfigChannelTitle(const Json::Value& table) {
    const std::optional<int> channel = osdChannelOf(table);
    auto [items, source] = channel ? knownOsdItems(*channel) : std::pair<OsdItems, std::string>{};
    OsdItemRecord& title = items[kChannelTitle];
    if (source.empty()) {
        XL_LOG(kLogError, "COnvifConfigManager::setConfigChannelTitle: no title of the channel known\n");
        return false;
    }
    if (findJson(table, {"ChannelTitle"}) == nullptr)
        return true;
    const Json::Value* name = findJson(table, {"ChannelTitle", 0, "Name"});
    bool written = name != nullptr && name->isString();
    if (written && !title.present) {
        // A title that the camera lacks is made at the bottom left corner.
        XL_LOG(kLogInfo, "Try to create a ChannelTitle\n");
        if (!createDefaultChannelTitle(source, name->asString(), -1.0, -1.0, title))
            return false;
        keepOsdItems(*channel, items, false);
        return true;
    }
    Json::Value request(Json::objectValue), reply(Json::objectValue);
    request["OSDToken"] = title.token;
    written = written && getOSD(m_serverInfo, request, reply);
    if (written) {
        Json::Value* text = objectSlot(reply, {"OSD", "TextString"});
        written = text != nullptr;
        if (written) {
            (*text)["PlainText"] = *name;
            Json::Value change(Json::objectValue), none(Json::objectValue);
            change["OSD"] = reply["OSD"];
            written = setOSD(m_serverInfo, change, none);
        }
    }
    if (!written) {
        XL_LOG(kLogError, "COnvifConfigManager::setOsd for Text fail! argu[channelTitle]\n");
        XL_LOG(kLogError, "[ERRLN]\n");
        return false;
    }
    title.text = name->asString();
    keepOsdItems(*channel, items, false);
    return true;
}

}  // namespace RPC::Onvif
