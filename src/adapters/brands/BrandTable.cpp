#include "adapters/brands/Brands.h"

#include <algorithm>

namespace RPC::HttpRtsp::Kit {

const std::vector<const BrandRow*>& brandTable() {
    // The order in which the factories register; the rows that register none last.
    static const std::vector<const BrandRow*> rows{
        &sonyBrand(),    &panasonicBrand(), &samsungBrand(), &dynacolorBrand(),   &axisBrand(),      &arecontBrand(),
        &generalBrand(), &yaanBrand(),      &sanyoBrand(),   &actiBrand(),        &adtBrand(),       &xunmeiBrand(),
        &cpkncBrand(),   &geBrand(),        &cprncBrand(),   &shanyBrand(),       &watchnetBrand(),  &boschBrand(),
        &yokoBrand(),    &privateEHBrand(), &imatekBrand(),  &airpopBrand(),      &hikvisionBrand(), &baokangBrand(),
        &lgBrand(),      &shepherdBrand(),  &xvisionBrand(), &baslerBrand(),      &airliveBrand(),   &canonBrand(),
        &patroBrand(),   &jvcBrand(),       &aphdBrand(),    &bellEncoderBrand(), &xwrjBrand(),      &vivotekBrand(),
    };
    return rows;
}

const BrandRow* findBrand(std::string_view name) {
    const auto& rows = brandTable();
    const auto found = std::find_if(rows.begin(), rows.end(), [&](const BrandRow* row) { return name == row->name; });
    return found == rows.end() ? nullptr : *found;
}

}  // namespace RPC::HttpRtsp::Kit
