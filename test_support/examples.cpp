// The sample photographs of the repository, as the tests find them.
#include "test_support/examples.hpp"

#include <algorithm>
#include <cctype>
#include <fstream>
#include <iterator>

namespace tests {

// Finds the sample photographs under one fixed folder and loads their bytes; names and bytes come
// in the same order.
const std::filesystem::path& examples_dir() {
    static const std::filesystem::path dir = EXAMPLES_DIR;
    return dir;
}

std::vector<std::string> example_photographs() {
    std::vector<std::string> photographs;
    // Iterating over a missing folder would throw, so it yields an empty list instead.
    if (!std::filesystem::is_directory(examples_dir())) return photographs;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(examples_dir())) {
        std::string extension = entry.path().extension().string();
        // tolower is undefined for negative values other than EOF, and a plain char may be
        // negative.
        for (char& c : extension) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        if (entry.is_regular_file() && (extension == ".jpg" || extension == ".jpeg")) {
            photographs.push_back(std::filesystem::relative(entry.path(), examples_dir()).generic_string());
        }
    }
    // Directory iteration has no specified order; sorting makes the result repeatable.
    std::sort(photographs.begin(), photographs.end());
    return photographs;
}

std::vector<std::string> example_photograph_bytes() {
    std::vector<std::string> photos;
    for (const std::string& name : example_photographs()) {
        // Binary mode keeps Windows from translating line ends inside the image data.
        std::ifstream in(examples_dir() / name, std::ios::binary);
        photos.emplace_back(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    return photos;
}

}  // namespace tests
