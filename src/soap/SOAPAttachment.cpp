#include "soap/SOAPAttachment.h"

#include "soap/SOAPMessageImpl.h"
#include "soap/SecurityPrimitives.h"

#include <algorithm>
#include <string_view>

namespace Quelto::SOAPFramework {

namespace {

// A MIME head value may not hold a line end or another control character.
bool fitsHeaderLine(const std::string& text) {
    return std::none_of(text.begin(), text.end(), [](char c) {
        const auto code = static_cast<unsigned char>(c);
        return code < 0x20 || code == 0x7f;
    });
}

}  // namespace

int CSOAPAttachment::setContent(const Content& content) {
    content_ = content;
    if (content_.contentType.empty())
        content_.contentType = "binary";
    if (content_.transferEncoding.empty())
        content_.transferEncoding = "binary";
    if (!fitsHeaderLine(content_.boundary) || !fitsHeaderLine(content_.contentId) ||
        !fitsHeaderLine(content_.contentType) || !fitsHeaderLine(content_.transferEncoding))
        return -1;

    std::string& id = content_.contentId;
    if (id.empty()) {
        id = "<" + randomToken(13) + ">";
    } else if (id.starts_with("<cid:")) {
        const std::size_t start = id.find_first_not_of(' ', 5);
        id = "<" + (start == std::string::npos ? std::string() : id.substr(start));
    } else if (id.size() < 2 || id.front() != '<' || id.back() != '>') {
        return -1;
    }
    return 0;
}

int CSOAPAttachment::getContent(Content& content) const {
    content = content_;
    return 0;
}

// The message's side of the package.

int CSOAPMessage::getMtomMode() const { return impl_->mtomMode; }

int CSOAPMessage::getAttachmentCount() const { return static_cast<int>(impl_->attachments.size()); }

const std::string& CSOAPMessage::getBoundary() const { return impl_->boundary; }

int CSOAPMessage::getAttachment(int index, CSOAPAttachment::Content& content) {
    Impl& m = *impl_;
    if (index < 0 || static_cast<std::size_t>(index) >= m.attachments.size())
        return -1;
    CSOAPAttachment::Content& kept = m.attachments[static_cast<std::size_t>(index)].content_;
    if (kept.partHead.empty()) {
        kept.partHead = "\r\n--" + m.boundary + "\r\nContent-Type: " + kept.contentType +
                        "\r\nContent-Transfer-Encoding: " + kept.transferEncoding +
                        "\r\nContent-ID: " + kept.contentId + "\r\n\r\n";
    }
    content = kept;
    return 0;
}

int CSOAPMessage::addAttachment(const char* path, const CSOAPAttachment& attachment) {
    Impl& m = *impl_;
    const std::string& id = attachment.content_.contentId;
    if (id.empty())
        return -1;
    for (const CSOAPAttachment& kept : m.attachments)
        if (kept.content_.contentId.empty() || kept.content_.contentId == id)
            return -1;
    if (const int result = setText(path, id.c_str()))
        return result;
    if (m.attachments.empty())
        m.boundary =
            attachment.content_.boundary.empty() ? "==" + randomToken(60) + "==" : attachment.content_.boundary;

    CSOAPAttachment copy = attachment;
    copy.content_.boundary = m.boundary;
    // The boundary may not occur anywhere in the data, zero bytes or not, or the package would end inside it.
    const std::string_view data(reinterpret_cast<const char*>(copy.content_.data.data()), copy.content_.data.size());
    if (data.find(m.boundary) != std::string_view::npos)
        return -1;
    m.attachments.push_back(std::move(copy));
    return 0;
}

}  // namespace Quelto::SOAPFramework
