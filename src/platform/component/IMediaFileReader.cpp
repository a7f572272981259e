#include "xenolink/IMediaFileReader.h"

#include "platform/component/NotSupported.h"

namespace Quelto::Storage {

using Component::Detail::notSupported;

IMediaFileReader::IFactory::IFactory(const char* classID) : m_classID(classID != nullptr ? classID : "") {
    // The class ID is this base's own, so registering here, before the derived factory exists, is safe.
    registerFactory(iid());
}
IMediaFileReader::IFactory::~IFactory() { unregisterFactory(iid()); }
const char* IMediaFileReader::IFactory::getClassID() { return m_classID.c_str(); }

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
