#include "soap/SOAPAttachment.h"
#include "soap/SOAPCall.h"

#include "FakePoster.h"
#include "soap/SecurityPrimitives.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace Quelto::SOAPFramework;
using soaptest::envelope;
using soaptest::FakePoster;

namespace {

constexpr const char* kHref = "/tds:UpgradeSystemFirmware/tds:Firmware/xop:Include/@href";

const NamespaceTable kTable{
    {"tds", "http://www.onvif.org/ver10/device/wsdl"},
    {"xop", "http://www.w3.org/2004/08/xop/include"},
    {"wsse", "http://docs.oasis-open.org/wss/2004/01/oasis-200401-wss-wssecurity-secext-1.0.xsd"},
    {"wsu", "http://docs.oasis-open.org/wss/2004/01/oasis-200401-wss-wssecurity-utility-1.0.xsd"}};

CSOAPAttachment attachment(std::string id, std::span<const std::uint8_t> data = {}, std::string boundary = "") {
    CSOAPAttachment part;
    CSOAPAttachment::Content content;
    content.contentId = std::move(id);
    content.boundary = std::move(boundary);
    content.contentType = "application/octet-stream";
    content.data = data;
    part.setContent(content);
    return part;
}

std::unique_ptr<CSOAPMessage> upgradeRequest() {
    auto request = std::make_unique<CSOAPMessage>(true, 2, 1);
    request->setNamespaces(kTable);
    request->selectPart(kPartBody);
    request->setText("/tds:UpgradeSystemFirmware", nullptr);
    return request;
}

// An image with zero bytes, carriage returns and dashes in it.
std::vector<std::uint8_t> image(std::size_t size, std::uint8_t seed) {
    std::vector<std::uint8_t> bytes(size);
    for (std::size_t i = 0; i < size; ++i)
        bytes[i] = static_cast<std::uint8_t>(i % 7 == 0 ? 0 : (i * 31 + seed) % 256);
    return bytes;
}

std::string text(const std::vector<std::uint8_t>& bytes) { return std::string(bytes.begin(), bytes.end()); }

}  // namespace

TEST(SOAPAttachment, ContentIds) {
    const struct {
        const char* given;
        int result;
        const char* stored;  // null: any new id
    } cases[] = {
        {"<cid: fw1>", 0, "<fw1>"},
        {"<cid:fw1>", 0, "<fw1>"},
        {"<fw1>", 0, "<fw1>"},
        {"fw1", -1, "fw1"},
        {"<fw1", -1, "<fw1"},
        {"", 0, nullptr},
        {"<a\r\nX: y>", -1, "<a\r\nX: y>"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.given);
        CSOAPAttachment part;
        CSOAPAttachment::Content content;
        content.contentId = c.given;
        EXPECT_EQ(part.setContent(content), c.result);
        part.getContent(content);
        EXPECT_EQ(content.contentType, "binary");
        EXPECT_EQ(content.transferEncoding, "binary");
        if (c.stored) {
            EXPECT_EQ(content.contentId, c.stored);
        } else {
            EXPECT_EQ(content.contentId.size(), 15u);
            EXPECT_EQ(content.contentId.front(), '<');
            EXPECT_EQ(content.contentId.back(), '>');
        }
    }
}

TEST(SOAPAttachment, TheMessageRefusesWhatWouldBreakThePackage) {
    auto request = upgradeRequest();
    const std::vector<std::uint8_t> data = image(100, 1);
    EXPECT_EQ(request->addAttachment(kHref, attachment("<fw>", data)), 0);
    EXPECT_STREQ(request->getString(kHref), "<fw>");
    const std::string& boundary = request->getBoundary();
    ASSERT_EQ(boundary.size(), 64u);
    EXPECT_TRUE(boundary.starts_with("==") && boundary.ends_with("=="));

    EXPECT_EQ(request->addAttachment("./tds:Second/@href", attachment("<fw>", data)), -1);  // the same id
    CSOAPAttachment noId;
    EXPECT_EQ(request->addAttachment("./tds:Second/@href", noId), -1);

    // The boundary inside the data, also behind a zero byte, would end the package early.
    std::vector<std::uint8_t> clash = image(50, 2);
    clash.push_back(0);
    clash.insert(clash.end(), boundary.begin(), boundary.end());
    EXPECT_EQ(request->addAttachment("./tds:Third/@href", attachment("<clash>", clash)), -1);
    EXPECT_EQ(request->getAttachmentCount(), 1);

    CSOAPAttachment::Content content;
    EXPECT_EQ(request->getAttachment(1, content), -1);
    ASSERT_EQ(request->getAttachment(0, content), 0);
    EXPECT_EQ(content.partHead, "\r\n--" + boundary +
                                    "\r\nContent-Type: application/octet-stream\r\nContent-Transfer-Encoding: "
                                    "binary\r\nContent-ID: <fw>\r\n\r\n");

    auto given = upgradeRequest();
    EXPECT_EQ(given->addAttachment(kHref, attachment("<fw>", data, "MyBoundary")), 0);
    EXPECT_EQ(given->getBoundary(), "MyBoundary");
}

struct SOAPMtom : ::testing::Test {
    void SetUp() override { setDefaultHttpPoster(poster); }
    void TearDown() override { setDefaultHttpPoster(nullptr); }
    std::shared_ptr<FakePoster> poster = std::make_shared<FakePoster>();
    CSOAPMessage response{nullptr};
};

TEST_F(SOAPMtom, SendsThePackageByteForByte) {
    const std::vector<std::uint8_t> first = image(100, 3);
    const std::vector<std::uint8_t> second = image(200, 4);
    auto request = upgradeRequest();
    ASSERT_EQ(request->addAttachment(kHref, attachment("<cid:fw1>", first, "b1")), 0);
    ASSERT_EQ(
        request->addAttachment("/tds:UpgradeSystemFirmware/tds:Extra/xop:Include/@href", attachment("<fw2>", second)),
        0);
    std::string envelopeText;
    request->serialize(envelopeText);
    EXPECT_NE(envelopeText.find("<xop:Include href=\"&lt;fw1&gt;\"/>"), std::string::npos);

    poster->answer(200, envelope("<tds:UpgradeSystemFirmwareResponse/>"));
    ::testing::internal::CaptureStdout();
    ASSERT_EQ(call("http://10.0.0.5/onvif/device_service", request.get(), &response, 10000), kCallDone);
    const std::string printed = ::testing::internal::GetCapturedStdout();
    EXPECT_NE(printed.find("++++++begin send mtom data, size=100\n"), std::string::npos);
    EXPECT_NE(printed.find("++++++begin send mtom data, size=200\n"), std::string::npos);

    ASSERT_EQ(poster->posts.size(), 1u);
    const auto& post = poster->posts[0];
    const std::string expected =
        "--b1\r\nContent-Type: application/xop+xml; charset=utf-8; type=\"application/soap+xml\"\r\n"
        "Content-Transfer-Encoding: binary\r\nContent-ID: <s:Envelope>\r\n\r\n" +
        envelopeText +
        "\r\n"
        "\r\n--b1\r\nContent-Type: application/octet-stream\r\nContent-Transfer-Encoding: binary\r\n"
        "Content-ID: <fw1>\r\n\r\n" +
        text(first) +
        "\r\n--b1\r\nContent-Type: application/octet-stream\r\nContent-Transfer-Encoding: binary\r\n"
        "Content-ID: <fw2>\r\n\r\n" +
        text(second) + "\r\n--b1--";
    EXPECT_EQ(post.body, expected);
    EXPECT_NE(post.head.find("\r\nContent-Type: multipart/related; charset=utf-8; boundary=\"b1\"; "
                             "type=\"application/xop+xml\"; start=\"<s:Envelope>\"; "
                             "start-info=\"application/soap+xml\"\r\n"),
              std::string::npos);
    EXPECT_NE(post.head.find("\r\nContent-Length: " + std::to_string(post.body.size()) + "\r\n"), std::string::npos);
}

TEST_F(SOAPMtom, TheRetryKeepsTheAttachments) {
    const std::vector<std::uint8_t> firmware = image(1000, 5);
    auto request = upgradeRequest();
    ASSERT_TRUE(request->addSecurityHeader("admin", "secret", false, 0, nullptr, 0));
    ASSERT_TRUE(request->selectPart(kPartBody));
    ASSERT_EQ(request->addAttachment(kHref, attachment("<fw>", firmware)), 0);
    poster->answer(401, "<html>no</html>");
    poster->answer(200, envelope("<tds:UpgradeSystemFirmwareResponse/>"));
    ::testing::internal::CaptureStdout();
    ASSERT_EQ(call("http://10.0.0.5/onvif/device_service", request.get(), &response, 10000), kCallDone);
    ::testing::internal::GetCapturedStdout();
    ASSERT_EQ(poster->posts.size(), 2u);
    const std::string& retry = poster->posts[1].body;
    EXPECT_EQ(retry.find("Security"), std::string::npos);
    EXPECT_NE(retry.find("Content-ID: <fw>\r\n\r\n" + text(firmware) + "\r\n--"), std::string::npos);
    EXPECT_NE(poster->posts[1].head.find("multipart/related"), std::string::npos);
}

TEST_F(SOAPMtom, APackageNeedsAnAttachment) {
    auto request = upgradeRequest();
    EXPECT_EQ(call("http://10.0.0.5/onvif/device_service", request.get(), &response, 10000), kCallSendFailed);
    EXPECT_TRUE(poster->posts.empty());
}
