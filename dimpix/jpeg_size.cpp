// The JPEG frame size scan: the start-of-image check and the marker walk, over one full read of a
// stream or over the blocks of a regular file that the walk looks at, those of a file read ahead
// of its turn in steps, as memory comes to hold them.
#include "dimpix/jpeg_size.hpp"

#include <limits.h>

#include <cerrno>
#include <cstdint>

#include "frame/frame.hpp"
#include "frame/output.hpp"

namespace dimpix {
namespace {

constexpr unsigned char marker_prefix = 0xFF;
constexpr unsigned char start_of_image = 0xD8;
constexpr unsigned char end_of_image = 0xD9;
constexpr unsigned char baseline_frame = 0xC0;
// The last byte of a baseline frame's width, and of a segment's length, from the code position.
constexpr std::size_t width_end = 7;
constexpr std::size_t length_end = 2;

constexpr char size_line_middle[] = ": height x width = ";
constexpr char size_line_between[] = " x ";
constexpr char summary_format[] =
    "%s: %lu of %lu files without a baseline frame size in their first 100000 bytes\n";

constexpr std::size_t block_count = (read_size + block_size - 1) / block_size;
using block_set = std::uint32_t;
static_assert(block_count <= sizeof(block_set) * 8, "one bit for each block of the read buffer");

// The bytes of one read: every byte below size is there.
struct bytes_read {
    const unsigned char* bytes;
    std::size_t size;
    int has(std::size_t at) const { return at < size ? 1 : 0; }
    unsigned char operator[](std::size_t at) const { return bytes[at]; }
};

// The blocks of a file, each read into buff the first time the walk asks for a byte of it. size
// starts as the most the file may have and shrinks to where a read finds the file ending.
struct file_blocks {
    frame::reader& input;
    std::size_t size;
    block_set loaded = 0;
    // False where the file was read ahead of its turn: what it needs more comes block by block.
    bool first_brings_in = true;

    // Reads the block that holds byte at; returns the count read_bytes_at gives. A file not in
    // memory yet is brought in up to read_size with its first block, in one request: the blocks
    // the walk reads next lie anywhere in it, and each read of its own from the disk would wait
    // for the one before.
    long long load(std::size_t at) {
        const std::size_t block = at / block_size;
        loaded |= block_set{1} << block;
        const std::size_t start = block * block_size;
        const std::size_t wanted = size - start < block_size ? size - start : block_size;
        const long long got = block == 0 && first_brings_in
                                  ? frame::read_bytes_at_bringing_in(input, start, buff.data(), wanted, size)
                                  : frame::read_bytes_at(input, start, buff.data() + start, wanted);
        if (got < static_cast<long long>(wanted)) size = start + static_cast<std::size_t>(got < 0 ? 0 : got);
        return got;
    }
    int has(std::size_t at) {
        if (at >= size) return 0;
        if ((loaded & block_set{1} << (at / block_size)) == 0) load(at);
        return at < size ? 1 : 0;
    }
    unsigned char operator[](std::size_t at) const { return buff[at]; }
};

// The blocks of a file read ahead of its turn, each read into bytes (buff, or ahead_buff where
// the steps may run beside a turn) the first time the walk asks for a byte of it, but only where
// memory holds it already. The first block that memory lacks is
// on its way from the disk then (the read asked for it), and has() says no to it and to every byte
// after, so that the walk stops there; so it does where a read came back short or failed, which
// leaves the rest to the file's turn. Bytes at or beyond read_size are none of the walk's.
struct blocks_in_memory {
    frame::file_ahead& file;
    unsigned char* bytes;
    block_set loaded = 0;
    bool waiting = false;
    bool left_to_turn = false;

    int has(std::size_t at) {
        if (at >= read_size || waiting || left_to_turn) return 0;
        const std::size_t block = at / block_size;
        if ((loaded & block_set{1} << block) != 0) return 1;
        const std::size_t start = block * block_size;
        const std::size_t wanted = read_size - start < block_size ? read_size - start : block_size;
        const long long got = file.read_in_memory(file.descriptor, start, bytes + start, wanted);
        if (got == static_cast<long long>(wanted)) {
            loaded |= block_set{1} << block;
            return 1;
        }
        if (got < 0 && errno == EAGAIN) {
            waiting = true;
        } else {
            left_to_turn = true;
        }
        return 0;
    }
    unsigned char operator[](std::size_t at) const { return bytes[at]; }
};

// The bytes that the steps of the files read ahead read into: the turn reads buff at the same
// time, on the frame's own thread.
std::array<unsigned char, read_size> ahead_buff{};

template <class source>
unsigned two_byte_field(source& bytes, std::size_t at) {
    return bytes[at] * 256u + bytes[at + 1];
}

// The walk, over whichever source holds the bytes, from the step that begins at step (2 for the
// whole walk) on; step is left at the start of the step where the walk ended, and a walk from there
// over more of the bytes goes on as the whole walk would. Every code but the end of image is taken
// to carry a length, including the start of scan, so the walk jumps on through entropy-coded data
// instead of searching it; each step moves on by at least one byte, and every byte is asked for
// with has() before it is read. The positions asked for only grow, but for a segment's length
// after a frame's width, which lies in a block already asked for: so a step that reports a frame
// always completes, moving step past the frame's code, and a walk that goes on never reports one
// twice.
template <class source>
void walk_from(source& bytes, std::size_t& step, frame_found on_frame, void* context) {
    while (bytes.has(step)) {
        std::size_t c = step;
        while (bytes.has(c) && bytes[c] == marker_prefix) ++c;
        if (!bytes.has(c)) return;
        if (bytes[c] == end_of_image) return;
        if (bytes[c] == baseline_frame) {
            if (!bytes.has(c + width_end)) return;
            on_frame(context, c);
        }
        if (!bytes.has(c + length_end)) return;
        step = c + 1 + two_byte_field(bytes, c + 1);
    }
}

template <class source>
void walk(source& bytes, frame_found on_frame, void* context) {
    std::size_t step = 2;
    walk_from(bytes, step, on_frame, context);
}

// The start-of-image check and the walk, from where step stands: 0 before the check, else the
// start of the walk's next step; step is left where the scan ended.
template <class source>
void scan_from(source& bytes, std::size_t& step, frame_found on_frame, void* context) {
    if (step == 0) {
        if (!bytes.has(1)) return;
        if (bytes[0] != marker_prefix || bytes[1] != start_of_image) return;
        step = 2;
    }
    walk_from(bytes, step, on_frame, context);
}

template <class source>
void scan(source& bytes, frame_found on_frame, void* context) {
    std::size_t step = 0;
    scan_from(bytes, step, on_frame, context);
}

// What the walk ahead of a file's turn does with a frame: its height and width are kept in the
// file's notes, while there is room, and counted.
void note_frame(void* context, std::size_t c) {
    blocks_in_memory& source = *static_cast<blocks_in_memory*>(context);
    frame::file_ahead& kept = source.file;
    if (kept.found_count < frame::ahead_found_kept) {
        kept.found[kept.found_count][0] = two_byte_field(source, c + 4);
        kept.found[kept.found_count][1] = two_byte_field(source, c + 6);
    }
    ++kept.found_count;
}

// One step in a file kept ahead of its turn, its blocks read into bytes.
void step_ahead(frame::file_ahead& kept, unsigned char* bytes) {
    blocks_in_memory source{kept, bytes};
    scan_from(source, kept.going_on_at, note_frame, &source);
    // A file with more frames than the notes keep is scanned anew at its turn: nothing more of it
    // is read ahead.
    kept.waiting = source.waiting && kept.found_count <= frame::ahead_found_kept;
    kept.all_read = !source.waiting && !source.left_to_turn;
}

// What process hands the walk, so that each frame found is printed under the file's name, and
// whether one was.
struct size_report {
    const char* name;
    bool printed = false;
};

void print_reported_size(void* context, std::size_t c) {
    size_report* report = static_cast<size_report*>(context);
    print_size(report->name, c);
    report->printed = true;
}

}  // namespace

void walk_markers(const unsigned char* bytes, std::size_t size, frame_found on_frame, void* context) {
    bytes_read source{bytes, size};
    walk(source, on_frame, context);
}

void scan_read(frame::reader& input, frame_found on_frame, void* context) {
    // One request for the whole buffer: a short count means end of input or a read error alike.
    b_size = frame::read_bytes(input, buff.data(), read_size);
    bytes_read source{buff.data(), b_size};
    scan(source, on_frame, context);
}

bool scan_file(frame::reader& input, std::size_t length, frame_found on_frame, void* context) {
    file_blocks source{input, length < read_size ? length : read_size};
    // The first block is read whatever the walk needs of it: its read tells whether the input can
    // be read at an offset at all.
    if (source.size > 0 && source.load(0) < 0) return false;
    scan(source, on_frame, context);
    b_size = source.size;
    return true;
}

bool read_ahead(const char* name, frame::file_ahead& kept) {
    if (!frame::open_ahead(name, kept)) return true;
    // Between two turns, on the frame's own thread: buff is free.
    step_ahead(kept, buff.data());
    // The scan waits at its start only for the first block.
    return !(kept.waiting && kept.going_on_at == 0);
}

void read_further_ahead(frame::file_ahead& kept) { step_ahead(kept, ahead_buff.data()); }

void print_size_line(const char* name, unsigned height, unsigned width) {
    // On a terminal the name is shown with "?" for control bytes. An operand that could be opened
    // is shorter than the longest path the system takes, so the buffer holds it whole.
    char safe_name[PATH_MAX];
    name = frame::shown_name(stdout, name, safe_name, sizeof safe_name);
    frame::put_output(name);
    frame::put_output(size_line_middle);
    frame::put_output_number(height);
    frame::put_output(size_line_between);
    frame::put_output_number(width);
    frame::end_output_line();
}

void print_size(const char* name, std::size_t c) {
    print_size_line(name, two_byte_field(buff, c + 4), two_byte_field(buff, c + 6));
}

bool go_on_from_ahead(frame::reader& input, frame_found on_frame, void* context) {
    const frame::file_ahead& kept = *input.ahead;
    b_size = read_size;
    if (kept.all_read) return true;
    file_blocks source{input, read_size};
    source.first_brings_in = false;
    std::size_t step = kept.going_on_at;
    // Nothing read ahead: the first block is read whatever the walk needs of it, as scan_file does.
    if (step == 0 && source.load(0) < 0) return false;
    scan_from(source, step, on_frame, context);
    b_size = source.size;
    return true;
}

void process(const char* name, frame::reader& input) {
    // Standard input is read on by a later "-" and by whatever runs after this program, so it
    // always gives up what one full read takes, like every input that cannot be read at an offset.
    // Any other input is read at offsets, without asking for its status: the reads themselves
    // find where it ends. A file read ahead of its turn has its frames found so far printed, and
    // the scan goes on from where the reading ahead stopped.
    size_report report{name};
    const frame::file_ahead* kept = input.ahead;
    if (kept != nullptr && kept->found_count <= frame::ahead_found_kept) {
        for (std::size_t i = 0; i < kept->found_count; ++i)
            print_size_line(name, kept->found[i][0], kept->found[i][1]);
        report.printed = kept->found_count > 0;
        if (!go_on_from_ahead(input, print_reported_size, &report)) scan_read(input, print_reported_size, &report);
    } else if (input.is_standard_input || !scan_file(input, read_size, print_reported_size, &report)) {
        scan_read(input, print_reported_size, &report);
    }
    ++files_looked_at;
    if (!report.printed) ++files_without_size;
}

void write_summary(std::size_t) {
    if (files_without_size != 0) {
        frame::print(stderr, summary_format, frame::progname, files_without_size, files_looked_at);
    }
}

}  // namespace dimpix
