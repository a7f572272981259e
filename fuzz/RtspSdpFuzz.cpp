// Drives the readers of what an RTSP server answers: the head of a reply or request, its Session and Transport
// headers, the session description with its parameter sets and configuration, and the joining of its control
// URLs onto the base.
#include <cstddef>
#include <cstdint>
#include <string>

#include "FuzzInput.h"
#include "platform/rtsp/RtspMessage.h"
#include "platform/rtsp/Sdp.h"

using namespace Quelto::Rivosvr;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    XlFuzz::Input input(data, size);
    const uint8_t choice = input.byte();
    switch (choice % 4) {
        case 0:
            if (const auto message = parseRtspHead(input.restText())) {
                message->cseq();
                contentLength(*message);
                if (const auto* session = message->header("Session"))
                    parseSessionHeader(*session);
                if (const auto* transport = message->header("Transport"))
                    parseTransportHeader(*transport);
            }
            break;
        case 1:
            parseSessionHeader(input.restText());
            parseTransportHeader(input.restText());
            break;
        case 2: {
            const CSdpInfo info{std::string(input.restText())};
            if (const auto* session = info.session())
                for (const auto& media : session->media) {
                    media.parameterSets();
                    media.config();
                    media.formatParam("profile-level-id");
                    resolveControl("rtsp://192.0.2.1:554/live/1", media.control);
                    resolveControl(session->control, media.control);
                }
            break;
        }
        default: {
            const auto base = input.recordText();
            resolveControl(base, input.restText());
            break;
        }
    }
    return 0;
}
