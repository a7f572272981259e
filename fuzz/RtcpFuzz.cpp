// Drives the two readers of RTCP from a camera: the receiver statistics of the RTSP client (sender reports in,
// receiver reports out) and the compound-packet parser of the GB/T 28181 media path.
#include <cstddef>
#include <cstdint>

#include "FuzzInput.h"
#include "gb28181/media/RtcpParser.h"
#include "platform/rtsp/RtcpReceiver.h"

using namespace Quelto::Rivosvr;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    XlFuzz::Input input(data, size);
    const uint8_t choice = input.byte();
    if (choice & 1) {
        CRtcpParser parser(0x11223344);
        uint8_t report[CRtcpParser::kReportSize * 4];
        while (!input.empty()) {
            if (parser.ParseData(input.record(), choice & 2))
                parser.GetPackets();
            parser.BuildReport(report);
            parser.ClearPackets();
        }
        return 0;
    }
    // Records alternate between RTP and RTCP by their first bit; their arrival times step by the next byte.
    RtcpReceiver receiver(0x55667788, choice & 2 ? 8000 : 90000, "fuzz");
    uint64_t now = 1000;
    while (!input.empty()) {
        const uint8_t kind = input.byte();
        now += kind >> 1;
        const auto packet = input.record();
        if (kind & 1)
            receiver.onRtcp(packet, now, receiver.sender());
        else
            receiver.onRtp(packet, now);
        if (kind & 0x40)
            receiver.report(now);
    }
    receiver.report(now + 5000);
    return 0;
}
