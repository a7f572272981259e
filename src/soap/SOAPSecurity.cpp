#include "soap/SOAPMessage.h"

#include "soap/SOAPMessageImpl.h"
#include "soap/SecurityPrimitives.h"

#include <array>
#include <chrono>
#include <cstdio>
#include <vector>

namespace Quelto::SOAPFramework {

std::string utcTimeText(std::int64_t seconds) {
    using namespace std::chrono;
    const sys_seconds time{std::chrono::seconds(seconds)};
    const sys_days day = floor<days>(time);
    const year_month_day date{day};
    const hh_mm_ss clock{time - day};
    std::array<char, 64> text{};
    std::snprintf(text.data(), text.size(), "%04d-%02u-%02uT%02d:%02d:%02dZ", static_cast<int>(date.year()),
                  static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()),
                  static_cast<int>(clock.hours().count()), static_cast<int>(clock.minutes().count()),
                  static_cast<int>(clock.seconds().count()));
    return text.data();
}

bool CSOAPMessage::addSecurityHeader(const char* user, const char* password, bool useTimestamp, int timeDifference,
                                     const char* id, int passwordType) {
    Impl& m = *impl_;
    if (!m.hasHeader) {
        m.record(kNoHeader);
        return false;
    }
    CSOAPXmlTree& tree = m.tree;
    const std::string w = m.role("wsse");
    const std::string u = m.role("wsu");
    auto now = [timeDifference] { return utcTimeText(utcSeconds() + timeDifference); };

    std::array<std::uint8_t, 20> nonce{};
    randomBytes(nonce);
    m.security.created = now();
    m.security.nonce = base64Encode(nonce);
    m.security.digest.clear();
    if (password) {
        std::vector<std::uint8_t> input(nonce.begin(), nonce.end());
        input.insert(input.end(), m.security.created.begin(), m.security.created.end());
        input.insert(input.end(), password, password + std::char_traits<char>::length(password));
        m.security.digest = base64Encode(sha1(input));
    }

    const std::string security = m.pathOf(Impl::Path::security);
    if (useTimestamp) {
        // Expires is written as the time again, not a later expiry: some devices reject any other window.
        const std::string stamp = security + "/" + u + "Timestamp";
        tree.setText(stamp.c_str(), nullptr);
        if (id)
            tree.setText((stamp + "/@" + u + "Id").c_str(), id);
        tree.setText((stamp + "/" + u + "Created").c_str(), now().c_str());
        m.security.expires = now();
        tree.setText((stamp + "/" + u + "Expires").c_str(), m.security.expires.c_str());
    }

    tree.setText(security.c_str(), nullptr);
    tree.setText((security + "/" + w + "UsernameToken").c_str(), nullptr);
    if (id)
        tree.setText(("./@" + u + "Id").c_str(), id);
    tree.setText(("./" + w + "Username").c_str(), user);
    const std::string passwordPath = "./" + w + "Password";
    if (passwordType == static_cast<int>(PasswordType::digest)) {
        tree.setText(passwordPath.c_str(), m.security.digest.empty() ? nullptr : m.security.digest.c_str());
        tree.setText((passwordPath + "/@Type").c_str(), ns::kPasswordDigest);
    } else if (passwordType == static_cast<int>(PasswordType::text)) {
        tree.setText(passwordPath.c_str(), password);
        tree.setText((passwordPath + "/@Type").c_str(), ns::kPasswordText);
    } else {
        return false;
    }
    tree.setText(("./" + w + "Nonce").c_str(), m.security.nonce.c_str());
    tree.setText(("./" + u + "Created").c_str(), m.security.created.c_str());
    return true;
}

}  // namespace Quelto::SOAPFramework
