#include "soap/SOAPMessage.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

using namespace Quelto::SOAPFramework;

namespace {

const NamespaceTable kDevice{{"tds", "http://www.onvif.org/ver10/device/wsdl"},
                             {"tt", "http://www.onvif.org/ver10/schema"}};

std::string serialized(CSOAPMessage& message) {
    std::string text;
    message.serialize(text);
    return text;
}

constexpr const char* kDeclaration = "<?xml version=\"1.0\" encoding=\"utf-8\" standalone=\"yes\" ?>";

}  // namespace

TEST(SOAPMessage, BuildsARequest) {
    CSOAPMessage request(true, 2, 0);
    EXPECT_EQ(serialized(request), std::string(kDeclaration) +
                                       "<s:Envelope xmlns:s=\"http://www.w3.org/2003/05/soap-envelope\" "
                                       "xmlns:sc=\"http://www.w3.org/2003/05/soap-encoding\"><s:Header/><s:Body/>"
                                       "</s:Envelope>");
    EXPECT_EQ(request.getVersion(), "1.2");

    ASSERT_EQ(request.setNamespaces(kDevice), 0);
    EXPECT_EQ(request.setText("/tds:GetHostname", nullptr), kNotTheRoot);  // no part selected yet
    ASSERT_TRUE(request.selectPart(kPartBody));
    ASSERT_EQ(request.setText("/tds:SetHostname", nullptr), 0);
    ASSERT_EQ(request.setText("./tds:Name", "<b>&cam"), 0);  // markup in a value is text
    ASSERT_EQ(request.setInt("./tt:Port[0]", 80), 0);
    ASSERT_EQ(request.setInt("./tt:Port[1]", 8080), 0);
    EXPECT_EQ(serialized(request),
              std::string(kDeclaration) +
                  "<s:Envelope xmlns:s=\"http://www.w3.org/2003/05/soap-envelope\" "
                  "xmlns:sc=\"http://www.w3.org/2003/05/soap-encoding\" "
                  "xmlns:tds=\"http://www.onvif.org/ver10/device/wsdl\" xmlns:tt=\"http://www.onvif.org/ver10/schema\">"
                  "<s:Header/><s:Body><tds:SetHostname><tds:Name>&lt;b&gt;&amp;cam</tds:Name>"
                  "<tt:Port>80</tt:Port><tt:Port>8080</tt:Port></tds:SetHostname></s:Body></s:Envelope>");

    // A second registration of the same table fails and declares nothing more.
    const std::string before = serialized(request);
    EXPECT_EQ(request.setNamespaces(kDevice), kPrefixRegistered);
    EXPECT_EQ(serialized(request), before);
}

TEST(SOAPMessage, VersionsOfANewMessage) {
    CSOAPMessage none(true, 0, 0);
    EXPECT_EQ(none.getError(), kBadVersion);
    EXPECT_EQ(serialized(none), "");

    CSOAPMessage old(false, 1, 0);
    EXPECT_EQ(old.getVersion(), "1.1");
    EXPECT_EQ(serialized(old), std::string(kDeclaration) +
                                   "<s1:Envelope xmlns:s1=\"http://schemas.xmlsoap.org/soap/envelope/\" "
                                   "xmlns:sc1=\"http://schemas.xmlsoap.org/soap/encoding/\"><s1:Body/></s1:Envelope>");

    CSOAPMessage other(true, 7, 0);
    EXPECT_EQ(other.getVersion(), "1.2");
}

// Devices choose their own prefixes, and some put the operation in the default namespace.
TEST(SOAPMessage, ReadsRepliesWhateverTheirPrefixes) {
    const struct {
        const char* envelopePrefix;
        const char* envelopeUri;
        const char* responsePrefix;
        const char* version;
    } cases[] = {
        {"env:", "http://www.w3.org/2003/05/soap-envelope", "tds:", "1.2"},
        {"SOAP-ENV:", "http://www.w3.org/2003/05/soap-envelope", "dev:", "1.2"},
        {"s:", "http://www.w3.org/2003/05/soap-envelope", "", "1.2"},
        {"SOAP-ENV:", "http://schemas.xmlsoap.org/soap/envelope/", "ns1:", "1.1"},
        {"", "http://www.w3.org/2003/05/soap-envelope", "tds:", ""},
    };
    for (const auto& c : cases) {
        const std::string e = c.envelopePrefix;
        const std::string r = c.responsePrefix;
        const std::string xmlns = [](std::string prefix) {
            return prefix.empty() ? std::string("xmlns") : "xmlns:" + prefix.substr(0, prefix.size() - 1);
        }(e);
        const std::string responseXmlns = r.empty() ? "xmlns" : "xmlns:" + r.substr(0, r.size() - 1);
        const std::string text = "<?xml version=\"1.0\"?><" + e + "Envelope " + xmlns + "=\"" + c.envelopeUri + "\"><" +
                                 e + "Header/><" + e + "Body><" + r + "GetHostnameResponse " + responseXmlns +
                                 "=\"http://www.onvif.org/ver10/device/wsdl\"><" + r + "HostnameInformation><" + r +
                                 "Name>cam</" + r + "Name><" + r + "Name>two</" + r + "Name></" + r +
                                 "HostnameInformation></" + r + "GetHostnameResponse></" + e + "Body></" + e +
                                 "Envelope>";
        SCOPED_TRACE(text);
        CSOAPMessage reply(text.c_str());
        ASSERT_EQ(reply.getLastResult(), 0);
        EXPECT_EQ(reply.getVersion(), c.version);
        EXPECT_STREQ(reply.getString("/Envelope/Body/GetHostnameResponse/HostnameInformation/Name"), "cam");

        if (!r.empty()) {
            EXPECT_FALSE(reply.selectPart(kPartBodyChild));  // its namespace is not registered yet
            EXPECT_EQ(reply.getLastResult(), kNoBodyChild);
        }
        ASSERT_EQ(reply.setNamespaces(kDevice), 0);
        ASSERT_TRUE(reply.selectPart(kPartBodyChild));
        EXPECT_STREQ(reply.getString("./tds:HostnameInformation/tds:Name[%d]", 1), "two");
        EXPECT_EQ(reply.getCount("./HostnameInformation/Name"), 2);
        EXPECT_STREQ(reply.getChildName("./HostnameInformation", 1), r.empty() ? "Name" : "tds:Name");
        EXPECT_STREQ(reply.getChildNameAsWritten("./HostnameInformation", 1), (r + "Name").c_str());
        // An absolute path starts at the selected part and moves the context.
        EXPECT_STREQ(reply.getString("/tds:HostnameInformation/tds:Name"), "cam");
        EXPECT_STREQ(reply.getString("."), "cam");
    }
}

TEST(SOAPMessage, ReadsASoap12Fault) {
    CSOAPMessage reply(
        "<env:Envelope xmlns:env=\"http://www.w3.org/2003/05/soap-envelope\" "
        "xmlns:ter=\"http://www.onvif.org/ver10/error\"><env:Body><env:Fault>"
        "<env:Code><env:Value>env:Sender</env:Value><env:Subcode><env:Value>ter:InvalidArgVal</env:Value>"
        "<env:Subcode><env:Value>ter:NoProfile</env:Value></env:Subcode></env:Subcode></env:Code>"
        "<env:Reason><env:Text xml:lang=\"en\">Profile not found</env:Text></env:Reason>"
        "<env:Detail><env:Text>token 7</env:Text></env:Detail></env:Fault></env:Body></env:Envelope>");
    ASSERT_EQ(reply.getLastResult(), 0);
    EXPECT_EQ(reply.getString("/Envelope/Body/GetProfileResponse"), nullptr);
    ASSERT_TRUE(reply.selectPart(kPartBodyChild));
    EXPECT_STREQ(reply.getChildName(nullptr, 1), "s:Fault");
    EXPECT_STREQ(reply.getString("./Code/Value"), "env:Sender");
    EXPECT_STREQ(reply.getString("./s:Code/s:Subcode/s:Value"), "ter:InvalidArgVal");
    EXPECT_STREQ(reply.getString("./Code/Subcode/Subcode/Value"), "ter:NoProfile");
    EXPECT_STREQ(reply.getString("./Reason/Text"), "Profile not found");
    EXPECT_STREQ(reply.getString("./Reason/Text/@xml:lang"), "en");

    ASSERT_TRUE(reply.selectPart(kPartFaultDetail));
    EXPECT_STREQ(reply.getString("/Text"), "token 7");
}

TEST(SOAPMessage, SelectingTheFaultDetailCreatesIt) {
    CSOAPMessage message(true, 2, 0);
    ASSERT_TRUE(message.selectPart(kPartFaultDetail));
    ASSERT_EQ(message.setText("/s:Text", "why"), 0);
    const std::string once = serialized(message);
    EXPECT_NE(once.find("<s:Body><s:Fault><s:Detail><s:Text>why</s:Text></s:Detail></s:Fault></s:Body>"),
              std::string::npos);
    ASSERT_TRUE(message.selectPart(kPartFaultDetail));
    EXPECT_EQ(serialized(message), once);
    EXPECT_FALSE(message.selectPart(5));
    EXPECT_EQ(message.getLastResult(), kBadPart);
}

TEST(SOAPMessage, RecordsResults) {
    CSOAPMessage reply("<Envelope><Body><R><Preset/><Preset/><Preset/><Preset/><Preset/></R></Body></Envelope>");
    ASSERT_TRUE(reply.selectPart(kPartBodyChild));
    EXPECT_EQ(reply.getCount("./Preset[2]"), 5);
    EXPECT_EQ(reply.getError(), 5);  // a count is recorded like any other result
    EXPECT_EQ(reply.getCount("/"), 1);
    EXPECT_LT(reply.getCount("./Missing"), 0);

    reply.clearError();
    EXPECT_EQ(reply.getString("./Missing"), nullptr);
    EXPECT_EQ(reply.getError(), kNotFound);
    EXPECT_STREQ(reply.getString("./Preset"), "");
    EXPECT_EQ(reply.getLastResult(), 0);
    EXPECT_EQ(reply.getError(), kNotFound);  // sticky until cleared

    // Typed reads give their defaults and record nothing.
    reply.clearError();
    EXPECT_EQ(reply.getInt("./Missing"), 0);
    EXPECT_FALSE(reply.getBool("./Preset"));
    EXPECT_EQ(reply.getDouble("./Missing"), 0.0);
    EXPECT_EQ(reply.getError(), 0);
}

TEST(SOAPMessage, RefusesTextsThatAreNoEnvelope) {
    CSOAPMessage html("<html><body>401 Unauthorized</body></html>");
    EXPECT_EQ(html.getLastResult(), kNoEnvelope);
    EXPECT_EQ(html.getChildName("/html", 1), nullptr);

    CSOAPMessage broken("<Envelope><Body>");
    EXPECT_LT(broken.getLastResult(), -81);
    EXPECT_GT(broken.getLastResult(), -101);

    CSOAPMessage empty(nullptr);
    EXPECT_EQ(empty.getLastResult(), kNullText);
    EXPECT_EQ(empty.parse("<e:Envelope xmlns:e=\"http://www.w3.org/2003/05/soap-envelope\"><e:Body/></e:Envelope>"), 0);
    EXPECT_EQ(empty.getString("/Envelope/Body/X"), nullptr);
}

TEST(SOAPMessage, NamesTheSelectedPart) {
    CSOAPMessage reply(
        "<SOAP-ENV:Envelope xmlns:SOAP-ENV=\"http://schemas.xmlsoap.org/soap/envelope/\"><SOAP-ENV:Header/>"
        "<SOAP-ENV:Body><a/><b/></SOAP-ENV:Body></SOAP-ENV:Envelope>");
    ASSERT_EQ(reply.getLastResult(), 0);
    EXPECT_EQ(reply.getVersion(), "1.1");
    EXPECT_STREQ(reply.getChildName(nullptr, 0), "s1:Envelope");
    ASSERT_TRUE(reply.selectPart(kPartHeader));
    EXPECT_STREQ(reply.getChildName(nullptr, 0), "s1:Header");
    ASSERT_TRUE(reply.selectPart(kPartBody));
    EXPECT_STREQ(reply.getChildName(nullptr, 0), "s1:Body");
    ASSERT_TRUE(reply.selectPart(kPartBodyChild));
    EXPECT_STREQ(reply.getChildName(nullptr, 2), "b");

    CSOAPMessage headless("<Envelope><Body/></Envelope>");
    ASSERT_FALSE(headless.selectPart(kPartHeader));
    headless.selectPart(kPartEnvelope);
    ASSERT_TRUE(headless.selectPart(kPartEnvelope));
}

TEST(SOAPMessage, DumpMasksPasswords) {
    CSOAPMessage request(true, 2, 0);
    request.setNamespaces(
        {{"wsse", "http://docs.oasis-open.org/wss/2004/01/oasis-200401-wss-wssecurity-secext-1.0.xsd"},
         {"wsu", "http://docs.oasis-open.org/wss/2004/01/oasis-200401-wss-wssecurity-utility-1.0.xsd"}});
    ASSERT_TRUE(request.addSecurityHeader("admin", "hunter2", false, 0, nullptr, 1));
    ::testing::internal::CaptureStdout();
    request.dump();
    const std::string out = ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(out.find("hunter2"), std::string::npos);
    EXPECT_NE(out.find(">admin</"), std::string::npos) << "the rest of the document is shown: " << out;
    EXPECT_NE(out.find(":Envelope>\n"), std::string::npos) << "to its end: " << out;
}

// A camera's reply that is dumped (the firmware upgrade's) is printed whole, quotes and all, on one line: every
// element named like a secret hidden, wherever it stands, and its control bytes escaped.
TEST(SOAPMessage, DumpPrintsTheWholeReplyOnOneLineWithoutItsSecrets) {
    std::string reply, shown;
    const auto add = [&](const std::string& text, const std::string& printed) {
        reply += text;
        shown += printed;
    };
    const std::string head =
        R"(<env:Envelope xmlns:env="http://www.w3.org/2003/05/soap-envelope" )"
        R"(xmlns:tds="http://www.onvif.org/ver10/device/wsdl"><env:Body><tds:StartFirmwareUpgradeResponse>)";
    add(head, head);
    add("<tds:Token>token-secret</tds:Token><Key>key-secret</Key>", "<tds:Token>***</tds:Token><Key>***</Key>");
    add("<tds:UploadUri>http://192.0.2.10/upload?id=7</tds:UploadUri>",
        "<tds:UploadUri>http://192.0.2.10/upload?id=7</tds:UploadUri>");
    add("<Note>a\x1b[2Jb\x07</Note>", "<Note>a\\x1B[2Jb\\x07</Note>");
    for (int i = 0; reply.size() < 1900; ++i) {
        const std::string item = R"(<Item name="part )" + std::to_string(i) + R"(">)";
        add(item + "<Password>late-secret</Password></Item>", item + "<Password>***</Password></Item>");
    }
    const std::string tail =
        "<tds:UploadDelay>PT5S</tds:UploadDelay></tds:StartFirmwareUpgradeResponse></env:Body></env:Envelope>";
    add(tail, tail);
    ASSERT_GT(reply.size(), 1900u);
    CSOAPMessage message(reply.c_str());
    ASSERT_EQ(message.getLastResult(), 0);
    ::testing::internal::CaptureStdout();
    message.dump();
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), shown + "\n");
}
