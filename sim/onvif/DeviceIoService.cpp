// The device IO service: digital inputs, and the relay outputs it shares with the device service.
#include "Service.h"

namespace xlsim {

namespace {

void getDigitalInputs(Call& c) {
    c.out.open("io:GetDigitalInputsResponse");
    for (const auto& d : c.state.digitalInputs)
        c.out.open("io:DigitalInputs").attr("token", d.token).attr("IdleState", d.idleState).close();
    c.out.close();
}

void getServiceCapabilities(Call& c) {
    c.out.open("io:GetServiceCapabilitiesResponse")
        .open("io:Capabilities")
        .attr("VideoSources", std::to_string(c.state.media.videoSources.size()))
        .attr("VideoOutputs", "0")
        .attr("AudioSources", std::to_string(c.state.media.audioSources.size()))
        .attr("AudioOutputs", "0")
        .attr("RelayOutputs", std::to_string(c.state.relayOutputs.size()))
        .attr("DigitalInputs", std::to_string(c.state.digitalInputs.size()))
        .close()
        .close();
}

}  // namespace

std::vector<Operation> deviceIoOperations() {
    return {
        {ns::tmd, "GetDigitalInputs", getDigitalInputs},
        {ns::tmd, "GetServiceCapabilities", getServiceCapabilities},
        // The device IO service takes these two in the device service's messages.
        {ns::tds, "GetRelayOutputs", getRelayOutputs},
        {ns::tds, "SetRelayOutputState", setRelayOutputState},
    };
}

}  // namespace xlsim
