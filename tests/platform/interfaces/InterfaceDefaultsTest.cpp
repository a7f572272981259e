// The interface bases, as a host or a protocol class sees them: every operation that an object does not
// override answers "not supported" through the thread's last error and changes nothing else.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "xenolink/Interfaces.h"
#include "xenolink/LastError.h"

namespace {

using namespace Quelto;

// An object that overrides nothing but what every component must answer itself.
template <class Interface>
class Bare final : public Interface {
public:
    // Empty because the tests create these objects as locals, whose scope ends them. A body that
    // deleted the object would free memory that never came from new.
    void destroy() override {}
    // Together with destroy this is all that Bare overrides, so creating a Bare<Interface>
    // compiles only while the interface has no other pure virtual method. Making one more
    // operation pure therefore breaks the build of that interface's test.
    Bascor::CVersion getVersion() override { return {}; }
};

// The output arguments handed to the operations; a default body must leave every one as it was.
struct Outputs {
    // The text, the numbers and the flag start as something other than empty, 0 or false, so a
    // default body that cleared its output would be noticed. There are several integer types
    // because a non-const reference binds only to an object of exactly its own type.
    Json::Value json{"as given"};
    std::string text{"as given"};
    Bascor::CTime time{2014, 5, 21, 15, 15, 28};
    int i = 7;
    unsigned int u = 7;
    unsigned long ul = 7;
    uint32_t u32 = 7;
    uint64_t u64 = 7;
    int64_t i64 = 7;
    float f = 7.5F;
    bool b = true;
    Media::IDevVideoEnc::State state = Media::IDevVideoEnc::kStateStopped;

    // Compares with a newly built Outputs, so the starting values are written only once, in the
    // member initialisers. A field added above must be added to this comparison too, or a change
    // to it goes unnoticed.
    bool untouched() const {
        const Outputs fresh;
        return json == fresh.json && text == fresh.text && time == fresh.time && i == fresh.i && u == fresh.u &&
               ul == fresh.ul && u32 == fresh.u32 && u64 == fresh.u64 && i64 == fresh.i64 && f == fresh.f &&
               b == fresh.b && state == fresh.state;
    }
};

// One operation, called with `o` for its outputs; true when it gave the empty answer (false, null, 0).
struct Case {
    // Points to a string literal: the text of the call as EMPTY turns it into a string, such as
    // "s.setSpeed(2)", or a name written by hand. It is used only to label failures.
    const char* operation;
    // The lambdas stored here capture the test's locals by reference, so a case may run only while
    // those locals exist. The tests meet this by passing the list straight to expectNotSupported,
    // which runs each case before it returns.
    std::function<bool(Outputs& o)> answersEmpty;
};

// For operations whose empty answer is false, null or 0.
// clang-format off
#define EMPTY(call) Case{#call, [&]([[maybe_unused]] Outputs& o) { return !(call); }}
// clang-format on

void expectNotSupported(const std::vector<Case>& cases) {
    // The checks are EXPECT and not ASSERT, so one operation that answers wrongly does not hide
    // the results of those after it.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.operation);
        // Without this reset, the error left by the previous case would satisfy the check below
        // even if this operation set none.
        Bascor::setLastError(0);
        // New outputs for each case, so a value changed by one operation cannot fail the next
        // ones.
        Outputs o;
        EXPECT_TRUE(c.answersEmpty(o));
        // The code is spelled out as a number here, while the last test compares the same kind of
        // answer with Bascor::kErrorNotSupported. Between them they pin the value of the constant:
        // changing it makes this line fail.
        EXPECT_EQ(Bascor::getLastError(), 0x10030010);
        // Catches an operation that gives the right answer and error but still writes to an
        // argument, for example one that sets o.i from 7 to 0 before refusing.
        EXPECT_TRUE(o.untouched());
    }
}

// These callbacks exist so that the tests can build proc objects from their addresses. Some serve
// two interfaces: onFrame is also the audio callback of IVideoTalkPeer, onPicture the frame
// callback of IMediaFileReader, and onJson both the upgrade state and the discovery report
// callback. Changing a signature can therefore break more than one test.
void onFrame(const Stream::CMediaFrame&) {}
void onEvent(std::string, int, Manager::IEventManager::Action, const Json::Value*, const Json::Value*) {}
// The only callback with a result; the visitor type is built from it, and the tests never look at
// the value.
bool onEventInfo(Manager::IEventManager::Info&) { return true; }
void onTable(const Json::Value&, int&) {}
void onJson(const Json::Value&) {}
void onPicture(const Json::Value&, const Stream::CMediaFrame&) {}
void onPtzStatus(int, const Json::Value&) {}
void onPacket(int, Memory::CPacket&) {}

// An operation called reservedN is the Nth entry of this list: reserved9 follows stepFrame, which
// is eighth. Keeping that order makes a left-out operation easy to spot.
TEST(InterfaceDefaults, StreamSource) {
    Bare<Stream::IStreamSource> s;
    const Stream::IStreamSource::FrameProc proc(&onFrame);
    const Bascor::CTime when(2014, 5, 21, 10, 15, 0);
    // Larger than the 7 that o.u holds when it is passed to read along with this buffer.
    char buffer[16] = {};
    expectNotSupported({
        EMPTY(s.start(proc)),
        EMPTY(s.stop(proc)),
        EMPTY(s.pause()),
        EMPTY(s.resume()),
        EMPTY(s.setSpeed(2)),
        EMPTY(s.seek(10, Bascor::CFile::kSeekBegin)),
        EMPTY(s.seekByTime(when)),
        EMPTY(s.stepFrame(1, true)),
        EMPTY(s.reserved9()),
        EMPTY(s.reserved10()),
        EMPTY(s.getState(o.u32)),
        EMPTY(s.setOptions(o.json)),
        EMPTY(s.seekBySeconds(600)),
        EMPTY(s.setTimeRange(when, when)),
        EMPTY(s.read(buffer, o.u)),
        EMPTY(s.reserved16()),
        EMPTY(s.reserved17()),
        EMPTY(s.getTime(o.time)),
        EMPTY(s.getSpeed(o.f)),
    });
}

// The numbering rule of the stream source list holds here as well, up to reserved50 as the
// fiftieth entry: getPresets is the 23rd, reserved24 the 24th and gotoPreset the 25th. The same
// position goes to every move operation that takes one, and the same proc to attach and detach.
TEST(InterfaceDefaults, Ptz) {
    Bare<Comm::IPtz> p;
    const Comm::IPtz::Space where(0.5F, -0.5F, 0.25F);
    const Comm::IPtz::StatusProc proc(&onPtzStatus);
    expectNotSupported({
        EMPTY(p.getProtocolList(o.json)),
        EMPTY(p.getCurrentProtocolCaps(o.json)),
        EMPTY(p.reset()),
        EMPTY(p.reserved4()),
        EMPTY(p.moveAbsolutely(where)),
        EMPTY(p.reserved6()),
        EMPTY(p.moveRelatively(where)),
        EMPTY(p.reserved8()),
        EMPTY(p.moveDirectly(where)),
        EMPTY(p.moveContinuously(where, 0)),
        EMPTY(p.stopMove()),
        EMPTY(p.isMoving(o.b)),
        EMPTY(p.getStatus(o.json)),
        EMPTY(p.attachStatusProc(proc)),
        EMPTY(p.detachStatusProc(proc)),
        EMPTY(p.setFocusMode(true)),
        EMPTY(p.setFocusPoint(0.5F, 0.5F)),
        EMPTY(p.focusManually(1)),
        EMPTY(p.setIrisMode(true)),
        EMPTY(p.setIrisValue(0.5F)),
        EMPTY(p.adjustIris(-1)),
        EMPTY(p.setPreset(5, "door")),
        EMPTY(p.getPresets(o.json)),
        EMPTY(p.reserved24()),
        EMPTY(p.gotoPreset(5)),
        EMPTY(p.removePreset(5)),
        EMPTY(p.setHomePosition()),
        EMPTY(p.gotoHomePosition()),
        EMPTY(p.setTour(1, "round")),
        EMPTY(p.getTours(o.json)),
        EMPTY(p.removeTour(1)),
        EMPTY(p.addTourPoint(1, 0, 3, 0, 1)),
        EMPTY(p.removeTourPoint(1, 0, 3)),
        EMPTY(p.reserved34()),
        EMPTY(p.startTour(1)),
        EMPTY(p.autoTour()),
        EMPTY(p.stopTour(1)),
        EMPTY(p.startPatternRecord(1, "sweep")),
        EMPTY(p.stopPatternRecord(1)),
        EMPTY(p.reserved40()),
        EMPTY(p.removePattern(1)),
        EMPTY(p.startPatternReplay(1)),
        EMPTY(p.stopPatternReplay(1)),
        EMPTY(p.menuControl("open")),
        EMPTY(p.auxControl("wiper", true)),
        EMPTY(p.reserved46()),
        EMPTY(p.reserved47()),
        EMPTY(p.reserved48()),
        EMPTY(p.reserved49()),
        EMPTY(p.reserved50()),
    });
}

// attach is called both with and without its second argument, so both ways of writing the call
// must compile and be refused. notify gets null for both of its Json pointers, the two that
// onEvent receives as its last parameters.
TEST(InterfaceDefaults, EventManager) {
    using Manager::IEventManager;
    Bare<IEventManager> e;
    const IEventManager::EventProc proc(&onEvent);
    const IEventManager::EventVisitor visitor(&onEventInfo);
    expectNotSupported({
        EMPTY(e.attach(proc, 0)),
        EMPTY(e.attach(proc)),
        EMPTY(e.detach(proc, true)),
        EMPTY(e.checkTimeSection(o.json)),
        EMPTY(e.notify("VideoMotion", 0, IEventManager::kActionStart, nullptr, nullptr)),
        EMPTY(e.latchEvent(proc, "VideoMotion", 0, 0)),
        EMPTY(e.enumEvents(visitor, proc)),
        EMPTY(e.allocateEventID(o.ul)),
        EMPTY(e.getEventIndexes("VideoMotion", o.json)),
    });
}

// reserved15 and reserved16 have cases written by hand that compare the result with 0, which
// states that they answer with a number. The o.i handed to setConfig, restore and restoreExcept
// must still be 7 afterwards.
TEST(InterfaceDefaults, ConfigManagerAnswersZeroFromItsIntegerOperations) {
    Bare<Manager::IConfigManager> c;
    // One proc serves both attach and attachVerify, and their detach counterparts, so these
    // operations must accept the same callback type.
    const Manager::IConfigManager::ChangeProc proc(&onTable);
    expectNotSupported({
        EMPTY(c.config(o.json)),
        EMPTY(c.deleteFile()),
        EMPTY(c.saveFile()),
        EMPTY(c.getConfig("Encode", o.json)),
        EMPTY(c.setConfig("Encode", o.json, o.i, 0x100)),
        EMPTY(c.getDefault("Encode", o.json)),
        EMPTY(c.setDefault("Encode", o.json)),
        EMPTY(c.attach("Encode", proc)),
        EMPTY(c.reserved9()),
        EMPTY(c.attachVerify("Encode", proc)),
        EMPTY(c.reserved11()),
        EMPTY(c.restore(o.json, o.i)),
        EMPTY(c.restoreExcept(o.json, o.i)),
        EMPTY(c.reserved14()),
        Case{"reserved15", [&](Outputs&) { return c.reserved15() == 0; }},
        Case{"reserved16", [&](Outputs&) { return c.reserved16() == 0; }},
        EMPTY(c.reserved17()),
        EMPTY(c.detach("Encode", proc)),
        EMPTY(c.detachVerify("Encode", proc)),
    });
}

// getMemoryInfo receives o.u for both of its arguments; a write through either one changes the 7
// and is caught. Calls such as exit, shutdown and reboot are expected to be refused like the rest,
// so the test process carries on.
TEST(InterfaceDefaults, Murrel) {
    Bare<Manager::IMurrel> m;
    expectNotSupported({
        EMPTY(m.config(o.json)),
        EMPTY(m.exit()),
        EMPTY(m.restart()),
        EMPTY(m.shutdown()),
        EMPTY(m.reboot()),
        EMPTY(m.beep(440, 100)),
        EMPTY(m.getProcessInfo(o.text)),
        EMPTY(m.reserved8(o.text)),
        EMPTY(m.getDeviceType(o.text)),
        EMPTY(m.getHardwareVersion(o.text)),
        EMPTY(m.getSerialNo(o.text)),
        EMPTY(m.getCPUCount(o.u)),
        EMPTY(m.getCPUUsage(0, o.u)),
        EMPTY(m.reserved14(0, o.u)),
        EMPTY(m.getContextSwitches(0, o.u)),
        EMPTY(m.getMemoryInfo(o.u, o.u)),
        EMPTY(m.getLocalNo(o.u)),
        EMPTY(m.getMachineName(o.text)),
        EMPTY(m.getProductDefinition("Model", o.json)),
        EMPTY(m.setProductDefinition("Model", o.json)),
        EMPTY(m.getExitTime(o.time)),
        EMPTY(m.getExitState(o.i)),
        EMPTY(m.isAppAutoStart(o.b)),
        EMPTY(m.setState("running")),
        EMPTY(m.getSystemInfo(o.json)),
        EMPTY(m.reserved26(o.json)),
        EMPTY(m.reserved27(o.json)),
        EMPTY(m.reserved28(o.json)),
        EMPTY(m.reserved29()),
    });
}

// Three interfaces share one list, and the object's name in the traced call, such as
// "upgrade.cancel()", tells which of them failed.
TEST(InterfaceDefaults, SnapshotUpgradeAndTalk) {
    Bare<Snapshot::ISnapManager> snap;
    const Snapshot::ISnapManager::PictureProc picture(&onPicture);
    Bare<Manager::IUpgrader> upgrade;
    const Manager::IUpgrader::StateProc state(&onJson);
    // An array and not a pointer, so that sizeof image below gives the byte count, 4.
    const unsigned char image[4] = {1, 2, 3, 4};
    Bare<VideoTalk::IVideoTalkPeer> talk;
    const VideoTalk::IVideoTalkPeer::AudioProc audio(&onFrame);
    // Const, so put must accept a packet that it may not modify.
    const Memory::CPacket packet;
    expectNotSupported({
        EMPTY(snap.reserved1()),
        EMPTY(snap.reserved2()),
        EMPTY(snap.reserved3(0, 0)),
        EMPTY(snap.snapshot(0, 3)),
        EMPTY(snap.attach(Json::Value(), picture)),
        EMPTY(snap.detach(Json::Value(), picture)),
        EMPTY(upgrade.prepare()),
        EMPTY(upgrade.appendData(image, sizeof image)),
        EMPTY(upgrade.setFile("firmware.bin")),
        EMPTY(upgrade.cancel()),
        EMPTY(upgrade.execute(0)),
        EMPTY(upgrade.getState(o.json)),
        EMPTY(upgrade.attachState(state)),
        EMPTY(upgrade.detachState(state)),
        EMPTY(talk.reserved1()),
        EMPTY(talk.reserved2()),
        EMPTY(talk.reserved3()),
        EMPTY(talk.reserved4()),
        EMPTY(talk.invite("0", o.json)),
        EMPTY(talk.reserved6()),
        EMPTY(talk.reserved7()),
        EMPTY(talk.reserved8()),
        EMPTY(talk.reserved9()),
        EMPTY(talk.hangup()),
        EMPTY(talk.startRecv(audio)),
        EMPTY(talk.stop(audio)),
        EMPTY(talk.put(packet)),
    });
}

// getCount is the one operation in these tests that takes the 64-bit unsigned output, and
// findNextFile is handed two outputs at once, o.u and o.json; both must come back unchanged.
TEST(InterfaceDefaults, StorageAndDiscovery) {
    Bare<Storage::IMediaFileFind> find;
    Bare<Storage::IMediaFileReader> reader;
    const Storage::IMediaFileReader::FrameProc frames(&onPicture);
    const Bascor::CTime when(2014, 5, 20, 10, 0, 0);
    Bare<NetApp::IDeviceDiscovery> discovery;
    const NetApp::IDeviceDiscovery::ReportProc report(&onJson);
    expectNotSupported({
        EMPTY(find.findFile(o.json)),
        EMPTY(find.findNextFile(4, o.u, o.json)),
        EMPTY(find.close()),
        EMPTY(find.getCount(o.u64)),
        EMPTY(find.reserved5(0)),
        EMPTY(reader.attach(frames)),
        EMPTY(reader.detach(frames, 0)),
        EMPTY(reader.setTimeRange(when, when)),
        EMPTY(reader.setSpeed(1)),
        EMPTY(reader.start("", o.json)),
        EMPTY(reader.stop()),
        EMPTY(reader.reserved7()),
        EMPTY(reader.reserved8()),
        EMPTY(reader.reserved9()),
        EMPTY(reader.reserved10()),
        EMPTY(discovery.start(30)),
        EMPTY(discovery.stop()),
        EMPTY(discovery.attach(report, 0)),
        EMPTY(discovery.detach(report)),
        EMPTY(discovery.probe(o.json, 5)),
        EMPTY(discovery.reserved(0, 0, 0)),
        EMPTY(discovery.configure(0, 0, 0, o.json)),
    });
}

// The interface has no named operations in this list. Only reserved1 takes an argument, a Json
// value built from a string.
TEST(InterfaceDefaults, UserManagerOffersNothing) {
    Bare<Manager::IUserManager> u;
    expectNotSupported({
        EMPTY(u.reserved1(Json::Value("admin"))),
        EMPTY(u.reserved2()),
        EMPTY(u.reserved3()),
        EMPTY(u.reserved4()),
        EMPTY(u.reserved5()),
        EMPTY(u.reserved6()),
        EMPTY(u.reserved7()),
        EMPTY(u.reserved8()),
        EMPTY(u.reserved9()),
        EMPTY(u.reserved10()),
        EMPTY(u.reserved11()),
        EMPTY(u.reserved12()),
        EMPTY(u.reserved13()),
        EMPTY(u.reserved14()),
        EMPTY(u.reserved15()),
        EMPTY(u.reserved16()),
        EMPTY(u.reserved17()),
        EMPTY(u.reserved18()),
        EMPTY(u.reserved19()),
        EMPTY(u.reserved20()),
        EMPTY(u.reserved21()),
        EMPTY(u.reserved22()),
    });
}

TEST(InterfaceDefaults, EncoderAnswersAnEmptyPacketAndNoTitle) {
    Bare<Media::IDevVideoEnc> enc;
    const Media::IDevVideoEnc::PacketProc proc(&onPacket);
    expectNotSupported({
        EMPTY(enc.getTitle()),
        EMPTY(enc.getChipId(o.i)),
        EMPTY(enc.getChipsLadenBitrate(o.u)),
        EMPTY(enc.getCompressionTypes(o.json)),
        EMPTY(enc.getCoverCount(o.i)),
        EMPTY(enc.getTitleCount(o.i)),
        EMPTY(enc.getMaxSnapFps(o.f)),
        EMPTY(enc.getTemporaryFormat(o.json)),
        EMPTY(enc.setTemporaryFormat(o.json)),
        EMPTY(enc.restorePresetFormat()),
        EMPTY(enc.setIFrame()),
        EMPTY(enc.start(proc)),
        EMPTY(enc.stop(proc)),
        Case{"getPacket", [&](Outputs& o) { return !enc.getPacket(o.i64).valid(); }},
        EMPTY(enc.getState(o.state)),
        EMPTY(enc.getBufferLength(o.u)),
        EMPTY(enc.setBufferLength(4096)),
        EMPTY(enc.getBitrate(o.u)),
        EMPTY(enc.isAlive()),
        EMPTY(enc.getPreFrameSn(25, o.i64)),
        EMPTY(enc.adjustPre(25)),
        EMPTY(enc.getStreamUri(o.text)),
        EMPTY(enc.reserved23()),
    });
}

TEST(InterfaceDefaults, DecoderEncodeManagerAndPeripherals) {
    Bare<Media::IDevVideoDec> dec;
    // Not const, unlike the packet given to IVideoTalkPeer::put in the earlier test.
    Memory::CPacket packet;
    Bare<Media::IEncode> encode;
    Bare<Comm::IDevCommPort> port;
    Bare<Comm::IDevFaceBoard> board;
    Bare<Comm::IAlarm> alarm;
    Bare<Comm::IRainBrush> brush;
    Bare<Comm::IVideoMatrix> matrix;
    // The encode list runs from stop straight to reserved4, so there the number is not the
    // position in the list. In the other lists of this test it is.
    expectNotSupported({
        EMPTY(dec.reserved1()),    EMPTY(dec.reserved2()),
        EMPTY(dec.reserved3()),    EMPTY(dec.start()),
        EMPTY(dec.stop()),         EMPTY(dec.reserved6()),
        EMPTY(dec.reserved7(0)),   EMPTY(dec.putPacket(packet)),
        EMPTY(dec.reserved9()),    EMPTY(dec.reserved10()),
        EMPTY(dec.reserved11()),   EMPTY(dec.reserved12()),
        EMPTY(encode.start()),     EMPTY(encode.stop()),
        EMPTY(encode.reserved4()), EMPTY(encode.getConfigCaps(0, Media::kStreamMain, Json::Value(), o.json)),
        EMPTY(port.reserved1()),   EMPTY(port.reserved2()),
        EMPTY(port.reserved3()),   EMPTY(port.reserved4()),
        EMPTY(port.reserved5()),   EMPTY(port.reserved6()),
        EMPTY(port.reserved7()),   EMPTY(port.reserved8()),
        EMPTY(port.reserved9()),   EMPTY(port.reserved10()),
        EMPTY(port.reserved11()),  EMPTY(board.reserved1()),
        EMPTY(board.reserved2()),  EMPTY(board.reserved3()),
        EMPTY(board.reserved4()),  EMPTY(board.reserved5()),
        EMPTY(board.reserved6()),  EMPTY(board.reserved7()),
        EMPTY(board.reserved8()),  EMPTY(board.reserved9()),
        EMPTY(alarm.reserved1()),  EMPTY(alarm.reserved2()),
        EMPTY(alarm.reserved3()),  EMPTY(alarm.reserved4()),
        EMPTY(alarm.reserved5()),  EMPTY(alarm.reserved6()),
        EMPTY(alarm.reserved7()),  EMPTY(brush.reserved1()),
        EMPTY(brush.reserved2()),  EMPTY(matrix.reserved1()),
        EMPTY(matrix.reserved2()), EMPTY(matrix.reserved3()),
        EMPTY(matrix.reserved4()), EMPTY(matrix.reserved5()),
    });
}

// A protocol class answers what it overrides; everything else keeps the base's answer, and the host reaches the
// object through the interface with a cast whose type information lives in the platform library.
class PresetOnlyPtz final : public Comm::IPtz {
public:
    // Nothing to release: the test holds the object as a local.
    void destroy() override {}
    Bascor::CVersion getVersion() override { return {"PresetOnlyPtz", 2, 0, 1, "$Rev: 41692 $", Bascor::kBuildDate}; }
    // Leaves the last error alone, which the test relies on when it expects 0 after a successful
    // call.
    bool gotoPreset(int preset) override {
        lastPreset = preset;
        return true;
    }
    // Starts at -1, a preset that the test never asks for, so finding 5 here proves that the
    // override ran.
    int lastPreset = -1;
};

TEST(InterfaceDefaults, ADerivedClassAnswersOnlyWhatItOverrides) {
    PresetOnlyPtz object;
    // From here on the object is reached as a host would reach it, through the base pointer, so
    // each call depends on virtual dispatch.
    Component::IUnknown* unknown = &object;
    Comm::IPtz* ptz = dynamic_cast<Comm::IPtz*>(unknown);
    // ASSERT, because ptz is dereferenced below and a failed cast would have left it null.
    ASSERT_EQ(ptz, &object);
    // The object does not derive from IStreamSource, so the cast must give null and not a pointer
    // of the wrong type.
    EXPECT_EQ(dynamic_cast<Stream::IStreamSource*>(unknown), nullptr);

    // Set to 0 first, so that the check after gotoPreset shows that a successful call reports no
    // error.
    Bascor::setLastError(0);
    EXPECT_TRUE(ptz->gotoPreset(5));
    EXPECT_EQ(object.lastPreset, 5);
    EXPECT_EQ(Bascor::getLastError(), 0);

    // Not overridden, so the body from Comm::IPtz answers, on the same object whose gotoPreset has
    // just succeeded.
    EXPECT_FALSE(ptz->setPreset(5, "door"));
    EXPECT_EQ(Bascor::getLastError(), Bascor::kErrorNotSupported);
    // Called through IUnknown, yet the name comes from the derived class's override.
    EXPECT_EQ(unknown->getVersion().name, "PresetOnlyPtz");
}

}  // namespace
