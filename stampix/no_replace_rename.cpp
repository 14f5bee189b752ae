// no_replace_rename
#include "stampix/no_replace_rename.hpp"
