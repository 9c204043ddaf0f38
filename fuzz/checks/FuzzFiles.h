#pragma once
// For the tests that replay fuzz inputs: the files of a target's seed corpus
// and of its findings, and what they hold.

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <ostream>
#include <string>
#include <vector>

#include "fuzz/checks/FuzzCheck.h"

namespace fuzzcheck {

// A path with its "." and ".." parts resolved as text, so that it may pass
// through folders that do not exist.
inline std::string normalPath(const std::string& path) {
    return std::filesystem::path(path).lexically_normal().string();
}

// Regular files of a folder in name order; none when the folder is missing.
inline std::vector<std::string> inputFiles(const std::string& dir) {
    std::vector<std::string> out;
    std::error_code ec;
    for (const auto& e : std::filesystem::directory_iterator(dir, ec))
        if (e.is_regular_file()) out.push_back(e.path().string());
    std::sort(out.begin(), out.end());
    return out;
}

inline std::vector<uint8_t> readInput(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

// Test names show the target's name.
inline void PrintTo(const Target& t, std::ostream* os) { *os << t.name; }

}  // namespace fuzzcheck
