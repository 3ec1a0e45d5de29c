#pragma once
// A fresh folder per test that TEMP names, so the files the library leaves in
// the temporary folder land there.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>

class TempEnvironment : public ::testing::Test {
protected:
    void SetUp() override {
        std::string pattern = (std::filesystem::temp_directory_path() / "vesk-vcl-XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        folder = pattern;
        if (const char* old = std::getenv("TEMP")) savedTemp = old;
        setenv("TEMP", folder.c_str(), 1);
    }
    void TearDown() override {
        if (savedTemp)
            setenv("TEMP", savedTemp->c_str(), 1);
        else
            unsetenv("TEMP");
        std::filesystem::remove_all(folder);
    }

    std::string path(const std::string& name) const { return folder + "/" + name; }

    // The bytes of a file, or nothing when it does not exist.
    std::optional<std::string> read(const std::string& name) const {
        std::ifstream in(path(name), std::ios::binary);
        if (!in) return std::nullopt;
        return std::string(std::istreambuf_iterator<char>(in), {});
    }

    std::string folder;
    std::optional<std::string> savedTemp;
};
