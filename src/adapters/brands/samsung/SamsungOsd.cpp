// The channel title, the title and time positions and the clock of Samsung cameras. The title's text and place
// travel over the on-screen-text protocol (item 0), the time display and the clock over "/cgi-bin". Both
// titles sit on text grids whose size depends on the model; the host's coordinates run from 0 to 8192.
#include <algorithm>
#include <vector>

#include "adapters/brands/samsung/Samsung.h"
#include "adapters/brands/samsung/SamsungConfigSupport.h"
#include "adapters/brands/samsung/SamsungModels.h"
#include "adapters/brands/samsung/SvnpClient.h"
#include "adapters/kit/ConfigRecords.h"
#include "base/Json.h"
#include "base/Log.h"
#include "platform/runtime/Gb2312.h"

namespace RPC::HttpRtsp {

namespace {

constexpr int kHostRange = 8192;
constexpr uint32_t kTitleItem = 0;
// The camera's title text, in GB2312 bytes.
constexpr size_t kTitleCapacity = 255;

bool login(CSVNPOsdMessage& svnp, const Kit::Camera& camera) {
    const Quelto::Component::ServerInfo server = camera.server();
    if (!svnp.svnpLogin(server.userName, server.password, server.address, CSVNPOsdMessage::kDefaultPort)) {
        XL_LOG(kLogWarning, "SVNP login failed\n");
        return false;
    }
    return true;
}

std::optional<CSVNPOsdMessage::OsdText> readTitle(CSVNPOsdMessage& svnp) {
    std::optional<CSVNPOsdMessage::OsdText> title = svnp.svnpGetOsdMsg(kTitleItem, kTitleCapacity);
    if (!title)
        XL_LOG(kLogWarning, "SVNP GetOsdMsg failed\n");
    return title;
}

// The host coordinate of a grid line; a place the camera gives beyond its grid stays inside the picture.
int coordinateOf(long long cell, int count) {
    const double coordinate = static_cast<double>(cell) / count * kHostRange;
    return static_cast<int>(std::clamp(coordinate, 0.0, static_cast<double>(kHostRange)));
}

// The host's rectangle of a grid cell: eight columns wide and one row high.
Json::Value rectOf(long long column, long long row, int columns, int rows) {
    const int left = coordinateOf(column, columns);
    const int top = coordinateOf(row, rows);
    Json::Value rect(Json::arrayValue);
    rect.append(left);
    rect.append(top);
    rect.append(left + 8 * (kHostRange / columns));
    rect.append(top + kHostRange / rows);
    return rect;
}

// The cell a host coordinate falls in, counted so that a rectangle just read lands where it came from.
int cellOf(int coordinate, int count) {
    const long long cell = (static_cast<long long>(coordinate) + 1) * count / kHostRange;
    return static_cast<int>(std::clamp<long long>(cell, 0, count - 1));
}

}  // namespace

std::optional<CSamsungConfigOprManager::Grids> CSamsungConfigOprManager::textGrids() {
    const Samsung::ModelRow* row = Samsung::findModel(model());
    if (row == nullptr || row->grid == Samsung::TextGrid::none) {
        XL_LOG(kLogWarning, "Unsurport model\n");
        return std::nullopt;
    }
    const bool wide = row->grid == Samsung::TextGrid::grid56;
    const Grids grids = wide ? Grids{56, 24, 35, 24} : Grids{47, 25, 24, 25};
    // The grid is the camera's only with these overlay options set.
    std::string path = "/stw-cgi/image.cgi?msubmenu=overlay&action=set&WeekdayEnable=True";
    if (wide)
        path += "&FontSize=Small";
    if (!getAbsolute(path)) {
        XL_LOG(kLogError, "send http request about set OSD FontSize or WeekdayEnable failed\n");
        return std::nullopt;
    }
    return grids;
}

bool CSamsungConfigOprManager::readChannelTitle(Json::Value& table) {
    CSVNPOsdMessage svnp;
    if (!login(svnp, camera()))
        return false;
    const std::optional<CSVNPOsdMessage::OsdText> title = readTitle(svnp);
    svnp.svnpClose();
    if (!title)
        return false;
    std::vector<char> utf8(title->text.size() * 2 + 1);
    if (Quelto::Utils::Gb2312TUtf8(title->text, utf8) < 0) {
        XL_LOG(kLogInfo, "convert text from Gb2312 to uft-8 failed\n");
        return false;
    }
    Kit::writeChannelTitle(table, utf8.data());
    return true;
}

bool CSamsungConfigOprManager::writeChannelTitle(const Json::Value& table) {
    const std::optional<std::string> name = Kit::readChannelTitle(table);
    if (!name) {
        XL_LOG(kLogError, "setConfigChannelTitle: the table has no \"Name\"\n");
        return false;
    }
    std::vector<char> gb2312(kTitleCapacity + 1);
    if (Quelto::Utils::utf8TGb2312(*name, gb2312) < 0) {
        XL_LOG(kLogWarning, "Convert text from utf8 to gb2312 failed\n");
        return false;
    }
    CSVNPOsdMessage svnp;
    if (!login(svnp, camera()))
        return false;
    // The title stays where it is.
    const std::optional<CSVNPOsdMessage::OsdText> current = readTitle(svnp);
    if (!current)
        return false;
    if (!svnp.svnpSetOsdMsg(kTitleItem, gb2312.data(), current->column, current->row)) {
        XL_LOG(kLogWarning, "SVNP SetOsdMsg failed\n");
        return false;
    }
    svnp.svnpClose();
    return true;
}

bool CSamsungConfigOprManager::readVideoWidget(Json::Value& table) {
    const std::optional<Grids> grids = textGrids();
    if (!grids) {
        XL_LOG(kLogWarning, "get colum and row failed\n");
        return false;
    }
    CSVNPOsdMessage svnp;
    if (!login(svnp, camera()))
        return false;
    const std::optional<CSVNPOsdMessage::OsdText> title = readTitle(svnp);
    svnp.svnpClose();
    if (!title)
        return false;

    const std::optional<std::string> body = getAbsolute("/cgi-bin/osd.cgi?msubmenu=osdtime&action=view");
    if (!body) {
        XL_LOG(kLogError, "send http request about getTimeTitle View failed\n");
        return false;
    }
    const Kit::KeyValueReader reader(*body, Samsung::kLines);
    const std::optional<long long> x = reader.number("x");
    const std::optional<long long> y = reader.number("y");
    const std::optional<long long> enable = reader.number("enable");
    if (!x || !y || !enable) {
        XL_LOG(kLogError, "getConfigVideoWidget: the time display reply lacks x, y or enable\n");
        return false;
    }

    Json::Value widget(Json::objectValue);
    Json::Value& channelTitle = widget["VideoWidget"]["ChannelTitle"];
    channelTitle["Rect"] = rectOf(title->column, title->row, grids->titleColumns, grids->titleRows);
    channelTitle["EncodeBlend"] = true;
    channelTitle["Type"] = "Text";
    Json::Value& timeTitle = widget["VideoWidget"]["TimeTitle"];
    timeTitle["Rect"] = rectOf(*x, *y, grids->timeColumns, grids->timeRows);
    timeTitle["EncodeBlend"] = *enable != 0;
    timeTitle["Type"] = "Time";
    timeTitle["ShowWeek"] = true;
    table = widget;
    return true;
}

bool CSamsungConfigOprManager::writeVideoWidget(const Json::Value& table) {
    const std::optional<Grids> grids = textGrids();
    if (!grids) {
        XL_LOG(kLogWarning, "get colum and row failed\n");
        return false;
    }
    // An item the host does not show is left as the camera has it.
    const bool title = RPC::readBool(table, {"VideoWidget", "ChannelTitle", "EncodeBlend"});
    const bool time = RPC::readBool(table, {"VideoWidget", "TimeTitle", "EncodeBlend"});
    bool written = title || time;
    if (title) {
        CSVNPOsdMessage svnp;
        if (!login(svnp, camera()))
            return false;
        const std::optional<CSVNPOsdMessage::OsdText> current = readTitle(svnp);
        if (!current)
            return false;
        const int column = cellOf(RPC::readInt(table, {"VideoWidget", "ChannelTitle", "Rect", 0}), grids->titleColumns);
        const int row = cellOf(RPC::readInt(table, {"VideoWidget", "ChannelTitle", "Rect", 1}), grids->titleRows);
        if (!svnp.svnpSetOsdMsg(kTitleItem, current->text, static_cast<uint32_t>(column), static_cast<uint32_t>(row))) {
            XL_LOG(kLogWarning, "SVNP SetOsdMsg failed\n");
            written = false;
        }
        svnp.svnpClose();
    }
    if (time) {
        const int x = cellOf(RPC::readInt(table, {"VideoWidget", "TimeTitle", "Rect", 0}), grids->timeColumns);
        const int y = cellOf(RPC::readInt(table, {"VideoWidget", "TimeTitle", "Rect", 1}), grids->timeRows);
        const std::string path = "/cgi-bin/osd.cgi?msubmenu=osdtime&action=apply&enable=1&x=" + std::to_string(x) +
                                 "&y=" + std::to_string(y) + "&interval=1&gmt=28800";
        if (!getAbsolute(path)) {
            XL_LOG(kLogError, "send http request about setTimeTitle View failed\n");
            written = false;
        }
    }
    return written;
}

bool CSamsungConfigOprManager::writeTime(const Json::Value& table) {
    XL_LOG(kLogInfo, "setTimeToIPC...\n");
    const std::optional<Kit::TimeSync> time = Kit::TimeSync::read(table);
    if (!time) {
        XL_LOG(kLogError, "setTimeToIPC: a TimeSync table of the wrong shape\n");
        return false;
    }
    const std::string name = model();
    XL_LOG(kLogError, "ModelName=%s\n", RPC::peerExcerpt(name).c_str());
    // This model's time display keeps its own zone; it is reset first, and a refusal changes nothing.
    if (Samsung::seriesOf(name) == Samsung::Series::s3000 &&
        !get(Kit::Query("/cgi-bin/osd.cgi?msubmenu=osdtime&action=apply&enable=1&x=0&y=0&interval=1&gmt=0")))
        XL_LOG(kLogError, "setTimeToIPC:send http request about setGMT is failed\n");
    Kit::Query query("/cgi-bin/system.cgi?msubmenu=date&action=apply&sync_type=2");
    query.add("year", time->year).add("mon", time->month).add("day", time->day);
    query.add("hour", time->hour).add("min", time->minute).add("sec", time->second);
    if (!get(query)) {
        XL_LOG(kLogError, "setTimeToIPC:send http request about setTimeToIPC is failed\n");
        return false;
    }
    return true;
}

}  // namespace RPC::HttpRtsp
