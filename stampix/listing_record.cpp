// What a listing has done so far to the names of the folder, held in one hash table.
#include "stampix/listing_record.hpp"

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "frame/frame.hpp"
#include "frame/platform.hpp"
#include "stampix/renaming.hpp"

#if defined(_WIN32)
#include <windows.h>

#include <array>
#else
#include <sys/stat.h>
#endif

namespace stampix {
namespace {

constexpr char out_of_memory_format[] = "%s: out of memory for the names listed\n";

// A name is recorded as the directory that holds it, by its number in the table of directories
// below, and the name within it: so "a.jpg", "./a.jpg" and "sub/../a.jpg" are one name, as they
// are one file. Number 0 stands for a directory that could not be looked at; the name then counts
// as written, directory part and all.
struct name_key {
    std::uint32_t directory;
    const char* tail;
};

// The names live one after another in chunks of 64 KiB, which never move: a state byte, the
// directory number in 4 bytes, the name within the directory and its terminator. A place counts
// the bytes of all chunks before it, in 32 bits. The table holds, for each name, its place (0,
// where no name begins, marks a free slot) and its hash, so that it grows without hashing the
// names again and a look-up passes over other names without reading them, which also lets it be
// three quarters full; it grows by doubling. Memory comes from malloc and calloc, whose failure
// can be told apart. A listed file that changes its name records two names: it costs the bytes of
// both without their directory part, 12 bytes more, and 4/3 to 8/3 slots of 8 bytes for each name
// (22 to 43 bytes); each directory costs one entry more in its own table.
constexpr std::size_t entry_overhead = 1 + sizeof(std::uint32_t) + 1;
constexpr std::size_t chunk_size = 65536;
constexpr std::size_t most_chunks = (std::size_t{1} << 32) / chunk_size;
// The first table has room for two names of every operand still to come, so that a listing does
// not outgrow it unless some operands have more names than that: each table outgrown would stay
// in memory beside the next, and its names be placed again. A listing touches only the pages its
// names hash to. Beyond most_first_slots (32 MiB) the table grows as it fills.
constexpr std::size_t least_first_slots = 256;
constexpr std::size_t most_first_slots = std::size_t{1} << 22;

bool is_full_for(std::size_t names, std::size_t slot_count) { return 4 * names > 3 * slot_count; }

std::size_t first_slot_count() {
    const std::size_t operands = frame::operands_left < most_first_slots ? frame::operands_left : most_first_slots;
    const std::size_t count = 8 * operands / 3 + 1;
    return count < least_first_slots ? least_first_slots : count < most_first_slots ? count : most_first_slots;
}

// The slot where a look-up for hash begins, from its high bits: the table's size need not be a
// power of two.
std::size_t home_of(std::uint32_t hash, std::size_t slot_count) {
    return static_cast<std::size_t>((std::uint64_t{hash} * slot_count) >> 32);
}

std::size_t after(std::size_t at, std::size_t slot_count) { return at + 1 == slot_count ? 0 : at + 1; }
static_assert(new_name_size + entry_overhead < chunk_size);

char** chunks = nullptr;
std::size_t chunk_count = 0;
std::size_t last_chunk_used = 0;
struct slot {
    std::uint32_t place;
    std::uint32_t hash;
};
slot* slots = nullptr;
std::size_t slot_count = 0;
std::size_t names_held = 0;

// The directory of the last name looked at, as written, and its number: the names of one listing
// mostly share one directory part.
char last_directory[new_name_size];
std::size_t last_directory_length = 0;
std::uint32_t last_directory_number = 0;
bool last_directory_known = false;

[[noreturn]] void exit_out_of_memory() { frame::exit_with_error(out_of_memory_format, frame::progname); }

// Returns memory grown, or first taken, to hold count items of size bytes.
void* grown(void* memory, std::size_t count, std::size_t size) {
    void* const result = std::realloc(memory, count * size);
    if (result == nullptr) exit_out_of_memory();
    return result;
}

char* entry_at(std::uint32_t place) { return chunks[place / chunk_size] + place % chunk_size; }

std::uint32_t directory_at(std::uint32_t place) {
    std::uint32_t number;
    std::memcpy(&number, entry_at(place) + 1, sizeof number);
    return number;
}

const char* tail_at(std::uint32_t place) { return entry_at(place) + 1 + sizeof(std::uint32_t); }

#if defined(_WIN32)

// Room for the longest name in UTF-16: never more units than the UTF-8 text has bytes.
constexpr std::size_t wide_name_size = 1100;
using wide_name = std::array<wchar_t, wide_name_size>;

// The directories met so far, each as the volume that holds it and its number there, which the
// number of a directory indexes from 1 on. One identity, not opened, stands for every directory
// that could not be opened; the names in such directories are compared by their name alone.
struct directory_identity {
    DWORD volume;
    DWORD index_high;
    DWORD index_low;
    bool opened;
};
directory_identity* directories = nullptr;
std::size_t directory_count = 0;

// Converts name from the process's code page (UTF-8, which the manifest sets) to UTF-16, and
// returns its length in units, or -1 when it does not convert or fit.
int converted_length(const char* name, wide_name& wide) {
    const int units =
        MultiByteToWideChar(CP_ACP, MB_ERR_INVALID_CHARS, name, -1, wide.data(), static_cast<int>(wide.size()));
    return units <= 0 ? -1 : units - 1;
}

// The file system takes names that differ only in letter case as one, by the ordinal comparison
// that ignores case.
int is_same_text(const wchar_t* a, int length_a, const wchar_t* b, int length_b) {
    return CompareStringOrdinal(a, length_a, b, length_b, TRUE) == CSTR_EQUAL ? 1 : 0;
}

int is_same_tail(std::uint32_t /*directory*/, const char* a, const char* b) {
    if (std::strcmp(a, b) == 0) return 1;
    static wide_name wide_a, wide_b;
    const int length_a = converted_length(a, wide_a);
    const int length_b = converted_length(b, wide_b);
    return length_a >= 0 && length_b >= 0 && is_same_text(wide_a.data(), length_a, wide_b.data(), length_b);
}

std::uint64_t hash_step(std::uint64_t hash, unsigned char byte) { return (hash ^ byte) * 1099511628211u; }

std::uint64_t hash_start(std::uint32_t directory) {
    std::uint64_t hash = 14695981039346656037u;
    for (int shift = 0; shift < 32; shift += 8)
        hash = hash_step(hash, static_cast<unsigned char>(directory >> shift));
    return hash;
}

// Letters, and every byte beyond ASCII, can change under a change of letter case (some letters
// beyond ASCII have an ASCII letter as their other case), so only the other ASCII bytes count.
std::uint64_t hash_of(const name_key& key) {
    std::uint64_t hash = hash_start(key.directory);
    for (const char* c = key.tail; *c != '\0'; ++c) {
        const unsigned char byte = static_cast<unsigned char>(*c);
        const unsigned char lower = static_cast<unsigned char>(byte | 0x20);
        if (byte >= 0x80 || (lower >= 'a' && lower <= 'z')) continue;
        hash = hash_step(hash, byte);
    }
    return hash;
}

// Both "/" and "\" divide a path, and so does the ":" of a leading drive ("Z:IMG.JPG" lies in that
// drive's current folder).
const char* last_separator(const char* name) {
    const char* found = frame::drive_length(name) == 0 ? nullptr : name + 1;
    for (const char* c = name; *c != '\0'; ++c) found = *c == '/' || *c == '\\' ? c : found;
    return found;
}

// Returns the identity of the directory whose name is directory ("" for the working directory), as
// the file system numbers the directory itself: a path through a symbolic link or a junction, by
// a short 8.3 name, or on a drive that subst made, finds the same one, as the rename does. The open
// asks for the attributes alone and shares everything, so it neither waits nor stops others; it
// follows links, as the path of a file in the directory does.
directory_identity identity_of(const char* directory) {
    wide_name wide;
    if (converted_length(directory[0] == '\0' ? "." : directory, wide) < 0) return {0, 0, 0, false};
    const HANDLE handle =
        CreateFileW(wide.data(), FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                    nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return {0, 0, 0, false};
    BY_HANDLE_FILE_INFORMATION information;
    const BOOL known = GetFileInformationByHandle(handle, &information);
    CloseHandle(handle);
    if (!known) return {0, 0, 0, false};
    return {information.dwVolumeSerialNumber, information.nFileIndexHigh, information.nFileIndexLow, true};
}

// The number of the directory whose name is directory ("" for the working directory). A directory
// that no path opens (its text does not convert, it is missing, or access to it is denied) shares
// one number with every other such directory, in which a name is one however its directory part is
// written: two such directories can then only share a name, which costs a suffix that the run would
// not give, never one name listed for two files. Where two directories have one number on their
// volume (as the 64-bit numbers of ReFS can), they are one in the same way.
std::uint32_t directory_number(const char* directory) {
    const directory_identity identity = identity_of(directory);
    for (std::size_t i = 0; i < directory_count; ++i) {
        const directory_identity& known = directories[i];
        if (known.opened == identity.opened && known.volume == identity.volume &&
            known.index_high == identity.index_high && known.index_low == identity.index_low) {
            return static_cast<std::uint32_t>(i + 1);
        }
    }
    directories = static_cast<directory_identity*>(grown(directories, directory_count + 1, sizeof *directories));
    directories[directory_count] = identity;
    return static_cast<std::uint32_t>(++directory_count);
}

#else

// The directories met so far, each as its device and inode and what is known of its letter case,
// which the number of a directory indexes from 1 on.
enum class letter_case : unsigned char {
    unknown,  // no listed file of the directory has had a letter to ask with yet
    kept,     // names that differ in letter case are different names
    ignored,  // names that differ only in ASCII letter case are one (FAT, exFAT, a case-folding folder)
};
struct directory_identity {
    dev_t device;
    ino_t inode;
    letter_case names;
};
directory_identity* directories = nullptr;
std::size_t directory_count = 0;

unsigned char ascii_lower(unsigned char byte) {
    return byte >= 'A' && byte <= 'Z' ? static_cast<unsigned char>(byte | 0x20) : byte;
}

// In a directory that ignores letter case, names equal but for the case of ASCII letters are one.
// Bytes beyond ASCII are compared as they are: whether a FAT volume folds them depends on its code
// page, which the file system does not tell.
int is_same_tail(std::uint32_t directory, const char* a, const char* b) {
    if (directory == 0 || directories[directory - 1].names != letter_case::ignored) {
        return std::strcmp(a, b) == 0 ? 1 : 0;
    }
    for (; ascii_lower(static_cast<unsigned char>(*a)) == ascii_lower(static_cast<unsigned char>(*b)); ++a, ++b) {
        if (*a == '\0') return 1;
    }
    return 0;
}

// The eight bytes of word with each ASCII capital letter made small, all at once: a byte's high
// bit below tells whether its low seven bits lie at or above 'A', and above 'Z'.
std::uint64_t ascii_lowered(std::uint64_t word) {
    constexpr std::uint64_t ones = 0x0101010101010101u;
    constexpr std::uint64_t high_bits = ones * 0x80;
    const std::uint64_t low_bits = word & ~high_bits;
    const std::uint64_t from_a = low_bits + ones * (0x80 - 'A');
    const std::uint64_t beyond_z = low_bits + ones * (0x80 - 'Z' - 1);
    const std::uint64_t capitals = from_a & ~beyond_z & ~word & high_bits;
    return word | capitals >> 2;
}

std::uint64_t hash_word(std::uint64_t hash, std::uint64_t word) {
    hash = (hash ^ word) * 0x9E3779B97F4A7C15u;
    return hash ^ hash >> 29;
}

// ASCII letters count in one case, so that the names of a directory that ignores it, which may be
// learnt after some are recorded, share a bucket. Eight bytes at a time: a look-up hashes a name
// or two for every listed file.
std::uint64_t hash_of(const name_key& key) {
    std::uint64_t hash = hash_word(14695981039346656037u, key.directory);
    std::size_t left = std::strlen(key.tail);
    const char* c = key.tail;
    for (; left >= sizeof(std::uint64_t); left -= sizeof(std::uint64_t), c += sizeof(std::uint64_t)) {
        std::uint64_t word;
        std::memcpy(&word, c, sizeof word);
        hash = hash_word(hash, ascii_lowered(word));
    }
    std::uint64_t last = 0;
    std::memcpy(&last, c, left);
    return hash_word(hash, ascii_lowered(last) ^ std::uint64_t{left} << 56);
}

// Only "/" divides a path here; a backslash is a character of the name.
const char* last_separator(const char* name) { return std::strrchr(name, '/'); }

// The number of the directory whose name is directory ("" for the working directory), or 0. The
// status follows a symbolic link, as the path of a file in it does.
std::uint32_t directory_number(const char* directory) {
    struct stat status {};
    if (stat(directory[0] == '\0' ? "." : directory, &status) != 0) return 0;
    for (std::size_t i = 0; i < directory_count; ++i) {
        if (directories[i].device == status.st_dev && directories[i].inode == status.st_ino) {
            return static_cast<std::uint32_t>(i + 1);
        }
    }
    directories = static_cast<directory_identity*>(grown(directories, directory_count + 1, sizeof *directories));
    directories[directory_count] = {status.st_dev, status.st_ino, letter_case::unknown};
    return static_cast<std::uint32_t>(++directory_count);
}

#endif

void forget_directories() {
    std::free(directories);
    directories = nullptr;
    directory_count = 0;
}

name_key key_of(const char* name) {
    const char* const separator = last_separator(name);
    const std::size_t length = separator == nullptr ? 0 : static_cast<std::size_t>(separator - name) + 1;
    if (length >= sizeof last_directory) return {0, name};
    if (!last_directory_known || length != last_directory_length ||
        std::memcmp(name, last_directory, length) != 0) {
        std::memcpy(last_directory, name, length);
        last_directory[length] = '\0';
        last_directory_length = length;
        last_directory_number = directory_number(last_directory);
        last_directory_known = true;
    }
    return {last_directory_number, last_directory_number == 0 ? name : name + length};
}

// The slot that holds key, whose hash is hash, or the free slot where it would go. The table is
// never full.
std::size_t slot_of(const name_key& key, std::uint32_t hash) {
    std::size_t at = home_of(hash, slot_count);
    for (; slots[at].place != 0; at = after(at, slot_count)) {
        const std::uint32_t place = slots[at].place;
        if (slots[at].hash == hash && directory_at(place) == key.directory &&
            is_same_tail(key.directory, tail_at(place), key.tail)) {
            break;
        }
    }
    return at;
}

// The hash of key as the table keeps it.
std::uint32_t table_hash(const name_key& key) {
    const std::uint64_t hash = hash_of(key);
    return static_cast<std::uint32_t>(hash ^ hash >> 32);
}

void grow_table() {
    const std::size_t old_count = slot_count;
    slot* const old_slots = slots;
    std::size_t new_count = old_count == 0 ? first_slot_count() : 2 * old_count;
    slots = static_cast<slot*>(std::calloc(new_count, sizeof *slots));
    // Room for the operands still to come is not needed yet: the least first table will do.
    if (slots == nullptr && old_count == 0 && new_count > least_first_slots) {
        new_count = least_first_slots;
        slots = static_cast<slot*>(std::calloc(new_count, sizeof *slots));
    }
    if (slots == nullptr) exit_out_of_memory();
    slot_count = new_count;
    // No two names are one (a directory learns whether it ignores letter case before a second name
    // of it is recorded), so each goes to the first free slot from its hash on; were two ever
    // one, both would be kept, and a look-up would find the one placed first.
    for (std::size_t i = 0; i < old_count; ++i) {
        if (old_slots[i].place == 0) continue;
        std::size_t at = home_of(old_slots[i].hash, new_count);
        while (slots[at].place != 0) at = after(at, new_count);
        slots[at] = old_slots[i];
    }
    std::free(old_slots);
}

// Returns the place of size free bytes in the chunks, taking a new chunk when the last one has too
// few left.
std::uint32_t reserved(std::size_t size) {
    if (chunk_count == 0 || chunk_size - last_chunk_used < size) {
        if (chunk_count == most_chunks) exit_out_of_memory();
        chunks = static_cast<char**>(grown(chunks, chunk_count + 1, sizeof *chunks));
        chunks[chunk_count] = static_cast<char*>(grown(nullptr, chunk_size, 1));
        // Place 0 marks a free slot, so the first name begins at place 1.
        last_chunk_used = chunk_count == 0 ? 1 : 0;
        ++chunk_count;
    }
    const std::size_t place = (chunk_count - 1) * chunk_size + last_chunk_used;
    last_chunk_used += size;
    return static_cast<std::uint32_t>(place);
}

}  // namespace

name_state recorded_state(const char* name) {
    if (names_held == 0) return name_state::untouched;
    const name_key key = key_of(name);
    const std::size_t at = slot_of(key, table_hash(key));
    return slots[at].place == 0 ? name_state::untouched : static_cast<name_state>(*entry_at(slots[at].place));
}

void record_name(const char* name, name_state state) {
    if (is_full_for(names_held + 1, slot_count)) grow_table();
    const name_key key = key_of(name);
    const std::uint32_t hash = table_hash(key);
    const std::size_t at = slot_of(key, hash);
    if (slots[at].place != 0) {
        *entry_at(slots[at].place) = static_cast<char>(state);
        return;
    }
    const std::size_t length = std::strlen(key.tail);
    const std::uint32_t place = reserved(length + entry_overhead);
    char* const entry = entry_at(place);
    entry[0] = static_cast<char>(state);
    std::memcpy(entry + 1, &key.directory, sizeof key.directory);
    std::memcpy(entry + 1 + sizeof key.directory, key.tail, length + 1);
    slots[at] = {place, hash};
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
    if (converted_length(name, wide) < 0) return 1;
    if (GetFileAttributesW(wide.data()) != INVALID_FILE_ATTRIBUTES) return 1;
    const DWORD error = GetLastError();
    return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND ? 0 : 1;
}

void learn_letter_case(const char* /*name*/) {}

#else

int is_present(const char* name) {
    struct stat status {};
    return lstat(name, &status) == 0 || errno != ENOENT ? 1 : 0;
}

// Whether two statuses are of one entry. A FUSE file system (exFAT, fusefat) numbers each name it is
// asked for anew, so there one entry under two names shows two inodes; the entry's size, type and
// both times to the nanosecond then tell it. Two files that share all of those are taken as one,
// which can only cost a suffix that the run would not take, never a file.
bool is_same_entry(const struct stat& a, const struct stat& b) {
    if (a.st_dev != b.st_dev) return false;
    if (a.st_ino == b.st_ino) return true;
    return a.st_mode == b.st_mode && a.st_size == b.st_size && a.st_mtim.tv_sec == b.st_mtim.tv_sec &&
           a.st_mtim.tv_nsec == b.st_mtim.tv_nsec && a.st_ctim.tv_sec == b.st_ctim.tv_sec &&
           a.st_ctim.tv_nsec == b.st_ctim.tv_nsec;
}

void learn_letter_case(const char* name) {
    const name_key key = key_of(name);
    if (key.directory == 0 || directories[key.directory - 1].names != letter_case::unknown) return;
    // The name with the case of each ASCII letter of its name part turned over; one without
    // letters cannot ask, and leaves the question to the next file of the directory.
    new_name_buffer turned;
    const std::size_t length = std::strlen(name);
    if (length >= turned.size()) return;
    std::memcpy(turned.data(), name, length + 1);
    bool has_letter = false;
    for (std::size_t i = static_cast<std::size_t>(key.tail - name); i < length; ++i) {
        const unsigned char lower = static_cast<unsigned char>(turned[i] | 0x20);
        if (lower < 'a' || lower > 'z') continue;
        turned[i] = static_cast<char>(turned[i] ^ 0x20);
        has_letter = true;
    }
    if (!has_letter) return;
    // Where the turned name finds nothing (or the look-up fails), case counts; where it finds the
    // same entry, it does not.
    struct stat turned_status {
    }, status{};
    const bool ignored = lstat(turned.data(), &turned_status) == 0 && lstat(name, &status) == 0 &&
                         is_same_entry(turned_status, status);
    directories[key.directory - 1].names = ignored ? letter_case::ignored : letter_case::kept;
}

#endif

void forget_recorded_names() {
    for (std::size_t i = 0; i < chunk_count; ++i) std::free(chunks[i]);
    std::free(chunks);
    std::free(slots);
    chunks = nullptr;
    slots = nullptr;
    chunk_count = last_chunk_used = slot_count = names_held = 0;
    forget_directories();
    last_directory_known = false;
}

std::size_t recorded_bytes() {
    return chunk_count * (chunk_size + sizeof *chunks) + slot_count * sizeof *slots +
           directory_count * sizeof *directories;
}

}  // namespace stampix
