// Drives the readers of MPEG program and transport streams (from GB/T 28181 devices, recordings and HTTP
// streams): the packetisers that find their packets, the demuxers and elementary framers behind them, and the
// public face that the protocols feed. Records are the reads of one stream.
#include <cstddef>
#include <cstdint>
#include <memory>

#include "FuzzInput.h"
#include "platform/demux/Demuxer.h"
#include "platform/demux/Rivoparse.h"

using namespace Quelto;

namespace {

void drain(Demux::Demuxer& demuxer) {
    while (demuxer.ready()) {
        demuxer.front();
        demuxer.pop();
    }
}

void demux(XlFuzz::Input& input, std::unique_ptr<Demux::Demuxer> demuxer) {
    while (!input.empty()) {
        const uint8_t flags = input.byte();
        demuxer->input(input.record(), flags & 1);
        drain(*demuxer);
    }
    demuxer->flushLast();
    drain(*demuxer);
    demuxer->end();
    drain(*demuxer);
}

// A GB28181 receiver's demultiplexer: payloads passed through to the frames as they come, each unit ended,
// or dropped as one that lost a part.
void units(XlFuzz::Input& input) {
    Demux::ProgramStreamDemuxer demuxer(true);
    while (!input.empty()) {
        const uint8_t flags = input.byte();
        demuxer.input(input.record(), flags & 1);
        if (flags & 2) {
            demuxer.reset();
        } else if (flags & 4) {
            demuxer.flushFed();
            drain(demuxer);
        }
    }
    demuxer.end();
    drain(demuxer);
}

void rivoparse(XlFuzz::Input& input, int kind) {
    auto parser = Rivoparse::CRivoparse::New(kind);
    auto sync = Rivoparse::CStreamSync::New(kind);
    if (!parser || !sync)
        return;
    // Frames are taken both ways: copied out, and handed on in their own buffer as the receivers take them,
    // the last of those kept while more comes.
    Rivoparse::CDefaultStreamFrame frame;
    Rivoparse::CMediaFrameStreamFrame handedOn;
    Stream::CMediaFrame kept;
    Rivoparse::CRefStreamFrame packet;
    for (bool copied = true; !input.empty(); copied = !copied) {
        const auto bytes = input.record();
        parser->Input(bytes.data(), bytes.size());
        if (copied) {
            while (parser->Output(frame) == 0)
                frame.release();
        } else {
            while (parser->Output(handedOn) == 0)
                kept = handedOn.getMediaFrame();
        }
        sync->Input(bytes.data(), bytes.size());
        while (sync->Output(packet))
            packet.release();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    XlFuzz::Input input(data, size);
    const uint8_t choice = input.byte();
    switch (choice % 6) {
        case 0:
            demux(input, std::make_unique<Demux::ProgramStreamDemuxer>());
            break;
        case 1:
            demux(input, std::make_unique<Demux::TransportStreamDemuxer>());
            break;
        case 2:
            rivoparse(input, Rivoparse::kProgramStream);
            break;
        case 3:
            rivoparse(input, Rivoparse::kTransportStream);
            break;
        case 4:
            units(input);
            break;
        default:
            Demux::parsePesHeader(input.rest());
            break;
    }
    return 0;
}
