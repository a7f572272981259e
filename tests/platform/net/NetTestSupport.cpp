#include "NetTestSupport.h"

#include <gtest/gtest.h>

#include "support/TestSupport.h"

namespace nettest {

void Probe::record(std::string event) {
    std::lock_guard lock(mutex);
    events.push_back(std::move(event));
    threads.insert(std::this_thread::get_id());
}

std::vector<std::string> Probe::snapshot() {
    std::lock_guard lock(mutex);
    return events;
}

void ProbeHandler::enter(const std::string& event) {
    if (m_probe->closed.load())
        m_probe->calledAfterClose = true;
    m_probe->record(event);
}

int ProbeHandler::handle_input(int handle) {
    enter("input");
    const int result = onInput ? onInput(*this, handle) : 0;
    ++m_probe->inputs;  // after the hook, so that a test that sees the count sees what the hook did
    return result;
}

int ProbeHandler::handle_output(int handle) {
    enter("output");
    const int result = onOutput ? onOutput(*this, handle) : -1;
    ++m_probe->outputs;  // after the hook, so that a test that sees the count sees what the hook did
    return result;
}

int ProbeHandler::handle_exception(int handle) {
    enter("exception");
    const int result = onException ? onException(*this, handle) : -1;
    ++m_probe->exceptions;  // after the hook, so that a test that sees the count sees what the hook did
    return result;
}

int ProbeHandler::handle_input_timeout(int handle) {
    enter("timeout");
    const int result = onTimeout ? onTimeout(*this, handle) : -1;
    ++m_probe->timeouts;  // after the hook, so that a test that sees the count sees what the hook did
    return result;
}

int ProbeHandler::handle_message(long id, long message, long argument) {
    enter("message " + std::to_string(message));
    const int result = onMessage ? onMessage(*this, id, message, argument) : 0;
    ++m_probe->messages;  // after the hook, so that a test that sees the count sees what the hook did
    return result;
}

int ProbeHandler::handle_close(int) {
    enter("close");
    m_probe->closed = true;
    ++m_probe->closes;
    return 0;
}

namespace {

// Counts the messages it is sent; a witness of how far its loop has got.
class Witness : public Quelto::Tramnet::CNetHandler {
public:
    std::atomic<int> seen{0};

protected:
    int handle_message(long, long, long) override {
        ++seen;
        return 0;
    }
};

}  // namespace

void flushLoopOf(long handlerId) {
    constexpr long kStride = 64;
    std::vector<Witness*> made;
    Witness* witness = nullptr;
    while (witness == nullptr) {
        auto* candidate = new Witness;
        made.push_back(candidate);
        if (candidate->GetID() % kStride == handlerId % kStride)
            witness = candidate;
    }
    // Twice: messages run before the socket events of the same round.
    for (int round = 1; round <= 2; ++round) {
        Quelto::Tramnet::CNetHandler::PostMessage(witness->GetID(), round);
        EXPECT_TRUE(xltest::waitFor([&] { return witness->seen.load() >= round; }));
    }
    for (Witness* each : made)
        each->Close();
}

}  // namespace nettest
