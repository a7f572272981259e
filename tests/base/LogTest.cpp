#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "base/Log.h"
#include "platform/runtime/RuntimeLog.h"

namespace fs = std::filesystem;
using namespace std::string_literals;
using testing::internal::CaptureStdout;
using testing::internal::GetCapturedStdout;

namespace {

std::string dayStamp(int daysBack) {
    const std::time_t when = std::time(nullptr) - static_cast<std::time_t>(daysBack) * 86400;
    std::tm day{};
    localtime_r(&when, &day);
    char text[40];
    std::snprintf(text, sizeof text, "%d%02d%02d", day.tm_year + 1900, day.tm_mon + 1, day.tm_mday);
    return text;
}

std::string fileName(int daysBack, int number = 0) {
    const std::string stem = "SolvaLogInfo_" + dayStamp(daysBack);
    return number == 0 ? stem + ".log" : stem + "(" + std::to_string(number) + ").log";
}

std::string readFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

void writeFile(const fs::path& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

void makeSparse(const fs::path& path, std::uintmax_t size) {
    writeFile(path, "");
    fs::resize_file(path, size);
}

// Every test writes into a folder of its own.
class LogFiles : public testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/xl-log-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        m_base = pattern;
        RPC::Testing::setLogBaseFolder(m_base.string());
        m_folder = m_base / "SolvantrixLOG";
    }
    void TearDown() override {
        RPC::Testing::setLogBaseFolder({});
        std::error_code ignored;
        fs::remove_all(m_base, ignored);
    }

    static std::string logged(int level, const char* file, int line, const char* text) {
        CaptureStdout();
        RPC::printLog(file, line, "void f()", level, "%s", text);
        return GetCapturedStdout();
    }

    fs::path m_base;
    fs::path m_folder;
};

const std::regex kLineForm(R"(\[Info\*\*\*\]\[ZR_3th Revision: unknow\]  \d\d:\d\d:\d\d Foo\.cpp:42 hello 7\n)");

}  // namespace

TEST_F(LogFiles, WritesTheLineToStandardOutputAndTheDaysFile) {
    CaptureStdout();
    RPC::printLog("/home/build/src/base/Foo.cpp", 42, "void f()", RPC::kLogInfo, "hello %d\n", 7);
    const std::string out = GetCapturedStdout();
    EXPECT_TRUE(std::regex_match(out, kLineForm)) << out;
    EXPECT_EQ(readFile(m_folder / fileName(0)), out);

    // Sources built elsewhere may name themselves with backslashes; without a separator the name stays whole.
    EXPECT_NE(logged(RPC::kLogInfo, "C:\\work\\Src\\Bar.cpp", 7, "x").find(" Bar.cpp:7 x"), std::string::npos);
    EXPECT_NE(logged(RPC::kLogInfo, "Baz.cpp", 9, "x").find(" Baz.cpp:9 x"), std::string::npos);
}

TEST_F(LogFiles, TheRuntimesLinesReachTheSameLogAtTheirLevels) {
    CaptureStdout();
    Quelto::Bascor::logInfo("/src/platform/Timer.cpp", 12, "void t()", "tick %d\n", 3);
    Quelto::Bascor::logWarn("/src/platform/Timer.cpp", 13, "void t()", "late\n");
    Quelto::Bascor::logDebug("/src/platform/Timer.cpp", 14, "void t()", "never\n");
    const std::string out = GetCapturedStdout();
    EXPECT_NE(out.find("[Info***]"), std::string::npos) << out;
    EXPECT_NE(out.find(" Timer.cpp:12 tick 3\n"), std::string::npos) << out;
    EXPECT_NE(out.find("[Warning]"), std::string::npos) << out;
    EXPECT_EQ(out.find("never"), std::string::npos) << out;
    EXPECT_EQ(readFile(m_folder / fileName(0)), out);
}

TEST_F(LogFiles, WritesLevelsUpToSixWithTheirTags) {
    const struct {
        int level;
        const char* tag;  // null: nothing is written
    } cases[] = {
        {-1, "[Debug**]"}, {0, "[Emerg**]"}, {1, "[Alert**]"}, {2, "[Crit***]"}, {3, "[Error**]"},
        {4, "[Warning]"},  {5, "[Notice*]"}, {6, "[Info***]"}, {7, nullptr},     {8, nullptr},
    };
    std::string expectedFile;
    for (const auto& c : cases) {
        const std::string out = logged(c.level, "Foo.cpp", 1, "m\n");
        if (c.tag == nullptr) {
            EXPECT_EQ(out, "") << c.level;
            continue;
        }
        EXPECT_EQ(out.rfind(std::string(c.tag) + "[ZR_3th", 0), 0u) << c.level << ": " << out;
        expectedFile += out;
    }
    EXPECT_EQ(readFile(m_folder / fileName(0)), expectedFile);
}

TEST_F(LogFiles, AddsNoLineEndAndCutsTheLineAt10239Characters) {
    const std::string first = logged(RPC::kLogError, "Foo.cpp", 1, "no end");
    const std::string second = logged(RPC::kLogError, "Foo.cpp", 2, "next\n");
    EXPECT_EQ(first.back(), 'd');
    EXPECT_EQ(readFile(m_folder / fileName(0)), first + second);

    const std::string huge(20000, 'x');
    const std::string cut = logged(RPC::kLogError, "Foo.cpp", 3, huge.c_str());
    EXPECT_EQ(cut.size(), 10239u);
    EXPECT_EQ(cut.back(), 'x');
}

TEST_F(LogFiles, RollsOverToNumberedFilesNearOneHundredMebibytes) {
    constexpr std::uintmax_t kFull = 0x6400000 - 1024;
    fs::create_directories(m_folder);
    makeSparse(m_folder / fileName(0), kFull - 1);
    logged(RPC::kLogError, "Foo.cpp", 1, "still the first\n");
    EXPECT_FALSE(fs::exists(m_folder / fileName(0, 1)));

    fs::resize_file(m_folder / fileName(0), kFull);
    logged(RPC::kLogError, "Foo.cpp", 2, "one\n");
    EXPECT_NE(readFile(m_folder / fileName(0, 1)).find("one\n"), std::string::npos);

    makeSparse(m_folder / fileName(0, 1), kFull);
    logged(RPC::kLogError, "Foo.cpp", 3, "two\n");
    EXPECT_NE(readFile(m_folder / fileName(0, 2)).find("two\n"), std::string::npos);
    EXPECT_EQ(fs::file_size(m_folder / fileName(0, 1)), kFull);
}

TEST_F(LogFiles, KeepsTheLinesOfNumberedFilesFromAnEarlierRun) {
    constexpr std::uintmax_t kFull = 0x6400000 - 1024;
    fs::create_directories(m_folder);
    makeSparse(m_folder / fileName(0), kFull);
    makeSparse(m_folder / fileName(0, 1), kFull);
    writeFile(m_folder / fileName(0, 2), "earlier\n");

    logged(RPC::kLogError, "Foo.cpp", 1, "later\n");
    const std::string continued = readFile(m_folder / fileName(0, 2));
    EXPECT_EQ(continued.rfind("earlier\n", 0), 0u);
    EXPECT_NE(continued.find("later\n"), std::string::npos);
    EXPECT_EQ(fs::file_size(m_folder / fileName(0, 1)), kFull);
}

TEST_F(LogFiles, ANewFileRemovesTheFilesOfDaysSevenToThirtySix) {
    fs::create_directories(m_folder);
    for (int day : {6, 7, 36, 37}) {
        for (int number : {0, 1, 9, 10})
            writeFile(m_folder / fileName(day, number), "old\n");
    }
    logged(RPC::kLogError, "Foo.cpp", 1, "today\n");

    for (int number : {0, 1, 9, 10}) {
        EXPECT_TRUE(fs::exists(m_folder / fileName(6, number))) << number;
        EXPECT_TRUE(fs::exists(m_folder / fileName(37, number))) << number;
        EXPECT_EQ(fs::exists(m_folder / fileName(7, number)), number == 10) << number;
        EXPECT_EQ(fs::exists(m_folder / fileName(36, number)), number == 10) << number;
    }

    // Lines into an existing file create nothing and purge nothing.
    writeFile(m_folder / fileName(8), "old\n");
    logged(RPC::kLogError, "Foo.cpp", 2, "again\n");
    EXPECT_TRUE(fs::exists(m_folder / fileName(8)));
}

TEST_F(LogFiles, AFolderThatCannotBeWrittenOnlyLosesTheFile) {
    writeFile(m_base / "plain-file", "");
    RPC::Testing::setLogBaseFolder((m_base / "plain-file").string());
    EXPECT_NE(logged(RPC::kLogError, "Foo.cpp", 1, "still shown\n").find("still shown"), std::string::npos);
}

TEST_F(LogFiles, LinesFromManyThreadsStayWhole) {
    constexpr int kThreads = 8;
    constexpr int kLines = 200;
    CaptureStdout();
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([t] {
            for (int i = 0; i < kLines; ++i)
                XL_LOG(RPC::kLogWarning, "thread %d line %d of a message long enough to tear\n", t, i);
        });
    }
    for (std::thread& thread : threads)
        thread.join();
    GetCapturedStdout();

    const std::regex whole(R"(\[Warning\]\[ZR_3th Revision: unknow\]  \d\d:\d\d:\d\d LogTest\.cpp:\d+ )"
                           R"(thread \d line \d+ of a message long enough to tear)");
    std::istringstream lines(readFile(m_folder / fileName(0)));
    int count = 0;
    for (std::string line; std::getline(lines, line); ++count)
        ASSERT_TRUE(std::regex_match(line, whole)) << line;
    EXPECT_EQ(count, kThreads * kLines);
}

TEST(LogFolder, LiesBesideTheExecutable) {
    RPC::Testing::setLogBaseFolder({});
    EXPECT_EQ(fs::path(RPC::logFolder()), fs::read_symlink("/proc/self/exe").parent_path() / "SolvantrixLOG");
}

TEST_F(LogFiles, StopsWritingForTheDayOnceItsFilesAreFullSayingSoOnce) {
    // A day writes the files that the purge clears, the first and (1) to (9); once the last is full, the
    // files take one line saying so and nothing more, while standard output still shows every line.
    constexpr std::uintmax_t kFull = 0x6400000 - 1024;
    fs::create_directories(m_folder);
    for (int number = 0; number <= 9; ++number)
        makeSparse(m_folder / fileName(0, number), kFull);

    for (int i = 0; i < 3; ++i)
        EXPECT_NE(logged(RPC::kLogError, "Foo.cpp", 1, "flood\n").find("flood"), std::string::npos);
    EXPECT_FALSE(fs::exists(m_folder / fileName(0, 10)));
    const std::uintmax_t last = fs::file_size(m_folder / fileName(0, 9));
    ASSERT_GT(last, kFull);
    std::ifstream in(m_folder / fileName(0, 9), std::ios::binary);
    in.seekg(static_cast<std::streamoff>(kFull));
    const std::string tail((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(tail.find("flood"), std::string::npos);
    EXPECT_EQ(std::count(tail.begin(), tail.end(), '\n'), 1) << tail;
    EXPECT_NE(tail.find("no more lines are written to the log files today"), std::string::npos) << tail;
    for (int number = 0; number < 9; ++number)
        EXPECT_EQ(fs::file_size(m_folder / fileName(0, number)), kFull);
}

TEST(PeerExcerpt, QuotesABoundedPrintableExcerpt) {
    const struct {
        std::string text;
        std::size_t limit;
        std::string shown;
    } cases[] = {
        {"plain text", 256, "plain text"},
        {"two\r\n[Error**] forged", 256, "two\\x0D\\x0A[Error**] forged"},
        {"quote\" back\\slash", 256, "quote\\x22 back\\x5Cslash"},
        {"\xE4\xB8\xAD\x00z"s, 256, "\\xE4\\xB8\\xAD\\x00z"},
        {std::string(300, 'a'), 256, std::string(256, 'a') + "...(300 bytes)"},
        {"abcdef", 3, "abc...(6 bytes)"},
        {"", 256, ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(RPC::peerExcerpt(c.text, c.limit), c.shown) << c.text;

    // However long the peer's text, a line that quotes it stays short and has no line end of its own.
    const std::string flood(1 << 20, '\n');
    const std::string shown = RPC::peerExcerpt(flood);
    EXPECT_LT(shown.size(), 4 * RPC::kPeerExcerptSize + 32);
    EXPECT_EQ(shown.find('\n'), std::string::npos);
}
