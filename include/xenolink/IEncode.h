// The encode manager of a device: the encoder as a whole and the formats it can take.
#pragma once

#include <json/json.h>

#include "xenolink/Component.h"
#include "xenolink/MediaTypes.h"

namespace Quelto::Media {

// Every operation that a device does not offer sets the thread's last error to kErrorNotSupported and answers
// false. No device of the library has an encode manager yet.
class XL_PLATFORM_API IEncode : public Component::IUnknown {
public:
    ~IEncode() override;

    // Starts the encoder.
    virtual bool start();
    // Stops it.
    virtual bool stop();
    // The settings that stream `type` of `channel` can take, given the `format` in mind, into `caps`.
    virtual bool getConfigCaps(int channel, StreamType type, const Json::Value& format, Json::Value& caps);
    // Reserved.
    virtual bool reserved4();
};

}  // namespace Quelto::Media
