// The replay service: where a recording is played back from, and how long a replay session lives.
#include "Service.h"
#include "TimeText.h"

namespace xlsim {

namespace {

// The StreamSetup is checked before the recording token, so a request with both wrong gets the
// stream fault. The path ends in the token: recording R1 is served under /recording/R1.
void getReplayUri(Call& c) {
    const std::string uri = rtspServerAddress(c, ns::trp);
    const Recording* r = findToken(c.state.recordings.recordings, c.required(c.op, ns::trp, "RecordingToken"));
    if (!r)
        throw SoapFault::invalidArg("ter:NoRecording", "no such recording");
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
    // Both ends are allowed: zero and exactly ten minutes pass, while ten minutes and one second
    // is refused, as is text that does not parse.
    if (!d || d->count() < 0 || *d > std::chrono::minutes(10))
        throw SoapFault::invalidArg("", "SessionTimeout outside 0 to 600 seconds");
    // The client's own text is kept, not the parsed value, so getReplayConfiguration answers in
    // the same spelling. It is stored only after the check, so a refused request leaves the old
    // timeout in place.
    c.state.recordings.replaySessionTimeout = timeout;
    c.out.empty("rp:SetReplayConfigurationResponse");
}

void getServiceCapabilities(Call& c) {
    // SessionTimeoutRange has to agree with the limits that setReplayConfiguration enforces.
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
