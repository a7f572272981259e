// The Samsung models that behave differently, one row each. A camera whose model has no row (or an empty one)
// gets every default: "/cgi-bin/ptz.cgi", profiles 2 to 4 for its streams, fixed codec names in "Encode", no
// privacy masks and no text grid. Names compare exactly: "SND-5080" and "SND-5080/F" are two cameras.
#pragma once

#include <string_view>

namespace RPC::HttpRtsp::Samsung {

// How "Encode" reaches the camera: one of the series' fixed video CGIs, or nothing of its own.
enum class Series {
    none,
    s5200,  // "h4_" and "m4_" streams, the 5200 resolution rows
    s5080,  // as 5200 with a second H.264 stream in profile 4, read with the 5080 rows
    s3120,
    s7000,  // the "h4_" stream alone
    s3370,  // codec names only, from "/public/stw.cgi"; PTZ in the same dialect; its own stream paths
    s3000,  // codec names only; its own stream paths, no keep-alive
};

// The picture the privacy masks are placed on.
enum class MaskFrame { none, fullHd, megapixel13, d1 };
// How a mask is added: by two corners or by all four.
enum class MaskForm { none, rectangle, quadrilateral };
// The text grid of the channel and time titles, with the overlay options that go with it.
enum class TextGrid { none, grid47, grid56 };

struct ModelRow {
    std::string_view name;
    Series series = Series::none;
    // Keeps its encoder settings in numbered profiles (2 main, 3 second stream); its extra stream has codecs of
    // its own in "Capability".
    bool profiles = false;
    // The first "Video.Resolution" entry that the extra stream offers; 0: the same list as the main stream.
    int extraResolutionsFrom = 0;
    MaskFrame maskFrame = MaskFrame::none;
    MaskForm maskForm = MaskForm::none;
    TextGrid grid = TextGrid::none;
};

// The row of exactly that model; null for a model without one, and for an empty name.
const ModelRow* findModel(std::string_view model);
// The series of the model, none without a row.
Series seriesOf(std::string_view model);

}  // namespace RPC::HttpRtsp::Samsung
