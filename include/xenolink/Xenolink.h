// The library's entry points. A host calls the ones of the protocols it wants before it asks for any client;
// each registers its protocol's factories with the component framework (see Component.h) once, and later calls
// register nothing new.
#pragma once

#include "xenolink/Export.h"

extern "C" {

// Registers the ONVIF client ("Onvif") and its interface factories, and starts the listener on TCP port 8686
// that takes the notifications cameras push. 0 when the listener started now; -1 when it was already running
// or the port cannot be had, in which case everything but pushed events works.
XL_API int initOnvifComponentLibrary();

// Registers the discovery factory ("RPCDeviceDiscoveryClient" under "DeviceDiscovery"), whose one client
// finds devices by WS-Discovery, SSDP/UPnP and mDNS (see IDeviceDiscovery.h).
XL_API void initDeviceDiscoveryComponentLibrary();

}  // extern "C"
