/*
 * Checks CTime: formatting and parsing by pattern, conversion to and from epoch seconds, and the
 * monotonic clocks. Tests that depend on local time first set the zone through the TZ variable,
 * which is process-wide and stays set after the test ends. Most expected values are literals
 * worked out for a given zone, so conversions are not merely checked against each other.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>

#include "xenolink/Time.h"

using namespace Quelto::Bascor;

namespace {

void useZone(const char* zone) {
    setenv("TZ", zone, 1);  // NOLINT(concurrency-mt-unsafe): before any other thread reads it
    tzset();
}

}  // namespace

TEST(Time, FormatsByPattern) {
    const CTime time(2014, 5, 1, 8, 5, 9);
    struct Case {
        const char* pattern;
        const char* text;
    };
    for (const Case& c : {
             Case{"yyyy-MM-dd HH:mm:ss", "2014-05-01 08:05:09"},
             Case{"yyyyMMddTHHmmssZ", "20140501T080509Z"},
             Case{"dd/MM/yyyy", "01/05/2014"},
             Case{"HH:mm", "08:05"},
             Case{"", ""},
         }) {
        EXPECT_EQ(time.format(c.pattern), c.text);
        // Starts with a value other than the text's in every field, so one that parse leaves
        // unwritten shows. The result is compared as formatted text because dd/MM/yyyy leaves
        // 23:59:59 in place.
        CTime back(1999, 12, 31, 23, 59, 59);
        if (c.pattern[0] == 'y' || c.pattern[0] == 'd') {
            ASSERT_TRUE(back.parse(c.text, c.pattern)) << c.pattern;
            EXPECT_EQ(back.format(c.pattern), c.text);
        }
    }
    EXPECT_EQ(time.format(), "2014-05-01 08:05:09");

    char buffer[11] = "untouched";
    time.format(buffer, "yyyy-MM-dd HH:mm:ss", 0);
    EXPECT_STREQ(buffer, "untouched");
    // Eleven bytes hold ten characters and the terminator, so the 19-character text is cut after
    // 2014-05-01.
    time.format(buffer, "yyyy-MM-dd HH:mm:ss", sizeof buffer);
    EXPECT_STREQ(buffer, "2014-05-01");
}

TEST(Time, ParsesAndIgnoresTextBehindThePattern) {
    CTime time;
    ASSERT_TRUE(time.parse("2014-05-20 11:00:00RemoteChan:3"));
    EXPECT_EQ(time, CTime(2014, 5, 20, 11, 0, 0));
    EXPECT_EQ(time.wday, 2);  // a Tuesday

    ASSERT_TRUE(time.parse("2014-5-1 8:5:9"));
    EXPECT_EQ(time, CTime(2014, 5, 1, 8, 5, 9));
    EXPECT_EQ(time.wday, 4);

    ASSERT_TRUE(time.parse("2016-02-29 00:00:00"));  // a leap day

    // Fields the pattern leaves out keep their values.
    ASSERT_TRUE(time.parse("12:34:56", "HH:mm:ss"));
    EXPECT_EQ(time, CTime(2016, 2, 29, 12, 34, 56));
}

TEST(Time, RefusesTextThatDoesNotMatchAndKeepsItsValue) {
    const CTime before(2014, 5, 1, 8, 5, 9);
    for (const char* text :
         {"", "2014", "2014/05/01 08:05:09", "2014-13-01 00:00:00", "2014-02-29 00:00:00", "2014-04-31 00:00:00",
          "2014-05-00 00:00:00", "2014-05-01 24:00:00", "2014-05-01 08:60:00", "yyyy-05-01 08:05:09"}) {
        // A fresh copy for each text, so a field half-written by a refused parse would show.
        CTime time = before;
        EXPECT_FALSE(time.parse(text)) << text;
        EXPECT_EQ(time, before) << text;
    }
    CTime time = before;
    EXPECT_FALSE(time.parse(nullptr));
}

TEST(Time, MakesAndBreaksLocalTime) {
    useZone("UTC0");
    EXPECT_EQ(CTime::breakTime(1398931509), CTime(2014, 5, 1, 8, 5, 9));
    EXPECT_EQ(CTime::breakTime(1398931509).wday, 4);
    EXPECT_EQ(CTime(1970, 1, 1, 0, 0, 0).makeTime(), 0);

    // POSIX counts zones westward, so CST-8 is eight hours ahead of UTC and 08:05:09 there is
    // 00:05:09 UTC.
    useZone("CST-8");
    EXPECT_EQ(CTime(2014, 5, 1, 8, 5, 9).makeTime(), 1398931509 - 8 * 3600);
    EXPECT_EQ(CTime::breakTime(1398931509 - 8 * 3600), CTime(2014, 5, 1, 8, 5, 9));

    // Daylight saving follows the zone's rules in both directions.
    useZone("EST5EDT,M3.2.0,M11.1.0");
    // July is four hours behind UTC and January five; February 2038 lies past the largest signed
    // 32-bit time.
    for (const CTime& time : {CTime(2014, 7, 1, 12, 0, 0), CTime(2014, 1, 15, 12, 0, 0), CTime(2038, 2, 1, 0, 0, 0)})
        EXPECT_EQ(CTime::breakTime(time.makeTime()), time) << time.format();
    EXPECT_EQ(CTime(2014, 7, 1, 12, 0, 0).makeTime(), 1404230400);
}

TEST(Time, CurrentTimeIsTheLocalWallClock) {
    useZone("CST-8");
    const std::time_t before = std::time(nullptr);
    const CTime now = CTime::getCurrentTime();
    const std::time_t after = std::time(nullptr);
    // makeTime reads the broken-down time in the zone set above; whole seconds make both bounds
    // inclusive.
    EXPECT_GE(now.makeTime(), before);
    EXPECT_LE(now.makeTime(), after);
}

TEST(Time, MonotonicClocksMoveWithTheTestClock) {
    const uint64_t ms = CTime::getCurrentMilliSecond();
    const uint64_t us = CTime::getCurrentMicroSecond();
    Testing::advanceClock(5000);
    EXPECT_GE(CTime::getCurrentMilliSecond(), ms + 5000);
    EXPECT_GE(CTime::getCurrentMicroSecond(), us + 5000000);
    EXPECT_LT(CTime::getCurrentMilliSecond(), ms + 5000 + 60000);
}
