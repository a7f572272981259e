#include "xenolink/IDevVideoEnc.h"

#include "platform/component/NotSupported.h"

namespace Quelto::Media {

using Component::Detail::notSupported;

IDevVideoEnc::~IDevVideoEnc() = default;

IVideoTitle* IDevVideoEnc::getTitle() { return notSupported<IVideoTitle*>(); }
bool IDevVideoEnc::getChipId(int&) { return notSupported(); }
bool IDevVideoEnc::getChipsLadenBitrate(unsigned int&) { return notSupported(); }
bool IDevVideoEnc::getCompressionTypes(Json::Value&) { return notSupported(); }
bool IDevVideoEnc::getCoverCount(int&) { return notSupported(); }
bool IDevVideoEnc::getTitleCount(int&) { return notSupported(); }
bool IDevVideoEnc::getMaxSnapFps(float&) { return notSupported(); }
bool IDevVideoEnc::getTemporaryFormat(Json::Value&) { return notSupported(); }
bool IDevVideoEnc::setTemporaryFormat(const Json::Value&) { return notSupported(); }
bool IDevVideoEnc::restorePresetFormat() { return notSupported(); }
bool IDevVideoEnc::setIFrame() { return notSupported(); }
bool IDevVideoEnc::start(const PacketProc&) { return notSupported(); }
bool IDevVideoEnc::stop(const PacketProc&) { return notSupported(); }
Memory::CPacket IDevVideoEnc::getPacket(int64_t&) { return notSupported<Memory::CPacket>(); }
bool IDevVideoEnc::getState(State&) { return notSupported(); }
bool IDevVideoEnc::getBufferLength(unsigned int&) { return notSupported(); }
bool IDevVideoEnc::setBufferLength(unsigned int) { return notSupported(); }
bool IDevVideoEnc::getBitrate(unsigned int&) { return notSupported(); }
bool IDevVideoEnc::isAlive() { return notSupported(); }
bool IDevVideoEnc::getPreFrameSn(int, int64_t&) { return notSupported(); }
bool IDevVideoEnc::adjustPre(int) { return notSupported(); }
bool IDevVideoEnc::getStreamUri(std::string&) { return notSupported(); }
bool IDevVideoEnc::reserved23() { return notSupported(); }

}  // namespace Quelto::Media
