#include "base/RPCXmlJson.h"

#include "base/Log.h"

#include <gtest/gtest.h>
#include <json/reader.h>
#include <json/writer.h>

#include <string>
#include <vector>

using RPC::CRPCXmlJson;

namespace {

const bool kLogsInTemp = [] {
    RPC::Testing::setLogBaseFolder(::testing::TempDir());
    return true;
}();

Json::Value json(const std::string& text) {
    Json::Value value;
    Json::CharReaderBuilder builder;
    std::string errors;
    const std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
    EXPECT_TRUE(reader->parse(text.data(), text.data() + text.size(), &value, &errors)) << text;
    return value;
}

Json::Value fromXml(const std::string& xml) {
    Json::Value value;
    EXPECT_TRUE(CRPCXmlJson::Xml2Json(xml.c_str(), value)) << xml;
    return value;
}

std::string toXml(const Json::Value& value) {
    std::vector<char> out(65536);
    EXPECT_TRUE(CRPCXmlJson::Json2Xml(value, out.data(), static_cast<int>(out.size())));
    return out.data();
}

constexpr const char* kDeclaration = "<?xml version=\"1.0\" encoding=\"UTF-8\" ?>\n";

}  // namespace

TEST(RPCXmlJson, XmlToJson) {
    const struct {
        const char* xml;
        const char* json;
    } cases[] = {
        {"<Config><Name>cam1</Name><Port>80</Port><Port>81</Port></Config>",
         R"({"Config":{"Name":"cam1","Port":["80","81"]}})"},
        {"<Video><Res min=\"1\" max=\"5\">3</Res></Video>", R"({"Video":{"Res":"3","@Res":{"max":"5","min":"1"}}})"},
        {"<R><Port>1</Port><Port>2</Port><Host>h</Host></R>", R"({"R":{"Host":"h","Port":["1","2"]}})"},
        {"<R><Flag/><Name>n</Name></R>", R"({"R":{"Name":"n"}})"},
        {"<R><Flag on=\"1\"/></R>", R"({"R":{"@Flag":{"on":"1"}}})"},
        {"<R><Item id=\"a\"><V>1</V></Item><Item id=\"b\"><V>2</V></Item></R>",
         R"({"R":{"Item":[{"V":"1"},{"V":"2"}],"@Item":[{"id":"a"},{"id":"b"}]}})"},
        {"<?xml version=\"1.0\"?><!-- c --><R v=\"1.5\"><B>true</B></R>", R"({"R":{"B":"true"},"@R":{"v":"1.5"}})"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(fromXml(c.xml), json(c.json)) << c.xml;
}

TEST(RPCXmlJson, XmlToJsonFailures) {
    Json::Value out;
    ::testing::internal::CaptureStdout();
    EXPECT_FALSE(CRPCXmlJson::Xml2Json("<User><Name>admin</Name><Password>s3cret</Password><User>", out));
    const std::string logged = ::testing::internal::GetCapturedStdout();
    EXPECT_NE(logged.find("parseBody is error,<User><Name>admin</Name>"), std::string::npos);
    EXPECT_EQ(logged.find("s3cret"), std::string::npos);
    EXPECT_FALSE(CRPCXmlJson::Xml2Json("no xml at all <", out));
    EXPECT_FALSE(CRPCXmlJson::Xml2Json("<Empty/>", out));
    EXPECT_FALSE(CRPCXmlJson::Xml2Json(nullptr, out));
    std::string deep;
    for (int i = 0; i < 100000; ++i)
        deep += "<a>";
    ::testing::internal::CaptureStdout();
    EXPECT_FALSE(CRPCXmlJson::Xml2Json(deep.c_str(), out));
    ::testing::internal::GetCapturedStdout();
}

// A reply that does not parse is quoted as every other peer's bytes are: its secrets hidden, bounded to one line
// of printable text, however long it runs and whatever bytes it holds.
TEST(RPCXmlJson, ABrokenReplyIsLoggedWithoutItsSecretsInOneBoundedLine) {
    std::string reply =
        "<Reply><Pwd>pwd-secret</Pwd><Token>token-secret</Token><Key>key-secret</Key>"
        "<Password>password-secret</Password>\n<Ctl>\x1b[2J\x07\x08</Ctl>";
    while (reply.size() < 9900)
        reply += "<Item><Name>n</Name><Password>late-secret</Password></Item>";
    reply += "<Reply>";
    Json::Value out;
    ::testing::internal::CaptureStdout();
    EXPECT_FALSE(CRPCXmlJson::Xml2Json(reply.c_str(), out));
    const std::string logged = ::testing::internal::GetCapturedStdout();
    EXPECT_NE(logged.find("parseBody is error,<Reply><Pwd>***</Pwd><Token>***</Token><Key>***</Key>"
                          "<Password>***</Password>\\x0A<Ctl>\\x1B[2J\\x07\\x08</Ctl>"),
              std::string::npos)
        << logged;
    for (const char* secret : {"pwd-secret", "token-secret", "key-secret", "password-secret", "late-secret"})
        EXPECT_EQ(logged.find(secret), std::string::npos) << secret;
    for (const char control : {'\x1b', '\x07', '\x08'})
        EXPECT_EQ(logged.find(control), std::string::npos) << static_cast<int>(control);
    EXPECT_EQ(logged.find("</Password>***"), std::string::npos) << logged;
    EXPECT_LT(logged.size(), 1024u) << "one bounded excerpt, not the reply";
}

TEST(RPCXmlJson, JsonToXml) {
    const struct {
        const char* json;
        const char* xml;
    } cases[] = {
        // Members in name order, every value as text.
        {R"({"B":{"x":1},"A":{"y":true}})", "<A>\n    <y>true</y>\n</A>\n<B>\n    <x>1</x>\n</B>\n"},
        {R"({"Video":{"Res":"3","@Res":{"max":"5","min":"1"}}})",
         "<Video>\n    <Res max=\"5\" min=\"1\">3</Res>\n</Video>\n"},
        {R"({"R":{"Port":["80",81,{"x":"y"}]}})",
         "<R>\n    <Port>80</Port>\n    <Port>81</Port>\n    <Port>\n        <x>y</x>\n    </Port>\n</R>\n"},
        {R"({"R":{"Item":[{"V":"1"},{"V":"2"}],"@Item":[{"id":"a"},{"id":"b"}]}})",
         "<R>\n    <Item id=\"a\">\n        <V>1</V>\n    </Item>\n    <Item id=\"b\">\n        <V>2</V>\n"
         "    </Item>\n</R>\n"},
        {R"({"R":{"@Flag":{"on":1},"Empty":{},"None":[]}})", "<R>\n    <Flag on=\"1\" />\n    <Empty />\n</R>\n"},
        {R"({"@Top":{"v":2}})", "<Top v=\"2\" />\n"},
        {R"({"R":{"Text":"<b>&amp;","Real":0.5,"Big":9007199254740993,"Neg":-4}})",
         "<R>\n    <Big>9007199254740993</Big>\n    <Neg>-4</Neg>\n    <Real>0.500000</Real>\n"
         "    <Text>&lt;b&gt;&amp;amp;</Text>\n</R>\n"},
        {R"({"Scalar":"s","@Scalar":{"a":"b"}})", "<Scalar a=\"b\">s</Scalar>\n"},
        {R"([{"A":{}},{"B":{}}])", "<A />\n<B />\n"},
        {R"("text")", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(toXml(json(c.json)), std::string(kDeclaration) + c.xml) << c.json;
}

TEST(RPCXmlJson, RoundTrip) {
    const std::string xml = "<Video><Res min=\"1\" max=\"5\">3</Res><Mode>auto</Mode></Video>";
    EXPECT_EQ(fromXml(toXml(fromXml(xml))), fromXml(xml));
}

TEST(RPCXmlJson, JsonToXmlRefusals) {
    char small[16];
    EXPECT_FALSE(CRPCXmlJson::Json2Xml(json(R"({"Config":{"Name":"cam1"}})"), small, sizeof small));
    EXPECT_STREQ(small, "");  // a cut document would be broken XML

    std::vector<char> out(4096);
    for (const char* bad : {R"({"a b":1})", R"({"R":{"x><y":1}})", R"({"R":{"@Res":{"1st":1}}})", R"({"":{}})"}) {
        EXPECT_FALSE(CRPCXmlJson::Json2Xml(json(bad), out.data(), static_cast<int>(out.size()))) << bad;
        EXPECT_STREQ(out.data(), "");
    }
    EXPECT_FALSE(CRPCXmlJson::Json2Xml(json("{}"), nullptr, 10));
}

TEST(RPCXmlJson, LongDocumentsAreWrittenWhole) {
    Json::Value value;
    for (int i = 0; i < 500; ++i)
        value["List"]["Entry"][i] = "value number " + std::to_string(i);
    const std::string xml = toXml(value);
    EXPECT_GT(xml.size(), 16384u);
    EXPECT_NE(xml.find("<Entry>value number 499</Entry>\n</List>\n"), std::string::npos);
    EXPECT_EQ(fromXml(xml), value);
}
