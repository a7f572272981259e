// The device as it comes out of the box: per channel a video source with a main and a sub stream profile,
// audio, PTZ, analytics, imaging, a recording with a job; and the events it can raise.
#include "Service.h"

namespace xlsim {

namespace {

XmlTree element(std::string local, std::vector<std::pair<std::string, std::string>> attributes,
                std::vector<XmlTree> children = {}) {
    return {std::string(ns::tt), std::move(local), std::move(attributes), {}, std::move(children)};
}

XmlTree transformation(double tx, double ty, double sx, double sy) {
    return element("Transformation", {},
                   {element("Translate", {{"x", formatNumber(tx)}, {"y", formatNumber(ty)}}),
                    element("Scale", {{"x", formatNumber(sx)}, {"y", formatNumber(sy)}})});
}

XmlTree polygon(std::vector<std::pair<double, double>> points) {
    std::vector<XmlTree> children;
    for (auto [x, y] : points)
        children.push_back(element("Point", {{"x", formatNumber(x)}, {"y", formatNumber(y)}}));
    return element("PolygonConfiguration", {}, {element("Polygon", {}, std::move(children))});
}

}  // namespace

void populate(DeviceState& s, int channels) {
    auto& m = s.media;
    const auto now = s.now();
    for (int c = 1; c <= channels; ++c) {
        const std::string n = std::to_string(c);
        m.videoSources.push_back({"VideoSource_" + n});
        m.videoSourceConfigurations.push_back({"VideoSourceConfig_" + n, "VideoSourceConfig_" + n, "VideoSource_" + n});
        VideoEncoderConfiguration main;
        main.token = main.name = "VideoEncoder_" + n + "_1";
        main.multicast.ipv4 = "239.0.1." + n;
        main.multicast.port = 50000 + 10 * c;
        VideoEncoderConfiguration sub = main;
        sub.token = sub.name = "VideoEncoder_" + n + "_2";
        sub.width = 640;
        sub.height = 360;
        sub.frameRateLimit = 15;
        sub.bitrateLimit = 512;
        sub.govLength = 30;
        sub.multicast.port = main.multicast.port + 2;
        m.videoEncoders.push_back(main);
        m.videoEncoders.push_back(sub);
        m.audioSources.push_back({"AudioSource_" + n});
        m.audioSourceConfigurations.push_back({"AudioSourceConfig_" + n, "AudioSourceConfig_" + n, "AudioSource_" + n});
        AudioEncoderConfiguration audio;
        audio.token = audio.name = "AudioEncoder_" + n;
        audio.multicast.ipv4 = main.multicast.ipv4;
        audio.multicast.port = main.multicast.port + 4;
        m.audioEncoders.push_back(audio);
        MetadataConfiguration meta;
        meta.token = meta.name = "Metadata_" + n;
        meta.multicast.ipv4 = main.multicast.ipv4;
        meta.multicast.port = main.multicast.port + 6;
        m.metadata.push_back(meta);
        m.ptzConfigurations.push_back({"PTZConfig_" + n, "PTZConfig_" + n, "PTZNode_" + n});

        VideoAnalyticsConfiguration va{"VideoAnalytics_" + n, "VideoAnalytics_" + n, {}, {}};
        va.modules.push_back({"MyCellMotionModule",
                              "sch:CellMotionEngine",
                              {{"Sensitivity", "50"}},
                              {{"Layout",
                                {element("CellLayout", {{"Columns", "22"}, {"Rows", "18"}},
                                         {transformation(-1, -1, 0.090909, 0.111111)})}}}});
        va.modules.push_back({"MyTamperDetecModule",
                              "sch:TamperEngine",
                              {{"Sensitivity", "0"}},
                              {{"Transform", {transformation(-1, -1, 0.002, 0.002)}},
                               {"Field", {polygon({{0, 0}, {0, 576}, {704, 576}, {704, 0}})}}}});
        va.rules.push_back(
            {"MyMotionDetectorRule",
             "sch:CellMotionDetector",
             {{"MinCount", "5"}, {"AlarmOnDelay", "100"}, {"AlarmOffDelay", "1000"}, {"ActiveCells", "zwA="}},
             {}});
        va.rules.push_back({"MyTamperDetectorRule",
                            "sch:TamperDetector",
                            {},
                            {{"Field", {polygon({{0, 0}, {0, 576}, {704, 576}, {704, 0}})}}}});
        m.analytics.push_back(std::move(va));

        m.profiles.push_back({"Profile_" + n + "_1", "MainStream_" + n, true, "VideoSourceConfig_" + n,
                              "AudioSourceConfig_" + n, main.token, audio.token, "VideoAnalytics_" + n,
                              "PTZConfig_" + n, meta.token});
        m.profiles.push_back({"Profile_" + n + "_2", "SubStream_" + n, true, "VideoSourceConfig_" + n, "", sub.token,
                              "", "VideoAnalytics_" + n, "PTZConfig_" + n, ""});

        Osd title;
        title.token = "OSD_" + n + "_1";
        title.videoSourceConfigurationToken = "VideoSourceConfig_" + n;
        title.positionType = "UpperLeft";
        title.hasText = true;
        title.textType = "Plain";
        title.plainText = "Channel " + n;
        m.osds.push_back(title);

        s.imaging.push_back({"VideoSource_" + n, {}, 0.5, 0, {}, {}});

        PtzNode node;
        node.token = "PTZNode_" + n;
        node.name = "PTZ head " + n;
        node.switches = {{"AuxSwitch_" + n + "_1", "RainBrush", "Close"}, {"AuxSwitch_" + n + "_2", "Light", "Close"}};
        s.ptzNodes.push_back(node);

        Recording r;
        r.token = "Recording_" + n;
        r.sourceId = "VideoSource_" + n;
        r.sourceName = "Channel " + n;
        r.location = "Simulated site";
        r.description = "Continuous recording of channel " + n;
        r.address = "rtsp://127.0.0.1/";
        r.content = "Channel " + n;
        r.tracks = {{"VIDEO001", "Video", "Video track"},
                    {"AUDIO001", "Audio", "Audio track"},
                    {"META001", "Metadata", "Metadata track"}};
        r.periods = {{now - std::chrono::hours(3), now - std::chrono::hours(2)},
                     {now - std::chrono::minutes(90), now - std::chrono::minutes(30)}};
        s.recordings.recordings.push_back(r);
        s.recordings.jobs.push_back({"RecordingJob_" + n,
                                     r.token,
                                     "Active",
                                     1,
                                     {{"Profile_" + n + "_1",
                                       "http://www.onvif.org/ver10/schema/Profile",
                                       std::nullopt,
                                       {{"VIDEO001", "VIDEO001"}}}}});
    }
    s.recordings.nextRecording = channels + 1;
    s.recordings.nextJob = channels + 1;
    s.digitalInputs = {{"DigitalInput_1"}, {"DigitalInput_2", "open"}};
    s.relayOutputs = {{"RelayOutput_1"}, {"RelayOutput_2"}};

    s.events.topics = {
        {"VideoSource/MotionAlarm", true, {{"Source", "sch:ReferenceToken"}}, {}, {{"State", "xs:boolean"}}},
        {"VideoSource/GlobalSceneChange/ImagingService",
         true,
         {{"Source", "sch:ReferenceToken"}},
         {},
         {{"State", "xs:boolean"}}},
        {"RuleEngine/CellMotionDetector/Motion",
         true,
         {{"VideoSourceConfigurationToken", "sch:ReferenceToken"},
          {"VideoAnalyticsConfigurationToken", "sch:ReferenceToken"},
          {"Rule", "xs:string"}},
         {},
         {{"IsMotion", "xs:boolean"}}},
        {"RuleEngine/TamperDetector/Tamper",
         true,
         {{"VideoSourceConfigurationToken", "sch:ReferenceToken"},
          {"VideoAnalyticsConfigurationToken", "sch:ReferenceToken"},
          {"Rule", "xs:string"}},
         {},
         {{"IsTamper", "xs:boolean"}}},
        {"Device/Trigger/DigitalInput",
         true,
         {{"InputToken", "sch:ReferenceToken"}},
         {},
         {{"LogicalState", "xs:boolean"}}},
        {"Device/HardwareFailure/StorageFailure",
         true,
         {{"Token", "sch:ReferenceToken"}},
         {},
         {{"Failed", "xs:boolean"}}},
        {"RecordingHistory/Recording/State",
         true,
         {{"RecordingToken", "sch:RecordingReference"}},
         {},
         {{"IsRecording", "xs:boolean"}}},
    };
}

}  // namespace xlsim
