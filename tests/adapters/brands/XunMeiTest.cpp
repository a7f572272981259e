// XunMei's focus control as a host reaches it through its class ID: the automatic focus after one login, the
// focus status, and the calls that do nothing, against the scripted HTTP camera.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "BrandTestSupport.h"
#include "ScriptedCamera.h"
#include "adapters/brands/xunmei/Xunmei.h"
#include "adapters/core/HttpRtspComponentLibrary.h"
#include "base/Log.h"
#include "xenolink/Component.h"
#include "xenolink/IPtz.h"

namespace {

using Quelto::Comm::IPtz;
using Quelto::Component::ClassID;
using Quelto::Component::createClient;
using Quelto::Component::getComponentInstance;
using Quelto::Component::IClient;
using Quelto::Component::ServerInfo;
using Quelto::Component::TComPtr;
using Strings = std::vector<std::string>;

[[maybe_unused]] const bool kLogAside = (RPC::Testing::setLogBaseFolder(::testing::TempDir()), true);

const std::string kLogin = "/cgi-bin/login.cgi?username=root&password=p%26ss%3Dw";
const std::string kGet = "/cgi-bin/videoparam.cgi?action=get&group=machAF";
const std::string kSet = "/cgi-bin/videoparam.cgi?action=set&group=machAF&WorkMode=auto";

std::string focusState(const char* state, const char* current, const char* minimum = "0", const char* maximum = "100") {
    return std::string("<machAF><state>") + state + "</state><CurLocation>" + current + "</CurLocation><MinLocation>" +
           minimum + "</MinLocation><MaxLocation>" + maximum + "</MaxLocation></machAF>";
}

struct Fixture {
    Fixture() : http("127.0.0.131") {
        http.on(kLogin, xlsim::ScriptedReply::text("<login><result>ok</result></login>"));
        http.on(kGet, xlsim::ScriptedReply::text(focusState("standby", "25")));
        http.on(kSet, xlsim::ScriptedReply::text("<machAF><state>ok</state></machAF>"));
        RPC::HttpRtsp::initComponentLibrary();
        client = createClient(ClassID("Xunmei"), xltest::cameraRecord("127.0.0.131", http.port(), "p&ss=w"));
        ptz = getComponentInstance<IPtz>(ClassID("Xunmei"), ServerInfo::none, 0);
    }
    Strings since(size_t from) const { return xltest::targetsSince(http, from); }
    xlsim::ScriptedCamera http;
    TComPtr<IClient> client;
    TComPtr<IPtz> ptz;
};

TEST(XunMei, StartsTheAutomaticFocusAfterOneLogin) {
    Fixture f;
    ASSERT_FALSE(f.ptz.empty());
    ASSERT_TRUE(f.ptz->setFocusMode(false));
    EXPECT_EQ(f.since(0), (Strings{kLogin, kGet, kSet}));
    Json::Value status;
    ASSERT_TRUE(f.ptz->getStatus(status));
    EXPECT_EQ(status["Status"], "Normal");
    EXPECT_DOUBLE_EQ(status["Focus"].asDouble(), 0.25);
    size_t before = f.http.requests().size();
    ASSERT_TRUE(f.ptz->setFocusMode(false));
    EXPECT_EQ(f.since(before), (Strings{kGet, kSet}));

    // A camera that is focusing already is left to it; a set that is not "ok" is false.
    f.http.on(kGet, xlsim::ScriptedReply::text(focusState("runing", "25")));
    before = f.http.requests().size();
    EXPECT_FALSE(f.ptz->setFocusMode(false));
    EXPECT_EQ(f.since(before), (Strings{kGet}));
    f.http.on(kGet, xlsim::ScriptedReply::text(focusState("standby", "25")));
    f.http.on(kSet, xlsim::ScriptedReply::text("<machAF><state>busy</state></machAF>"));
    EXPECT_FALSE(f.ptz->setFocusMode(false));
    // The manual mode has no request.
    before = f.http.requests().size();
    EXPECT_FALSE(f.ptz->setFocusMode(true));
    EXPECT_EQ(f.since(before), Strings{});
}

TEST(XunMei, AFailedLoginIsTriedAgain) {
    Fixture f;
    struct Refusal {
        const char* what;
        xlsim::ScriptedReply reply;
    };
    for (const Refusal& r : {Refusal{"an error element", xlsim::ScriptedReply::text("<error>401</error>")},
                             Refusal{"an error page", xlsim::ScriptedReply::text("<html>denied</html>", 403)}}) {
        f.http.on(kLogin, r.reply);
        const size_t before = f.http.requests().size();
        EXPECT_FALSE(f.ptz->setFocusMode(false)) << r.what;
        EXPECT_EQ(f.since(before), (Strings{kLogin})) << r.what;
    }
    f.http.on(kLogin, xlsim::ScriptedReply::text("<login/>"));
    ASSERT_TRUE(f.ptz->setFocusMode(false));
    EXPECT_EQ(f.since(f.http.requests().size() - 3), (Strings{kLogin, kGet, kSet}));
}

TEST(XunMei, StatusScalesTheLensPositionWithinItsRange) {
    Fixture f;
    struct Case {
        std::string body;
        int status;
        const char* state;  // null: absent
        double focus;       // below 0: absent
        bool answer = true;
    };
    const Case cases[] = {
        {focusState("runing", "50", "0", "200"), 200, "Autofocus", 0.25},
        {focusState("standby", "120"), 200, "Normal", -1},           // outside the range
        {focusState("moving", "10", "10", "10"), 200, nullptr, -1},  // a range without width
        {"<machAF><CurLocation>5</CurLocation></machAF>", 200, nullptr, -1},
        {focusState("standby", "25"), 500, nullptr, -1, false},  // an error page is no status
    };
    for (const Case& c : cases) {
        f.http.on(kGet, xlsim::ScriptedReply::text(c.body, c.status));
        Json::Value status;
        EXPECT_EQ(f.ptz->getStatus(status), c.answer) << c.body;
        EXPECT_EQ(status.isMember("Status"), c.state != nullptr) << c.body;
        if (c.state != nullptr) {
            EXPECT_EQ(status["Status"], c.state) << c.body;
        }
        EXPECT_EQ(status.isMember("Focus"), c.focus >= 0) << c.body;
        if (c.focus >= 0) {
            EXPECT_DOUBLE_EQ(status["Focus"].asDouble(), c.focus) << c.body;
        }
    }
}

TEST(XunMei, MovesDoNothingAndOtherCallsAreRefused) {
    Fixture f;
    auto* xunmei = dynamic_cast<RPC::HttpRtsp::CXunMeiPtzCtrl*>(f.ptz.get());
    ASSERT_NE(xunmei, nullptr);
    Json::Value command;
    command["Pan"]["cmd"] = "Left";
    EXPECT_TRUE(f.ptz->moveContinuously(IPtz::Space(1, 0, 0), 0));
    EXPECT_TRUE(f.ptz->stopMove());
    EXPECT_TRUE(f.ptz->focusManually(0.5f));
    EXPECT_TRUE(xunmei->start(0, command));
    EXPECT_TRUE(xunmei->stop(0, command));
    EXPECT_FALSE(f.ptz->gotoPreset(1));
    EXPECT_FALSE(f.ptz->adjustIris(0.5f));
    EXPECT_FALSE(f.ptz->setHomePosition());
    EXPECT_TRUE(f.http.requests().empty());
}

}  // namespace
