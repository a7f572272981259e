// The version record that every component's getVersion answers with.
#pragma once

#include <string>
#include <utility>

#include "xenolink/Export.h"

namespace Quelto::Bascor {

// The date that every component reports as its build date.
inline constexpr const char* kBuildDate = "May 21 2014";

struct XL_PLATFORM_API CVersion {
    std::string name;
    int major = 0;
    int minor = 0;
    int revision = 0;
    const char* revisionText = nullptr;  // may be null
    const char* date = nullptr;          // may be null

    CVersion() = default;
    CVersion(std::string name, int major, int minor, int revision, const char* revisionText, const char* date)
        : name(std::move(name)),
          major(major),
          minor(minor),
          revision(revision),
          revisionText(revisionText),
          date(date) {}
};

}  // namespace Quelto::Bascor
