// The factories of the KZPL objects, each serving the calling host user's KZPL client. PTZ, event and
// device-control factories are registered and hand out nothing.
#pragma once

#include <string>

#include "xenolink/IConfigManager.h"
#include "xenolink/IEventManager.h"
#include "xenolink/IMurrel.h"
#include "xenolink/IPtz.h"
#include "xenolink/IStreamSource.h"

namespace RPC::KZPL {

// "KZPL.MediaRealStream".
class CIStreamSourceFactory final : public Quelto::Stream::IStreamSource::IFactory {
public:
    CIStreamSourceFactory();
    Quelto::Stream::IStreamSource* instance(int channel, Quelto::Stream::StreamType type,
                                            const std::string& urlRule) override;
    using IFactory::instance;
};

class CIConfigManagerFactory final : public Quelto::Manager::IConfigManager::IFactory {
public:
    CIConfigManagerFactory();
    Quelto::Manager::IConfigManager* instance() override;
};

class CIPtzManagerFactory final : public Quelto::Comm::IPtz::IFactory {
public:
    CIPtzManagerFactory();
    Quelto::Comm::IPtz* instance(int) override { return nullptr; }
};

class CEventManagerFactory final : public Quelto::Manager::IEventManager::IFactory {
public:
    CEventManagerFactory();
    Quelto::Manager::IEventManager* instance() override { return nullptr; }
};

class CIMurrelFactory final : public Quelto::Manager::IMurrel::IFactory {
public:
    CIMurrelFactory();
    Quelto::Manager::IMurrel* instance() override { return nullptr; }
};

}  // namespace RPC::KZPL
