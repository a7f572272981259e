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

class CDeviceControl : public Quelto::Manager::IMurrel {
public:
    explicit CDeviceControl(CHttpClient& http) : m_camera(http) {}
    XL_ADAPTER_OWNED_OBJECT
    // "HttpRtsp::" and the brand class's name.
    Quelto::Bascor::CVersion getVersion() override;

protected:
    const Camera& camera() const { return m_camera; }

private:
    const Camera m_camera;
};

class CSnapshotManager : public Quelto::Snapshot::ISnapManager {
public:
    explicit CSnapshotManager(CHttpClient& http) : m_camera(http) {}
    XL_ADAPTER_OWNED_OBJECT
    Quelto::Bascor::CVersion getVersion() override;

protected:
    const Camera& camera() const { return m_camera; }

private:
    const Camera m_camera;
};

class CTalkPeer : public Quelto::VideoTalk::IVideoTalkPeer {
public:
    explicit CTalkPeer(CHttpClient& http) : m_camera(http) {}
    XL_ADAPTER_OWNED_OBJECT
    Quelto::Bascor::CVersion getVersion() override;

protected:
    const Camera& camera() const { return m_camera; }

private:
    const Camera m_camera;
};

}  // namespace RPC::HttpRtsp::Kit
