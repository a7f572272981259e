// Everything the simulated device remembers. Tests read and change it through SimOnvifDevice::edit and ::read;
// the services keep it consistent (what a Set writes, the matching Get reads).
#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "Xml.h"

namespace xlsim {

using Clock = std::chrono::system_clock;
using Items = std::vector<std::pair<std::string, std::string>>;  // SimpleItem Name and Value, in order

// ---- device -------------------------------------------------------------------------------------------------

struct DeviceInformation {
    std::string manufacturer = "Xenolink Sim";
    std::string model = "SimCam 2";
    std::string firmwareVersion = "2.0.1";
    std::string serialNumber = "SIM-0001";
    std::string hardwareId = "sim-hw-1";
};

struct DeviceClock {
    std::chrono::seconds offset{0};  // the device's UTC clock minus the real one
    std::string dateTimeType = "Manual";
    bool daylightSavings = false;
    std::string timeZone = "UTC0";
};

struct NetworkSettings {
    bool hostnameFromDhcp = false;
    std::string hostname = "simcam";
    bool ntpFromDhcp = false;
    std::string ntpType = "IPv4";  // IPv4, IPv6 or DNS
    std::string ntpAddress = "127.0.0.1";
};

struct Firmware {
    std::string image{};                     // the last image received, byte for byte
    std::string contentType{};               // of the MTOM part or the HTTP upload that carried it
    int upgrades = 0;                        // images received so far
    std::vector<std::string> uploadPaths{};  // open upload addresses handed out by StartFirmwareUpgrade
    int nextUpload = 1;
    // What StartFirmwareUpgrade answers: an upload address of the device's own, or `uploadUri` when that is
    // set; none at all without `httpUpload`, so that the image must come with UpgradeSystemFirmware.
    bool httpUpload = true;
    std::string uploadUri{};
    std::string uploadDelay = "PT1S";
    // An upload must sign in as the device's user, with HTTP Basic.
    bool uploadNeedsLogin = false;
};

// ---- device IO ----------------------------------------------------------------------------------------------

struct DigitalInput {
    std::string token{};
    std::string idleState = "closed";
};

struct RelayOutput {
    std::string token{};
    std::string mode = "Bistable";
    std::string delayTime = "PT1S";
    std::string idleState = "closed";
    std::string logicalState = "inactive";
};

// ---- media --------------------------------------------------------------------------------------------------

struct MulticastSettings {
    std::string ipv4 = "239.0.0.1";
    std::string ipv6{};
    int port = 0;
    int ttl = 1;
    bool autoStart = false;
};

struct VideoSource {
    std::string token{};
    double framerate = 25;
    int width = 1920, height = 1080;
};

struct VideoSourceConfiguration {
    std::string token, name, sourceToken;
    int width = 1920, height = 1080;
};

struct VideoEncoderConfiguration {
    std::string token, name;
    std::string encoding = "H264";  // JPEG, MPEG4 or H264
    int width = 1920, height = 1080;
    double quality = 60;
    int frameRateLimit = 25, encodingInterval = 1, bitrateLimit = 4096;
    int govLength = 50;
    std::string h264Profile = "Main";
    std::string mpeg4Profile = "SP";
    MulticastSettings multicast;
    std::string sessionTimeout = "PT60S";
};

struct Resolution {
    int width, height;
};

// What a video encoder accepts; one set for every configuration.
struct VideoEncoderOptions {
    int qualityMin = 0, qualityMax = 100;
    std::vector<Resolution> resolutions = {{1920, 1080}, {1280, 720}, {704, 576}, {640, 360}, {352, 288}};
    int govMin = 1, govMax = 300;
    int frameRateMin = 1, frameRateMax = 30;
    int intervalMin = 1, intervalMax = 10;
    std::vector<std::string> h264Profiles = {"Baseline", "Main", "High"};
    std::vector<std::string> mpeg4Profiles = {"SP", "ASP"};
    bool jpeg = true, mpeg4 = true;
};

struct AudioSource {
    std::string token{};
    int channels = 1;
};

struct AudioSourceConfiguration {
    std::string token, name, sourceToken;
};

struct AudioEncoderConfiguration {
    std::string token, name;
    std::string encoding = "G711";  // G711, G726 or AAC
    int bitrate = 64, sampleRate = 8;
    MulticastSettings multicast;
    std::string sessionTimeout = "PT60S";
};

struct AudioEncoderOption {
    std::string encoding{};
    std::vector<int> bitrates, sampleRates;
};

struct MetadataConfiguration {
    std::string token, name;
    bool analytics = true;
    std::string topicFilter{};  // a topic expression, empty for none
    MulticastSettings multicast;
    std::string sessionTimeout = "PT60S";
};

// An element item's content is kept as the client wrote it, namespace-resolved.
struct ElementItem {
    std::string name{};
    std::vector<XmlTree> content{};
};

// tt:Config: an analytics module or a rule.
struct AnalyticsItem {
    std::string name, type;  // type as the QName text the client sent ("tt:CellMotionDetector")
    Items simpleItems;
    std::vector<ElementItem> elementItems{};
};

struct VideoAnalyticsConfiguration {
    std::string token, name;
    std::vector<AnalyticsItem> modules, rules;
};

struct PtzConfiguration {
    std::string token, name, nodeToken;
    std::string defaultTimeout = "PT5S";
};

struct Profile {
    std::string token, name;
    bool fixed = true;
    // Tokens of the configurations the profile holds; empty for none.
    std::string videoSource, audioSource, videoEncoder, audioEncoder, analytics, ptz, metadata;
    bool multicastStreaming = false;
};

struct OsdColor {
    double x = 0, y = 0, z = 0;
    std::string colorspace{};
    std::optional<int> transparent{};
};

struct Osd {
    std::string token, videoSourceConfigurationToken;
    std::string type = "Text";  // Text or Image
    std::string positionType = "Custom";
    std::optional<double> x, y;
    bool hasText = false;
    std::string textType{};  // Plain, Date, Time or DateAndTime
    std::optional<std::string> dateFormat, timeFormat, plainText;
    std::optional<int> fontSize{};
    std::optional<OsdColor> fontColor, backgroundColor;
    std::optional<std::string> imagePath{};
};

struct Media {
    std::vector<VideoSource> videoSources{};
    std::vector<VideoSourceConfiguration> videoSourceConfigurations{};
    std::vector<VideoEncoderConfiguration> videoEncoders{};
    VideoEncoderOptions videoEncoderOptions;
    std::vector<AudioSource> audioSources{};
    std::vector<AudioSourceConfiguration> audioSourceConfigurations{};
    std::vector<AudioEncoderConfiguration> audioEncoders{};
    std::vector<AudioEncoderOption> audioEncoderOptions = {{"G711", {64}, {8}}, {"AAC", {32, 64, 128}, {16, 48}}};
    std::vector<MetadataConfiguration> metadata{};
    std::vector<VideoAnalyticsConfiguration> analytics{};
    std::vector<PtzConfiguration> ptzConfigurations{};
    std::vector<Profile> profiles{};
    std::vector<Osd> osds{};
    int maxOsds = 8;
    int nextOsd = 1;
    // What GET on a snapshot URI answers; when empty, a small baseline JPEG of the profile's encoder size
    // that carries the profile's token as its comment.
    std::string snapshot{};
    // When set ("http://host[:port]"), the snapshot URIs name it in place of the device's own address.
    std::string snapshotAddress{};
    std::string videoFormat = "PAL";  // the maker extension's video format
};

// ---- imaging ------------------------------------------------------------------------------------------------

struct ImagingSettings {
    std::string backlightMode = "OFF";
    double backlightLevel = 0;
    double brightness = 50, colorSaturation = 50, contrast = 50;
    std::string exposureMode = "AUTO";
    double minIris = 0, maxIris = 10, iris = 5;
    std::string autoFocusMode = "AUTO";
    double defaultSpeed = 0.5, nearLimit = 0.1, farLimit = 0;
    std::string irCutFilter = "AUTO";
    double sharpness = 50;
    std::string wideDynamicRange = "OFF";
    std::string whiteBalanceMode = "AUTO";
    double crGain = 50, cbGain = 50;
};

struct ValueRange {
    double min, max;
};

struct ImagingOptions {
    ValueRange brightness{0, 100}, colorSaturation{0, 100}, contrast{0, 100}, sharpness{0, 100};
    ValueRange iris{0, 10};
    ValueRange focusSpeed{0, 1}, nearLimit{0, 1}, farLimit{0, 1};
    ValueRange whiteBalanceGain{0, 100};
    std::vector<std::string> autoFocusModes = {"AUTO", "MANUAL"};
    ValueRange focusPosition{0, 1}, focusMoveSpeed{0, 1}, focusDistance{-1, 1};
};

struct Imaging {
    std::string videoSourceToken{};
    ImagingSettings settings;
    double focusPosition = 0.5;
    double focusVelocity = 0;  // while a continuous focus move runs
    Clock::time_point focusSince{};
    std::string focusError{};
};

// ---- PTZ ----------------------------------------------------------------------------------------------------

struct PtzVector {
    double pan = 0, tilt = 0, zoom = 0;
};

struct Preset {
    std::string token, name;
    PtzVector position;
};

struct TourSpot {
    std::string presetToken{};  // empty when the spot goes home or to a position
    bool home = false;
    std::optional<PtzVector> position{};
    std::optional<PtzVector> speed{};
    std::optional<std::string> panTiltSpace, zoomSpace;
    std::optional<std::string> stayTime{};
};

struct PresetTour {
    std::string token, name;
    std::string state = "Idle";  // Idle, Touring, Paused
    bool autoStart = false;
    std::optional<int> recurringTime{};
    std::optional<std::string> recurringDuration{};
    std::string direction = "Forward";
    std::vector<TourSpot> spots{};
};

struct AuxSwitch {
    std::string token, type, state;
};

struct PtzNode {
    std::string token, name;
    PtzVector position, home;
    PtzVector velocity;  // while a continuous move runs
    Clock::time_point moveSince{};
    std::optional<Clock::time_point> moveUntil{};
    std::vector<Preset> presets{};
    int maxPresets = 64;
    int nextPreset = 1;
    std::vector<PresetTour> tours{};
    int nextTour = 1;
    std::vector<std::string> auxiliaryCommands = {"tt:Wiper|On", "tt:Wiper|Off", "tt:IRLamp|On", "tt:IRLamp|Off"};
    std::vector<std::string> auxiliaryLog{};  // commands received, in order
    std::vector<AuxSwitch> switches{};        // the maker extension's switches
};

// ---- events -------------------------------------------------------------------------------------------------

struct TopicDescription {
    std::string path{};  // below the ONVIF topic namespace, "VideoSource/MotionAlarm"
    bool isProperty = true;
    Items source{}, key{}, data{};  // item Name and Type (a QName in the device's prefixes: "xs:boolean")
};

// One notification; the device fills in the time when none is given.
struct SimEvent {
    std::string topic{};              // "VideoSource/MotionAlarm"
    std::string propertyOperation{};  // Initialized, Changed, Deleted, or empty for a plain event
    Items source{}, key{}, data{};
    std::optional<Clock::time_point> utcTime{};
};

struct Subscription {
    int id = 0;
    bool pullPoint = false;
    std::string consumer{};  // the push subscriber's address
    Clock::time_point termination{};
    std::deque<SimEvent> queue{};
};

struct Events {
    std::vector<TopicDescription> topics{};
    std::vector<Subscription> subscriptions{};
    int nextId = 1;
    std::map<std::string, SimEvent> properties;  // the last state of each property, by topic and source
    std::chrono::seconds maxPullTimeout{60};
    int maxMessageLimit = 100;
    int maxPullPoints = 8;
    std::chrono::seconds maxLifetime = std::chrono::hours(24);  // the longest subscription it grants
};

// ---- recording, search, replay ------------------------------------------------------------------------------

struct RecordingTrack {
    std::string token, type, description;
};

struct RecordingPeriod {
    Clock::time_point start, end;
};

struct Recording {
    std::string token{};
    std::string sourceId, sourceName, location, description, address;
    std::string content{};
    std::string maximumRetentionTime = "PT0S";
    std::vector<RecordingTrack> tracks{};
    std::vector<RecordingPeriod> periods{};  // what the device holds, oldest first
    int nextTrack = 1;
};

struct JobTrack {
    std::string sourceTag, destination;
};

struct JobSource {
    std::string token, type;
    std::optional<std::string> autoCreateReceiver{};
    std::vector<JobTrack> tracks{};
};

struct RecordingJob {
    std::string token, recordingToken;
    std::string mode = "Idle";
    int priority = 1;
    std::vector<JobSource> sources{};
};

struct Search {
    std::string token{};
    bool events = false;
    std::vector<std::string> results{};  // each result written out, in the order it is delivered
    std::size_t delivered = 0;
    Clock::time_point readyAt{};  // Searching until then, Completed after
    Clock::time_point expires{};  // dropped when no request keeps it alive
    std::chrono::milliseconds keepAlive{10000};
    std::string endPoint{};
};

struct Recordings {
    std::vector<Recording> recordings{};
    std::vector<RecordingJob> jobs{};
    int nextRecording = 1, nextJob = 1;
    std::vector<Search> searches{};
    int nextSearch = 1;
    std::chrono::milliseconds searchDuration{0};  // how long a search takes before it completes
    std::size_t resultsPerPart = 0;               // the most results one answer carries; 0 for no limit
    std::string replaySessionTimeout = "PT60S";
};

// ---- the whole device ---------------------------------------------------------------------------------------

struct DeviceState {
    DeviceInformation info;
    DeviceClock clock;
    NetworkSettings network;
    Firmware firmware;
    int reboots = 0;
    std::vector<DigitalInput> digitalInputs{};
    std::vector<RelayOutput> relayOutputs{};
    Media media;
    ImagingOptions imagingOptions;
    std::vector<Imaging> imaging{};
    std::vector<PtzNode> ptzNodes{};
    Events events;
    Recordings recordings;

    Clock::time_point now() const { return Clock::now() + clock.offset; }
};

}  // namespace xlsim
