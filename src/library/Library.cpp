// The shared library's own translation unit. The link keeps every symbol of the modules' archives inside the
// library, the standard library's instantiations that they carry included, so the entry points are defined
// here and call into their modules.
#include "discovery/DeviceDiscoveryClient.h"
#include "onvif/components/OnvifComponentLibrary.h"
#include "xenolink/Xenolink.h"

extern "C" {

XL_API int initOnvifComponentLibrary() { return RPC::Onvif::initComponentLibrary(); }

XL_API void initDeviceDiscoveryComponentLibrary() { RPC::Discovery::initComponentLibrary(); }

}  // extern "C"
