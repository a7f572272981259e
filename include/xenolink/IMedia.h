// Navigation from a device to its media devices: inputs, outputs, encoders and decoders.
#pragma once

#include "xenolink/Component.h"
#include "xenolink/MediaTypes.h"

namespace Quelto::Media {

class IDevVideoEnc;
class IDevVideoDec;
class IEncode;
// Declared for the host framework; no device of the library has them.
class IDevVideoIn;
class IDevVideoOut;
class IDevAudioIn;
class IDevAudioOut;
class IDevAudioEnc;
class IDevAudioDec;
class IDevVideoDetect;
class IDetect;
class ISplit;
class ISpeak;

// Every operation is answered by the component that offers the interface; there is no default. The pointers
// are owned by the media object, null when the device has no such device; the counts answer false when the
// device does not say.
class XL_PLATFORM_API IMedia : public Component::IUnknown {
public:
    ~IMedia() override;

    virtual bool getVideoInputDeviceChannels(int& channels) = 0;
    virtual IDevVideoIn* getVideoInputDevice(int channel) = 0;
    virtual bool getVideoOutputDeviceChannels(int& channels) = 0;
    virtual IDevVideoOut* getVideoOutputDevice(int channel) = 0;
    virtual bool getAudioInputDeviceChannels(int& channels) = 0;
    virtual IDevAudioIn* getAudioInputDevice(int channel) = 0;
    virtual bool getAudioOutputDeviceChannels(int& channels) = 0;
    virtual IDevAudioOut* getAudioOutputDevice(int channel) = 0;
    // The encoder of one stream of `channel` in an encoder group; asking again for the same three gives the
    // same encoder.
    virtual IDevVideoEnc* getVideoEncodeDevice(int channel, VideoGroupMode mode, StreamType type) = 0;
    virtual IDevVideoDec* createVideoDecodeDevice(int channel) = 0;
    virtual IDevAudioEnc* getAudioEncodeDevice(int channel, StreamType type) = 0;
    virtual IDevAudioDec* createAudioDecodeDevice(int channel) = 0;
    virtual IDevVideoDetect* getVideoDetectDevice(int channel) = 0;
    virtual IDetect* getDetectManager() = 0;
    virtual IEncode* getEncodeManager() = 0;
    virtual ISplit* getSplit(int) = 0;
    virtual ISpeak* getSpeak() = 0;
};

}  // namespace Quelto::Media
