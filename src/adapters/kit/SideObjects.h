// The kit's bases of the brands' side objects: device control, snapshots and two-way audio. Each holds the
// camera and answers what the interface answers for an operation it does not offer, until the brand overrides
// it.
#pragma once

#include <atomic>
#include <mutex>
#include <string>

#include "adapters/core/AdapterVersion.h"
#include "adapters/kit/Camera.h"
#include "xenolink/IMurrel.h"
#include "xenolink/ISnapManager.h"
#include "xenolink/IVideoTalkPeer.h"

namespace RPC::HttpRtsp::Kit {

// A brand object of one camera on a host interface, owned by its manager.
template <class Interface>
class CCameraObject : public Interface {
public:
    explicit CCameraObject(CHttpClient& http) : m_camera(http) {}
    XL_ADAPTER_OWNED_OBJECT

protected:
    const Camera& camera() const { return m_camera; }

private:
    const Camera m_camera;
};

class CDeviceControl : public CCameraObject<Quelto::Manager::IMurrel> {
public:
    explicit CDeviceControl(CHttpClient& http) : CCameraObject(http) {}
    // "HttpRtsp::" and the brand class's name.
    Quelto::Bascor::CVersion getVersion() override;
};

// A device control that offers nothing: each of its own operations answers false without asking the camera
// and without touching the last error; the reserved slots keep the interface's "not supported".
class CInertDeviceControl : public CDeviceControl {
public:
    using CDeviceControl::CDeviceControl;
    bool config(const Json::Value&) override { return false; }
    bool exit() override { return false; }
    bool restart() override { return false; }
    bool shutdown() override { return false; }
    bool reboot() override { return false; }
    bool beep(unsigned int, unsigned int) override { return false; }
    bool getProcessInfo(std::string&) override { return false; }
    bool getDeviceType(std::string&) override { return false; }
    bool getHardwareVersion(std::string&) override { return false; }
    bool getSerialNo(std::string&) override { return false; }
    bool getCPUCount(unsigned int&) override { return false; }
    bool getCPUUsage(unsigned int, unsigned int&) override { return false; }
    bool getContextSwitches(unsigned int, unsigned int&) override { return false; }
    bool getMemoryInfo(unsigned int&, unsigned int&) override { return false; }
    bool getLocalNo(unsigned int&) override { return false; }
    bool getMachineName(std::string&) override { return false; }
    bool getProductDefinition(const char*, Json::Value&) override { return false; }
    bool setProductDefinition(const char*, const Json::Value&) override { return false; }
    bool getExitTime(Quelto::Bascor::CTime&) override { return false; }
    bool getExitState(int&) override { return false; }
    bool isAppAutoStart(bool&) override { return false; }
    bool setState(const char*) override { return false; }
    bool getSystemInfo(Json::Value&) override { return false; }
};

class CSnapshotManager : public CCameraObject<Quelto::Snapshot::ISnapManager> {
public:
    explicit CSnapshotManager(CHttpClient& http) : CCameraObject(http) {}
    // The brand class's name without its leading "C" ("PansonicSnapManager"), 0.0.0, no revision or date.
    Quelto::Bascor::CVersion getVersion() override;
};

// How a JPEG snapshot manager numbers its frames, where brands differ.
struct JpegSnapshotNumbering {
    // The sequence counts every picture handed to deliver, also one that declares no size.
    bool countsUndelivered = false;
    // The frame's channel is the head's, its low byte.
    bool lowByteChannel = false;
};

// The snapshots of cameras that hand out one JPEG picture per request: the brand fetches each picture in
// `snapshot` and hands it to `deliver`, which wraps it in the private frame format, numbered in order, and gives
// it to the attached procedure. One procedure at a time; it may attach or detach from inside itself, and a
// detach from another thread returns once a running call of it has ended.
class CJpegSnapshotManager : public CSnapshotManager {
public:
    using Numbering = JpegSnapshotNumbering;
    explicit CJpegSnapshotManager(CHttpClient& http, Numbering numbering = {})
        : CSnapshotManager(http), m_numbering(numbering) {}

    // The largest picture delivered: larger ones are dropped whole, never cut.
    static constexpr size_t kMaxPicture = 1048576;

    bool reserved1() override { return true; }
    bool reserved2() override { return true; }
    bool attach(const Json::Value&, const PictureProc& proc) override;
    bool detach(const Json::Value&, const PictureProc&) override;

protected:
    // False, with nothing delivered, for a picture larger than kMaxPicture or one that declares no size.
    bool deliver(int channel, const std::string& picture);

private:
    const Numbering m_numbering;
    std::recursive_mutex m_procMutex;
    PictureProc m_proc;
    std::atomic<uint32_t> m_sequence{0};
};

class CTalkPeer : public CCameraObject<Quelto::VideoTalk::IVideoTalkPeer> {
public:
    explicit CTalkPeer(CHttpClient& http) : CCameraObject(http) {}
    // The brand class's name alone ("CCPKNCVideoTalkPeer"), 2.0.1, "$Rev: 41692 $".
    Quelto::Bascor::CVersion getVersion() override;
};

}  // namespace RPC::HttpRtsp::Kit
