// The record search of a GB/T 28181 device: one RecordInfo query for a channel and a time range, then a wait
// while the signalling side collects the device's answers in the registry, from which the results are read.
#pragma once

#include <atomic>
#include <string>

#include "xenolink/IMediaFileFind.h"

namespace RPC::GB28181 {

class CGB28181IMediaFileFind final : public Quelto::Storage::IMediaFileFind {
public:
    // How long a search waits for every announced record, checking this often.
    static constexpr uint64_t kSearchLimitMs = 10000;
    static constexpr uint32_t kCheckMs = 500;

    CGB28181IMediaFileFind(std::string address, std::string deviceId, int channel);
    ~CGB28181IMediaFileFind() override;

    void destroy() override {}
    Quelto::Bascor::CVersion getVersion() override;

    // {"StartTime", "EndTime" (the device's form, "2014-05-20T10:00:00"), "Channel"}. True once every record
    // the device announced has come, or, at the time limit, when two or more have.
    bool findFile(const Json::Value& condition) override;
    // The whole list collected so far, under "params"; the two numbers are not read.
    bool findNextFile(unsigned int, unsigned int&, Json::Value& result) override;
    // Forgets the channel's records.
    bool close() override;
    bool getCount(uint64_t& count) override;

    // The host's flag for a recording's type.
    static std::string getRecordTpye(const std::string& type);

private:
    std::string channelId(const char* operation) const;

    const std::string m_address;
    const std::string m_deviceId;
    std::atomic<int> m_iRemoteChan;
    std::atomic<bool> m_searching{false};
};

}  // namespace RPC::GB28181
