// The sample photographs of the repository, as the tests find them.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace tests {

// Returns the folder of the sample photographs in the source tree.
const std::filesystem::path& examples_dir();

// Returns the sample photographs (.jpg and .jpeg in any case), by path relative to examples_dir()
// with "/" between its parts, sorted; empty when the folder is missing.
std::vector<std::string> example_photographs();

// Returns the bytes of each of example_photographs(), in their order.
std::vector<std::string> example_photograph_bytes();

}  // namespace tests
