// The configuration tables of a PSIA device: "Base" from its device information, "Capability" from the
// capabilities of a channel's two streams, and "Encode" read from and written back to the channel's streaming
// channel documents. What reading stores in the process-wide cache (PsiaBaseInfo.h) is what a write starts
// from: it changes only the elements whose host values differ from what was read, and sends the rest of the
// stored document back as the device wrote it.
#pragma once

#include <json/value.h>

#include <optional>
#include <string>

#include "base/ConfigTables.h"
#include "xenolink/IConfigManager.h"
#include "xenolink/ServerInfo.h"

namespace RPC::PSIA {

using Quelto::Component::ServerInfo;

class CPSIAMsgHandle;

// The host's encoder settings of one stream as they read from a streaming channel document ({"StreamingChannel":
// ...}): "AudioEnable", "VideoEnable" (the device's texts), and "Video" with "Compression", "Width", "Height",
// "ImageSizeStr", "BitRateControl", "BitRate", "FPS", "GOP", "IFrameInterval" and "Quality". A missing number
// reads as 0.
Json::Value readEncodeFormat(const Json::Value& document);

// The device's frame rate (hundredths from 100 on), key-frame interval (thousandths from 1000 on) and fixed
// quality (1, 20, 40, 60, 80 and 100 as 1 to 6) in the host's units.
unsigned fpsFromDevice(unsigned value);
unsigned gopFromDevice(unsigned value);
unsigned qualityFromDevice(unsigned value);

class CPSIAConfigOprManager final : public Quelto::Manager::IConfigManager {
public:
    explicit CPSIAConfigOprManager(const ServerInfo& server);
    CPSIAConfigOprManager(const CPSIAConfigOprManager&) = delete;
    CPSIAConfigOprManager& operator=(const CPSIAConfigOprManager&) = delete;

    void destroy() override {}
    Quelto::Bascor::CVersion getVersion() override;

    bool config(Json::Value&) override { return false; }
    bool deleteFile() override;
    bool saveFile() override;
    // "Base" (or "ALL"), "Capability" and "Encode"; "VideoWidget", "VideoColor", "MotionDetect" and "Network"
    // create their member and fail.
    bool getConfig(const char* name, Json::Value& table) override;
    // "Encode" alone; `result` is not written.
    bool setConfig(const char* name, const Json::Value& table, int& result, int options) override;
    bool getDefault(const char*, Json::Value&) override { return false; }
    bool setDefault(const char*, const Json::Value&) override { return false; }
    bool attach(const char* name, ChangeProc proc) override;
    bool attachVerify(const char* name, ChangeProc proc) override;
    bool restore(const Json::Value&, int&) override { return false; }
    bool restoreExcept(const Json::Value&, int&) override { return false; }

    // The identifiers of the channel's main and extra stream: entries 2 × channel and 2 × channel + 1 of the
    // device's streaming channel list. One the device does not list leaves its text as it was.
    bool getStreamID(unsigned channel, std::string& mainId, std::string& extraId);

    bool getConfigEncode(Json::Value& table);
    bool setConfigEncode(const Json::Value& table);
    bool getCapabilityInformation(Json::Value& table);
    bool getBaseInformation(Json::Value& table);
    // Fills the capability node of stream 0 (main) or 1 (extra) from replies[stream]; false only for a codec
    // element that is not text.
    bool parseStreamCapability(Json::Value& table, const Json::Value& replies, unsigned stream);
    // Cuts an "opt" text at its commas into list[0], list[1], ..., each without its outer blanks; the count.
    static unsigned splitOptions(const char* text, Json::Value& list);

private:
    const ServerInfo m_server;
    CConfigTables<> m_tables;
};

}  // namespace RPC::PSIA
