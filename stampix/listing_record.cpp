// What a listing has done so far to the names of the folder, held in one hash table.
#include "stampix/listing_record.hpp"

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "frame/frame.hpp"

#if defined(_WIN32)
#include <windows.h>

#include <array>
#else
#include <sys/stat.h>
#endif

namespace stampix {
namespace {

constexpr char out_of_memory_format[] = "%s: out of memory for the names listed\n";

// The names live one after another in one block: a state byte, the name, its terminator. The table
// holds, for each name, its place in the block (0, where no name begins, marks a free slot), and is
// kept at most half full, so that a look-up meets few other names. Memory comes from malloc and
// realloc, whose failure can be told apart, and grows by doubling. A listed file that changes its
// name records two names: it costs the bytes of both, 4 bytes more, and 2 to 4 slots of 8 bytes for
// each name (32 to 64 bytes), while the block may stand at up to twice what it holds.
constexpr std::size_t first_block_size = 4096;
constexpr std::size_t first_slot_count = 256;

char* block = nullptr;
std::size_t block_used = 0;
std::size_t block_size = 0;
std::size_t* slots = nullptr;
std::size_t slot_count = 0;
std::size_t names_held = 0;

[[noreturn]] void exit_out_of_memory() { frame::exit_with_error(out_of_memory_format, frame::progname); }

const char* name_at(std::size_t slot) { return block + slots[slot]; }

#if defined(_WIN32)

// Room for the longest name in UTF-16: never more units than the UTF-8 text has bytes.
constexpr std::size_t wide_name_size = 1100;
using wide_name = std::array<wchar_t, wide_name_size>;

// Converts name from the process's code page (UTF-8, which the manifest sets) to UTF-16, with "\"
// for each "/", and returns its length in units, or -1 when it does not convert or fit.
int converted_length(const char* name, wide_name& wide) {
    const int units =
        MultiByteToWideChar(CP_ACP, MB_ERR_INVALID_CHARS, name, -1, wide.data(), static_cast<int>(wide.size()));
    if (units <= 0) return -1;
    for (int i = 0; i < units; ++i) wide[i] = wide[i] == L'/' ? L'\\' : wide[i];
    return units - 1;
}

// The file system takes names that differ only in letter case as one, by the ordinal comparison
// that ignores case; "/" and "\" both divide a path.
int is_same_name(const char* a, const char* b) {
    if (std::strcmp(a, b) == 0) return 1;
    static wide_name wide_a, wide_b;
    const int length_a = converted_length(a, wide_a);
    const int length_b = converted_length(b, wide_b);
    if (length_a < 0 || length_b < 0) return 0;
    return CompareStringOrdinal(wide_a.data(), length_a, wide_b.data(), length_b, TRUE) == CSTR_EQUAL ? 1 : 0;
}

// Letters, and every byte beyond ASCII, can change under a change of letter case (some letters
// beyond ASCII have an ASCII letter as their other case), so only the other ASCII bytes count.
std::uint64_t hash_of(const char* name) {
    std::uint64_t hash = 14695981039346656037u;
    for (const char* c = name; *c != '\0'; ++c) {
        const unsigned char byte = static_cast<unsigned char>(*c == '/' ? '\\' : *c);
        const unsigned char lower = static_cast<unsigned char>(byte | 0x20);
        if (byte >= 0x80 || (lower >= 'a' && lower <= 'z')) continue;
        hash = (hash ^ byte) * 1099511628211u;
    }
    return hash;
}

#else

int is_same_name(const char* a, const char* b) { return std::strcmp(a, b) == 0 ? 1 : 0; }

std::uint64_t hash_of(const char* name) {
    std::uint64_t hash = 14695981039346656037u;
    for (const char* c = name; *c != '\0'; ++c) hash = (hash ^ static_cast<unsigned char>(*c)) * 1099511628211u;
    return hash;
}

#endif

// The slot that holds name, or the free slot where it would go. The table is never full.
std::size_t slot_of(const char* name) {
    std::size_t slot = static_cast<std::size_t>(hash_of(name)) & (slot_count - 1);
    while (slots[slot] != 0 && !is_same_name(name_at(slot) + 1, name)) slot = (slot + 1) & (slot_count - 1);
    return slot;
}

void grow_table() {
    const std::size_t old_count = slot_count;
    std::size_t* const old_slots = slots;
    const std::size_t new_count = old_count == 0 ? first_slot_count : 2 * old_count;
    slots = static_cast<std::size_t*>(std::calloc(new_count, sizeof *slots));
    if (slots == nullptr) exit_out_of_memory();
    slot_count = new_count;
    for (std::size_t i = 0; i < old_count; ++i) {
        if (old_slots[i] == 0) continue;
        slots[slot_of(block + old_slots[i] + 1)] = old_slots[i];
    }
    std::free(old_slots);
}

// Makes room in the block for size more bytes.
void reserve_block(std::size_t size) {
    // One byte more for the unused place 0 of a new block.
    if (block_used != 0 && size <= block_size - block_used) return;
    std::size_t new_size = block_size == 0 ? first_block_size : block_size;
    while (new_size - block_used < size + 1) new_size *= 2;
    char* const grown = static_cast<char*>(std::realloc(block, new_size));
    if (grown == nullptr) exit_out_of_memory();
    block = grown;
    block_size = new_size;
    // Place 0 marks a free slot, so the first name begins at place 1.
    if (block_used == 0) block_used = 1;
}

}  // namespace

name_state recorded_state(const char* name) {
    if (names_held == 0) return name_state::untouched;
    const std::size_t slot = slot_of(name);
    return slots[slot] == 0 ? name_state::untouched : static_cast<name_state>(name_at(slot)[0]);
}

void record_name(const char* name, name_state state) {
    if (2 * (names_held + 1) > slot_count) grow_table();
    const std::size_t slot = slot_of(name);
    if (slots[slot] != 0) {
        block[slots[slot]] = static_cast<char>(state);
        return;
    }
    const std::size_t length = std::strlen(name);
    reserve_block(length + 2);
    block[block_used] = static_cast<char>(state);
    std::memcpy(block + block_used + 1, name, length + 1);
    slots[slot] = block_used;
    block_used += length + 2;
    ++names_held;
}

int is_taken_in_listing(const char* name) {
    switch (recorded_state(name)) {
    case name_state::given:
        return 1;
    case name_state::moved_away:
        return 0;
    case name_state::untouched:
        break;
    }
    return is_present(name);
}

#if defined(_WIN32)

int is_present(const char* name) {
    // GetFileAttributesW looks at a symbolic link itself, not at what it points to.
    wide_name wide;
    if (MultiByteToWideChar(CP_ACP, MB_ERR_INVALID_CHARS, name, -1, wide.data(), static_cast<int>(wide.size())) <=
        0) {
        return 1;
    }
    if (GetFileAttributesW(wide.data()) != INVALID_FILE_ATTRIBUTES) return 1;
    const DWORD error = GetLastError();
    return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND ? 0 : 1;
}

#else

int is_present(const char* name) {
    struct stat status {};
    return lstat(name, &status) == 0 || errno != ENOENT ? 1 : 0;
}

#endif

void forget_recorded_names() {
    std::free(block);
    std::free(slots);
    block = nullptr;
    slots = nullptr;
    block_used = block_size = slot_count = names_held = 0;
}

std::size_t recorded_bytes() { return block_size + slot_count * sizeof *slots; }

}  // namespace stampix
