// The library's log in a folder of the test's own, for tests that read what was written there.
#pragma once

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include <gtest/gtest.h>

#include "base/Log.h"

namespace xltest {

class OwnLogFolder {
public:
    OwnLogFolder() : m_folder(std::filesystem::path(::testing::TempDir()) / ("own-log-" + std::to_string(::getpid()))) {
        RPC::Testing::setLogBaseFolder(m_folder.string());
    }
    ~OwnLogFolder() {
        RPC::Testing::setLogBaseFolder(::testing::TempDir());
        std::error_code ignored;
        std::filesystem::remove_all(m_folder, ignored);
    }
    OwnLogFolder(const OwnLogFolder&) = delete;
    OwnLogFolder& operator=(const OwnLogFolder&) = delete;

    // Every file's text, one after another.
    std::string text() const {
        std::string text;
        std::error_code error;
        for (const auto& file : std::filesystem::directory_iterator(RPC::logFolder(), error)) {
            std::ifstream in(file.path(), std::ios::binary);
            text.append(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        }
        return text;
    }

private:
    std::filesystem::path m_folder;
};

}  // namespace xltest
