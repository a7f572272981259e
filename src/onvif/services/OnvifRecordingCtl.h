// The core of the recording control service: recordings, their tracks, and the recording jobs that fill them.
#pragma once

#include "onvif/services/OnvifCore.h"

namespace RPC::Onvif {

class COnvifRecordingCtl final : public COnvifProtoCore {
public:
    using COnvifProtoCore::COnvifProtoCore;

    int execute(const std::string* operation, const Json::Value& in, Json::Value& out) override;
    const char* getName() const override { return "RecordingControl"; }

    int CreateRecordingJob(const Json::Value& in, Json::Value& out);
    int DeleteRecordingJob(const Json::Value& in, Json::Value& out);
    int GetRecordingJobs(const Json::Value& in, Json::Value& out);
    int SetRecordingJobConfiguration(const Json::Value& in, Json::Value& out);
    int GetRecordingJobConfiguration(const Json::Value& in, Json::Value& out);
    int SetRecordingJobMode(const Json::Value& in, Json::Value& out);
    int GetRecordingJobState(const Json::Value& in, Json::Value& out);
    int GetRecordingOptions(const Json::Value& in, Json::Value& out);
    // The service's GetServiceCapabilities.
    int Capabilities(const Json::Value& in, Json::Value& out);
    int CreateRecording(const Json::Value& in, Json::Value& out);
    int DeleteRecording(const Json::Value& in, Json::Value& out);
    int GetRecordings(const Json::Value& in, Json::Value& out);
    int SetRecordingConfiguration(const Json::Value& in, Json::Value& out);
    int GetRecordingConfiguration(const Json::Value& in, Json::Value& out);
    int CreateTrack(const Json::Value& in, Json::Value& out);
    int DeleteTrack(const Json::Value& in, Json::Value& out);
    int GetTrackConfiguration(const Json::Value& in, Json::Value& out);
    int SetTrackConfiguration(const Json::Value& in, Json::Value& out);
};

}  // namespace RPC::Onvif
