/*
 * Sets an error on one thread and checks that a new thread still reads 0.
 */
#include <gtest/gtest.h>

#include <thread>

#include "xenolink/LastError.h"

using namespace Quelto::Bascor;

TEST(LastError, BelongsToTheThreadThatSetIt) {
    setLastError(kErrorNotSupported);
    int other = -1;
    std::thread([&] { other = getLastError(); }).join();
    EXPECT_EQ(other, 0);
    EXPECT_EQ(getLastError(), kErrorNotSupported);
}
