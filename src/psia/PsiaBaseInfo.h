// What the PSIA configuration manager read of a device and needs again: the streaming channel documents and the
// capability table that an encoder write starts from, and the base information. One record per device address,
// port and channel, shared by every client of that device in the process, kept until the process ends.
#pragma once

#include <json/value.h>

#include <mutex>
#include <string>

namespace RPC::PSIA {

class CPsiaBaseInfo {
public:
    // The record of the device's channel, made when missing. The base information lives under channel 0.
    static CPsiaBaseInfo* instance(const std::string& address, int port, unsigned channel);
    // The record when one was made, else null.
    static CPsiaBaseInfo* find(const std::string& address, int port, unsigned channel);

    // Replace a slot; always true.
    bool UpdateAllBaseInfo(Json::Value value);
    bool UpdateStreamingChannelInfo(Json::Value value);
    bool UpdateVideoEncoderInfo(Json::Value value);
    bool UpdateCapabilityInfo(Json::Value value);

    // False when the slot is null or empty, leaving `out` alone; else a copy of it.
    bool GetStreamingChannelInfo(Json::Value& out) const;
    bool GetCapabilityInfo(Json::Value& out) const;

    CPsiaBaseInfo() = default;
    CPsiaBaseInfo(const CPsiaBaseInfo&) = delete;
    CPsiaBaseInfo& operator=(const CPsiaBaseInfo&) = delete;

private:
    bool read(const Json::Value& slot, Json::Value& out) const;

    // The slots are read and replaced by several managers of one device at once.
    mutable std::mutex m_mutex;
    Json::Value m_baseInfo;
    Json::Value m_streamingChannels;  // entry 0 the main stream's document, entry 1 the extra stream's
    Json::Value m_videoEncoder;
    Json::Value m_capability;
};

}  // namespace RPC::PSIA
