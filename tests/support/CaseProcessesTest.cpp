// The main that runs each case of a program in a process of its own: two cases that each take what a process has
// once pass together only when neither sees the other, and a failing case fails the whole run.
#include <gtest/gtest.h>

#include <atomic>

namespace {

// What a process has once, as a server on a fixed port is.
std::atomic<bool> g_taken{false};

bool takeOnce() { return !g_taken.exchange(true); }

TEST(CaseProcesses, TheFirstCaseHasTheProcessToItself) { EXPECT_TRUE(takeOnce()); }

TEST(CaseProcesses, TheSecondCaseHasAProcessOfItsOwnToo) { EXPECT_TRUE(takeOnce()); }

// Run only when asked for, to show that a case failing in its child fails the program.
TEST(CaseProcesses, DISABLED_AFailingCase) { ADD_FAILURE() << "fails, as it should"; }

}  // namespace
