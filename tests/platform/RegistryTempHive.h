// RegistryTempHive: a registry hive file of a test's own, in a fresh temporary directory.
//
// The hive is chosen on construction and closed and deleted on destruction, so every test
// starts from an empty registry and leaves nothing behind.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <string>

#include "platform/Registry.h"

class RegistryTempHive {
public:
    RegistryTempHive() {
        std::string pattern = (std::filesystem::temp_directory_path() / "quellorbit-hive-XXXXXX").string();
        char* dir = mkdtemp(pattern.data());
        EXPECT_NE(dir, nullptr) << "cannot make a temporary directory";
        m_dir = pattern;
        m_file = m_dir + "/registry.sqlite3";
        Registry::SetHivePath(m_file);
    }
    ~RegistryTempHive() {
        Registry::CloseHive();
        std::error_code ignored;
        std::filesystem::remove_all(m_dir, ignored);
    }
    RegistryTempHive(const RegistryTempHive&) = delete;
    RegistryTempHive& operator=(const RegistryTempHive&) = delete;

    const std::string& Dir() const { return m_dir; }
    const std::string& File() const { return m_file; }

private:
    std::string m_dir;
    std::string m_file;
};
