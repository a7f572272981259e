// The core of the recording search service: what a recording holds, and the searches for recordings and for
// recorded events, which a device answers in parts.
#pragma once

#include "onvif/services/OnvifCore.h"

namespace RPC::Onvif {

class COnvifRecordingResearch final : public COnvifProtoCore {
public:
    using COnvifProtoCore::COnvifProtoCore;

    int execute(const std::string* operation, const Json::Value& in, Json::Value& out) override;
    const char* getName() const override { return "RecordingSearch"; }

    int GetRecordingInformation(const Json::Value& in, Json::Value& out);
    // "Scope" is either a text, sent as XML when it is XML, or an object with "IncludedSources".
    int FindRecordings(const Json::Value& in, Json::Value& out);
    // The two result requests wait for the device as long as "WaitTime" lets it wait, and 5 s more.
    int GetRecordingSearchResults(const Json::Value& in, Json::Value& out);
    int FindEvents(const Json::Value& in, Json::Value& out);
    int GetEventSearchResults(const Json::Value& in, Json::Value& out);
    int EndSearch(const Json::Value& in, Json::Value& out);
};

}  // namespace RPC::Onvif
