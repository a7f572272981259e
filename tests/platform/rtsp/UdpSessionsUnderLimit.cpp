// A recorder under an address-space limit (`ulimit -v`, or vm.overcommit_memory=2, which counts reservations
// alike): it plays N RTSP streams over UDP from one camera, as many as the limit lets it, and says how far it
// got. The limit is set before anything else runs; a stream that cannot get its memory must be refused, never
// end the process.
//
//     udp-sessions-under-limit URL COUNT LIMIT_KIB
//
// Prints "started S of N, playing P, whole W, address space A KiB before, B KiB after" and exits 0 when every
// stream was started or refused; 1 when a started stream did not play, or a datagram came cut.
#include <sys/resource.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/net/MediaBuffer.h"
#include "platform/net/NetHandler.h"
#include "platform/rtsp/RtspClientSession.h"

namespace {

using Quelto::Rivosvr::CRtspClientSession;
using Quelto::Rivosvr::MSG_RTSP_SETUP_READY;
using Quelto::Rivosvr::RTP_OVER_UDP;
namespace Tramnet = Quelto::Tramnet;

constexpr size_t kUsualDatagram = 4096;

long statusKiB(const char* name) {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind(name, 0) == 0 && line.size() > std::string(name).size() && line[std::string(name).size()] == ':')
            return std::atol(line.c_str() + std::string(name).size() + 1);
    return -1;
}

// What one stream brought.
struct Tally : Tramnet::CLevel2Buffer_IF {
    std::atomic<size_t> packets{0};
    std::atomic<size_t> bytes{0};
    std::atomic<size_t> longest{0};
    int Put(const Tramnet::CMediaPacket& packet) override {
        bytes += packet.length();
        if (packet.length() > longest.load())
            longest = packet.length();
        ++packets;
        return 0;
    }
};

class Owner : public Tramnet::CNetHandler {
public:
    // Called before the session starts, so that its messages find it.
    void expect(long session, Tramnet::THandlerPtr<CRtspClientSession>* handle, Tally* tally) {
        std::lock_guard lock(m_mutex);
        m_sessions[session] = {handle, tally};
    }
    std::atomic<size_t> setUp{0};

protected:
    int handle_message(long source, long message, long) override {
        if (message != MSG_RTSP_SETUP_READY)
            return 0;
        std::pair<Tramnet::THandlerPtr<CRtspClientSession>*, Tally*> found{};
        {
            std::lock_guard lock(m_mutex);
            found = m_sessions.at(source);
        }
        (*found.first)->GetMediaBuffer()->AddLevel2Buffer(found.second);
        (*found.first)->Play(0.0f, 0.0f, 1.0f, false);
        ++setUp;
        return 0;
    }

private:
    std::mutex m_mutex;
    std::map<long, std::pair<Tramnet::THandlerPtr<CRtspClientSession>*, Tally*>> m_sessions;
};

}  // namespace

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: %s URL COUNT LIMIT_KIB\n", argv[0]);
        return 2;
    }
    const std::string url = argv[1];
    const auto count = static_cast<size_t>(std::atol(argv[2]));
    const auto bytes = static_cast<rlim_t>(std::atol(argv[3])) * 1024;
    const rlimit limit{bytes, bytes};
    if (::setrlimit(RLIMIT_AS, &limit) != 0) {
        std::perror("setrlimit");
        return 2;
    }

    // Room made before the first stream, so that the streams alone count.
    std::vector<Tramnet::THandlerPtr<CRtspClientSession>> sessions(count);
    std::vector<Tally> tallies(count);
    auto* owner = new Owner;
    const long before = statusKiB("VmSize");

    size_t started = 0;
    for (size_t i = 0; i < count; ++i) {
        sessions[i] = CRtspClientSession::Create(owner->GetID());
        if (sessions[i] == nullptr)
            continue;
        owner->expect(sessions[i]->GetID(), &sessions[i], &tallies[i]);
        sessions[i]->SetStreamIdleTimeout(0);
        if (sessions[i]->Start(url.c_str(), owner->GetID(), RTP_OVER_UDP) == 0)
            ++started;
    }

    // Each stream is one picture, in one datagram longer than the room a session keeps for the usual ones: every
    // stream that plays gets the same datagrams, that one last.
    const auto sameAsFirst = [&](const Tally& tally) {
        const Tally& first = tallies.front();
        return tally.longest.load() > kUsualDatagram && tally.packets.load() == first.packets.load() &&
               tally.bytes.load() == first.bytes.load() && tally.longest.load() == first.longest.load();
    };
    const auto count_if = [&](const auto& test) {
        return static_cast<size_t>(std::count_if(tallies.begin(), tallies.end(), test));
    };
    const auto playing = [&] { return count_if([](const Tally& tally) { return tally.packets.load() > 0; }); };
    const auto whole = [&] { return count_if(sameAsFirst); };
    // A process of its own: its condition is looked at now and then.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(90);
    while ((playing() < started || whole() < started) && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    const long after = statusKiB("VmSize");

    size_t longest = 0;
    for (const Tally& tally : tallies)
        longest = std::max(longest, tally.longest.load());
    std::printf(
        "started %zu of %zu, playing %zu, whole %zu, longest datagram %zu bytes, address space %ld KiB "
        "before, %ld KiB after\n",
        started, count, playing(), whole(), longest, before, after);
    std::fflush(stdout);
    // The streams are not closed: the process ends here, as a recorder that is stopped.
    std::_Exit(playing() == started && whole() == started ? 0 : 1);
}
