// The per-file handler of stampix.
#include "stampix/renaming.hpp"

namespace stampix {

void process(const char*, std::FILE* stream) { std::fclose(stream); }

}  // namespace stampix
