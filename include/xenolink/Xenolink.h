// The library's entry points. A host calls the ones of the protocols it wants before it asks for any client;
// each registers its protocol's factories with the component framework (see Component.h) once, and later calls
// register nothing new. An entry whose memory runs out logs "<entry> failed: out of memory" and answers -1 (null
// for the KZPL one); the host may call it again.
#pragma once

#include <json/value.h>

#include "xenolink/Export.h"

namespace RPC::KZPL {
class CProtocolService;  // the KZPL SIP server; the host only holds its address
}

extern "C" {

// Registers the ONVIF client ("Onvif") and its interface factories, and starts the listener on TCP port 8686
// that takes the notifications cameras push. 0 when the listener started now; -1 when it was already running
// or the port cannot be had, in which case everything but pushed events works.
XL_API int initOnvifComponentLibrary();

// Starts the GB/T 28181 SIP server with the settings "ServerIP", "ServerID", "ServerPort", "AuthType" and
// "AuthPassword" (the password devices register with; without it the server stays down, which the log says),
// and registers the GB28181 factories. 0 unless memory ran out: the log tells whether the server runs.
XL_API int initGB28181ComponentLibrary(const Json::Value& settings);
// Stops the GB/T 28181 SIP server.
XL_API int destroyGB28181ComponentLibrary();

// Registers the HIKVISION private-protocol client ("HIKVISION") and its live-stream, playback, PTZ and
// recording-search factories. Call it before initHttpRtspComponentLibrary, whose "HIKVISION" brand would
// otherwise answer first. 0 unless memory ran out.
XL_API int initHikvisionComponentLibrary();
// Starts the KZPL platform's SIP server, a server of its own beside the GB/T 28181 one, with the settings
// "ServerIP", "ServerID", "ServerPort", "AuthType" (logged only), "AuthPassword" (what devices register with;
// without it the server stays down, which the log says) and "AuthRealm" (the digest realm, "ServerID" when
// absent), and registers the client "KZPL" with its live-stream ("KZPL.MediaRealStream") and configuration
// factories. The first call makes the server; later ones register nothing new and leave the settings as they
// were. Answers the server (null only when memory ran out); a null table counts as an empty one.
XL_API RPC::KZPL::CProtocolService* initKZPLComponentLibrary(const Json::Value* settings);

// Registers the clients and interface factories of the HTTP/RTSP camera brands ("AXIS", "Sony", "General",
// ...), each under the brand's name. "HIKVISION" is served here and by the HIKVISION protocol; the init call
// made first answers for it.
XL_API void initHttpRtspComponentLibrary();

// Registers the PSIA client ("PSIA") and its live-stream ("PSIA.MediaRealStream"), PTZ and configuration
// factories. The PSIA event-manager and device-control factories answer null. 0 unless memory ran out.
XL_API int initPSIAComponentLibrary();

// Registers the discovery factory ("RPCDeviceDiscoveryClient" under "DeviceDiscovery"), whose one client
// finds devices by WS-Discovery, SSDP/UPnP and mDNS (see IDeviceDiscovery.h).
XL_API void initDeviceDiscoveryComponentLibrary();

}  // extern "C"
