// Drives the RTSP client's protocol core as a server would: the replies to its DESCRIBE, SETUP and PLAY (with
// challenges, sessions, transports and the session description), requests of the server's own, and media
// records interleaved on the connection or arriving on a UDP track, cut anywhere, with the clock moving on
// between them so that keep-alives, receiver reports and the idle time-out run too.
// Input: a choice byte (bit 0: UDP transport, bit 1: credentials), then steps: a byte whose low two bits say
// where the next record goes (0 to 2: the connection, 3: the first UDP track's RTP port; then bit 2 says whether
// it comes from the server's address and bit 6 whether from its RTP port) and whose rest is the time that passes
// after it, in tenths of a second, then the record.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "FuzzInput.h"
#include "platform/rtsp/RtspClientCore.h"

using namespace Quelto::Rivosvr;

namespace {

struct Io : RtspClientCore::Io {
    uint16_t nextPort = 50000;
    void sendStream(std::string_view) override {}
    std::optional<PortRange> openUdp(size_t) override {
        const PortRange ports{nextPort, static_cast<uint16_t>(nextPort + 1)};
        nextPort += 2;
        return ports;
    }
    bool joinMulticast(size_t, const std::string&, PortRange) override { return true; }
    void sendRtcp(size_t, std::span<const uint8_t>) override {}
    void media(std::span<const uint8_t>) override {}
    void event(ClientEvent) override {}
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    XlFuzz::Input input(data, size);
    const uint8_t choice = input.byte();
    ClientSettings settings{.url = "rtsp://192.0.2.1:554/live/1",
                            .transport = choice & 1 ? MediaTransport::udp : MediaTransport::interleaved};
    if (choice & 2) {
        settings.user = "admin";
        settings.password = "4321";
    }
    Io io;
    RtspClientCore core(settings, io);
    uint64_t now = 1000;
    core.start(now);
    constexpr uint32_t kServerIp = 0x7F000001;
    core.connected(now, kServerIp);
    while (!input.empty() && !core.over()) {
        const uint8_t step = input.byte();
        const auto record = input.record();
        if ((step & 3) == 3) {
            core.udpRtp(0, record, step & 4 ? kServerIp : kServerIp + 1,
                        static_cast<uint16_t>(step & 0x40 ? 6970 : 6972), now);
        } else {
            core.streamBytes(record, now);
        }
        if (core.tracks().size() > 0 && (step & 0x80))
            core.play(std::nullopt, 1.0, now);
        now += static_cast<uint64_t>(step >> 2) * 100;
        core.tick(now);
    }
    if (!core.over())
        core.teardown(now);
    return 0;
}
