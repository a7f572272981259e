// The search of a HIKVISION device's recordings. findFile takes the condition ("Channel", "StartTime",
// "EndTime", the times as 2014-05-01T00:00:00); every findNextFile asks the device anew and writes what it
// found into the host's table: params/infos/n with "Channel", "Type" ("qav"), "StartTime", "EndTime" and
// "Title" (the name that a playback path begins with), params/found and result.
#pragma once

#include <memory>

#include "hikvision/HikvisionSession.h"
#include "xenolink/IMediaFileFind.h"

namespace RPC::HIKVISION {

class CHikvisionNetMsgHandle;

class CHikvisionIMediaFileFind final : public Quelto::Storage::IMediaFileFind {
public:
    // A device's recording times are its own seconds less this.
    static constexpr int64_t kDeviceTimeShift = 28800;

    CHikvisionIMediaFileFind(const Quelto::Component::ServerInfo& info, std::shared_ptr<CHikvisionSession> session);
    ~CHikvisionIMediaFileFind() override;
    CHikvisionIMediaFileFind(const CHikvisionIMediaFileFind&) = delete;
    CHikvisionIMediaFileFind& operator=(const CHikvisionIMediaFileFind&) = delete;

    void destroy() override {}
    Quelto::Bascor::CVersion getVersion() override;

    // False for a condition without "Channel", "StartTime" or "EndTime".
    bool findFile(const Json::Value& condition) override;
    // At most `maxCount` files; `found` is not written. False when the device could not be asked; true with
    // the table untouched when it found nothing.
    bool findNextFile(unsigned int maxCount, unsigned int& found, Json::Value& table) override;
    bool close() override { return true; }
    bool getCount(uint64_t&) override { return false; }

private:
    std::unique_ptr<CHikvisionNetMsgHandle> m_handle;
    const std::shared_ptr<CHikvisionSession> m_session;
    unsigned m_channel = 0;
    Json::Value m_condition;
};

}  // namespace RPC::HIKVISION
