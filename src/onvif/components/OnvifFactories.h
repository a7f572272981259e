// The ONVIF factories with steps of their own. Each serves the calling host user's ONVIF client and answers what
// that client hands out for the interface; null when the user has no ONVIF client. The library's other ONVIF
// factories are the base's client factories.
#pragma once

#include <string>

#include "xenolink/IEventManager.h"
#include "xenolink/IStreamSource.h"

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

}  // namespace RPC::Onvif
