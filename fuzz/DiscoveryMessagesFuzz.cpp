// Drives the readers of everything that anyone on the network may send to the discovery sockets, and of the
// descriptions that their LOCATIONs point to. The first byte picks the reader.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "discovery/Mdns.h"
#include "discovery/Ssdp.h"
#include "discovery/WsDiscovery.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0)
        return 0;
    const std::span<const uint8_t> bytes(data + 1, size - 1);
    const std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    switch (data[0] % 5) {
        case 0:
            RPC::WsDiscovery::readAnnouncement(text);
            break;
        case 1:
            RPC::WsDiscovery::readAnswer(text, "192.0.2.1");
            break;
        case 2:
            if (const auto message = RPC::Ssdp::readMessage(text))
                RPC::Ssdp::mayFetch(message->location, 0xC0000201);
            break;
        case 3:
            RPC::Ssdp::readDescription(text, "192.0.2.1");
            break;
        default:
            for (const RPC::Mdns::Device& device : RPC::Mdns::readResponse(bytes))
                RPC::Mdns::report(device);
            break;
    }
    return 0;
}
