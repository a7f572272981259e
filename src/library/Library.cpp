// The shared library's own translation unit. The link keeps every symbol of the modules' archives inside the
// library, the standard library's instantiations that they carry included, so the entry points are defined
// here and call into their modules. Each runs its module's registration through answerWithoutThrowing: a host
// whose memory ran out while the factories were filed gets the entry's failure answer and a line saying why.
#include "adapters/core/HttpRtspComponentLibrary.h"
#include "discovery/DeviceDiscoveryClient.h"
#include "gb28181/components/GB28181ComponentLibrary.h"
#include "hikvision/HikvisionComponentLibrary.h"
#include "kzpl/KZPLComponentLibrary.h"
#include "onvif/components/OnvifComponentLibrary.h"
#include "platform/runtime/NoThrow.h"
#include "psia/PSIAComponentLibrary.h"
#include "xenolink/Xenolink.h"

using Quelto::Bascor::answerWithoutThrowing;

extern "C" {

XL_API int initOnvifComponentLibrary() {
    return answerWithoutThrowing("initOnvifComponentLibrary", -1, [] { return RPC::Onvif::initComponentLibrary(); });
}

XL_API void initHttpRtspComponentLibrary() {
    answerWithoutThrowing("initHttpRtspComponentLibrary", false, [] {
        RPC::HttpRtsp::initComponentLibrary();
        return true;
    });
}

XL_API int initGB28181ComponentLibrary(const Json::Value& settings) {
    return answerWithoutThrowing("initGB28181ComponentLibrary", -1,
                                 [&] { return RPC::GB28181::initComponentLibrary(settings); });
}

XL_API int destroyGB28181ComponentLibrary() {
    return answerWithoutThrowing("destroyGB28181ComponentLibrary", -1,
                                 [] { return RPC::GB28181::destroyComponentLibrary(); });
}

XL_API int initHikvisionComponentLibrary() {
    return answerWithoutThrowing("initHikvisionComponentLibrary", -1,
                                 [] { return RPC::HIKVISION::initComponentLibrary(); });
}

XL_API RPC::KZPL::CProtocolService* initKZPLComponentLibrary(const Json::Value* settings) {
    return answerWithoutThrowing("initKZPLComponentLibrary", static_cast<RPC::KZPL::CProtocolService*>(nullptr), [&] {
        return RPC::KZPL::initComponentLibrary(settings != nullptr ? *settings : Json::Value());
    });
}

XL_API int initPSIAComponentLibrary() {
    return answerWithoutThrowing("initPSIAComponentLibrary", -1, [] { return RPC::PSIA::initComponentLibrary(); });
}

XL_API void initDeviceDiscoveryComponentLibrary() {
    answerWithoutThrowing("initDeviceDiscoveryComponentLibrary", false, [] {
        RPC::Discovery::initComponentLibrary();
        return true;
    });
}

}  // extern "C"
