#include "platform/http/Redaction.h"

#include <algorithm>
#include <optional>

#include "platform/http/Url.h"
#include "platform/runtime/Ascii.h"
#include "platform/runtime/RuntimeLog.h"

namespace Quelto::Webtrel {
namespace {

constexpr std::string_view kHidden = "***";

// Parameter names that hold a secret, as cameras' CGI and stream paths spell them ("password", "loginPass",
// "pwd", "userPsw", "token"), in any letter case; a few short names are taken only whole.
constexpr std::string_view kSecretParts[] = {"pass", "pwd", "psw", "secret", "token"};
constexpr std::string_view kSecretNames[] = {"pw", "key", "auth"};

bool isSecretName(std::string_view name) {
    std::string lower(name);
    std::transform(lower.begin(), lower.end(), lower.begin(), [](char c) { return Quelto::Utils::lowerAscii(c); });
    return std::any_of(std::begin(kSecretParts), std::end(kSecretParts),
                       [&](std::string_view part) { return lower.find(part) != std::string::npos; }) ||
           std::find(std::begin(kSecretNames), std::end(kSecretNames), lower) != std::end(kSecretNames);
}

// Where parameter names start and values end: in a URL, after "?", "&", ";" or "/" (brands put their
// parameters in the path as well as in the query), to the next "&", ";" or "#"; in a body, also after and at
// a space or a line end, and a value in quotes to its closing quote.
struct ParameterSyntax {
    std::string_view nameStarts;
    std::string_view valueEnds;
    bool quotedValues;
};
constexpr ParameterSyntax kInUrl{"?&;/", "&;#", false};
constexpr ParameterSyntax kInBody{"?&;/ \t\r\n<", "&;#\r\n<", true};

// The value of each "name=value" whose name is secret.
std::string withoutSecretParameters(std::string_view target, const ParameterSyntax& syntax = kInUrl) {
    std::string out;
    size_t from = 0;  // what is not yet copied
    for (size_t equals = target.find('='); equals != std::string_view::npos; equals = target.find('=', equals + 1)) {
        const size_t separator = target.find_last_of(syntax.nameStarts, equals);
        const size_t name = separator == std::string_view::npos ? 0 : separator + 1;
        if (!isSecretName(target.substr(name, equals - name)))
            continue;
        size_t value = equals + 1;
        size_t end = std::min(target.find_first_of(syntax.valueEnds, value), target.size());
        if (syntax.quotedValues && value < target.size() && (target[value] == '"' || target[value] == '\'')) {
            end = std::min(target.find(target[value], value + 1), target.size());
            ++value;
        }
        out.append(target.substr(from, value - from));
        if (end > value)
            out.append(kHidden);
        from = end;
        equals = end - 1;  // the value may hold "=" of its own
    }
    return out.append(target.substr(from));
}

// The text of each element whose name, without its prefix, is secret, to the next tag; a CDATA section is
// text. Broken XML is read as far as it goes: an element left open hides what follows it up to the next tag.
std::string withoutSecretElements(std::string_view xml) {
    static constexpr std::string_view kCdataStart = "<![CDATA[";
    static constexpr std::string_view kCdataEnd = "]]>";
    std::string out;
    size_t from = 0;  // what is not yet copied
    for (size_t open = xml.find('<'); open != std::string_view::npos; open = xml.find('<', open + 1)) {
        const size_t nameStart = open + 1;
        const size_t nameEnd = std::min(xml.find_first_of(" \t\r\n/>", nameStart), xml.size());
        const size_t close = xml.find('>', nameStart);
        if (close == std::string_view::npos)
            break;
        std::string_view name = xml.substr(nameStart, nameEnd - nameStart);
        name.remove_prefix(std::min(name.size(), name.find(':') + 1));  // npos + 1 is 0: no prefix
        if (xml[close - 1] == '/' || !isSecretName(name))
            continue;
        size_t end = close + 1;
        while (end < xml.size()) {
            end = std::min(xml.find('<', end), xml.size());
            if (xml.substr(end, kCdataStart.size()) != kCdataStart)
                break;
            const size_t cdataEnd = xml.find(kCdataEnd, end + kCdataStart.size());
            end = cdataEnd == std::string_view::npos ? xml.size() : cdataEnd + kCdataEnd.size();
        }
        out.append(xml.substr(from, close + 1 - from));
        if (end > close + 1)
            out.append(kHidden);
        from = end;
        open = end - 1;
    }
    return out.append(xml.substr(from));
}

// The URL with the password of its user information and its secret parameters hidden. Camera URLs carry raw
// passwords that may hold "?" or "#", so the authority ends at the first "/" only; parameters are looked for
// in all that follows the password, since a URL without a path may still have a query.
std::string withoutCredentials(std::string_view url) {
    const std::optional<UrlPieces> pieces = splitUrlPieces(url, AuthorityEnd::slash);
    if (!pieces || !pieces->password)
        return withoutSecretParameters(url);
    const size_t password = static_cast<size_t>(pieces->password->data() - url.data());
    std::string out(url.substr(0, password));
    out.append(kHidden);
    return out.append(withoutSecretParameters(url.substr(password + pieces->password->size())));
}

// The secrets that the caller knows hidden first, wherever they stand: a raw password may hold the very
// characters ("&", ";", "=") that end a parameter's value, and what the parameter rule leaves of it would no
// longer be found whole.
std::string withoutSecrets(std::string_view raw, std::span<const std::string> secrets) {
    std::string text(raw);
    for (const std::string& secret : secrets) {
        if (secret.empty())
            continue;
        for (size_t at = text.find(secret); at != std::string::npos; at = text.find(secret, at + kHidden.size()))
            text.replace(at, secret.size(), kHidden);
    }
    return text;
}

// A body's secrets, known and named, hidden.
std::string bodyWithoutSecrets(std::string_view body, std::span<const std::string> secrets) {
    return withoutSecretParameters(withoutSecretElements(withoutSecrets(body, secrets)), kInBody);
}

}  // namespace

std::string urlForLog(std::string_view url, std::span<const std::string> secrets) {
    return Bascor::peerExcerpt(withoutCredentials(withoutSecrets(url, secrets)));
}

std::string bodyForLog(std::string_view body, std::span<const std::string> secrets) {
    return Bascor::peerExcerpt(bodyWithoutSecrets(body, secrets));
}

std::string documentForLog(std::string_view document, std::span<const std::string> secrets) {
    return Bascor::peerDocument(bodyWithoutSecrets(document, secrets));
}

std::string requestForLog(std::string_view request, std::span<const std::string> secrets) {
    const std::string line = withoutSecrets(request.substr(0, request.find_first_of("\r\n")), secrets);
    const size_t method = line.find(' ');
    if (method == std::string::npos)
        return Bascor::peerExcerpt(withoutCredentials(line));
    const size_t version = line.rfind(' ');
    const size_t end = version > method ? version : line.size();
    std::string text = line.substr(0, method + 1);
    text.append(withoutCredentials(std::string_view(line).substr(method + 1, end - method - 1)))
        .append(line.substr(end));
    return Bascor::peerExcerpt(text);
}

}  // namespace Quelto::Webtrel
