// The records that the GB28181 components and the signalling side exchange: the request record of each device
// operation (filled by a component, read by the handler that serves the operation), the dialog of a call, and
// the answers that a device's queries store in its record.
#pragma once

#include <cstdint>
#include <string>

namespace RPC::GB28181 {

class CGB28181Call;

// One SIP dialog of a call: the stack's call, dialog and transaction IDs, and the session name of its answer
// ("Play", "Playback", "Download", "Talk", "Broadcast").
struct InviteInfo {
    int cid = 0;
    int did = 0;
    int tid = 0;
    std::string text;

    bool sameDialog(const InviteInfo& other) const { return cid == other.cid && did == other.did && tid == other.tid; }
};

// Transport flag of the stream requests: 0 offers RTP over TCP, anything else RTP over UDP.
inline constexpr int kTransportTcp = 0;
inline constexpr int kTransportUdp = 1;

// Every request starts with the device's registered IP and its ID; a device matching both wins the look-up.
struct DeviceRequest {
    std::string deviceIp;
    std::string deviceId;
};

// "startLiveStream". The call is the sender's: it is registered for the answer before the INVITE leaves, and
// only it gets that answer.
struct LiveStreamRequest : DeviceRequest {
    int channelIndex = 0;
    std::string receiveAddress;  // where the device is to send media (the server's "ServerIP")
    int receivePort = 0;
    int transport = kTransportUdp;
    uint8_t decoderFlag = 0;  // 1 when the decoder sends it; decides the order of the Subject's IDs
    CGB28181Call* call = nullptr;
};

// "stopLiveStream", "stopTalkStream", "stopBroadcastStream", "stopRecReplay", "stopRecDown".
struct StopStreamRequest : DeviceRequest {
    int channelIndex = 0;
    InviteInfo dialog;
};

// "startTalkStream", "startBroadcastStream".
struct TalkStreamRequest : DeviceRequest {
    int channelIndex = 0;
    std::string receiveAddress;
    int port = 0;
    int audioPort = 0;  // the port of the offer's m=audio line
    int transport = kTransportUdp;
    CGB28181Call* call = nullptr;
};

// "startRecReplay", "startRecDown".
struct RecStreamRequest : DeviceRequest {
    int channelIndex = 0;
    std::string receiveAddress;
    int receivePort = 0;
    int64_t startTime = 0;  // Unix seconds of the offer's t= line
    int64_t endTime = 0;
    std::string operation;  // "startRecReplay" or "startRecDown"
    int transport = kTransportUdp;
    CGB28181Call* call = nullptr;
};

// "recReplayControl": PLAY with a range and scale, or PAUSE, inside the playback dialog.
struct RecCtrlRequest : DeviceRequest {
    int channelIndex = 0;
    InviteInfo dialog;
    int64_t rangeStart = 0;
    int64_t rangeEnd = 0;
    float scale = 1.0f;
    std::string command;  // "PLAY" or "PAUSE"
};

// "recInfoSearch".
struct RecSearchRequest : DeviceRequest {
    int channelIndex = 0;
    std::string startTime;
    std::string endTime;
    std::string recordType;
};

// "ptzControl" (16 hexadecimal digits), "deviceReboot" ("Boot"), "startManulRec" and "stopManulRec" ("Record",
// "StopRecord").
struct DeviceCmdRequest : DeviceRequest {
    int channelIndex = 0;
    std::string command;
};

// "deviceCatalog", "deviceStatus", "deviceInfo": device IP and ID.
struct DeviceQueryRequest : DeviceRequest {
    std::string third;
};

// "deviceControl": an auxiliary switch of the device ("Light", "Rinse") and its command (the "Enable" text of
// the host's table). The device is named by IP and ID, so that devices behind one address are told apart.
struct DeviceControlRequest : DeviceRequest {
    std::string auxiliaryId;
    std::string auxiliaryCommand;
};

// Target kinds of the guard and alarm-reset requests.
inline constexpr int kTargetAlarmInput = 0;
inline constexpr int kTargetChannel = 1;

// "deviceGuard", "deviceUnguard".
struct GuardRequest : DeviceRequest {
    int channelIndex = 0;
    int alarmIndex = 0;
    std::string command;  // "SetGuard" or "ResetGuard"
    int targetKind = kTargetChannel;
};

// "devicAlarmReset".
struct AlarmResetRequest : DeviceRequest {
    int channelIndex = 0;
    int alarmIndex = 0;
    int targetKind = kTargetChannel;
};

// Answers stored in the device record.

struct AlarmStatusItem {
    std::string deviceId;
    std::string dutyStatus;
};

struct CatalogItem {
    std::string deviceId;
    std::string name;  // UTF-8
    std::string manufacturer;
    std::string model;
    std::string owner;
    std::string civilCode;
    std::string address;
    int parental = 0;
    std::string parentId;
    int registerWay = 0;
    int secrecy = 0;
    std::string status;
};

struct DeviceInfoItem {
    std::string deviceId;
    std::string deviceType;
    std::string manufacturer;
    std::string model;
    std::string firmware;
    int maxCamera = 0;
    int maxAlarm = 0;
    int diskTotal = 0;
    int diskUsed = 0;
    int diskRemained = 0;
};

struct DeviceStatusItem {
    int encode = 0;  // 1 "ON", 0 other text, -1 absent
    int record = 0;
    int online = 0;  // 1 "ONLINE" or absent
    int status = 0;  // 1 "OK" or absent
    std::string deviceTime;
};

// One recording of a RecordInfo answer.
struct RecordItem {
    std::string deviceId;
    std::string name;
    std::string startTime;
    std::string endTime;
    std::string secrecy;
    std::string type;
};

}  // namespace RPC::GB28181
