// The host's commands, one for each interface a device offers. Each takes the device and the words after the
// command's name, checks them before it talks to the device, and prints its result or throws Failure.
#pragma once

#include <string>
#include <vector>

#include "CommandLine.h"

namespace xlhost {

using Words = std::vector<std::string>;

void liveCommand(Target target, const Words& args);      // IStreamSource, live
void findCommand(Target target, const Words& args);      // IMediaFileFind
void playCommand(Target target, const Words& args);      // IMediaFileFind, then IStreamSource of a recording
void getCommand(Target target, const Words& args);       // IConfigManager
void setCommand(Target target, const Words& args);       // IConfigManager
void eventsCommand(Target target, const Words& args);    // IEventManager
void snapshotCommand(Target target, const Words& args);  // ISnapManager
void ptzCommand(Target target, const Words& args);       // IPtz

// Commands that name no device.
void discoverCommand(const Words& args);  // IDeviceDiscovery
// Starts the SIP server of the target's protocol with the settings table in `file` and waits until the device has
// registered, before the device's command runs; the class ID takes the protocol's own spelling.
void applySipSettings(const std::string& file, Target& target);
// Whether the class ID names a protocol whose devices register with a SIP server, and so need --sip.
bool needsSipServer(const std::string& classId);

}  // namespace xlhost
