// Speed of the capture date scan against a plain read of the same bytes, in one run.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <random>
#include <vector>

#include "stampix/capture_date.hpp"

namespace {

using stampix::read_size;

// 100000 bytes of incompressible data without any date-time text, starting like a JPEG file, so
// that the second byte is even and the whole buffer is scanned.
std::vector<char> no_date_bytes() {
    std::vector<char> bytes(read_size);
    std::mt19937 random(100000);
    for (char& c : bytes) c = static_cast<char>(random() & 0xFF);
    bytes[0] = '\xFF';
    bytes[1] = '\xD8';
    while (const auto found = stampix::find_date_plain(bytes.data(), bytes.size())) {
        bytes[*found + 10] = 'x';
    }
    return bytes;
}

// A camera file: SOI, an APP1 EXIF block in big-endian TIFF order whose IFD0 holds the DateTime
// text and whose EXIF IFD holds DateTimeOriginal and DateTimeDigitized, then compressed-looking
// data up to 300000 bytes.
std::vector<char> exif_bytes() {
    std::vector<char> bytes(300000);
    std::mt19937 random(2023);
    for (char& c : bytes) c = static_cast<char>(random() & 0xFF);
    constexpr unsigned char start[] = {0xFF, 0xD8, 0xFF, 0xE1, 0x1F, 0xFE, 'E', 'x', 'i', 'f',
                                       0,    0,    'M',  'M',  0,    42,   0,   0,   0,   8};
    std::memcpy(bytes.data(), start, sizeof start);
    // The IFD entries themselves are filler here: the scan reads no structure.
    std::memset(bytes.data() + sizeof start, 0, 300);
    constexpr char date_time[] = "2023:06:10 15:21:57";
    for (const std::size_t at : {220u, 610u, 630u}) std::memcpy(bytes.data() + at, date_time, sizeof date_time);
    return bytes;
}

// An anonymous file holding bytes, read by descriptor as the operand stage reads files, so that
// each read is one read from the page cache. The descriptor is below 0 when there is no file.
frame::reader open_file(const std::vector<char>& bytes) {
    std::FILE* stream = std::tmpfile();
    if (stream == nullptr) return {};
    const bool written =
        std::fwrite(bytes.data(), 1, bytes.size(), stream) == bytes.size() && std::fflush(stream) == 0;
    const int descriptor = written ? dup(fileno(stream)) : -1;
    std::fclose(stream);
    return {descriptor, false, false, frame::platform_read};
}

// Puts input back at its start for the next round.
void rewind(frame::reader& input) { lseek(input.descriptor, 0, SEEK_SET); }

// Nanoseconds per iteration of the last run of each benchmark, for the ratios printed at the end.
double read_baseline_ns = 0;
double no_date_scan_ns = 0;
double memcpy_baseline_ns = 0;
double find_date_ns = 0;

struct ratio_report {
    ~ratio_report() {
        if (read_baseline_ns > 0 && no_date_scan_ns > 0) {
            std::printf("\nno-date date_string / one read of the same 100000 bytes: %.2f (target: at most 3)\n",
                        no_date_scan_ns / read_baseline_ns);
        }
        if (memcpy_baseline_ns > 0 && find_date_ns > 0) {
            std::printf("memcpy and no-date scan / memcpy of 100000 bytes: %.2f\n",
                        (memcpy_baseline_ns + find_date_ns) / memcpy_baseline_ns);
        }
    }
} report;

// Runs body over the benchmark's iterations and returns the wall time per iteration.
template <typename Body>
double timed_loop(benchmark::State& state, Body body) {
    const auto begin = std::chrono::steady_clock::now();
    for (auto _ : state) body();
    const std::chrono::duration<double, std::nano> spent = std::chrono::steady_clock::now() - begin;
    return state.iterations() > 0 ? spent.count() / static_cast<double>(state.iterations()) : 0;
}

void ReadBaseline(benchmark::State& state) {
    const std::vector<char> bytes = no_date_bytes();
    frame::reader input = open_file(bytes);
    if (input.descriptor < 0) return state.SkipWithError("no temporary file");
    read_baseline_ns = timed_loop(state, [&] {
        rewind(input);
        benchmark::DoNotOptimize(frame::read_bytes(input, stampix::buff.data(), read_size));
        benchmark::ClobberMemory();
    });
    frame::close_reader(input);
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * read_size));
}
BENCHMARK(ReadBaseline);

void MemcpyBaseline(benchmark::State& state) {
    const std::vector<char> bytes = no_date_bytes();
    memcpy_baseline_ns = timed_loop(state, [&] {
        std::memcpy(stampix::buff.data(), bytes.data(), read_size);
        benchmark::ClobberMemory();
    });
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * read_size));
}
BENCHMARK(MemcpyBaseline);

void DateStringNoDate(benchmark::State& state) {
    const std::vector<char> bytes = no_date_bytes();
    frame::reader input = open_file(bytes);
    if (input.descriptor < 0) return state.SkipWithError("no temporary file");
    no_date_scan_ns = timed_loop(state, [&] {
        rewind(input);
        benchmark::DoNotOptimize(stampix::date_string(input));
    });
    frame::close_reader(input);
    if (stampix::b_size != read_size) state.SkipWithError("not the whole buffer read");
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * read_size));
}
BENCHMARK(DateStringNoDate);

void DateStringExifHeader(benchmark::State& state) {
    const std::vector<char> bytes = exif_bytes();
    frame::reader input = open_file(bytes);
    if (input.descriptor < 0) return state.SkipWithError("no temporary file");
    const char* text = nullptr;
    timed_loop(state, [&] {
        rewind(input);
        text = stampix::date_string(input);
        benchmark::DoNotOptimize(text);
    });
    frame::close_reader(input);
    if (text != stampix::buff.data() + 610) state.SkipWithError("not the second text");
}
BENCHMARK(DateStringExifHeader);

// The scan alone over bytes already read: the fast scan and the position-by-position one.
void FindDateNoDate(benchmark::State& state) {
    const std::vector<char> bytes = no_date_bytes();
    find_date_ns =
        timed_loop(state, [&] { benchmark::DoNotOptimize(stampix::find_date(bytes.data(), bytes.size())); });
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * read_size));
}
BENCHMARK(FindDateNoDate);

// The scan alone over the first block of a camera file, which settles most files.
void FindDateExifHeader(benchmark::State& state) {
    const std::vector<char> bytes = exif_bytes();
    timed_loop(state,
               [&] { benchmark::DoNotOptimize(stampix::find_date(bytes.data(), stampix::first_block_size)); });
    if (stampix::find_date(bytes.data(), stampix::first_block_size) != 610u) {
        state.SkipWithError("not the second text");
    }
}
BENCHMARK(FindDateExifHeader);

void FindDatePlainNoDate(benchmark::State& state) {
    const std::vector<char> bytes = no_date_bytes();
    timed_loop(state, [&] { benchmark::DoNotOptimize(stampix::find_date_plain(bytes.data(), bytes.size())); });
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * read_size));
}
BENCHMARK(FindDatePlainNoDate);

}  // namespace
