// The host's names of the sizes that ONVIF cameras report, and the sizes a maker's cameras are not offered.
#include <gtest/gtest.h>

#include <string>

#include "onvif/framework/OnvifResolution.h"

namespace {

using RPC::Onvif::CResolutionFilter;
using RPC::Onvif::WxH2ImageSizeStr;

struct Case {
    int width, height;
    const char* maker;
    const char* name;
    const char* logged;  // a part of the line that the call logs, "" for none
};

TEST(OnvifResolution, SizesAreNamedByTheFirstRowThatHoldsThemExactly) {
    const Case cases[] = {
        {704, 480, "", "D1", ""},
        {720, 576, "", "D1", ""},
        {384, 288, "", "CIF", ""},
        {768, 576, "", "960H", ""},
        {1920, 1072, "", "1080p", ""},
        {1280, 720, "", "720p", ""},
        {2432, 2050, "", "5_0M", ""},
        {320, 176, "", "320_176", ""},
        // Also VGA's and SVGA's sizes are met after QVGA's row.
        {320, 192, "", "QVGA", ""},
        // Only Sony, spelt so, is not offered these.
        {720, 576, "Sony", "", ""},
        {1024, 576, "Sony", "", ""},
        {704, 576, "Sony", "D1", ""},
        {720, 576, "SONY", "D1", ""},
        {720, 576, "Axis", "D1", ""},
        // No nearest match.
        {1920, 1088, "", "", "No any resloution be matched: width:1920,height:1088"},
        {3000, 3000, "", "", "No any resloution be matched"},
        {3001, 1536, "", "", "invalid argus width=3001,height=1536"},
        {3296, 2472, "", "", "invalid argus"},
        {0, 480, "", "", "invalid argus width=0,height=480"},
        {640, -1, "", "", "invalid argus width=640,height=-1"},
    };
    for (const Case& c : cases) {
        ::testing::internal::CaptureStdout();
        const std::string name = WxH2ImageSizeStr(c.width, c.height, c.maker);
        const std::string log = ::testing::internal::GetCapturedStdout();
        const std::string what = std::to_string(c.width) + "x" + std::to_string(c.height) + " for \"" + c.maker + "\"";
        EXPECT_EQ(c.name, name) << what;
        if (*c.logged == '\0')
            EXPECT_EQ("", log) << what;
        else
            EXPECT_NE(std::string::npos, log.find(c.logged)) << what << ": " << log;
    }
}

TEST(OnvifResolution, TheFilterGivesTheSizeTextOfWhatItLetsThrough) {
    const CResolutionFilter sony("Sony");
    EXPECT_EQ("704x576", sony.proc(704, 576));
    EXPECT_EQ("", sony.proc(640, 368));
    EXPECT_EQ("3000x1", sony.proc(3000, 1));
    EXPECT_EQ("", sony.filterByManufacturer("800x480"));
    EXPECT_EQ("800x600", sony.filterByManufacturer("800x600"));
    EXPECT_EQ("800x480", CResolutionFilter("Quelto").filterByManufacturer("800x480"));
}

}  // namespace
