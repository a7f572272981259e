#include "base/RPCXmlPdu.h"

#include <gtest/gtest.h>

#include <string>

using RPC::CRPCXmlPdu;

namespace {

std::unique_ptr<CRPCXmlPdu> parsed(const std::string& text) {
    auto pdu = std::make_unique<CRPCXmlPdu>();
    EXPECT_TRUE(pdu->parseBody(text.c_str(), static_cast<int>(text.size())));
    return pdu;
}

const std::string kMatches =
    "<?xml version=\"1.0\"?><s:Envelope xmlns:s=\"http://www.w3.org/2003/05/soap-envelope\" "
    "xmlns:d=\"http://schemas.xmlsoap.org/ws/2005/04/discovery\" xmlns:x=\"urn:vendor\"><s:Body><d:ProbeMatches>"
    "<d:ProbeMatch><d:XAddrs>http://10.0.0.5/a</d:XAddrs><d:XAddrs>http://10.0.0.5/b</d:XAddrs></d:ProbeMatch>"
    "<d:ProbeMatch><d:XAddrs>http://10.0.0.6/a</d:XAddrs></d:ProbeMatch></d:ProbeMatches></s:Body></s:Envelope>";

}  // namespace

TEST(RPCXmlPdu, LearnsTheSendersPrefixes) {
    const auto pdu = parsed(kMatches);
    EXPECT_EQ(pdu->name(), "s:Envelope");
    EXPECT_EQ(pdu->getQualifiedName(CRPCXmlPdu::kSoapEnvelope, "Body"), "s:Body");
    EXPECT_EQ(pdu->getQualifiedName(CRPCXmlPdu::kDiscovery, "ProbeMatch"), "d:ProbeMatch");
    EXPECT_EQ(pdu->getQualifiedName(CRPCXmlPdu::kAddressing, "To"), "To");
    ASSERT_EQ(pdu->namespaces().size(), 3u);
    EXPECT_EQ(pdu->namespaces()[2].id, CRPCXmlPdu::kOtherNamespace);
    EXPECT_EQ(pdu->namespaces()[2].prefix, "x");

    const auto bare = parsed("<Envelope xmlns=\"http://www.w3.org/2003/05/soap-envelope\"><Body/></Envelope>");
    EXPECT_EQ(bare->getQualifiedName(CRPCXmlPdu::kSoapEnvelope, "Body"), "Body");
}

TEST(RPCXmlPdu, WalksAndReadsAlongTheCursor) {
    const auto pdu = parsed(kMatches);
    const std::string body = pdu->getQualifiedName(CRPCXmlPdu::kSoapEnvelope, "Body");
    const std::string matches = body + "/d:ProbeMatches";
    EXPECT_TRUE(pdu->changeRoot(matches + "/d:ProbeMatch(1)", false));
    EXPECT_EQ(pdu->getValue("d:XAddrs"), "http://10.0.0.6/a");
    EXPECT_FALSE(pdu->changeRoot(matches + "/d:ProbeMatch(2)", false));
    EXPECT_EQ(pdu->getCurrentElement(), nullptr);
    EXPECT_FALSE(pdu->setValue("x", "y"));

    ASSERT_TRUE(pdu->changeRoot(matches + "/d:ProbeMatch", false));
    EXPECT_EQ(pdu->getValue("d:XAddrs"), "http://10.0.0.5/a");
    EXPECT_EQ(pdu->getValue("d:XAddrs"), "http://10.0.0.5/b");
    EXPECT_EQ(pdu->getValue("d:XAddrs"), "");

    // With create, a missing step is one new element, whatever its index.
    EXPECT_TRUE(pdu->changeRoot(matches + "/d:ProbeMatch(5)", true));
    EXPECT_TRUE(pdu->changeRoot(matches + "/d:ProbeMatch(2)", false));
    EXPECT_TRUE(pdu->changeRoot("", false));
    EXPECT_EQ(pdu->getCurrentElement() != nullptr, true);
}

TEST(RPCXmlPdu, KeepsAtMost64Declarations) {
    std::string root = "<r";
    for (int i = 0; i < 70; ++i)
        root += " xmlns:p" + std::to_string(i) + "=\"urn:" + std::to_string(i) + "\"";
    root += "/>";
    EXPECT_EQ(parsed(root)->namespaces().size(), 64u);
}

TEST(RPCXmlPdu, BuildsAProbe) {
    const auto pdu = CRPCXmlPdu::createPdu("Probe");
    ASSERT_NE(pdu, nullptr);
    EXPECT_EQ(pdu->name(), "SOAP-ENV:Envelope");
    ASSERT_TRUE(pdu->setHeader({"http://schemas.xmlsoap.org/ws/2005/04/discovery/Probe", "uuid:1",
                                "urn:schemas-xmlsoap-org:ws:2005:04:discovery"}));
    ASSERT_TRUE(pdu->changeRoot("SOAP-ENV:Body/wsd:Probe", true));
    ASSERT_TRUE(pdu->setValue("wsd:Types", "dn:NetworkVideoTransmitter"));
    ASSERT_TRUE(pdu->setValue("wsd:Scopes", ""));
    EXPECT_EQ(pdu->packetBody(),
              "<?xml version=\"1.0\" ?>\n"
              "<SOAP-ENV:Envelope xmlns:SOAP-ENV=\"http://www.w3.org/2003/05/soap-envelope\" "
              "xmlns:wsd=\"http://schemas.xmlsoap.org/ws/2005/04/discovery\" "
              "xmlns:wsa=\"http://schemas.xmlsoap.org/ws/2004/08/addressing\" "
              "xmlns:dn=\"http://www.onvif.org/ver10/network/wsdl\">\n"
              "    <SOAP-ENV:Header>\n"
              "        <wsa:MessageID>uuid:1</wsa:MessageID>\n"
              "        <wsa:To>urn:schemas-xmlsoap-org:ws:2005:04:discovery</wsa:To>\n"
              "        <wsa:Action>http://schemas.xmlsoap.org/ws/2005/04/discovery/Probe</wsa:Action>\n"
              "    </SOAP-ENV:Header>\n"
              "    <SOAP-ENV:Body>\n"
              "        <wsd:Probe>\n"
              "            <wsd:Types>dn:NetworkVideoTransmitter</wsd:Types>\n"
              "            <wsd:Scopes />\n"
              "        </wsd:Probe>\n"
              "    </SOAP-ENV:Body>\n"
              "</SOAP-ENV:Envelope>\n");

    EXPECT_EQ(CRPCXmlPdu::createPdu("Json2Xml")->packetBody(), "<?xml version=\"1.0\" encoding=\"UTF-8\" ?>\n");
    EXPECT_EQ(CRPCXmlPdu().packetBody(), "");
}

TEST(RPCXmlPdu, RefusesWhatDoesNotParse) {
    CRPCXmlPdu pdu;
    EXPECT_FALSE(pdu.parseBody(nullptr, 5));
    EXPECT_FALSE(pdu.parseBody("<a/>", 0));
    EXPECT_FALSE(pdu.parseBody("<a><b></a>", 10));

    // A document that fails to parse leaves the one read before as it was, cursor and all.
    auto held = parsed(kMatches);
    ASSERT_TRUE(held->changeRoot("s:Body/d:ProbeMatches/d:ProbeMatch", false));
    EXPECT_FALSE(held->parseBody("<a><b></a>", 10));
    EXPECT_EQ(held->getValue("d:XAddrs"), "http://10.0.0.5/a");
    EXPECT_EQ(held->getQualifiedName(CRPCXmlPdu::kSoapEnvelope, "Body"), "s:Body");
    EXPECT_TRUE(held->changeRoot("s:Body/d:ProbeMatches/d:ProbeMatch(1)", false));
}

TEST(RPCXmlPdu, RefusesNestingDeeperThanTheParserBearsHoweverItIsHidden) {
    const auto nested = [](int depth, const std::string& between = "") {
        std::string text;
        for (int i = 0; i < depth; ++i)
            text += "<a>" + between;
        for (int i = 0; i < depth; ++i)
            text += "</a>";
        return text;
    };
    const auto repeat = [](const std::string& text, int times) {
        std::string out;
        for (int i = 0; i < times; ++i)
            out += text;
        return out;
    };
    const std::string refused[] = {
        nested(300),
        // End tags outside every element, which the parser skips, and text or comments that look like tags
        // closing, would otherwise make room for nesting without end: a megabyte of it overflows the stack.
        repeat("</x>", 100000) + nested(100000),
        "<r>" + repeat("/>", 100000) + nested(100000) + "</r>",
        "<r>" + nested(100000, "<!-- </a> -->") + "</r>",
        "<r>" + nested(100000, "<![CDATA[</a>]]>") + "</r>",
    };
    for (const std::string& text : refused)
        EXPECT_FALSE(CRPCXmlPdu().parseBody(text.data(), static_cast<int>(text.size()))) << text.substr(0, 40);

    const std::string accepted[] = {
        nested(200, "<b x=\"/>\" y='>'/><!-- <c> --><![CDATA[<d>]]>text/>"),
        "<?xml version=\"1.0\"?><!DOCTYPE r><r>" + repeat(nested(200), 50) + "</r>",
    };
    for (const std::string& text : accepted)
        EXPECT_TRUE(CRPCXmlPdu().parseBody(text.data(), static_cast<int>(text.size()))) << text.substr(0, 40);
}
