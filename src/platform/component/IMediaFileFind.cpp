#include "xenolink/IMediaFileFind.h"

#include "platform/component/NotSupported.h"

namespace Quelto::Storage {

using Component::Detail::notSupported;

IMediaFileFind::IFactory::IFactory(const char* classID) : m_classID(classID != nullptr ? classID : "") {
    // The class ID is this base's own, so registering here, before the derived factory exists, is safe.
    registerFactory(iid());
}
IMediaFileFind::IFactory::~IFactory() { unregisterFactory(iid()); }
const char* IMediaFileFind::IFactory::getClassID() { return m_classID.c_str(); }

IMediaFileFind::~IMediaFileFind() = default;

bool IMediaFileFind::findFile(const Json::Value&) { return notSupported(); }
bool IMediaFileFind::findNextFile(unsigned int, unsigned int&, Json::Value&) { return notSupported(); }
bool IMediaFileFind::close() { return notSupported(); }
bool IMediaFileFind::getCount(uint64_t&) { return notSupported(); }
bool IMediaFileFind::reserved5(int) { return notSupported(); }

}  // namespace Quelto::Storage
