// The version records that the library's components report through getVersion, by component family.
#pragma once

#include <string>
#include <utility>

#include "xenolink/Version.h"

namespace Quelto::Component {

// What a family of components reports besides its own name.
struct VersionFamily {
    int major;
    int minor;
    int revision;
    const char* revisionText;  // may be null
    const char* date;          // may be null
};

namespace Versions {

// The HTTP/RTSP adapter, HIKVISION, GB28181, PSIA and KZPL components and their clients.
inline constexpr VersionFamily kProtocol{2, 0, 1, "$Rev: 41692 $", Bascor::kBuildDate};
// The adapter's PTZ base, live stream source and client.
inline constexpr VersionFamily kAdapterMedia{2, 0, 1, "$Rev: 53493 $", Bascor::kBuildDate};
// The ONVIF components.
inline constexpr VersionFamily kOnvif{0, 0, 0, "Onvif_VERSION_SVN_REVISION", Bascor::kBuildDate};
// The ONVIF live stream source.
inline constexpr VersionFamily kOnvifLiveStream{1, 1, 1, "1", Bascor::kBuildDate};
// The ONVIF and adapter user managers.
inline constexpr VersionFamily kUserManager{1, 0, 0, "$Rev$", Bascor::kBuildDate};
// The adapter's recording stream source.
inline constexpr VersionFamily kAdapterRecording{0, 0, 0, "HttpRtsp_VERSION_SVN_REVISION", Bascor::kBuildDate};
// The KZPL configuration manager.
inline constexpr VersionFamily kKzplConfig{0, 0, 0, "KZPL_VERSION_SVN_REVISION", Bascor::kBuildDate};
// The KZPL SIP handlers.
inline constexpr VersionFamily kKzplSip{0, 0, 0, "KZPLCLIENT_VERSION_SVN_REVISION", Bascor::kBuildDate};
// The GB28181 SIP handlers: no revision text.
inline constexpr VersionFamily kGb28181Sip{2, 0, 0, nullptr, Bascor::kBuildDate};
// The ONVIF device-control and snapshot managers, the brand snapshot managers and the discovery components:
// neither revision text nor date.
inline constexpr VersionFamily kUndated{0, 0, 0, nullptr, nullptr};

}  // namespace Versions

// The record of component `name` of `family`.
inline Bascor::CVersion makeVersion(std::string name, const VersionFamily& family) {
    return {std::move(name), family.major, family.minor, family.revision, family.revisionText, family.date};
}

}  // namespace Quelto::Component
