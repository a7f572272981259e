#include "adapters/brands/samsung/SamsungModels.h"

namespace RPC::HttpRtsp::Samsung {

namespace {

using enum Series;
constexpr MaskFrame kFullHd = MaskFrame::fullHd;
constexpr MaskFrame kMega = MaskFrame::megapixel13;
constexpr MaskFrame kD1 = MaskFrame::d1;
constexpr MaskForm kRect = MaskForm::rectangle;
constexpr MaskForm kQuad = MaskForm::quadrilateral;

// clang-format off
constexpr ModelRow kModels[] = {
    // name            series  profiles from7 mask frame  form   text grid
    {"SNP-3370",       s3370},
    {"SNB-3000",       s3000},
    {"SNP-5200",       s5200},
    {"SNZ-5200",       s5200},
    {"SNB-5000",       s5200,  false, 0, kMega,   kRect, TextGrid::grid47},
    {"SNP-3120",       s3120},
    {"SND-5080",       s5080},
    {"SNB-7000",       s7000,  false, 0, kFullHd, kRect},
    {"SNB-7002",       s7000,  false, 0, kFullHd, kRect},

    {"SNP-6200RH",     none,   true},
    {"SNP-5300",       none,   true},
    {"SND-6084R",      none,   true,  0, kFullHd, kQuad, TextGrid::grid56},
    {"SNB-6004",       none,   true,  7, kFullHd, kQuad},
    {"SNO-6084R",      none,   true,  0, kFullHd, kQuad, TextGrid::grid56},
    {"SND-5084",       none,   true,  0, kMega,   kQuad},
    {"SNB-5004",       none,   true,  0, kMega,   kQuad},
    {"SND-6011R",      none,   true,  0, kFullHd, kQuad, TextGrid::grid56},
    {"SNO-5080R",      none,   true,  0, kMega,   kRect, TextGrid::grid47},

    {"SND-7080",       none,   false, 0, kFullHd, kRect},
    {"SNV-7080",       none,   false, 0, kFullHd, kRect},
    {"SNO-7080R",      none,   false, 0, kFullHd, kRect},
    {"SNV-7080R",      none,   false, 0, kFullHd, kRect},
    {"SNB-7001",       none,   false, 0, kFullHd, kRect},
    {"SND-7061",       none,   false, 0, kFullHd, kRect},
    {"SND-7011",       none,   false, 0, kFullHd, kRect},
    {"SND-7082/F",     none,   false, 0, kFullHd, kRect},
    {"SNV-7082",       none,   false, 0, kFullHd, kRect},
    // Placed on the full-HD picture, but the camera takes neither form of adding a mask.
    {"SNO-7082R",      none,   false, 0, kFullHd},
    {"SNB-6003",       none,   false, 0, kFullHd, kQuad},
    {"SND-6084",       none,   false, 0, kFullHd, kQuad},
    {"SND-6083",       none,   false, 0, kFullHd, kQuad},
    {"SNV-6012M",      none,   false, 0, kFullHd, kQuad},
    {"SNV-6084R",      none,   false, 0, kFullHd, kQuad},
    {"SNO-6011R",      none,   false, 0, kFullHd, kQuad},
    {"SNV-6084",       none,   false, 0, kFullHd, kQuad},

    {"SNB-5001",       none,   false, 0, kMega,   kRect},
    {"SND-5061",       none,   false, 0, kMega,   kRect},
    {"SND-5011",       none,   false, 0, kMega,   kRect},
    {"SND-5010",       none,   false, 0, kMega,   kRect},
    {"SNP-5300/H",     none,   false, 0, kMega},
    {"SND-5080/F",     none,   false, 0, kMega,   kRect},
    {"SNV-5080",       none,   false, 0, kMega,   kRect, TextGrid::grid47},
    {"SNV-5080R",      none,   false, 0, kMega,   kRect},
    {"SNV-5010",       none,   false, 0, kMega,   kRect},
    {"SNB-5003",       none,   false, 0, kMega,   kQuad},
    {"SND-5083",       none,   false, 0, kMega,   kQuad},
    {"SNV-5084",       none,   false, 0, kMega,   kQuad},
    {"SNB-5080R",      none,   false, 0, MaskFrame::none, MaskForm::none, TextGrid::grid47},
    {"SNB-5080F",      none,   false, 0, MaskFrame::none, MaskForm::none, TextGrid::grid47},

    {"SNB-3002",       none,   false, 0, kD1,     kRect},
    {"SND-3082/F",     none,   false, 0, kD1,     kRect},
    {"SNV-3082",       none,   false, 0, kD1,     kRect},
};
// clang-format on

}  // namespace

const ModelRow* findModel(std::string_view model) {
    if (model.empty())
        return nullptr;
    for (const ModelRow& row : kModels)
        if (row.name == model)
            return &row;
    return nullptr;
}

Series seriesOf(std::string_view model) {
    const ModelRow* row = findModel(model);
    return row != nullptr ? row->series : Series::none;
}

}  // namespace RPC::HttpRtsp::Samsung
