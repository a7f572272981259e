// The replay service: where a recording is played back from, and how long a replay session lives.
#include "Service.h"
#include "TimeText.h"

namespace xlsim {

namespace {

void getReplayUri(Call& c) {
    const XmlNode setup = c.op.child(ns::trp, "StreamSetup");
    if (!setup)
        throw SoapFault::sender("ter:InvalidArgs", "", "missing StreamSetup");
    const std::string stream = c.required(setup, ns::tt, "Stream");
    const std::string protocol = c.required(setup.child(ns::tt, "Transport"), ns::tt, "Protocol");
    if (stream != "RTP-Unicast" && stream != "RTP-Multicast")
        throw SoapFault::invalidArg("ter:InvalidStreamSetup", "no stream type " + stream);
    if (protocol != "UDP" && protocol != "TCP" && protocol != "RTSP" && protocol != "HTTP")
        throw SoapFault::invalidArg("ter:InvalidStreamSetup", "no transport " + protocol);
    const Recording* r = findToken(c.state.recordings.recordings, c.required(c.op, ns::trp, "RecordingToken"));
    if (!r)
        throw SoapFault::invalidArg("ter:NoRecording", "no such recording");
    std::string uri = "rtsp://" + c.config.address;
    if (c.config.rtspPort != 554)
        uri += ":" + std::to_string(c.config.rtspPort);
    c.out.open("rp:GetReplayUriResponse").leaf("rp:Uri", uri + "/recording/" + r->token).close();
}

void getReplayConfiguration(Call& c) {
    c.out.open("rp:GetReplayConfigurationResponse")
        .open("rp:Configuration")
        .leaf("sch:SessionTimeout", c.state.recordings.replaySessionTimeout)
        .close()
        .close();
}

void setReplayConfiguration(Call& c) {
    const std::string timeout = c.required(c.op.child(ns::trp, "Configuration"), ns::tt, "SessionTimeout");
    const auto d = parseDuration(timeout);
    if (!d || d->count() < 0 || *d > std::chrono::minutes(10))
        throw SoapFault::invalidArg("", "SessionTimeout outside 0 to 600 seconds");
    c.state.recordings.replaySessionTimeout = timeout;
    c.out.empty("rp:SetReplayConfigurationResponse");
}

void getServiceCapabilities(Call& c) {
    c.out.open("rp:GetServiceCapabilitiesResponse")
        .open("rp:Capabilities")
        .attr("ReversePlayback", "false")
        .attr("SessionTimeoutRange", "0 600")
        .attr("RTP_RTSP_TCP", "true")
        .close()
        .close();
}

}  // namespace

std::vector<Operation> replayOperations() {
    return {
        {ns::trp, "GetReplayUri", getReplayUri},
        {ns::trp, "GetReplayConfiguration", getReplayConfiguration},
        {ns::trp, "SetReplayConfiguration", setReplayConfiguration},
        {ns::trp, "GetServiceCapabilities", getServiceCapabilities},
    };
}

}  // namespace xlsim
