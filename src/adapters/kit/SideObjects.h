// The kit's bases of the brands' side objects: device control, snapshots and two-way audio. Each holds the
// camera and answers what the interface answers for an operation it does not offer, until the brand overrides
// it.
#pragma once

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

class CSnapshotManager : public CCameraObject<Quelto::Snapshot::ISnapManager> {
public:
    explicit CSnapshotManager(CHttpClient& http) : CCameraObject(http) {}
    // The brand class's name without its leading "C" ("PansonicSnapManager"), 0.0.0, no revision or date.
    Quelto::Bascor::CVersion getVersion() override;
};

class CTalkPeer : public CCameraObject<Quelto::VideoTalk::IVideoTalkPeer> {
public:
    explicit CTalkPeer(CHttpClient& http) : CCameraObject(http) {}
    // The brand class's name alone ("CCPKNCVideoTalkPeer"), 2.0.1, "$Rev: 41692 $".
    Quelto::Bascor::CVersion getVersion() override;
};

}  // namespace RPC::HttpRtsp::Kit
