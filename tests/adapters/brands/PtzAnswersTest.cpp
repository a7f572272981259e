// Every PTZ operation of the brands built on the kit's PTZ bases, as a host reaches them through the class IDs:
// the answer, whether the thread's last error was set, which of the two refusal lines was logged, and how many
// requests reached the camera. A brand's row lists only where it departs from its default answers, so that
// which operations act and which refuse stands in one place per brand.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "BrandTestSupport.h"
#include "adapters/core/HttpRtspComponentLibrary.h"
#include "adapters/core/HttpRtspPtzCtrlBase.h"
#include "adapters/kit/ClassName.h"
#include "base/Log.h"
#include "xenolink/Component.h"
#include "xenolink/IPtz.h"
#include "xenolink/LastError.h"

namespace {

using Quelto::Component::ClassID;
using Quelto::Component::createClient;
using Quelto::Component::getComponentInstance;
using Quelto::Component::IClient;
using Quelto::Component::ServerInfo;
using Quelto::Component::TComPtr;
using RPC::HttpRtsp::CHttpRtspPtzCtrlBase;
using Space = Quelto::Comm::IPtz::Space;

[[maybe_unused]] const bool kLogAside = (RPC::Testing::setLogBaseFolder(::testing::TempDir()), true);

// One operation of the interface or of the base's second set. `label` tells the overloads apart; `logName` is
// the name the refusal lines give it.
struct Operation {
    const char* label;
    const char* logName;
    bool second;  // the base's second set
    std::function<bool(CHttpRtspPtzCtrlBase&)> call;
};

Json::Value panLeft() {
    Json::Value command;
    command["Pan"]["cmd"] = "Left";
    command["Speed"] = 4;
    return command;
}

// In this order, so that stopMove finds the pan that moveContinuously started running.
const std::vector<Operation>& operations() {
    static const Json::Value kNone;
    static const std::vector<Operation> all = {
        {"getProtocolList", "getProtocolList", false,
         [](auto& p) {
             Json::Value v;
             return p.getProtocolList(v);
         }},
        {"getCurrentProtocolCaps", "getCurrentProtocolCaps", false,
         [](auto& p) {
             Json::Value v;
             return p.getCurrentProtocolCaps(v);
         }},
        {"reset", "reset", false, [](auto& p) { return p.reset(); }},
        {"moveAbsolutely", "moveAbsolutely", false, [](auto& p) { return p.moveAbsolutely(Space(0.5f, 0.5f, 0.5f)); }},
        {"moveRelatively", "moveRelatively", false, [](auto& p) { return p.moveRelatively(Space(0.1f, 0, 0)); }},
        {"moveDirectly", "moveDirectly", false, [](auto& p) { return p.moveDirectly(Space(0.5f, 0, 0)); }},
        {"moveContinuously", "moveContinuously", false,
         [](auto& p) { return p.moveContinuously(Space(-0.5f, 0, 0), 0); }},
        {"stopMove", "stopMove", false, [](auto& p) { return p.stopMove(); }},
        {"isMoving", "isMoving", false,
         [](auto& p) {
             bool moving = false;
             return p.isMoving(moving);
         }},
        {"getStatus", "getStatus", false,
         [](auto& p) {
             Json::Value v;
             return p.getStatus(v);
         }},
        {"attachStatusProc", "attachStatusProc", false, [](auto& p) { return p.attachStatusProc({}); }},
        {"detachStatusProc", "detachStatusProc", false, [](auto& p) { return p.detachStatusProc({}); }},
        {"setFocusMode", "setFocusMode", false, [](auto& p) { return p.setFocusMode(true); }},
        {"setFocusPoint", "setFocusPoint", false, [](auto& p) { return p.setFocusPoint(0.5f, 0.5f); }},
        {"focusManually", "focusManually", false, [](auto& p) { return p.focusManually(0.5f); }},
        {"setIrisMode", "setIrisMode", false, [](auto& p) { return p.setIrisMode(true); }},
        {"setIrisValue", "setIrisValue", false, [](auto& p) { return p.setIrisValue(0.5f); }},
        {"adjustIris", "adjustIris", false, [](auto& p) { return p.adjustIris(0.5f); }},
        {"setPreset", "setPreset", false, [](auto& p) { return p.setPreset(3, "gate"); }},
        {"getPresets", "getPresets", false,
         [](auto& p) {
             Json::Value v;
             return p.getPresets(v);
         }},
        {"gotoPreset", "gotoPreset", false, [](auto& p) { return p.gotoPreset(3); }},
        {"removePreset", "removePreset", false, [](auto& p) { return p.removePreset(3); }},
        {"setHomePosition", "setHomePosition", false, [](auto& p) { return p.setHomePosition(); }},
        {"gotoHomePosition", "gotoHomePosition", false, [](auto& p) { return p.gotoHomePosition(); }},
        {"setTour", "setTour", false, [](auto& p) { return p.setTour(1, "round"); }},
        {"getTours", "getTours", false,
         [](auto& p) {
             Json::Value v;
             return p.getTours(v);
         }},
        {"removeTour", "removeTour", false, [](auto& p) { return p.removeTour(1); }},
        {"addTourPoint", "addTourPoint", false, [](auto& p) { return p.addTourPoint(1, 0, 3, 0, 1.0f); }},
        {"removeTourPoint", "removeTourPoint", false, [](auto& p) { return p.removeTourPoint(1, 0, 0); }},
        {"startTour", "startTour", false, [](auto& p) { return p.startTour(1); }},
        {"autoTour", "autoTour", false, [](auto& p) { return p.autoTour(); }},
        {"stopTour", "stopTour", false, [](auto& p) { return p.stopTour(1); }},
        {"startPatternRecord", "startPatternRecord", false, [](auto& p) { return p.startPatternRecord(1, "p"); }},
        {"stopPatternRecord", "stopPatternRecord", false, [](auto& p) { return p.stopPatternRecord(1); }},
        {"removePattern", "removePattern", false, [](auto& p) { return p.removePattern(1); }},
        {"startPatternReplay", "startPatternReplay", false, [](auto& p) { return p.startPatternReplay(1); }},
        {"stopPatternReplay", "stopPatternReplay", false, [](auto& p) { return p.stopPatternReplay(1); }},
        {"menuControl", "menuControl", false, [](auto& p) { return p.menuControl("open"); }},
        {"auxControl", "auxControl", false, [](auto& p) { return p.auxControl("wiper", true); }},
        {"moveAbsolutely/floats", "moveAbsolutely", true, [](auto& p) { return p.moveAbsolutely(0.5f, 0, 0, 1); }},
        {"moveRelatively/floats", "moveRelatively", true, [](auto& p) { return p.moveRelatively(0.1f, 0, 0, 1); }},
        {"moveDirectly/floats", "moveDirectly", true, [](auto& p) { return p.moveDirectly(0.5f, 0, 0, 1); }},
        {"moveContinuously/floats", "moveContinuously", true,
         [](auto& p) { return p.moveContinuously(0.5f, 0, 0, 0); }},
        {"setPreset/string", "setPreset", true, [](auto& p) { return p.setPreset(3, std::string("gate")); }},
        {"getPresets/const", "getPresets", true, [](auto& p) { return p.getPresets(kNone); }},
        {"setTour/string", "setTour", true, [](auto& p) { return p.setTour(1, std::string("round")); }},
        {"getTours/const", "getTours", true, [](auto& p) { return p.getTours(kNone); }},
        {"addTourPoint/3", "addTourPoint", true, [](auto& p) { return p.addTourPoint(1, 3, 5); }},
        {"removeTourPoint/2", "removeTourPoint", true, [](auto& p) { return p.removeTourPoint(1, 0); }},
        {"startPatternRecord/string", "startPatternRecord", true,
         [](auto& p) { return p.startPatternRecord(1, std::string("p")); }},
        {"getPatterns", "getPatterns", true, [](auto& p) { return p.getPatterns(kNone); }},
        {"menuControl/string", "menuControl", true, [](auto& p) { return p.menuControl(std::string("open")); }},
        {"start", "start", true,
         [](auto& p) {
             Json::Value command = panLeft();
             return p.start(0, command);
         }},
        {"stop", "stop", true,
         [](auto& p) {
             Json::Value command = panLeft();
             return p.stop(0, command);
         }},
    };
    return all;
}

// What one call did, in a word:
//   "refuses"  false, the brand's "The function not support" line, last error untouched, nothing sent;
//   "warns"    false, the base's "can 't support" warning, last error untouched, nothing sent;
//   "unsupported"  false, the last error set to not-supported, no refusal line, nothing sent;
//   otherwise "true" or "false", then "/N" for N requests sent, "+error" for a last error that was set and
//   "+refusal" for a refusal line that came with it.
std::string observe(const Operation& op, CHttpRtspPtzCtrlBase& ptz, const std::string& className,
                    const xlsim::ScriptedCamera& camera) {
    Quelto::Bascor::setLastError(0);
    const size_t before = camera.requests().size();
    ::testing::internal::CaptureStdout();
    const bool answer = op.call(ptz);
    const std::string log = ::testing::internal::GetCapturedStdout();
    const int error = Quelto::Bascor::getLastError();
    const size_t sent = camera.requests().size() - before;

    const auto has = [&](const std::string& text) { return log.find(text) != std::string::npos; };
    const bool refused = has("[Error**]") && has(" " + className + "::" + op.logName + ": The function not support\n");
    const bool warned =
        has("[Warning]") &&
        has("Warning : can 't support RPC::HttpRtsp::CHttpRtspPtzCtrlBase::" + std::string(op.logName) + " function\n");
    const bool anyRefusal = has("The function not support") || has("can 't support");
    if (!answer && sent == 0 && error == 0 && refused && !warned)
        return "refuses";
    if (!answer && sent == 0 && error == 0 && warned && !refused)
        return "warns";
    if (!answer && sent == 0 && error == Quelto::Bascor::kErrorNotSupported && !anyRefusal)
        return "unsupported";
    std::string word = answer ? "true" : "false";
    if (sent != 0)
        word += "/" + std::to_string(sent);
    if (error != 0)
        word += "+error";
    if (anyRefusal)
        word += "+refusal";
    return word;
}

struct Brand {
    const char* classID;
    const char* className;
    const char* address;
    const char* first;   // the default answer of the interface's operations
    const char* second;  // the default answer of the base's second set, start and stop
    std::map<std::string, std::string> except;
    // What the camera answers besides "OK" to everything.
    std::function<void(xlsim::ScriptedCamera&)> script = {};
};

void answerOk(xlsim::ScriptedCamera& camera) {
    camera.otherwise([](const xlsim::ScriptedRequest&) { return xlsim::ScriptedReply::text("OK\r\n"); });
}

void runBrand(const Brand& brand) {
    SCOPED_TRACE(brand.classID);
    RPC::HttpRtsp::initComponentLibrary();
    xlsim::ScriptedCamera camera(brand.address);
    answerOk(camera);
    if (brand.script)
        brand.script(camera);
    ServerInfo record = xltest::cameraRecord(brand.address, camera.port(), "secret");
    TComPtr<IClient> client = createClient(ClassID(brand.classID), record);
    ASSERT_FALSE(client.empty());
    auto ptz = getComponentInstance<Quelto::Comm::IPtz>(ClassID(brand.classID), ServerInfo::none, 0);
    ASSERT_FALSE(ptz.empty());
    auto* base = dynamic_cast<CHttpRtspPtzCtrlBase*>(ptz.get());
    ASSERT_NE(base, nullptr);
    ASSERT_EQ(RPC::HttpRtsp::Kit::className(typeid(*base)), brand.className);

    std::string table;
    for (const Operation& op : operations()) {
        const auto named = brand.except.find(op.label);
        const std::string expected = named != brand.except.end() ? named->second
                                     : op.second                 ? brand.second
                                                                 : brand.first;
        const std::string seen = observe(op, *base, brand.className, camera);
        EXPECT_EQ(seen, expected) << op.label;
        if (seen != (op.second ? brand.second : brand.first))
            table += "{\"" + std::string(op.label) + "\", \"" + seen + "\"}, ";
    }
    // What the brand departs from its defaults in, as a row would list it.
    SCOPED_TRACE(table);
    EXPECT_EQ(brand.except.size(), static_cast<size_t>(std::count(table.begin(), table.end(), '{'))) << table;
}

}  // namespace

// The interface's operations refuse unless a row says otherwise; of the second set, getPatterns refuses where the
// rest warn.
TEST(BrandPtzAnswers, ACTi) {
    runBrand({.classID = "ACTi",
              .className = "CACTiPtzCtrl",
              .address = "127.0.0.41",
              .first = "refuses",
              .second = "warns",
              .except = {{"moveContinuously", "true/1"},
                         {"stopMove", "true/1"},
                         {"setPreset", "true/1"},
                         {"gotoPreset", "true/1"},
                         {"removePreset", "true/1"},
                         {"getPatterns", "refuses"},
                         {"start", "true/1"},
                         {"stop", "true/1"}}});
}

TEST(BrandPtzAnswers, AXIS) {
    runBrand({.classID = "AXIS",
              .className = "CAXISPtzCtrl",
              .address = "127.0.0.42",
              .first = "refuses",
              .second = "warns",
              .except = {{"moveContinuously", "true/1"},
                         {"stopMove", "true/1"},
                         {"isMoving", "false"},
                         {"focusManually", "true/1"},
                         {"adjustIris", "true/1"},
                         {"setPreset", "true/1"},
                         {"gotoPreset", "true/1"},
                         {"removePreset", "true/1"},
                         {"moveAbsolutely/floats", "refuses"},
                         {"moveRelatively/floats", "refuses"},
                         {"moveDirectly/floats", "refuses"},
                         {"getPatterns", "refuses"},
                         {"start", "true/1"},
                         {"stop", "true/1"}}});
}

// The VN-V models move through the camera's parameter interface, which has no focus or iris step and no
// preset removal.
TEST(BrandPtzAnswers, JVC) {
    runBrand({.classID = "JVC",
              .className = "CJVCPtzCtrl",
              .address = "127.0.0.43",
              .first = "refuses",
              .second = "warns",
              .except = {{"moveContinuously", "true/1"},
                         {"stopMove", "true/1"},
                         {"focusManually", "false"},
                         {"adjustIris", "false"},
                         {"setPreset", "true/1"},
                         {"gotoPreset", "true/1"},
                         {"removePreset", "false"},
                         {"getPatterns", "refuses"},
                         {"start", "true/1"},
                         {"stop", "true/1"}},
              .script = [](xlsim::ScriptedCamera& camera) {
                  camera.on("/api/param?system.model&system.software.revision&system.software.programid",
                            xlsim::ScriptedReply::text("system.model=VN-V17&200 OK\r\n"));
              }});
}

TEST(BrandPtzAnswers, Samsung) {
    runBrand({.classID = "Samsung",
              .className = "CSamsungPtzCtrl",
              .address = "127.0.0.44",
              .first = "refuses",
              .second = "warns",
              .except = {{"moveContinuously", "true/1"},
                         {"stopMove", "true/1"},
                         {"focusManually", "true/1"},
                         {"setPreset", "true/1"},
                         {"gotoPreset", "true/1"},
                         {"moveAbsolutely/floats", "refuses"},
                         {"moveRelatively/floats", "refuses"},
                         {"moveDirectly/floats", "refuses"},
                         {"getPatterns", "refuses"},
                         {"start", "true/1"},
                         {"stop", "true/1"}}});
}

TEST(BrandPtzAnswers, Xvision) {
    runBrand({.classID = "Xvision",
              .className = "CXvisionPtzCtrl",
              .address = "127.0.0.45",
              .first = "refuses",
              .second = "warns",
              .except = {{"moveContinuously", "true/1"},
                         {"stopMove", "true/1"},
                         {"focusManually", "true/1"},
                         {"adjustIris", "false"},
                         {"setPreset", "true/2"},
                         {"gotoPreset", "true/1"},
                         {"removePreset", "true/1"},
                         {"getPatterns", "refuses"},
                         {"start", "true/1"},
                         {"stop", "true/1"}}});
}

TEST(BrandPtzAnswers, XunMei) {
    runBrand({.classID = "Xunmei",
              .className = "CXunMeiPtzCtrl",
              .address = "127.0.0.46",
              .first = "refuses",
              .second = "warns",
              .except = {{"moveContinuously", "true"},
                         {"stopMove", "true"},
                         {"getStatus", "true/1"},
                         {"setFocusMode", "false"},
                         {"focusManually", "true"},
                         {"getPatterns", "refuses"},
                         {"start", "true"},
                         {"stop", "true"}}});
}

// Without an RTSP session to ride on, the camera's own moves are false too.
TEST(BrandPtzAnswers, Yaan) {
    runBrand({.classID = "Yaan",
              .className = "CYaanPtzCtrl",
              .address = "127.0.0.47",
              .first = "false",
              .second = "warns",
              .except = {{"getPatterns", "false"}, {"start", "false"}, {"stop", "false"}}});
}

TEST(BrandPtzAnswers, Canon) {
    runBrand({.classID = "Canon",
              .className = "CCanonPtzCtrl",
              .address = "127.0.0.48",
              .first = "refuses",
              .second = "warns",
              .except = {{"moveContinuously", "true/1"},
                         {"stopMove", "true"},
                         {"moveAbsolutely/floats", "refuses"},
                         {"moveRelatively/floats", "refuses"},
                         {"moveDirectly/floats", "refuses"},
                         {"getPatterns", "refuses"},
                         {"start", "true/1"},
                         {"stop", "true"}}});
}

// The CPKNC control serves Dynacolor's class ID.
TEST(BrandPtzAnswers, CPKNC) {
    runBrand({.classID = "Dynacolor",
              .className = "CCPKNCPtzCtrl",
              .address = "127.0.0.49",
              .first = "refuses",
              .second = "warns",
              .except = {{"moveContinuously", "true/1"},
                         {"stopMove", "true/1"},
                         {"moveAbsolutely/floats", "refuses"},
                         {"moveRelatively/floats", "refuses"},
                         {"moveDirectly/floats", "refuses"},
                         {"getPatterns", "refuses"},
                         {"start", "true/1"},
                         {"stop", "true/1"}}});
}

// The lens commands alone: a pan is no command of the camera's.
TEST(BrandPtzAnswers, SANYO) {
    runBrand({.classID = "SANYO",
              .className = "CSANYOPtzCtrl",
              .address = "127.0.0.50",
              .first = "refuses",
              .second = "refuses",
              .except = {{"moveContinuously/floats", "warns"},
                         {"setPreset/string", "warns"},
                         {"getPresets/const", "warns"},
                         {"addTourPoint/3", "warns"},
                         {"removeTourPoint/2", "warns"},
                         {"startPatternRecord/string", "warns"},
                         {"menuControl/string", "warns"},
                         {"start", "false"},
                         {"stop", "false"}},
              .script = [](xlsim::ScriptedCamera& camera) {
                  camera.on("/cgi-bin/lang.cgi?", [](const xlsim::ScriptedRequest&) {
                      xlsim::ScriptedReply reply = xlsim::ScriptedReply::text("ok");
                      reply.headers.emplace_back("Set-Cookie", "NOBSESS=5a1b; path=/");
                      return reply;
                  });
              }});
}

TEST(BrandPtzAnswers, Shany) {
    runBrand({.classID = "Shany",
              .className = "CShanyPtzCtrl",
              .address = "127.0.0.51",
              .first = "refuses",
              .second = "refuses",
              .except = {{"moveContinuously/floats", "warns"},
                         {"setPreset/string", "warns"},
                         {"getPresets/const", "warns"},
                         {"addTourPoint/3", "warns"},
                         {"removeTourPoint/2", "warns"},
                         {"startPatternRecord/string", "warns"},
                         {"menuControl/string", "warns"},
                         {"start", "true/1"},
                         {"stop", "true/1"}}});
}

TEST(BrandPtzAnswers, Panasonic) {
    runBrand({.classID = "Panasonic",
              .className = "CPanasonicPtzCtrl",
              .address = "127.0.0.52",
              .first = "false",
              .second = "warns",
              .except = {{"moveContinuously", "true/2"},
                         {"stopMove", "true"},
                         {"focusManually", "true/2"},
                         {"adjustIris", "true/1"},
                         {"setPreset", "true/1"},
                         {"gotoPreset", "true/1"},
                         {"setTour", "unsupported"},
                         {"getTours", "unsupported"},
                         {"start", "true/2"},
                         {"stop", "true"}}});
}

TEST(BrandPtzAnswers, Sony) {
    runBrand({.classID = "Sony",
              .className = "CSonyPtzCtrl",
              .address = "127.0.0.53",
              .first = "false",
              .second = "warns",
              .except = {{"moveContinuously", "true/1"},
                         {"stopMove", "true/1"},
                         {"focusManually", "true/1"},
                         {"adjustIris", "true/2"},
                         {"setPreset", "true/1"},
                         {"gotoPreset", "true/1"},
                         {"removePreset", "true/1"},
                         {"getPatterns", "false"},
                         {"start", "true/1"},
                         {"stop", "true/1"}},
              .script = [](xlsim::ScriptedCamera& camera) {
                  camera.on("/command/inquiry.cgi?inq=system",
                            xlsim::ScriptedReply::text("ModelName=SNC-RZ30&Serial=1234&SoftVersion=1.20&"));
                  camera.on("/command/inquiry.cgi?inq=camera",
                            xlsim::ScriptedReply::text("VideoStd=pal&ImageCodecMaxNum=1&ImageCodec1=h264&Iris=15"));
              }});
}
