// The factories of the ONVIF interface objects. Each serves the calling host user's ONVIF client and answers
// what that client hands out for the interface; null when the user has no ONVIF client.
#pragma once

#include <string>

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

class CIConfigManagerFactory final : public Quelto::Manager::IConfigManager::IFactory {
public:
    CIConfigManagerFactory();
    Quelto::Manager::IConfigManager* instance() override;
};

class CEventManagerFactory final : public Quelto::Manager::IEventManager::IFactory {
public:
    CEventManagerFactory();
    Quelto::Manager::IEventManager* instance() override;
};

class CIPtzManagerFactory final : public Quelto::Comm::IPtz::IFactory {
public:
    CIPtzManagerFactory();
    Quelto::Comm::IPtz* instance(int channel) override;
};

class CSnapManagerFactory final : public Quelto::Snapshot::ISnapManager::IFactory {
public:
    CSnapManagerFactory();
    Quelto::Snapshot::ISnapManager* instance() override;
};

class CIUpgraderFactory final : public Quelto::Manager::IUpgrader::IFactory {
public:
    CIUpgraderFactory();
    Quelto::Manager::IUpgrader* instance() override;
};

class CIMediaFileFindFactory final : public Quelto::Storage::IMediaFileFind::IFactory {
public:
    CIMediaFileFindFactory();
    Quelto::Storage::IMediaFileFind* instance() override;
};

class CIMurrelFactory final : public Quelto::Manager::IMurrel::IFactory {
public:
    CIMurrelFactory();
    Quelto::Manager::IMurrel* instance() override;
};

}  // namespace RPC::Onvif
