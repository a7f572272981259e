/*
 * Default bodies for the video talk peer interface: calls, audio and packet operations alike
 * answer false with the "not supported" error. Its factory is listed in the registry from
 * construction to destruction.
 */
#include "xenolink/IVideoTalkPeer.h"

#include "platform/component/NotSupported.h"

namespace Quelto::VideoTalk {

using Component::Detail::notSupported;

// With a null or empty class ID the registration fails without an error being raised here, and
// lookups do not find the factory.
IVideoTalkPeer::IFactory::IFactory(const char* classID) : m_classID(classID != nullptr ? classID : "") {
    // The class ID is this base's own, so registering here, before the derived factory exists, is safe.
    registerFactory(iid());
}
IVideoTalkPeer::IFactory::~IFactory() { unregisterFactory(iid()); }
// Valid while the factory lives, as it points into m_classID.
const char* IVideoTalkPeer::IFactory::getClassID() { return m_classID.c_str(); }

IVideoTalkPeer::~IVideoTalkPeer() = default;

bool IVideoTalkPeer::reserved1() { return notSupported(); }
bool IVideoTalkPeer::reserved2() { return notSupported(); }
bool IVideoTalkPeer::reserved3() { return notSupported(); }
bool IVideoTalkPeer::reserved4() { return notSupported(); }
bool IVideoTalkPeer::invite(const char*, const Json::Value&) { return notSupported(); }
bool IVideoTalkPeer::reserved6() { return notSupported(); }
bool IVideoTalkPeer::reserved7() { return notSupported(); }
bool IVideoTalkPeer::reserved8() { return notSupported(); }
bool IVideoTalkPeer::reserved9() { return notSupported(); }
bool IVideoTalkPeer::hangup() { return notSupported(); }
bool IVideoTalkPeer::startRecv(AudioProc) { return notSupported(); }
bool IVideoTalkPeer::stop(AudioProc) { return notSupported(); }
bool IVideoTalkPeer::put(const Memory::CPacket&) { return notSupported(); }

}  // namespace Quelto::VideoTalk
