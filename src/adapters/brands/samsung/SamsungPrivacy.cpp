// Privacy masks: the host's "BlindDetect" grid of masked cells becomes rectangles, placed in pixels on the
// model's picture, and replaces every privacy area the camera holds.
#include <cstdint>
#include <string>
#include <vector>

#include "adapters/brands/samsung/Samsung.h"
#include "adapters/brands/samsung/SamsungConfigSupport.h"
#include "adapters/brands/samsung/SamsungModels.h"
#include "base/Json.h"
#include "base/Log.h"

namespace RPC::HttpRtsp {

namespace {

using Samsung::MaskForm;
using Samsung::MaskFrame;

// A "Region" number holds one bit per column.
constexpr int kMaxColumns = 32;

struct Point {
    int x = 0;
    int y = 0;
};

// The corners of one area, in grid cells or in pixels.
struct Area {
    Point leftTop;
    Point rightTop;
    Point rightDown;
    Point leftDown;
};

// The masked cells merged into rectangles: each run of a row, as far down as the rows below hold it whole.
// `masks` has one bit mask per row given; the rows below them are clear.
std::vector<Area> mergeCells(std::vector<uint32_t> masks, int rows, int columns) {
    std::vector<Area> areas;
    const auto set = [&](int r, int c) {
        return r < static_cast<int>(masks.size()) && (masks[static_cast<size_t>(r)] >> c & 1u) != 0;
    };
    for (int r = 0; r < static_cast<int>(masks.size()); ++r) {
        for (int c = 0; c < columns; ++c) {
            if (!set(r, c))
                continue;
            int end = c + 1;
            while (end < columns && set(r, end))
                ++end;
            const uint32_t run = (end - c == 32 ? 0xFFFFFFFFu : ((1u << (end - c)) - 1u)) << c;
            int bottom = r + 1;
            while (bottom < rows && bottom < static_cast<int>(masks.size()) &&
                   (masks[static_cast<size_t>(bottom)] & run) == run)
                ++bottom;
            areas.push_back(Area{{c, r}, {end, r}, {end, bottom}, {c, bottom}});
            for (int covered = r; covered < bottom; ++covered)
                masks[static_cast<size_t>(covered)] &= ~run;
        }
    }
    return areas;
}

Point frameOf(MaskFrame frame) {
    switch (frame) {
        case MaskFrame::fullHd:
            return {1920, 1080};
        case MaskFrame::megapixel13:
            return {1280, 1024};
        case MaskFrame::d1:
            return {704, 576};
        case MaskFrame::none:
            break;
    }
    return {};
}

// Pixels of a grid area. The cell size is the camera's single-precision one, multiplied exactly: with 18
// columns on 1920 pixels, column 3 lies at 319. Areas at the right or bottom edge are pulled in by 2 pixels.
Area pixelsOf(const Area& cells, Point frame, int rows, int columns) {
    const float cellWidth = static_cast<float>(frame.x) / static_cast<float>(columns);
    const float cellHeight = static_cast<float>(frame.y) / static_cast<float>(rows);
    const auto convert = [&](Point p) {
        return Point{static_cast<int>(p.x * static_cast<double>(cellWidth)),
                     static_cast<int>(p.y * static_cast<double>(cellHeight))};
    };
    Area pixels{convert(cells.leftTop), convert(cells.rightTop), convert(cells.rightDown), convert(cells.leftDown)};
    if (cells.rightDown.x == columns) {
        pixels.rightTop.x -= 2;
        pixels.rightDown.x -= 2;
    }
    if (cells.rightDown.y == rows) {
        pixels.leftDown.y -= 2;
        pixels.rightDown.y -= 2;
    }
    return pixels;
}

std::string numbers(std::initializer_list<Point> points) {
    std::string text;
    for (const Point& p : points) {
        if (!text.empty())
            text += ',';
        text += std::to_string(p.x) + "," + std::to_string(p.y);
    }
    return text;
}

}  // namespace

bool CSamsungConfigOprManager::writeBlindDetect(const Json::Value& table) {
    const Json::Value* window = RPC::findJson(table, {"BlindDetectWindow", 0});
    if (window == nullptr || !window->isObject()) {
        XL_LOG(kLogError, "input no BlindDetectWindow\n");
        return false;
    }
    const Json::Value* region = RPC::findJson(*window, {"Region"});
    if (region == nullptr || !region->isArray()) {
        XL_LOG(kLogError, "input no Region\n");
        return false;
    }
    const int rows = window->isMember("Rows") ? RPC::readInt(*window, {"Rows"}) : m_maskRows.load();
    const int columns = window->isMember("Cols") ? RPC::readInt(*window, {"Cols"}) : m_maskColumns.load();
    if (rows < 1 || columns < 1 || columns > kMaxColumns) {
        XL_LOG(kLogError, "setConfigBlindDetect: a grid of %d rows and %d columns\n", rows, columns);
        return false;
    }
    m_maskRows = rows;
    m_maskColumns = columns;
    XL_LOG(kLogInfo, "m_QLROWSIZE: %d, m_QLCOLUMNSIZE:%d\n", rows, columns);

    const uint32_t columnMask = columns == kMaxColumns ? 0xFFFFFFFFu : (1u << columns) - 1u;
    std::vector<uint32_t> masks;
    for (Json::ArrayIndex r = 0; r < region->size() && static_cast<int>(r) < rows; ++r)
        masks.push_back(static_cast<uint32_t>(RPC::readInt64((*region)[r], {}, 0)) & columnMask);
    const std::vector<Area> areas = mergeCells(masks, rows, columns);

    const std::optional<std::string> name = camera().model();
    const Samsung::ModelRow* row = name ? Samsung::findModel(*name) : nullptr;
    if (name && (row == nullptr || row->maskFrame == MaskFrame::none)) {
        XL_LOG(kLogError, "The model is not supported In BlindDetect!\n");
        return false;
    }
    const MaskForm form = row != nullptr ? row->maskForm : MaskForm::none;
    // Masks that the camera cannot be given are not a reason to delete the ones it has.
    if (!areas.empty() && form == MaskForm::none) {
        XL_LOG(kLogError, "The model is not supported In BlindDetect!\n");
        return false;
    }
    if (!clearMasks()) {
        XL_LOG(kLogError, "clear BlindDetect failed\n");
        return false;
    }
    std::string color = RPC::readString(*window, {"Color"});
    if (color.empty())
        color = "black";
    const Point frame = row != nullptr ? frameOf(row->maskFrame) : Point{};
    int k = 0;
    for (const Area& cells : areas) {
        const Area a = pixelsOf(cells, frame, rows, columns);
        const std::string number = std::to_string(++k);
        const std::string path =
            form == MaskForm::rectangle
                ? "/cgi-bin/basic.cgi?msubmenu=privacy&action=add&area_pos=" + numbers({a.leftTop, a.rightDown}) +
                      "&area_name=Area" + number
                : "/cgi-bin/basic.cgi?msubmenu=privacy&action=add&area_quad_pos=" +
                      numbers({a.leftTop, a.rightTop, a.rightDown, a.leftDown}) + "&Area_name=area" + number;
        Kit::Query query = Samsung::absolute(camera(), path);
        query.add("area_color", color);
        XL_LOG(kLogInfo, "setConfigBlindDetect strCgi : %s\n", query.logText().c_str());
        if (!get(query)) {
            XL_LOG(kLogError, "send http request about setConfigBlindDetect View failed\n");
            return false;
        }
    }
    return true;
}

bool CSamsungConfigOprManager::clearMasks() {
    const std::optional<std::string> list = getAbsolute("/cgi-bin/basic.cgi?msubmenu=privacy&action=view");
    if (!list) {
        XL_LOG(kLogError, "send http request about setConfigBlindDetect View failed\n");
        return false;
    }
    // The camera numbers its areas from 1, one "_name:" each.
    int count = 0;
    for (size_t at = list->find("_name:"); at != std::string::npos; at = list->find("_name:", at + 1))
        ++count;
    for (int k = 1; k <= count; ++k) {
        const std::string path = "/cgi-bin/basic.cgi?msubmenu=privacy&action=apply&delete_area=" + std::to_string(k);
        XL_LOG(kLogInfo, "strCgiDelete: %s\n", path.c_str());
        if (!getAbsolute(path)) {
            XL_LOG(kLogError, "send http request about clear BlindDetect clear failed\n");
            return false;
        }
    }
    return true;
}

}  // namespace RPC::HttpRtsp
