// Inside CStreamSender: the queue and the socket, shared by the sender's owner and the event loop that
// writes out what the socket did not take at once.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

namespace Quelto::Tramnet::detail {

class EventLoop;

struct SenderCore : std::enable_shared_from_this<SenderCore> {
    explicit SenderCore(long id);

    // On the loop, when the socket is writable or failed: writes what it takes. True when the loop need not
    // watch for output any more (the queue is empty, the socket failed or the sender was detached).
    bool onWritable();
    // On the loop, when the socket failed or hung up.
    void onHangUp();
    // On the loop, when it no longer watches the socket for this sender.
    void onUnwatched();

    const long id;
    std::mutex mutex;
    // Everything below is guarded by the mutex.
    int fd = -1;
    long handlerId = 0;
    EventLoop* loop = nullptr;
    std::vector<uint8_t> ring;  // the queue, circular
    size_t head = 0;
    size_t size = 0;
    bool armed = false;  // the loop watches, or has been asked to watch, the socket for output
    bool failed = false;
    bool wantDrained = false;
    bool wantFailed = false;

    // Each with the mutex held.
    void append(const uint8_t* data, size_t length);
    // Sends from the front of the queue until the socket takes no more; false when the socket failed.
    bool flush();
    void fail();
    void reportIfDrained();
    void report(long kind);
};

}  // namespace Quelto::Tramnet::detail
