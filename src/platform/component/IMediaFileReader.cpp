#include "xenolink/IMediaFileReader.h"

#include "platform/component/NotSupported.h"

namespace Quelto::Storage {

using Component::Detail::notSupported;

IMediaFileReader::IFactory::IFactory() { registerFactory(iid()); }
IMediaFileReader::IFactory::~IFactory() { unregisterFactory(iid()); }

IMediaFileReader::~IMediaFileReader() = default;

bool IMediaFileReader::attach(const FrameProc&) { return notSupported(); }
bool IMediaFileReader::detach(const FrameProc&, int) { return notSupported(); }
bool IMediaFileReader::setTimeRange(const Bascor::CTime&, const Bascor::CTime&) { return notSupported(); }
bool IMediaFileReader::setSpeed(float) { return notSupported(); }
bool IMediaFileReader::start(const char*, const Json::Value&) { return notSupported(); }
bool IMediaFileReader::stop() { return notSupported(); }
bool IMediaFileReader::reserved7() { return notSupported(); }
bool IMediaFileReader::reserved8() { return notSupported(); }
bool IMediaFileReader::reserved9() { return notSupported(); }
bool IMediaFileReader::reserved10() { return notSupported(); }

}  // namespace Quelto::Storage
