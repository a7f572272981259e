// The host's command line: the device address, and the words and options of a command.
#pragma once

#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "xenolink/ServerInfo.h"

namespace xlhost {

// A device as CLASS://[USER[:PASSWORD]@]ADDRESS[:PORT] names it. User and password may be percent-encoded;
// without a password in the address, XENOLINK_PASSWORD gives it.
struct Target {
    std::string classId;
    Quelto::Component::ServerInfo info;
    // False with --no-login: the client is made but not logged in (a camera that refuses every login, such as
    // an Airpop, still streams).
    bool login = true;
};

// Throws UsageError for an address that is not of that form.
Target parseTarget(const std::string& text);

// A command's words and its --name value options, each name at most once.
class Arguments {
public:
    // Splits `args` into words and the options named in `valueOptions`; any other --name is refused.
    Arguments(std::vector<std::string> args, const std::set<std::string>& valueOptions);

    const std::vector<std::string>& words() const { return m_words; }
    // Refuses a number of words other than `count`; `form` shows the right one.
    void expectWords(std::size_t count, const char* form) const;

    std::optional<std::string> option(const std::string& name) const;
    // An integer option within [min, max], or `fallback` when absent.
    int integer(const std::string& name, int fallback, int min, int max) const;
    // One of `choices`, by its index, or `fallback` when absent.
    int choice(const std::string& name, const std::vector<std::string>& choices, int fallback) const;

private:
    std::vector<std::string> m_words;
    std::map<std::string, std::string> m_options;
};

int parseInteger(const std::string& text, const std::string& what, int min, int max);
float parseFloat(const std::string& text, const std::string& what);

// A UTC time of a search, written 2014-05-21T10:15:00 (a blank for the "T" and a closing "Z" are taken too).
// Throws UsageError for any other text.
struct SearchTime {
    std::string withT;      // 2014-05-21T10:15:00, as a search takes it
    std::string withBlank;  // 2014-05-21 10:15:00, as a recording's path names it
};
SearchTime parseSearchTime(const std::string& text);

}  // namespace xlhost
