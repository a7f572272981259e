#include "xenolink/IStreamSource.h"

#include "platform/component/NotSupported.h"

namespace Quelto::Stream {

using Component::Detail::notSupported;

IStreamSource::IFactory::IFactory(const char* classID) : m_classID(classID != nullptr ? classID : "") {
    // The class ID is this base's own, so registering here, before the derived factory exists, is safe.
    registerFactory(iid());
}
IStreamSource::IFactory::~IFactory() { unregisterFactory(iid()); }
const char* IStreamSource::IFactory::getClassID() { return m_classID.c_str(); }

// A stream-source factory that does not offer an operation answers null and leaves the last error alone.
IStreamSource* IStreamSource::IFactory::reserved1(int, int) { return nullptr; }
IStreamSource* IStreamSource::IFactory::reserved2(int, int) { return nullptr; }
IStreamSource* IStreamSource::IFactory::create(const std::string&, int) { return nullptr; }
IStreamSource* IStreamSource::IFactory::reserved4(int) { return nullptr; }
IStreamSource* IStreamSource::IFactory::instance(const char*, int) { return nullptr; }
IStreamSource* IStreamSource::IFactory::instance(int, StreamType, const std::string&) { return nullptr; }

IStreamSource::~IStreamSource() = default;

bool IStreamSource::start(const FrameProc&) { return notSupported(); }
bool IStreamSource::stop(const FrameProc&) { return notSupported(); }
bool IStreamSource::pause() { return notSupported(); }
bool IStreamSource::resume() { return notSupported(); }
bool IStreamSource::setSpeed(float) { return notSupported(); }
bool IStreamSource::seek(int, Bascor::CFile::SeekPosition) { return notSupported(); }
bool IStreamSource::seekByTime(const Bascor::CTime&) { return notSupported(); }
bool IStreamSource::stepFrame(int, bool) { return notSupported(); }
bool IStreamSource::reserved9() { return notSupported(); }
bool IStreamSource::reserved10() { return notSupported(); }
bool IStreamSource::getState(uint32_t&) { return notSupported(); }
bool IStreamSource::setOptions(const Json::Value&) { return notSupported(); }
bool IStreamSource::seekBySeconds(int) { return notSupported(); }
bool IStreamSource::setTimeRange(const Bascor::CTime&, const Bascor::CTime&) { return notSupported(); }
bool IStreamSource::read(void*, unsigned int&) { return notSupported(); }
bool IStreamSource::reserved16() { return notSupported(); }
bool IStreamSource::reserved17() { return notSupported(); }
bool IStreamSource::getTime(Bascor::CTime&) { return notSupported(); }
bool IStreamSource::getSpeed(float&) { return notSupported(); }

}  // namespace Quelto::Stream
