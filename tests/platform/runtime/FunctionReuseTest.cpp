/*
 * Calls a member through a function tagged 21 and reads the tag back on the calling thread and on
 * a new one.
 */
#include <gtest/gtest.h>

#include <thread>

#include "xenolink/Function.h"

using namespace Quelto::Bascor;

TEST(FunctionReuse, ATaggedCallTellsItsTagToTheCallingThreadOnly) {
    struct Receiver {
        unsigned seen = 0;
        void onFrame(int) { seen = Detail::currentFunctionReuse(); }
    } receiver;
    const TFunction1<void, int> tagged(&Receiver::onFrame, &receiver, 21);
    tagged(1);
    EXPECT_EQ(receiver.seen, 21u);
    EXPECT_EQ(Detail::currentFunctionReuse(), 21u);

    // Starts at 1, so the 0 must come from the thread.
    unsigned other = 1;
    std::thread([&] { other = Detail::currentFunctionReuse(); }).join();
    EXPECT_EQ(other, 0u);
}
