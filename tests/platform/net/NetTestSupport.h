// What the reactor's tests share: a handler that records what the reactor calls on it, and a way to know
// that a loop has dealt with everything posted to it so far.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "platform/net/NetHandler.h"

namespace nettest {

// Outlives the handler, which its loop frees once handle_close has returned.
struct Probe {
    std::mutex mutex;
    std::vector<std::string> events;
    std::set<std::thread::id> threads;
    std::atomic<int> inputs{0}, outputs{0}, exceptions{0}, timeouts{0}, messages{0}, closes{0};
    std::atomic<int> frees{0};  // the handler's destructor has run
    std::atomic<bool> closed{false};
    std::atomic<bool> calledAfterClose{false};

    void record(std::string event);
    std::vector<std::string> snapshot();
};

class ProbeHandler : public Quelto::Tramnet::CNetHandler {
public:
    explicit ProbeHandler(std::shared_ptr<Probe> probe, long neighbour = 0)
        : CNetHandler(neighbour), m_probe(std::move(probe)) {}
    ~ProbeHandler() override { ++m_probe->frees; }

    // Set before the handler is registered or sent anything.
    std::function<int(ProbeHandler&, int)> onInput, onOutput, onException, onTimeout;
    std::function<int(ProbeHandler&, long id, long message, long argument)> onMessage;
    int scratch = 0;  // something for a callback to write after Close

    Probe& probe() { return *m_probe; }

protected:
    int handle_input(int handle) override;
    int handle_output(int handle) override;
    int handle_exception(int handle) override;
    int handle_input_timeout(int handle) override;
    int handle_message(long id, long message, long argument) override;
    int handle_close(int handle) override;

private:
    void enter(const std::string& event);
    std::shared_ptr<Probe> m_probe;
};

// Returns once the loop that serves `handlerId` has run everything posted to it before this call, and one
// more round of socket events after that.
void flushLoopOf(long handlerId);

}  // namespace nettest
