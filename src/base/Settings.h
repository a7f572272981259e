// The library's settings: values a site may need to change and keys that must not live in the code. They are
// read once, from XENOLINK_* environment variables of the host process; an unset variable leaves the default.
// What the host passes with each call (a ServerInfo, a configuration table) is not a setting.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace RPC {

// One line per setting: field, environment variable, default. Byte strings are written as hexadecimal text
// and read with settingBytes.
#define XL_SETTINGS(X)                                                                                  \
    /* the user name and password that an HTTP client made from a bare URL signs in with */             \
    X(defaultHttpUser, "XENOLINK_DEFAULT_HTTP_USER", "zebul")                                           \
    X(defaultHttpPassword, "XENOLINK_DEFAULT_HTTP_PASSWORD", "zebul")                                   \
    /* the URI of the prefix "hon" of the ONVIF video-format operations; empty: left undeclared */      \
    X(onvifVideoFormatNamespace, "XENOLINK_ONVIF_VIDEO_FORMAT_NAMESPACE", "")                           \
    /* HIKVISION private login: three 10-character constants, the 16-byte triple-DES key, and the */    \
    /* 5- and 6-digit passwords that pick the second or the third constant */                           \
    X(hikvisionLoginConstant1, "XENOLINK_HIKVISION_LOGIN_CONSTANT1", "")                                \
    X(hikvisionLoginConstant2, "XENOLINK_HIKVISION_LOGIN_CONSTANT2", "")                                \
    X(hikvisionLoginConstant3, "XENOLINK_HIKVISION_LOGIN_CONSTANT3", "")                                \
    X(hikvisionDesKey, "XENOLINK_HIKVISION_DES_KEY", "")                                                \
    X(hikvisionComparePassword1, "XENOLINK_HIKVISION_COMPARE_PASSWORD1", "")                            \
    X(hikvisionComparePassword2, "XENOLINK_HIKVISION_COMPARE_PASSWORD2", "")                            \
    /* Samsung on-screen-text login scrambling: the 10- and 13-character seeds and the 64-byte table */ \
    X(samsungSvnpUserSeed, "XENOLINK_SAMSUNG_SVNP_USER_SEED", "")                                       \
    X(samsungSvnpPasswordSeed, "XENOLINK_SAMSUNG_SVNP_PASSWORD_SEED", "")                               \
    X(samsungSvnpTable, "XENOLINK_SAMSUNG_SVNP_TABLE", "")                                              \
    /* ONVIF: the namespaces of a maker's PTZ auxiliary-switch service and of its switch types */       \
    X(onvifAuxSwitchNamespace, "XENOLINK_ONVIF_AUX_SWITCH_NAMESPACE", "")                               \
    X(onvifAuxSwitchTypeNamespace, "XENOLINK_ONVIF_AUX_SWITCH_TYPE_NAMESPACE", "")

struct Settings {
#define XL_SETTING_FIELD(field, variable, value) std::string field = value;
    XL_SETTINGS(XL_SETTING_FIELD)
#undef XL_SETTING_FIELD

    // Reads the environment now; settings() keeps the first reading for the life of the process.
    static Settings fromEnvironment();
};

const Settings& settings();

namespace Testing {
// Reads the environment again, for a test that changes it; call it while nothing else reads a setting.
void rereadSettings();
}  // namespace Testing

// The bytes of a setting written in hexadecimal ("0a1B..."); nothing when it is not an even count of digits.
std::optional<std::vector<uint8_t>> settingBytes(std::string_view hex);

}  // namespace RPC
