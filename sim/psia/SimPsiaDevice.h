// A simulated PSIA device for the tests and the demo: the device information, the streaming channels with their
// encoder settings and capabilities, and the PTZ channels with position and presets, as XML resources over
// HTTP with Digest (or Basic) authentication. It keeps its state, so what a client writes is read back, and it
// can delay its replies and send them in pieces. It is written from the resource model and shares no code with
// the library's client: documents are written here and read with TinyXML-2.
#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "ScriptedCamera.h"

namespace xlsim {

// One streaming channel: its transport and the encoder settings that the client reads and writes. An element
// without a value is absent from the document.
struct PsiaStreamingChannel {
    std::string id;
    std::string channelName = "Camera 01";
    std::string enabled = "true";  // the device's style of booleans: "true"/"false" or "1"/"0"
    std::optional<int> rtspPort = 554;
    std::string rtpTransportType = "RTP/TCP";
    std::string videoEnabled = "true";
    std::optional<std::string> audioEnabled = "false";
    std::string videoCodecType = "H.264";
    std::string videoScanType = "progressive";  // not read by the client; must come back as it was
    std::optional<int> width = 1920;
    std::optional<int> height = 1080;
    std::optional<std::string> videoQualityControlType = "CBR";
    std::optional<int> constantBitRate = 4096;
    std::optional<int> fixedQuality = 60;
    std::optional<int> maxFrameRate = 2500;      // hundredths of frames per second
    std::optional<int> keyFrameInterval = 2000;  // milliseconds

    // The capabilities document's attribute lists; empty ones are left out.
    std::string frameRateOptions = "2500,1500,100";
    std::string codecOptions = "H.264,MJPEG";
    std::string widthOptions = "1920,1280,704";
    std::string heightOptions = "1080,720,576";

    bool operator==(const PsiaStreamingChannel&) const = default;
};

struct PsiaPtzChannel {
    std::string id;
    std::string videoInputID;
};

struct PsiaPtzState {
    int azimuth = 180;
    int elevation = 0;
    int absoluteZoom = 0;
    // The last move of each kind, as the client wrote it.
    std::map<std::string, std::string> continuous;  // pan, tilt, zoom
    std::map<std::string, std::string> relative;    // positionX, positionY, relativeZoom
    std::map<std::string, std::string> digital;     // positionX, positionY, digitalZoomLevel
    std::map<std::string, std::string> presets;     // preset resource name ("PSIA-3") → presetName
    int homeSets = 0;
    std::map<std::string, std::string> lastPreset;  // the last preset document's id and presetName
};

struct PsiaDeviceOptions {
    std::string address = "127.0.0.1";
    std::uint16_t port = 0;
    Credentials credentials{Auth::digest, "admin", "12345", "PSIA device", "auth"};
    std::string deviceName = "Simulated PSIA camera";
    std::optional<std::string> model = "PSIA-SIM-1";
    std::string serialNumber = "SIM0001";
    std::string firmwareVersion = "V1.0.0";
    std::string hardwareVersion = "0x0";
    std::string deviceDescription = "IP camera";
    std::vector<PsiaStreamingChannel> channels = {
        PsiaStreamingChannel{.id = "101"},
        PsiaStreamingChannel{.id = "102", .width = 704, .height = 576, .constantBitRate = 512, .maxFrameRate = 1250}};
    std::vector<PsiaPtzChannel> ptzChannels = {{"1", "101"}};
    // Every reply waits this long, and leaves in pieces of this many bytes with the pause between them.
    std::chrono::milliseconds delay{0};
    std::size_t splitEvery = 0;
    std::chrono::milliseconds splitPause{0};
};

class SimPsiaDevice {
public:
    explicit SimPsiaDevice(PsiaDeviceOptions options = {});
    ~SimPsiaDevice();
    SimPsiaDevice(const SimPsiaDevice&) = delete;
    SimPsiaDevice& operator=(const SimPsiaDevice&) = delete;

    std::uint16_t port() const;
    const std::string& address() const;

    std::vector<PsiaStreamingChannel> channels() const;
    void setChannels(std::vector<PsiaStreamingChannel> channels);
    PsiaPtzState ptz() const;
    // Writes answer this status document's code (1 is success).
    void setWriteStatus(int code, std::string text);
    // Timing of the replies from now on.
    void setTiming(std::chrono::milliseconds delay, std::size_t splitEvery, std::chrono::milliseconds splitPause);

    // Every request as it arrived, authentication retries included.
    std::vector<ScriptedRequest> requests() const;
    // The requests of one method whose path equals `path`, after authentication.
    std::vector<ScriptedRequest> requests(const std::string& method, const std::string& path) const;
    void clearRequests();
    // Element names in written documents that the device does not know, in order.
    std::vector<std::string> unknownElements() const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace xlsim
