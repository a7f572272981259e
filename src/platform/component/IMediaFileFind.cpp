#include "xenolink/IMediaFileFind.h"

#include "platform/component/NotSupported.h"

namespace Quelto::Storage {

using Component::Detail::notSupported;

IMediaFileFind::IFactory::IFactory() { registerFactory(iid()); }
IMediaFileFind::IFactory::~IFactory() { unregisterFactory(iid()); }

IMediaFileFind::~IMediaFileFind() = default;

bool IMediaFileFind::findFile(const Json::Value&) { return notSupported(); }
bool IMediaFileFind::findNextFile(unsigned int, unsigned int&, Json::Value&) { return notSupported(); }
bool IMediaFileFind::close() { return notSupported(); }
bool IMediaFileFind::getCount(uint64_t&) { return notSupported(); }
bool IMediaFileFind::reserved5(int) { return notSupported(); }

}  // namespace Quelto::Storage
