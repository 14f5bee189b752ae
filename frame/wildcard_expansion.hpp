// Wildcard expansion of operands at start-up, for Windows, whose shells leave it to the program.
#pragma once

#include <cstddef>

namespace frame {

// Returns 1 when name matches pattern, else 0: "*" stands for any run of characters, "?" for
// exactly one, everything else for itself without regard to letter case. Both are UTF-16 texts
// of the given lengths; a surrogate pair counts as one character.
int is_wildcard_match(const wchar_t* pattern, std::size_t pattern_length, const wchar_t* name,
                      std::size_t name_length);

// Replaces argc and argv by an argument list in which each argument after the program path that
// holds "*" or "?" after its last "/" or "\" is replaced by the names in that directory that
// match it, in the order the directory gives them, each behind the directory part as typed (the
// names converted from UTF-16 into the process's code page, UTF-8 by the manifest). An
// argument that matches nothing, or is no pattern, stays as it is. The new list lives until the
// process ends.
void expand_wildcards(int& argc, char**& argv);

}  // namespace frame
