// What the operation handlers share: finding the device that a request record names, and the IDs of its
// channels and alarm inputs, which go raw into SIP URIs, SDP lines and MANSCDP bodies.
#pragma once

#include <string>
#include <string_view>

#include "gb28181/signalling/Device.h"
#include "gb28181/signalling/Records.h"

namespace RPC::GB28181 {

// The device of a request: the one registered with both its address and its ID, else the first with either.
// Null, with the look-up table logged, when there is none.
DevicePtr requestDevice(const DeviceRequest& request);

// Sends a MANSCDP body to `targetId` of the device: 0, or -1 for an empty body (nothing to send) or a failed
// send, which logs `failedLog`.
int sendCommandBody(const Device& device, const std::string& targetId, const std::string& body, const char* failedLog);

// Whether an ID can go into a SIP URI's user part and an SDP line as it stands: only the unreserved characters
// of RFC 3261 (letters, digits, "-_.!~*'()"), so that no ID from a device can name another host, add a header
// parameter or start an SDP line. GB/T 28181 IDs are twenty digits.
bool isPlainId(std::string_view id);

// Whether a text can stand as one field of an SDP line: not empty, without blanks or control characters.
bool isSdpField(std::string_view text);

// The ID of the video channel at `index` of the device's channel list, or of the alarm input at `index` of its
// alarm list; empty, with a log line, when the index is outside the list or the ID is not plain.
std::string channelIdAt(const Device& device, int index);
std::string alarmIdAt(const Device& device, int index);

}  // namespace RPC::GB28181
