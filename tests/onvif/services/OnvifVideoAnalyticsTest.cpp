/*
 * Sends analytics requests as JSON through the core and checks both directions: the XML that the
 * device received and the JSON made from its reply. The fixture's tests talk to a simulated camera
 * whose list of rules changes from call to call, so creating, modifying and deleting can be
 * followed by reading the list again. The last test uses scripted replies instead, to see what
 * becomes of missing and unknown elements. A result of 0 is success, and a negative one is a
 * failure.
 */
#include "onvif/services/OnvifVideoAnalytics.h"

#include <gtest/gtest.h>

#include <string>

#include "Holds.h"
#include "ScriptedDevice.h"
#include "SimDevice.h"

using namespace RPC::Onvif;
using onviftest::holds;
using onviftest::Service;

namespace {

class AnalyticsCore : public onviftest::SimDevice {
protected:
    // Each call builds a new value, so a test can add or remove members without touching another
    // request. GetServiceCapabilities is sent from plain input() instead, without this token.
    Json::Value request() const {
        Json::Value in = input(Service::analytics);
        in["ConfigurationToken"] = "VideoAnalytics_1";
        return in;
    }

    // Asks the camera again at each call, so the assertions see what it stored. EXPECT_EQ does not
    // end the function: after a failed read the caller still gets whatever Rule holds, null if
    // nothing was read.
    Json::Value rules() {
        Json::Value out;
        EXPECT_EQ(run(core, "GetRules", request(), out), 0);
        return out["Rule"];
    }

    COnvifVideoAnalytics core{key()};
};

// Values are text even for numbers, as in MinCount "3". Equality is strict in jsoncpp: type and
// members must match, so an item with a numeric Value or an extra member is unequal.
Json::Value simpleItem(const char* name, const char* value) {
    Json::Value item;
    item["Name"] = name;
    item["Value"] = value;
    return item;
}

// Doubles make real JSON numbers, also from whole arguments: point(704, 576) holds 704.0 and
// 576.0, and neither the text "704" nor an integer 704 equals that.
Json::Value point(double x, double y) {
    Json::Value p;
    p["x"] = x;
    p["y"] = y;
    return p;
}

// The search goes on one character after each hit, so overlapping matches count too: "aa" is found
// twice in "aaa".
int occurrences(const std::string& text, const std::string& part) {
    int count = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++count;
    return count;
}

// Scripted replies bind the namespace to an, while the core writes tan in its requests, so reading
// them does not hang on that prefix. It is a std::string because + cannot join two literals.
const std::string kAnalytics = "xmlns:an=\"http://www.onvif.org/ver20/analytics/wsdl\"";

}  // namespace

// The rule's type decides how its parameters are decoded: the cell motion rule brings simple items
// alone, the tamper rule an element item that becomes a polygon with numeric points.
TEST_F(AnalyticsCore, RulesAreReadAsTheirTypeSays) {
    const Json::Value stored = rules();
    ASSERT_EQ(stored.size(), 2u) << stored.toStyledString();
    const Json::Value& motion = stored[0];
    EXPECT_EQ(motion["Name"], "MyMotionDetectorRule");
    EXPECT_EQ(motion["Type"], "sch:CellMotionDetector");
    ASSERT_EQ(motion["Parameters"]["SimpleItem"].size(), 4u);
    EXPECT_EQ(motion["Parameters"]["SimpleItem"][3], simpleItem("ActiveCells", "zwA="));
    EXPECT_FALSE(motion["Parameters"].isMember("ElementItem"));

    const Json::Value& tamper = stored[1];
    EXPECT_EQ(tamper["Type"], "sch:TamperDetector");
    const Json::Value& field = tamper["Parameters"]["ElementItem"][0];
    EXPECT_EQ(field["Name"], "Field");
    const Json::Value& points = field["PolygonConfiguration"]["Polygon"]["Point"];
    ASSERT_EQ(points.size(), 4u);
    EXPECT_EQ(points[2], point(704, 576));  // numbers, not texts
}

// One camera goes through create, modify and delete, so the steps depend on their order: two rules
// at the start, four after the create, two again after the delete.
TEST_F(AnalyticsCore, EachRuleOfARequestIsARuleElementOfItsOwn) {
    Json::Value in = request();
    Json::Value& hall = in["Rule"][0];
    hall["Name"] = "Hall";
    hall["Type"] = "tt:CellMotionDetector";
    hall["Parameters"]["SimpleItem"].append(simpleItem("MinCount", "3"));
    hall["Parameters"]["SimpleItem"].append(simpleItem("ActiveCells", "/w=="));
    // hall stays valid when this second element is added, because jsoncpp keeps array elements in
    // a map; it is used again for the modify below.
    Json::Value& lens = in["Rule"][1];
    lens["Name"] = "Lens";
    lens["Type"] = "tt:TamperDetector";
    Json::Value& field = lens["Parameters"]["ElementItem"][0];
    field["Name"] = "Field";
    Json::Value& points = field["PolygonConfiguration"]["Polygon"]["Point"];
    points.append(point(0, 0));
    points.append(point(0.5, 0));
    points.append(Json::Value(Json::objectValue))["x"] = 0.5;  // no y: the Point carries x alone
    Json::Value out;
    ASSERT_EQ(run(core, "CreateRules", in, out), 0);
    const std::string created = lastBody("CreateRules");
    // The space after Rule matches the element with its attributes and keeps RuleName out of the
    // count.
    EXPECT_EQ(occurrences(created, "<tan:Rule "), 2) << created;
    EXPECT_TRUE(holds(created, "<tt:Point x=\"0.5\" y=\"0\"/><tt:Point x=\"0.5\"/>"));

    Json::Value stored = rules();
    ASSERT_EQ(stored.size(), 4u);
    EXPECT_EQ(stored[2]["Name"], "Hall");
    EXPECT_EQ(stored[2]["Parameters"]["SimpleItem"][0], simpleItem("MinCount", "3"));
    EXPECT_EQ(stored[3]["Name"], "Lens");
    EXPECT_EQ(stored[3]["Parameters"]["ElementItem"][0]["PolygonConfiguration"]["Polygon"]["Point"].size(), 3u);

    // The framework puts a changed rule where it stands in the device's list; the places before it are null.
    Json::Value change = request();
    // Writing index 2 of an empty array gives it size 3 with null at 0 and 1. The single Rule
    // element counted below shows that these places are skipped and not sent as empty rules.
    change["Rule"][2] = hall;
    change["Rule"][2]["Parameters"]["SimpleItem"][0]["Value"] = "9";
    ASSERT_EQ(run(core, "ModifyRules", change, out), 0);
    EXPECT_EQ(occurrences(lastBody("ModifyRules"), "<tan:Rule "), 1);
    EXPECT_EQ(rules()[2]["Parameters"]["SimpleItem"][0], simpleItem("MinCount", "9"));

    Json::Value remove = request();
    remove["RuleName"].append("Hall");
    remove["RuleName"].append("Lens");
    ASSERT_EQ(run(core, "DeleteRules", remove, out), 0);
    EXPECT_TRUE(holds(lastBody("DeleteRules"),
                      "<tan:ConfigurationToken>VideoAnalytics_1</tan:ConfigurationToken>"
                      "<tan:RuleName>Hall</tan:RuleName><tan:RuleName>Lens</tan:RuleName>"));
    EXPECT_EQ(rules().size(), 2u);

    // A rule the device refuses is a failure.
    change["Rule"][2]["Name"] = "Nowhere";
    EXPECT_EQ(run(core, "ModifyRules", change, out), -1);
}

TEST_F(AnalyticsCore, ModulesDecodeTheElementsTheirEngineKnows) {
    Json::Value out;
    ASSERT_EQ(run(core, "GetAnalyticsModules", request(), out), 0);
    const Json::Value& modules = out["AnalyticsModule"];
    ASSERT_EQ(modules.size(), 2u);
    const Json::Value& cells = modules[0];
    EXPECT_EQ(cells["Type"], "sch:CellMotionEngine");
    EXPECT_EQ(cells["Parameters"]["SimpleItem"][0], simpleItem("Sensitivity", "50"));
    const Json::Value& layout = cells["Parameters"]["ElementItem"][0];
    EXPECT_EQ(layout["Name"], "Layout");
    // Columns and Rows stay text, while the numbers of the Transformation are converted; a
    // comparison with the integer 22 would fail.
    EXPECT_EQ(layout["CellLayout"]["Columns"], "22");
    EXPECT_EQ(layout["CellLayout"]["Rows"], "18");
    EXPECT_EQ(layout["CellLayout"]["Transformation"]["Translate"], point(-1, -1));
    EXPECT_DOUBLE_EQ(layout["CellLayout"]["Transformation"]["Scale"]["y"].asDouble(), 0.111111);

    const Json::Value& tamper = modules[1]["Parameters"]["ElementItem"];
    EXPECT_EQ(tamper[0]["Name"], "Transform");
    EXPECT_DOUBLE_EQ(tamper[0]["Transformation"]["Scale"]["x"].asDouble(), 0.002);
    EXPECT_EQ(tamper[1]["Name"], "Field");
    EXPECT_EQ(tamper[1]["PolygonConfiguration"]["Polygon"]["Point"].size(), 4u);

    Json::Value supported;
    ASSERT_EQ(run(core, "GetSupportedAnalyticsModules", request(), supported), 0);
    const Json::Value& described = supported["SupportedAnalyticsModules"];
    EXPECT_EQ(described["AnalyticsModuleContentSchemaLocation"][0], "http://www.onvif.org/ver10/schema/onvif.xsd");
    ASSERT_EQ(described["AnalyticsModuleDescription"].size(), 2u);
    const Json::Value& first = described["AnalyticsModuleDescription"][0];
    EXPECT_EQ(first["Name"], "sch:CellMotionEngine");
    EXPECT_EQ(first["Parameters"]["SimpleItemDescription"][0]["Type"], "xs:integer");
    EXPECT_EQ(first["Parameters"]["ElementItemDescription"][0]["Name"], "Layout");

    Json::Value capabilities;
    ASSERT_EQ(run(core, "GetServiceCapabilities", input(Service::analytics), capabilities), 0);
    EXPECT_EQ(capabilities["Capabilities"]["CellBasedSceneDescriptionSupported"], true);
}

// Modules are never changed, and a rule of the wrong shape is refused.
TEST_F(AnalyticsCore, RequestsThatCannotBeSentSendNothing) {
    Json::Value out;
    for (const char* operation : {"CreateAnalyticsModules", "ModifyAnalyticsModules", "DeleteAnalyticsModules"}) {
        SCOPED_TRACE(operation);
        EXPECT_EQ(run(core, operation, request(), out), -1);
    }
    Json::Value text = request();
    text["Rule"][0] = "Hall";
    Json::Value object = request();
    object["Rule"]["Name"] = "Hall";
    for (const Json::Value& wrong : {text, object})
        EXPECT_EQ(run(core, "CreateRules", wrong, out), -1);
    // This operation gets -2, a different result from the -1 of the refused requests around it.
    EXPECT_EQ(run(core, "GetRuleOptions", request(), out), -2);
    Json::Value noAddress = request();
    noAddress.removeMember("XAddr");
    EXPECT_EQ(run(core, "GetRules", noAddress, out), -1);
    // Both checks cover all seven calls above, which share out: none reached the camera and none
    // wrote a reply.
    EXPECT_TRUE(device.requests().empty());
    EXPECT_TRUE(out.isNull());
}

// Each reply is scripted under its operation's name before the core runs, and each leaves
// something out or holds something that the core does not decode.
TEST(AnalyticsCoreScripted, WhatAReplyLeavesOutIsFalseOrAbsent) {
    onviftest::ScriptedDevice device;
    device.answer("GetServiceCapabilities", "<an:GetServiceCapabilitiesResponse " + kAnalytics +
                                                "><an:Capabilities/></an:GetServiceCapabilitiesResponse>");
    // A rule that no decoder knows keeps its element items to itself, and so does a module of another engine.
    device.answer("GetRules",
                  "<an:GetRulesResponse " + kAnalytics +
                      "><an:Rule Name=\"R\" Type=\"sch:CellMotionDetector\"><sch:Parameters><sch:SimpleItem "
                      "Name=\"MinCount\" Value=\"4\"/><sch:ElementItem Name=\"Field\"/></sch:Parameters></an:Rule>"
                      "</an:GetRulesResponse>");
    device.answer("GetAnalyticsModules",
                  "<an:GetAnalyticsModulesResponse " + kAnalytics +
                      "><an:AnalyticsModule Name=\"M\" Type=\"sch:ObjectEngine\"><sch:Parameters><sch:ElementItem "
                      "Name=\"Layout\"/></sch:Parameters></an:AnalyticsModule></an:GetAnalyticsModulesResponse>");
    device.answer("GetSupportedAnalyticsModules",
                  "<an:GetSupportedAnalyticsModulesResponse " + kAnalytics +
                      "><an:SupportedAnalyticsModules><sch:AnalyticsModuleDescription Name=\"sch:MotionEngine\">"
                      "<sch:Messages IsProperty=\"true\"><sch:Source><sch:SimpleItemDescription Name=\"Token\" "
                      "Type=\"sch:ReferenceToken\"/></sch:Source><sch:Data><sch:SimpleItemDescription Name=\"On\" "
                      "Type=\"xs:boolean\"/><sch:ElementItemDescription Name=\"Box\" Type=\"sch:Rectangle\"/>"
                      "</sch:Data><sch:ParentTopic>tns1:RuleEngine/Motion</sch:ParentTopic></sch:Messages>"
                      "</sch:AnalyticsModuleDescription></an:SupportedAnalyticsModules>"
                      "</an:GetSupportedAnalyticsModulesResponse>");
    device.answer("GetSupportedRules", "<an:GetSupportedRulesResponse " + kAnalytics +
                                           "><an:SupportedRules><sch:RuleDescription Name=\"x\"/></an:SupportedRules>"
                                           "</an:GetSupportedRulesResponse>");
    COnvifVideoAnalytics core(device.key());
    auto run = [&core](const char* operation, const Json::Value& in, Json::Value& out) {
        const std::string name(operation);
        return core.execute(&name, in, out);
    };

    Json::Value capabilities;
    ASSERT_EQ(run("GetServiceCapabilities", device.input(), capabilities), 0);
    for (const char* flag : {"RuleSupport", "AnalyticsModuleSupport", "CellBasedSceneDescriptionSupported"})
        EXPECT_EQ(capabilities["Capabilities"][flag], false) << flag;

    Json::Value rules;
    ASSERT_EQ(run("GetRules", device.input(), rules), 0);
    EXPECT_EQ(rules["Rule"][0]["Parameters"]["SimpleItem"][0]["Value"], "4");
    EXPECT_FALSE(rules["Rule"][0]["Parameters"].isMember("ElementItem"));

    Json::Value modules;
    ASSERT_EQ(run("GetAnalyticsModules", device.input(), modules), 0);
    EXPECT_EQ(modules["AnalyticsModule"][0]["Name"], "M");
    // The rule above still has Parameters with its simple item; this module, whose one parameter
    // is an element item, has no Parameters at all, so a reader has to expect either.
    EXPECT_FALSE(modules["AnalyticsModule"][0].isMember("Parameters"));

    Json::Value supported;
    ASSERT_EQ(run("GetSupportedAnalyticsModules", device.input(), supported), 0);
    const Json::Value& messages = supported["SupportedAnalyticsModules"]["AnalyticsModuleDescription"][0]["Messages"];
    EXPECT_EQ(messages[0]["IsProperty"], "true");
    EXPECT_EQ(messages[0]["ParentTopic"], "tns1:RuleEngine/Motion");
    EXPECT_EQ(messages[0]["Source"]["SimpleItemDescription"][0]["Name"], "Token");
    EXPECT_EQ(messages[0]["Data"]["SimpleItemDescription"][0]["Type"], "xs:boolean");
    EXPECT_EQ(messages[0]["Data"]["ElementItemDescription"][0]["Name"], "Box");
    EXPECT_FALSE(messages[0].isMember("Key"));

    // The call succeeds though nothing of the description named x reaches the output, so 0 alone
    // does not mean that there is data.
    Json::Value untouched;
    EXPECT_EQ(run("GetSupportedRules", device.input(), untouched), 0);
    EXPECT_TRUE(untouched.empty());
}
