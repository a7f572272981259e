// How a stream source stops its host's frame callbacks, and what its end waits for. A stop made inside any frame
// callback, of this stream or another, waits for no other thread: the call under way there may be another camera's
// callback stopping this one's caller in turn (a host that stops one camera on what another shows), and were each
// stop to wait for the other, both would hang. So the stop and the closes it makes run under CUnwaitedCloses, and a
// frame of the stopped stream already under way on its own thread ends on its own, inside what delivers it (the
// wrapper's frame buffer, a worker's task, a receive pool's reading state), which the closes hold jointly with that
// thread and leave their waits in. The source keeps those waits, and its close and destruction make them. From a host
// thread a stop waits as ever, for the call of the callback under way.
//
//     bool CExampleSource::stop(const FrameProc& proc) {
//         return m_stops.stop([&] { return m_frames.stop(proc) >= 0; });
//     }
//     void CExampleSource::closeBeforeDestruction() {
//         m_frames.close();
//         m_stops.wait();
//     }
#pragma once

#include <mutex>
#include <utility>
#include <vector>

#include "platform/runtime/DeliveryGate.h"
#include "xenolink/Signal.h"

namespace RPC {

class CStreamStops {
public:
    using Unwaited = Quelto::Bascor::CUnwaitedCloses::Unwaited;

    CStreamStops() = default;
    CStreamStops(const CStreamStops&) = delete;
    CStreamStops& operator=(const CStreamStops&) = delete;
    ~CStreamStops() { wait(); }

    // Runs a host's stop: inside a callback of any stream, its closes wait for no other thread, and what they did
    // not wait for is kept.
    template <class Stop>
    auto stop(Stop&& stop) {
        Quelto::Bascor::CUnwaitedCloses unwaited(Quelto::Bascor::insideReceiver(),
                                                 Quelto::Bascor::CUnwaitedCloses::Keep::yes);
        auto result = std::forward<Stop>(stop)();
        keep(unwaited.take());
        return result;
    }

    // Returns once everything that the stops kept has ended: the frames under way, on other threads, of streams
    // that a callback stopped. For the source's close and destruction, once its stream is closed; it waits for
    // those streams' delivering threads, so never from inside a frame callback.
    void wait() {
        std::vector<Unwaited> kept;
        {
            std::lock_guard lock(m_mutex);
            kept.swap(m_kept);
        }
        // Outside the lock: a callback still under way may be stopping this source.
        for (const Unwaited& unwaited : kept)
            unwaited(true);
    }

    // Keeps waits that the source left itself, those that have ended dropped at once: what it handed over, still in
    // use, to a thread inside a delivery that it did not wait for (a start from inside a callback that takes a new
    // receiver while the old one is still read on another thread). Takes only the kept waits' lock.
    void keep(std::vector<Unwaited> left) {
        std::lock_guard lock(m_mutex);
        // What has ended meanwhile goes, so that a source stopped again and again from callbacks holds only the
        // streams still delivering.
        std::erase_if(m_kept, [](const Unwaited& unwaited) { return unwaited(false); });
        for (Unwaited& unwaited : left)
            if (!unwaited(false))
                m_kept.push_back(std::move(unwaited));
    }

private:
    std::mutex m_mutex;  // the kept waits; never held while one is made
    std::vector<Unwaited> m_kept;
};

}  // namespace RPC
