// A check that a request or reply holds a piece of text, with the whole text shown when it does not.
#pragma once

#include <gtest/gtest.h>

#include <string>

namespace onviftest {

inline ::testing::AssertionResult holds(const std::string& text, const std::string& part) {
    if (text.find(part) != std::string::npos)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "\"" << part << "\" is not in\n" << text;
}

}  // namespace onviftest
