// A private temporary folder for one test, removed with everything in it.
#pragma once

#include "platform.h"
#include "random.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

struct scratch {
    scratch() : path(platform::temp_dir() + platform::separator + "rankwise-" + secure::random()) {
        EXPECT_EQ(platform::make_private_dirs(path), "");
    }
    ~scratch() {
        std::error_code ec;
        std::filesystem::remove_all(std::filesystem::u8path(path), ec);
    }
    scratch(const scratch&) = delete;
    scratch& operator=(const scratch&) = delete;
    std::string path;
};
