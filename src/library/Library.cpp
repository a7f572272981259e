// The shared library's own translation unit. The link keeps every symbol of the modules' archives inside the
// library, the standard library's instantiations that they carry included, so the entry points are defined
// here and call into their modules.
#include "adapters/core/HttpRtspComponentLibrary.h"
#include "discovery/DeviceDiscoveryClient.h"
#include "gb28181/components/GB28181ComponentLibrary.h"
#include "hikvision/HikvisionComponentLibrary.h"
#include "kzpl/KZPLComponentLibrary.h"
#include "onvif/components/OnvifComponentLibrary.h"
#include "psia/PSIAComponentLibrary.h"
#include "xenolink/Xenolink.h"

extern "C" {

XL_API int initOnvifComponentLibrary() { return RPC::Onvif::initComponentLibrary(); }

XL_API void initHttpRtspComponentLibrary() { RPC::HttpRtsp::initComponentLibrary(); }

XL_API int initGB28181ComponentLibrary(const Json::Value& settings) {
    return RPC::GB28181::initComponentLibrary(settings);
}

XL_API int destroyGB28181ComponentLibrary() { return RPC::GB28181::destroyComponentLibrary(); }

XL_API int initHikvisionComponentLibrary() { return RPC::HIKVISION::initComponentLibrary(); }

XL_API RPC::KZPL::CProtocolService* initKZPLComponentLibrary(const Json::Value* settings) {
    return RPC::KZPL::initComponentLibrary(settings != nullptr ? *settings : Json::Value());
}

XL_API int initPSIAComponentLibrary() { return RPC::PSIA::initComponentLibrary(); }

XL_API void initDeviceDiscoveryComponentLibrary() { RPC::Discovery::initComponentLibrary(); }

}  // extern "C"
