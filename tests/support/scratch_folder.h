// A scratch folder for one test, removed with everything in it afterwards
// (even where a test took away the owner's rights to it).
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace orvex::test {

class ScratchFolder : public ::testing::Test {
protected:
    ScratchFolder();
    ~ScratchFolder() override;

    // The names in `folder` (default: the scratch folder), sorted.
    std::vector<std::string> namesIn(const std::filesystem::path &folder = {}) const;

    std::filesystem::path dir_;
};

}  // namespace orvex::test
