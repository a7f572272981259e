#include "xenolink/IPtz.h"

#include "platform/component/NotSupported.h"

namespace Quelto::Comm {

using Component::Detail::notSupported;

IPtz::IFactory::IFactory(const char* classID) : m_classID(classID != nullptr ? classID : "") {
    // The class ID is this base's own, so registering here, before the derived factory exists, is safe.
    registerFactory(iid());
}
IPtz::IFactory::~IFactory() { unregisterFactory(iid()); }
const char* IPtz::IFactory::getClassID() { return m_classID.c_str(); }

bool IPtz::IFactory::getCapability(int& capability) {
    capability = 1;
    return true;
}

IPtz::~IPtz() = default;

bool IPtz::getProtocolList(Json::Value&) { return notSupported(); }
bool IPtz::getCurrentProtocolCaps(Json::Value&) { return notSupported(); }
bool IPtz::reset() { return notSupported(); }
bool IPtz::reserved4() { return notSupported(); }
bool IPtz::moveAbsolutely(const Space&) { return notSupported(); }
bool IPtz::reserved6() { return notSupported(); }
bool IPtz::moveRelatively(const Space&) { return notSupported(); }
bool IPtz::reserved8() { return notSupported(); }
bool IPtz::moveDirectly(const Space&) { return notSupported(); }
bool IPtz::moveContinuously(const Space&, int) { return notSupported(); }
bool IPtz::stopMove() { return notSupported(); }
bool IPtz::isMoving(bool&) { return notSupported(); }
bool IPtz::getStatus(Json::Value&) { return notSupported(); }
bool IPtz::attachStatusProc(const StatusProc&) { return notSupported(); }
bool IPtz::detachStatusProc(const StatusProc&) { return notSupported(); }
bool IPtz::setFocusMode(bool) { return notSupported(); }
bool IPtz::setFocusPoint(float, float) { return notSupported(); }
bool IPtz::focusManually(float) { return notSupported(); }
bool IPtz::setIrisMode(bool) { return notSupported(); }
bool IPtz::setIrisValue(float) { return notSupported(); }
bool IPtz::adjustIris(float) { return notSupported(); }
bool IPtz::setPreset(int, const char*) { return notSupported(); }
bool IPtz::getPresets(Json::Value&) { return notSupported(); }
bool IPtz::reserved24() { return notSupported(); }
bool IPtz::gotoPreset(int) { return notSupported(); }
bool IPtz::removePreset(int) { return notSupported(); }
bool IPtz::setHomePosition() { return notSupported(); }
bool IPtz::gotoHomePosition() { return notSupported(); }
bool IPtz::setTour(int, const char*) { return notSupported(); }
bool IPtz::getTours(Json::Value&) { return notSupported(); }
bool IPtz::removeTour(int) { return notSupported(); }
bool IPtz::addTourPoint(int, int, int, int, float) { return notSupported(); }
bool IPtz::removeTourPoint(int, int, int) { return notSupported(); }
bool IPtz::reserved34() { return notSupported(); }
bool IPtz::startTour(int) { return notSupported(); }
bool IPtz::autoTour() { return notSupported(); }
bool IPtz::stopTour(int) { return notSupported(); }
bool IPtz::startPatternRecord(int, const char*) { return notSupported(); }
bool IPtz::stopPatternRecord(int) { return notSupported(); }
bool IPtz::reserved40() { return notSupported(); }
bool IPtz::removePattern(int) { return notSupported(); }
bool IPtz::startPatternReplay(int) { return notSupported(); }
bool IPtz::stopPatternReplay(int) { return notSupported(); }
bool IPtz::menuControl(const char*) { return notSupported(); }
bool IPtz::auxControl(const char*, bool) { return notSupported(); }
bool IPtz::reserved46() { return notSupported(); }
bool IPtz::reserved47() { return notSupported(); }
bool IPtz::reserved48() { return notSupported(); }
bool IPtz::reserved49() { return notSupported(); }
bool IPtz::reserved50() { return notSupported(); }

}  // namespace Quelto::Comm
