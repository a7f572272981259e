// The search of the recordings that an ONVIF device keeps. For a channel and a span of UTC time it finds the
// recordings of the channel's profiles, asks the device's search service when each was recording, and hands
// the host the periods found, each with the recording's replay URL, page by page.
#pragma once

#include <json/value.h>

#include <cstdint>
#include <string>
#include <vector>

#include "xenolink/IMediaFileFind.h"
#include "xenolink/ServerInfo.h"

namespace RPC::Onvif {

using Quelto::Component::ServerInfo;

class COnvifMediaFileFind final : public Quelto::Storage::IMediaFileFind {
public:
    explicit COnvifMediaFileFind(const ServerInfo& info);

    // The client owns the object: destroy does nothing.
    void destroy() override {}
    Quelto::Bascor::CVersion getVersion() override;

    // `condition`: "Channel", and "StartTime" and "EndTime" as "2014-05-20T10:00:00" (UTC). Without a span
    // the recordings are found, but no periods. False when the search failed or did not finish; the
    // recordings completed until then stay for findNextFile.
    bool findFile(const Json::Value& condition) override;
    // Periods as {"Url", "StartTime", "EndTime"}, times as "2014-05-20 10:00:00". Always true.
    bool findNextFile(unsigned int maxCount, unsigned int& found, Json::Value& table) override;
    bool close() override { return true; }
    bool getCount(uint64_t& count) override;
    bool reserved5(int) override { return false; }

    // Makes sure that a recording job records one of the channel's profiles: activates an idle job bound to
    // one, else binds a job that has no source, else creates one. Nothing calls it.
    bool prepareRecordingJob(int channel, const std::vector<std::string>& profileTokens);

private:
    struct Period {
        std::string start, end;  // the device's time texts
    };
    struct Recording {
        std::string token, url;
        std::vector<Period> periods;
    };

    // The periods of one recording in the span, or false when the device did not finish the search.
    bool search(const std::string& token, const std::string& startPoint, const std::string& endPoint,
                std::vector<Period>& periods);

    const ServerInfo m_serverInfo;
    std::vector<Recording> m_results;
    size_t m_delivered = 0;
};

}  // namespace RPC::Onvif
