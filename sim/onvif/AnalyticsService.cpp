// The analytics service (version 2.0): the rules and modules of each video analytics configuration.
#include <algorithm>

#include "Service.h"

namespace xlsim {

namespace {

struct ItemDescription {
    std::string_view name, type;
};

// An empty parentTopic means the entry sends no messages, and source and data are then not
// written. The views point at string literals, so they need no owner.
struct ConfigDescription {
    std::string_view type;  // local name in the ONVIF schema namespace
    std::vector<ItemDescription> simple, element;
    std::string_view parentTopic;
    std::vector<ItemDescription> source, data;
};

// The same table feeds the GetSupportedRules answer and the check in readRule, so a type or
// parameter added here is both advertised and accepted.
const std::vector<ConfigDescription>& supportedRules() {
    static const std::vector<ConfigDescription> rules = {
        {"CellMotionDetector",
         {{"MinCount", "xs:integer"},
          {"AlarmOnDelay", "xs:integer"},
          {"AlarmOffDelay", "xs:integer"},
          {"ActiveCells", "xs:base64Binary"}},
         {},
         "tns1:RuleEngine/CellMotionDetector/Motion",
         {{"VideoSourceConfigurationToken", "sch:ReferenceToken"},
          {"VideoAnalyticsConfigurationToken", "sch:ReferenceToken"},
          {"Rule", "xs:string"}},
         {{"IsMotion", "xs:boolean"}}},
        {"TamperDetector",
         {},
         {{"Field", "sch:PolygonConfiguration"}},
         "tns1:RuleEngine/TamperDetector/Tamper",
         {{"VideoSourceConfigurationToken", "sch:ReferenceToken"},
          {"VideoAnalyticsConfigurationToken", "sch:ReferenceToken"},
          {"Rule", "xs:string"}},
         {{"IsTamper", "xs:boolean"}}},
    };
    return rules;
}

// These entries are only advertised; no operation in the table below creates or changes a module.
const std::vector<ConfigDescription>& supportedModules() {
    static const std::vector<ConfigDescription> modules = {
        {"CellMotionEngine", {{"Sensitivity", "xs:integer"}}, {{"Layout", "sch:CellLayout"}}, {}, {}, {}},
        {"TamperEngine",
         {{"Sensitivity", "xs:integer"}},
         {{"Transform", "sch:Transformation"}, {"Field", "sch:PolygonConfiguration"}},
         {},
         {},
         {}},
    };
    return modules;
}

// Applies to each configuration: advertised as Limit and enforced by createRules.
constexpr std::size_t kMaxRules = 8;

// Returns a reference into c.state, so an assignment through it changes the stored configuration.
// Handlers therefore work on copies and assign last.
VideoAnalyticsConfiguration& configurationOf(Call& c) {
    VideoAnalyticsConfiguration* v =
        findToken(c.state.media.analytics, c.required(c.op, ns::tan, "ConfigurationToken"));
    if (!v)
        throw SoapFault::invalidArg("ter:NoConfig", "no such video analytics configuration");
    return *v;
}

void writeDescriptions(XmlWriter& w, std::string_view qname, const std::vector<ConfigDescription>& list) {
    for (const auto& d : list) {
        w.open(qname).attr("Name", "sch:" + std::string(d.type)).open("sch:Parameters");
        for (const auto& i : d.simple)
            w.open("sch:SimpleItemDescription").attr("Name", i.name).attr("Type", i.type).close();
        for (const auto& i : d.element)
            w.open("sch:ElementItemDescription").attr("Name", i.name).attr("Type", i.type).close();
        w.close();
        // The topic must start with a four-character prefix, since substr(4) keeps the rest from
        // the colon on: "tns1:RuleEngine/TamperDetector/Tamper" becomes
        // "tpc:RuleEngine/TamperDetector/Tamper".
        if (!d.parentTopic.empty()) {
            w.open("sch:Messages").attr("IsProperty", "true");
            // Source and Data share one layout, so the loop pairs each element name with a pointer
            // to its list, which avoids copying the vectors.
            for (const auto& [part, items] : {std::pair{"sch:Source", &d.source}, std::pair{"sch:Data", &d.data}}) {
                w.open(part);
                for (const auto& i : *items)
                    w.open("sch:SimpleItemDescription").attr("Name", i.name).attr("Type", i.type).close();
                w.close();
            }
            // The topic text names the ONVIF topic namespace with the device's prefix.
            w.leaf("sch:ParentTopic", "tpc" + std::string(d.parentTopic.substr(4))).close();
        }
        w.close();
    }
}

// A rule the client wrote, checked against what the device supports.
AnalyticsItem readRule(const XmlNode& e) {
    AnalyticsItem rule = readConfig(e);
    // A missing Type becomes an empty string, which matches no supported rule and so ends in the
    // InvalidRule fault below.
    const std::string rawType(trim(e.attr("Type").value_or("")));
    const auto colon = rawType.find(':');
    // The client chooses its own prefix, so the type is compared by namespace and local name.
    // "tt:TamperDetector" splits into "tt", resolved at this element, and "TamperDetector";
    // without a colon the empty prefix is resolved instead.
    const std::string typeNs = e.resolve(colon == std::string::npos ? "" : std::string_view(rawType).substr(0, colon));
    const std::string local = colon == std::string::npos ? rawType : rawType.substr(colon + 1);
    const auto& rules = supportedRules();
    const auto d = std::find_if(rules.begin(), rules.end(), [&](const auto& r) { return r.type == local; });
    if (typeNs != ns::tt || d == rules.end())
        throw SoapFault::invalidArg("ter:InvalidRule", "rule type " + rawType);
    // Compares names only: a parameter outside the type's list is refused, while values pass
    // through as readConfig returned them.
    for (const auto& simple : rule.simpleItems)
        if (std::none_of(d->simple.begin(), d->simple.end(), [&](const auto& i) { return i.name == simple.first; }))
            throw SoapFault::invalidArg("ter:InvalidRule", "no parameter " + simple.first + " in " + local);
    for (const auto& item : rule.elementItems)
        if (std::none_of(d->element.begin(), d->element.end(), [&](const auto& i) { return i.name == item.name; }))
            throw SoapFault::invalidArg("ter:InvalidRule", "no element " + item.name + " in " + local);
    return rule;
}

// The pointer leads into v.rules, so adding or erasing a rule may invalidate it. Null means that
// no rule has the name.
AnalyticsItem* ruleNamed(VideoAnalyticsConfiguration& v, std::string_view name) {
    for (auto& r : v.rules)
        if (r.name == name)
            return &r;
    return nullptr;
}

void getServiceCapabilities(Call& c) {
    c.out.open("an:GetServiceCapabilitiesResponse")
        .open("an:Capabilities")
        .attr("RuleSupport", "true")
        .attr("AnalyticsModuleSupport", "true")
        .attr("CellBasedSceneDescriptionSupported", "true")
        .close()
        .close();
}

void getSupportedRules(Call& c) {
    // Called only for its fault: the answer is the same for every configuration, but an unknown
    // token must still be refused.
    configurationOf(c);
    c.out.open("an:GetSupportedRulesResponse").open("an:SupportedRules").attr("Limit", std::to_string(kMaxRules));
    c.out.leaf("sch:RuleContentSchemaLocation", "http://www.onvif.org/ver10/schema/onvif.xsd");
    writeDescriptions(c.out, "sch:RuleDescription", supportedRules());
    c.out.close().close();
}

void getRules(Call& c) {
    const auto& v = configurationOf(c);
    c.out.open("an:GetRulesResponse");
    for (const auto& r : v.rules)
        writeConfig(c.out, "an:Rule", r);
    c.out.close();
}

void createRules(Call& c) {
    auto& v = configurationOf(c);
    // Changes gather in a copy, so a fault at any rule leaves the stored list as it was. Each
    // accepted rule joins the copy at once, so two rules of the same name within one request also
    // collide.
    auto rules = v.rules;
    const auto elements = c.op.children(ns::tan, "Rule");
    if (elements.empty())
        throw SoapFault::sender("ter:InvalidArgs", "", "no Rule");
    for (const XmlNode& e : elements) {
        AnalyticsItem rule = readRule(e);
        for (const auto& r : rules)
            if (r.name == rule.name)
                throw SoapFault::invalidArg("ter:RuleAlreadyExistent", "rule " + rule.name + " exists");
        rules.push_back(std::move(rule));
    }
    // Counted after all the new rules are in: 6 stored and 2 sent make 8 and pass, while 6 and 3
    // make 9 and none is stored.
    if (rules.size() > kMaxRules)
        throw SoapFault::receiver("ter:Action", "ter:TooManyRules", "no room for more rules");
    v.rules = std::move(rules);
    c.out.empty("an:CreateRulesResponse");
}

void modifyRules(Call& c) {
    auto& v = configurationOf(c);
    // The whole configuration is copied because ruleNamed takes one; only its rules are moved
    // back, after every element has passed. A rule is replaced entirely, so a parameter that the
    // client leaves out is gone rather than kept. The number of rules cannot change, which is why
    // the limit is not checked here.
    auto copy = v;
    const auto elements = c.op.children(ns::tan, "Rule");
    if (elements.empty())
        throw SoapFault::sender("ter:InvalidArgs", "", "no Rule");
    for (const XmlNode& e : elements) {
        AnalyticsItem rule = readRule(e);
        AnalyticsItem* stored = ruleNamed(copy, rule.name);
        if (!stored)
            throw SoapFault::invalidArg("ter:RuleNotExistent", "no rule " + rule.name);
        *stored = std::move(rule);
    }
    v.rules = std::move(copy.rules);
    c.out.empty("an:ModifyRulesResponse");
}

void deleteRules(Call& c) {
    auto& v = configurationOf(c);
    // Names are erased from the copy one by one, so a name given twice is not found the second
    // time; the request then fails and nothing is deleted.
    auto copy = v;
    const auto names = c.op.children(ns::tan, "RuleName");
    if (names.empty())
        throw SoapFault::sender("ter:InvalidArgs", "", "no RuleName");
    for (const XmlNode& n : names) {
        const std::string name(trim(n.text()));
        const AnalyticsItem* r = ruleNamed(copy, name);
        if (!r)
            throw SoapFault::invalidArg("ter:RuleNotExistent", "no rule " + name);
        // Subtracting data() turns the pointer into an index, 2 for the third rule, from which
        // erase gets its iterator. The erase invalidates r, so each name is looked up anew.
        copy.rules.erase(copy.rules.begin() + (r - copy.rules.data()));
    }
    v.rules = std::move(copy.rules);
    c.out.empty("an:DeleteRulesResponse");
}

void getSupportedAnalyticsModules(Call& c) {
    // As in getSupportedRules, only the token check matters here.
    configurationOf(c);
    c.out.open("an:GetSupportedAnalyticsModulesResponse").open("an:SupportedAnalyticsModules");
    c.out.leaf("sch:AnalyticsModuleContentSchemaLocation", "http://www.onvif.org/ver10/schema/onvif.xsd");
    writeDescriptions(c.out, "sch:AnalyticsModuleDescription", supportedModules());
    c.out.close().close();
}

void getAnalyticsModules(Call& c) {
    const auto& v = configurationOf(c);
    c.out.open("an:GetAnalyticsModulesResponse");
    for (const auto& m : v.modules)
        writeConfig(c.out, "an:AnalyticsModule", m);
    c.out.close();
}

}  // namespace

// The handlers have internal linkage, so this table is their only way out: a new one is reachable
// only once it is listed here with its namespace and request name.
std::vector<Operation> analyticsOperations() {
    return {
        {ns::tan, "GetServiceCapabilities", getServiceCapabilities},
        {ns::tan, "GetSupportedRules", getSupportedRules},
        {ns::tan, "GetRules", getRules},
        {ns::tan, "CreateRules", createRules},
        {ns::tan, "ModifyRules", modifyRules},
        {ns::tan, "DeleteRules", deleteRules},
        {ns::tan, "GetSupportedAnalyticsModules", getSupportedAnalyticsModules},
        {ns::tan, "GetAnalyticsModules", getAnalyticsModules},
    };
}

}  // namespace xlsim
