// The interface factories of the adapter brands. Each serves the calling host user's client of its brand (the
// class ID without its suffix) and answers what that client hands out; null when the user has no such client.
// No factory holds a lock while a client makes or looks up an object.
#pragma once

#include <string>

#include "xenolink/IConfigManager.h"
#include "xenolink/IEventManager.h"
#include "xenolink/IPtz.h"
#include "xenolink/ISnapManager.h"
#include "xenolink/IStreamSource.h"
#include "xenolink/IUserManager.h"
#include "xenolink/IVideoTalkPeer.h"

namespace RPC::HttpRtsp {

// "<brand>.MediaRealStream".
class CIStreamSourceFactory final : public Quelto::Stream::IStreamSource::IFactory {
public:
    explicit CIStreamSourceFactory(const char* classID);
    Quelto::Stream::IStreamSource* instance(int channel, Quelto::Stream::StreamType type,
                                            const std::string& urlRule) override;
    Quelto::Stream::IStreamSource* instance(const char* url, int protocol) override;
};

// "<brand>.MediaFileStream".
class CRecordingStreamSourceFactory final : public Quelto::Stream::IStreamSource::IFactory {
public:
    explicit CRecordingStreamSourceFactory(const char* classID);
    Quelto::Stream::IStreamSource* create(const std::string& path, int) override;
};

class CIPtzManagerFactory final : public Quelto::Comm::IPtz::IFactory {
public:
    explicit CIPtzManagerFactory(const char* classID);
    // One PTZ object serves every channel.
    Quelto::Comm::IPtz* instance(int channel) override;
};

class CIConfigManagerFactory final : public Quelto::Manager::IConfigManager::IFactory {
public:
    explicit CIConfigManagerFactory(const char* classID);
    Quelto::Manager::IConfigManager* instance() override;
};

class CEventManagerFactory final : public Quelto::Manager::IEventManager::IFactory {
public:
    explicit CEventManagerFactory(const char* classID);
    Quelto::Manager::IEventManager* instance() override;
};

class CSnapManagerFactory final : public Quelto::Snapshot::ISnapManager::IFactory {
public:
    explicit CSnapManagerFactory(const char* classID);
    Quelto::Snapshot::ISnapManager* instance() override;
};

// "<brand>.VideoTalkPeer"; a null class ID registers nothing.
class CIVideoTalkPeerFactory final : public Quelto::VideoTalk::IVideoTalkPeer::IFactory {
public:
    explicit CIVideoTalkPeerFactory(const char* classID);
    Quelto::VideoTalk::IVideoTalkPeer* create() override;
};

// One user manager per host user, for the life of the process; it needs no client.
class CUserManagerFactory final : public Quelto::Manager::IUserManager::IFactory {
public:
    explicit CUserManagerFactory(const char* classID);
    Quelto::Manager::IUserManager* instance() override;
};

}  // namespace RPC::HttpRtsp
