// The factories of the ONVIF interface objects. Each serves the calling host user's ONVIF client and answers
// what that client hands out for the interface; null when the user has no ONVIF client.
#pragma once

#include <string>

#include "base/ClientObjectFactory.h"
#include "onvif/components/OnvifClient.h"
#include "xenolink/IConfigManager.h"
#include "xenolink/IEventManager.h"
#include "xenolink/IMediaFileFind.h"
#include "xenolink/IMurrel.h"
#include "xenolink/IPtz.h"
#include "xenolink/ISnapManager.h"
#include "xenolink/IStreamSource.h"
#include "xenolink/IUpgrader.h"

namespace RPC::Onvif {

// "Onvif.MediaRealStream": the live source of a channel's stream.
class CStreamSourceFactory final : public Quelto::Stream::IStreamSource::IFactory {
public:
    CStreamSourceFactory();
    Quelto::Stream::IStreamSource* instance(int channel, Quelto::Stream::StreamType type,
                                            const std::string& urlRule) override;
    using IFactory::instance;
};

// "Onvif.MediaFileStream": the source that plays back the recording that a path names.
class CRecordingStreamSourceFactory final : public Quelto::Stream::IStreamSource::IFactory {
public:
    CRecordingStreamSourceFactory();
    Quelto::Stream::IStreamSource* create(const std::string& path, int) override;
};

class CEventManagerFactory final : public Quelto::Manager::IEventManager::IFactory {
public:
    CEventManagerFactory();
    Quelto::Manager::IEventManager* instance() override;
};

// The objects that the client hands out as they are, registered for kOnvifClassId.
using CIConfigManagerFactory = TClientFactory<Quelto::Manager::IConfigManager, &COnvifClient::getConfigManager>;
using CIPtzManagerFactory = TClientFactory<Quelto::Comm::IPtz, &COnvifClient::getIPtz>;
using CSnapManagerFactory = TClientFactory<Quelto::Snapshot::ISnapManager, &COnvifClient::getSnapManager>;
using CIUpgraderFactory = TClientFactory<Quelto::Manager::IUpgrader, &COnvifClient::getUpgrader>;
using CIMediaFileFindFactory = TClientFactory<Quelto::Storage::IMediaFileFind, &COnvifClient::getMediaFileFind>;
using CIMurrelFactory = TClientFactory<Quelto::Manager::IMurrel, &COnvifClient::getIMurrel>;

}  // namespace RPC::Onvif
