#include "base/Settings.h"

#include <cstdlib>

#include "platform/runtime/Ascii.h"

namespace RPC {

// Nothing in the library sets environment variables, so reading them races with nobody of ours.
Settings Settings::fromEnvironment() {
    Settings read;
#define XL_SETTING_READ(field, variable, value)                                       \
    if (const char* text = std::getenv(variable)) /* NOLINT(concurrency-mt-unsafe) */ \
        read.field = text;
    XL_SETTINGS(XL_SETTING_READ)
#undef XL_SETTING_READ
    return read;
}

namespace {
Settings& kept() {
    static Settings read = Settings::fromEnvironment();
    return read;
}
}  // namespace

const Settings& settings() { return kept(); }

namespace Testing {
void rereadSettings() { kept() = Settings::fromEnvironment(); }
}  // namespace Testing

std::optional<std::vector<uint8_t>> settingBytes(std::string_view hex) {
    if (hex.size() % 2 != 0)
        return std::nullopt;
    std::vector<uint8_t> bytes;
    bytes.reserve(hex.size() / 2);
    for (std::size_t i = 0; i < hex.size(); i += 2) {
        const int high = Quelto::Utils::hexDigitValue(hex[i]);
        const int low = Quelto::Utils::hexDigitValue(hex[i + 1]);
        if (high < 0 || low < 0)
            return std::nullopt;
        bytes.push_back(static_cast<uint8_t>(high * 16 + low));
    }
    return bytes;
}

}  // namespace RPC
