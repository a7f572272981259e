#include "soap/SOAPXmlTree.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

using namespace Quelto::SOAPFramework;

namespace {

constexpr const char* kEnvelopeUri = "http://www.w3.org/2003/05/soap-envelope";
constexpr const char* kDeviceUri = "http://www.onvif.org/ver10/device/wsdl";

std::string printed(const CSOAPXmlTree& tree) {
    std::string text;
    tree.print(text, true);
    return text;
}

// A tree with a root and the context on it.
struct SOAPXmlTreeRooted : ::testing::Test {
    void SetUp() override { ASSERT_EQ(tree.setText("/root", nullptr), 0); }
    CSOAPXmlTree tree;
};

}  // namespace

TEST_F(SOAPXmlTreeRooted, CreatesIndexedElementsOnlyInOrder) {
    EXPECT_EQ(tree.setText("./a[1]", "x"), kBadCreateIndex);
    EXPECT_EQ(tree.setText("./a[0]", "first"), 0);
    EXPECT_EQ(tree.setText("./a[1]", "second"), 0);
    EXPECT_EQ(tree.setText("./a[]", "again"), 0);  // an empty index is 0
    EXPECT_EQ(printed(tree), "<root><a>again</a><a>second</a></root>");
}

TEST_F(SOAPXmlTreeRooted, FailedCreateLeavesTheDocumentAsItWas) {
    const std::string before = printed(tree);
    EXPECT_EQ(tree.setText("./b/c/d[1]", "x"), kBadCreateIndex);
    EXPECT_EQ(tree.setText("./b/c/@x/d", "x"), kStepAfterEnd);
    EXPECT_EQ(tree.setText("/other", "x"), kNotTheRoot);
    EXPECT_EQ(tree.setText("/root[1]", "x"), kNotTheRoot);
    EXPECT_EQ(printed(tree), before);
}

TEST_F(SOAPXmlTreeRooted, PathErrors) {
    const struct {
        const char* path;
        int result;
    } cases[] = {
        {nullptr, kEmptyPath},        {"", kEmptyPath},          {"root", kBadStart},
        {"//root", kEmptyStep},       {"/root/", kEmptyStep},    {"/root/./a", kStepAfterEnd},
        {"/root/@", kBadAttribute},   {"/@x", kBadAttribute},    {"/root/@x", kBadAttribute},
        {"/root/x[-1]", kBadIndex},   {"/root/x[a]", kBadIndex}, {"/root/x", kNoMatch},
        {"/tt:root", kPrefixUnknown},
    };
    for (const auto& c : cases)
        EXPECT_EQ(tree.find(c.path), c.result) << (c.path ? c.path : "null");
}

TEST_F(SOAPXmlTreeRooted, DotAndDotDotResolveToTheContextAndItsParent) {
    ASSERT_EQ(tree.setText("/root/a/b", "text"), 0);  // the context is now b
    EXPECT_STREQ(tree.getString("."), "text");
    EXPECT_EQ(tree.setText("../@seen", "yes"), 0);
    EXPECT_STREQ(tree.getString("/root/a/@seen"), "yes");
    EXPECT_EQ(tree.find("/root"), 0);
    EXPECT_EQ(tree.find(".."), kNoMatch);  // the root has no parent element
}

TEST(SOAPXmlTree, FindsElementsByNamespaceWhateverTheDevicesPrefix) {
    CSOAPXmlTree tree;
    ASSERT_EQ(tree.parse("<SOAP-ENV:Envelope xmlns:SOAP-ENV=\"http://www.w3.org/2003/05/soap-envelope\">"
                         "<SOAP-ENV:Body><GetHostnameResponse xmlns=\"http://www.onvif.org/ver10/device/wsdl\">"
                         "<HostnameInformation><Name>cam</Name></HostnameInformation>"
                         "</GetHostnameResponse></SOAP-ENV:Body></SOAP-ENV:Envelope>"),
              0);
    // Unprefixed steps match by local name alone.
    EXPECT_STREQ(tree.getString("/Envelope/Body/GetHostnameResponse/HostnameInformation/Name"), "cam");
    EXPECT_EQ(tree.find("/s:Envelope"), kPrefixUnknown);
    ASSERT_EQ(tree.registerNamespaces({{"s", kEnvelopeUri}, {"tds", kDeviceUri}}), 0);
    EXPECT_STREQ(tree.getString("/s:Envelope/s:Body/tds:GetHostnameResponse/tds:HostnameInformation/tds:Name"), "cam");
    // A registered prefix bound to another namespace does not match.
    EXPECT_EQ(tree.find("/s:Envelope/s:Body/s:GetHostnameResponse"), kNoMatch);

    EXPECT_STREQ(tree.childName(nullptr, 0), "s:Envelope");
    // An unprefixed element keeps its bare name.
    EXPECT_STREQ(tree.childName("/Envelope/Body", 1), "GetHostnameResponse");
    EXPECT_STREQ(tree.childNameAsWritten(nullptr, 0), "SOAP-ENV:Envelope");
    EXPECT_EQ(tree.childName("/Envelope/Body", 2), nullptr);
    EXPECT_EQ(tree.childName("/Envelope/Body", 0), nullptr);
}

TEST(SOAPXmlTree, UndeclaredAndUnregisteredPrefixes) {
    CSOAPXmlTree tree;
    ASSERT_EQ(tree.parse("<r xmlns:a=\"urn:a\"><b:x/><a:y/></r>"), 0);
    ASSERT_EQ(tree.registerNamespaces({{"p", "urn:a"}}), 0);
    EXPECT_EQ(tree.find("/r/p:x"), kPrefixUndeclared);
    EXPECT_EQ(tree.find("/r/p:y"), 0);
    EXPECT_EQ(tree.childName("/r", 1), nullptr);  // b is declared nowhere
    EXPECT_STREQ(tree.childNameAsWritten("/r", 1), "b:x");
    EXPECT_STREQ(tree.childName("/r", 2), "p:y");
}

TEST(SOAPXmlTree, CountsLikeNamedSiblingsWhateverTheIndex) {
    CSOAPXmlTree tree;
    ASSERT_EQ(tree.parse("<r><Preset/><Other/><Preset/><Preset/><Preset/><Preset/></r>"), 0);
    ASSERT_EQ(tree.find("/r"), 0);
    EXPECT_EQ(tree.count("./Preset[2]"), 5);
    EXPECT_EQ(tree.count("./Preset"), 5);
    EXPECT_EQ(tree.count("./Other"), 1);
    EXPECT_EQ(tree.count("./Missing"), kNoMatch);
}

TEST(SOAPXmlTree, GetTextLeavesASmallBufferUntouched) {
    CSOAPXmlTree tree;
    const std::string text(300, 'x');
    ASSERT_EQ(tree.setText("/r", text.c_str()), 0);
    char buffer[256];
    std::memset(buffer, '#', sizeof buffer);
    EXPECT_EQ(tree.getText("/r", buffer, sizeof buffer), kBufferTooSmall);
    EXPECT_EQ(buffer[0], '#');
    EXPECT_EQ(tree.setText("/r", std::string(255, 'y').c_str()), 0);
    EXPECT_EQ(tree.getText("/r", buffer, sizeof buffer), 0);
    EXPECT_EQ(std::strlen(buffer), 255u);
    EXPECT_EQ(tree.setText("/r/e", nullptr), 0);
    EXPECT_EQ(tree.getText("/r/e", buffer, sizeof buffer), 0);
    EXPECT_STREQ(buffer, "");
    EXPECT_STREQ(tree.getString("/r/e"), "");
}

TEST_F(SOAPXmlTreeRooted, TextIsAlwaysTextAndFragmentsAreAskedFor) {
    EXPECT_EQ(tree.setText("./plain", "<a x=\"1\">t</a><b/>"), 0);
    EXPECT_EQ(tree.setXmlFragment("/root/xml", "<a x=\"1\" y=\"2\">t<c/></a><b/>"), 0);
    EXPECT_EQ(tree.setXmlFragment("/root/broken", "<a>unclosed"), 0);
    EXPECT_EQ(printed(tree),
              "<root><plain>&lt;a x=\"1\"&gt;t&lt;/a&gt;&lt;b/&gt;</plain>"
              "<xml><a x=\"1\" y=\"2\">t<c/></a><b/></xml>"
              "<broken>&lt;a&gt;unclosed</broken></root>");
    EXPECT_STREQ(tree.getString("/root/plain"), "<a x=\"1\">t</a><b/>");
}

TEST_F(SOAPXmlTreeRooted, SettingTextNeverRenamesAChild) {
    ASSERT_EQ(tree.setText("./e/child", "c"), 0);
    ASSERT_EQ(tree.setText("/root/e", "t"), 0);
    ASSERT_EQ(tree.setText("/root/e", "u"), 0);
    EXPECT_EQ(printed(tree), "<root><e>u<child>c</child></e></root>");
}

TEST_F(SOAPXmlTreeRooted, NumbersAndBooleans) {
    ASSERT_EQ(tree.setInt("./i", -42), 0);
    ASSERT_EQ(tree.setDouble("/root/d", 0.5), 0);
    ASSERT_EQ(tree.setDouble("/root/d/@g", 0.5), 0);
    ASSERT_EQ(tree.setInt("/root/d/@i", 7), 0);
    ASSERT_EQ(tree.setBool("/root/b", true), 0);
    EXPECT_EQ(printed(tree), "<root><i>-42</i><d g=\"0.5\" i=\"7\">0.500000</d><b>true</b></root>");

    ASSERT_EQ(tree.parse("<r><i> 12abc</i><h>0x1F</h><d>2.5e1</d><b1>1</b1><b2>false</b2><x>n</x><e/></r>"), 0);
    int i = 0;
    double d = 0;
    bool b = false;
    EXPECT_EQ(tree.getInt("/r/i", i), 0);
    EXPECT_EQ(i, 12);
    EXPECT_EQ(tree.getInt("/r/h", i), 0);
    EXPECT_EQ(i, 31);
    EXPECT_EQ(tree.getDouble("/r/d", d), 0);
    EXPECT_EQ(d, 25.0);
    EXPECT_EQ(tree.getBool("/r/b1", b), 0);
    EXPECT_TRUE(b);
    EXPECT_EQ(tree.getBool("/r/b2", b), 0);
    EXPECT_FALSE(b);
    EXPECT_EQ(tree.getInt("/r/x", i), -83);  // not a number
    EXPECT_EQ(tree.getInt("/r/e", i), -82);  // no text
    EXPECT_EQ(tree.getInt("/r/missing", i), kNoMatch);
}

TEST(SOAPXmlTree, RegistrationIsAllOrNothing) {
    CSOAPXmlTree tree;
    ASSERT_EQ(tree.registerNamespaces({{"a", "urn:a"}}), 0);
    EXPECT_EQ(tree.registerNamespaces({{"b", "urn:b"}, {"a", "urn:other"}}), kPrefixRegistered);
    EXPECT_EQ(tree.registerNamespaces({{"b", "urn:b"}, {"c", "urn:a"}}), kUriRegistered);
    EXPECT_EQ(tree.registerNamespaces({{"", "urn:e"}}), kEmptyPrefix);
    EXPECT_EQ(tree.registerNamespaces({{"e", ""}}), kEmptyUri);
    EXPECT_EQ(tree.namespaces(), (NamespaceTable{{"a", "urn:a"}}));
}

TEST(SOAPXmlTree, ParseErrorsAndDeclaration) {
    CSOAPXmlTree tree;
    EXPECT_EQ(tree.parse("<a><b></a>"), -85);  // mismatched element
    EXPECT_EQ(tree.parse(""), -86);            // empty document
    EXPECT_EQ(tree.parse("<a x=></a>"), -93);  // attribute
    ASSERT_EQ(tree.parse("<a/>"), 0);
    tree.setDeclaration("1.0", "utf-8", "yes");
    tree.setDeclaration("1.0", "UTF-8", "no");  // replaced, not doubled
    EXPECT_EQ(printed(tree), "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"no\" ?><a/>");
}

// A list is read item after item, and each read goes on from the item before; reads out of order, of other
// names, of nested lists and after the document changed still find the right element.
TEST(SOAPXmlTree, ReadsListItemsInAnyOrderAndAfterChanges) {
    CSOAPXmlTree tree;
    ASSERT_EQ(tree.registerNamespaces({{"d", kDeviceUri}}), 0);
    ASSERT_EQ(tree.parse(R"(<r xmlns:x="http://www.onvif.org/ver10/device/wsdl">)"
                         R"(<x:i n="0"><t>a</t><t>b</t></x:i><other/><x:i n="1"><t>c</t><t>d</t></x:i>)"
                         R"(<x:i n="2"/><y:i xmlns:y="urn:else" n="foreign"/><x:i n="3"/></r>)"),
              0);
    ASSERT_NE(tree.getString("/r"), nullptr);
    struct Read {
        const char* path;
        const char* value;  // null: not found
    };
    const Read reads[] = {
        {"./d:i[1]/@n", "1"}, {"./d:i[1]/t[1]", "d"},   {"./d:i[0]/t[1]", "b"},
        {"./d:i[3]/@n", "3"}, {"./d:i[2]/@n", "2"},     {"./i[3]/@n", "foreign"},
        {"./d:i[3]/@n", "3"}, {"./d:i[4]/@n", nullptr}, {"./d:i[1]/@n", "1"},
    };
    for (const Read& read : reads) {
        const char* value = tree.getString(read.path);
        if (read.value == nullptr)
            EXPECT_EQ(value, nullptr) << read.path;
        else
            EXPECT_STREQ(value, read.value) << read.path;
    }

    ASSERT_EQ(tree.remove("./d:i[1]"), 0);
    EXPECT_STREQ(tree.getString("./d:i[1]/@n"), "2");
    EXPECT_STREQ(tree.getString("./d:i[2]/@n"), "3");
    ASSERT_EQ(tree.parse(R"(<r><i n="p"/><i n="q"/></r>)"), 0);
    ASSERT_NE(tree.getString("/r"), nullptr);
    EXPECT_STREQ(tree.getString("./i[1]/@n"), "q");
}
