// The command-line frame: the stages that every run of either program goes through.
#include "frame/frame.hpp"

#include "frame/output.hpp"
#include "frame/platform.hpp"

#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdarg>
#include <cstdlib>
#include <cstring>

namespace frame {
namespace {

constexpr char usage_error_format[] = "%s: %s\n";
constexpr char call_is_format[] = "Call is: %s";
constexpr char option_help_format[] = " %s";
constexpr char operand_hint[] = " file ...\n";
constexpr char text_format[] = "%s";
constexpr char counted_text_format[] = "%.*s";
constexpr char bad_option_prefix[] = "error in option parameter ";
constexpr char no_options_message[] = "no options allowed";
constexpr char standard_input_name[] = "standard input";
constexpr std::size_t bad_option_cut = 60;
constexpr char cut_mark[] = "...";
constexpr char standard_input_operand[] = "-";
constexpr char write_error_format[] = "%s: write error on standard output: %s\n";
constexpr char terminal_stand_in = '?';
constexpr char cannot_open_format[] = "%s: cannot open \"%s\": %s\n";
constexpr char help_option[] = "--help";
constexpr char version_option[] = "--version";
constexpr char version_format[] = "%s %s\n";
#if defined(_WIN32)
// The manual pages go with the programs as HTML.
constexpr char manual_format[] = "\nThe manual: %s.html, in the folder of the program.\n";
#else
constexpr char manual_format[] = "\nThe manual: man %s\n";
#endif

// The program that run() is running, for the usage text of _exit_bad_call.
const program* running = nullptr;

}  // namespace

const char* name_part(const char* path) {
    const char* part = path;
    for (const char* c = path; *c != '\0'; ++c) {
        if (is_fname_separator(*c)) part = c + 1;
    }
    return part;
}

const char* operand_name_part(const char* operand) { return name_part(operand + drive_length(operand)); }

int is_option_argument(const char* argument) { return argument[0] == '-' && argument[1] != '\0'; }

void make_bad_option_message(const char* argument, char (&message)[bad_option_message_max + 1]) {
    std::size_t length = sizeof bad_option_prefix - 1;
    std::memcpy(message, bad_option_prefix, length);
    for (const char* c = argument; *c != '\0'; ++c) {
        message[length++] = *c;
        // The dots stand for a cut even when nothing was left to drop.
        if (length == bad_option_cut) {
            std::memcpy(message + length, cut_mark, sizeof cut_mark - 1);
            length += sizeof cut_mark - 1;
            break;
        }
    }
    message[length] = '\0';
}

namespace {

bool is_console_stream(std::FILE* stream) {
    return (stream == stdout && output_to_console) || (stream == stderr && errors_to_console);
}

}  // namespace

int print(std::FILE* stream, const char* format, ...) {
    flush_output();
    if (stream == stdout) stdio_output_used = true;
    std::va_list values;
    va_start(values, format);
    const int result =
        is_console_stream(stream) ? console_print(stream, format, values) : std::vfprintf(stream, format, values);
    va_end(values);
    return result;
}

namespace {

// Room for the longest message: an argument is at most 128 KiB on Linux (with pages of 4 KiB), and
// a message holds at most two texts from the command line, the program name and an argument,
// besides its own words. A longer one is cut.
constexpr std::size_t error_message_size = 2 * 128 * 1024 + 1024;
char error_message[error_message_size];
constexpr char cut_line_end[] = "...\n";

// The length of the UTF-8 sequence that begins at text, 2 to 4, or 0 where none begins there: the
// first byte is no leading byte, a following byte does not continue it, or the sequence is an
// overlong form, a surrogate or beyond U+10FFFF.
std::size_t utf8_sequence_length(const unsigned char* text) {
    std::size_t length = 0;
    unsigned char second_low = 0x80, second_high = 0xBF;
    if (text[0] >= 0xC2 && text[0] <= 0xDF) {
        length = 2;
    } else if (text[0] >= 0xE0 && text[0] <= 0xEF) {
        length = 3;
        if (text[0] == 0xE0) second_low = 0xA0;
        if (text[0] == 0xED) second_high = 0x9F;
    } else if (text[0] >= 0xF0 && text[0] <= 0xF4) {
        length = 4;
        if (text[0] == 0xF0) second_low = 0x90;
        if (text[0] == 0xF4) second_high = 0x8F;
    } else {
        return 0;
    }
    if (text[1] < second_low || text[1] > second_high) return 0;
    for (std::size_t i = 2; i < length; ++i) {
        if (text[i] < 0x80 || text[i] > 0xBF) return 0;
    }
    return length;
}

// Whether the character at text, of sequence bytes in UTF-8 (0: one byte that begins none), is one
// that a terminal may take as a control: a byte below 0x20, 0x7F, a byte from 0x80 to 0x9F that is
// no part of a UTF-8 character (a C1 control to a terminal of 8-bit characters, 0x9B opening a
// control sequence there), or U+0080 to U+009F written in UTF-8.
bool is_control_character(const unsigned char* text, std::size_t sequence) {
    if (sequence == 0) return text[0] < 0x20 || text[0] == 0x7F || (text[0] >= 0x80 && text[0] <= 0x9F);
    return sequence == 2 && text[0] == 0xC2 && text[1] <= 0x9F;
}

// Writes the message made from format and values to standard error. On a terminal its control
// characters are shown as "?" (terminal_safe), all but the line end that the message ends with:
// names and correction texts come from the command line and may hold terminal control sequences.
void write_error(const char* format, std::va_list values) {
    const int formatted = std::vsnprintf(error_message, sizeof error_message, format, values);
    if (formatted < 0) return;
    std::size_t length = static_cast<std::size_t>(formatted);
    if (length >= sizeof error_message) {
        length = sizeof error_message - 1;
        std::memcpy(error_message + length - (sizeof cut_line_end - 1), cut_line_end, sizeof cut_line_end - 1);
    }
    if (errors_to_terminal) {
        // A C1 control takes two bytes and shows as one "?", so the message may get shorter.
        const bool ends_line = length > 0 && error_message[length - 1] == '\n';
        if (ends_line) error_message[--length] = '\0';
        terminal_safe(error_message, error_message, length + 1);
        length = std::strlen(error_message);
        if (ends_line) error_message[length++] = '\n';
    }
    print(stderr, counted_text_format, static_cast<int>(length), error_message);
}

}  // namespace

void report_error(const char* format, ...) {
    std::va_list values;
    va_start(values, format);
    write_error(format, values);
    va_end(values);
}

void exit_with_error(const char* format, ...) {
    std::va_list values;
    va_start(values, format);
    write_error(format, values);
    va_end(values);
    std::fflush(stderr);
    finish_process();
    std::exit(1);
}

void write_help(const program& settings) {
    print(stdout, text_format, settings.help);
    print(stdout, manual_format, settings.own_name);
}

void _exit_bad_call(const char* message) {
    report_error(usage_error_format, progname, message);
    report_error(call_is_format, progname);
    // The help text is the program's own, and keeps its tabs and line ends on a terminal too.
    if (running != nullptr && running->option_help != nullptr) {
        print(stderr, option_help_format, running->option_help);
    }
    exit_with_error(text_format, operand_hint);
}

const char* terminal_safe(const char* text, char* buffer, std::size_t size) {
    if (size == 0) return "";
    std::size_t length = 0;
    for (const char* c = text; *c != '\0' && length + 1 < size;) {
        const std::size_t sequence = utf8_sequence_length(reinterpret_cast<const unsigned char*>(c));
        if (is_control_character(reinterpret_cast<const unsigned char*>(c), sequence)) {
            buffer[length++] = terminal_stand_in;
            c += sequence == 0 ? 1 : sequence;
            continue;
        }
        // A character is copied whole or, where the buffer ends inside it, as far as it fits. The
        // copy never gets ahead of the text, so buffer may be text itself.
        for (std::size_t i = 0; i < (sequence == 0 ? 1 : sequence) && length + 1 < size; ++i)
            buffer[length++] = *c++;
    }
    buffer[length] = '\0';
    return buffer;
}

const char* shown_name(std::FILE* stream, const char* name, char* buffer, std::size_t size) {
    const bool to_terminal = (stream == stdout && output_to_terminal) || (stream == stderr && errors_to_terminal);
    return to_terminal ? terminal_safe(name, buffer, size) : name;
}

void exit_with_write_error(int error) { exit_with_error(write_error_format, progname, std::strerror(error)); }

void check_standard_output() {
    flush_output();
    errno = 0;
    if (stdio_output_used && (std::fflush(stdout) != 0 || std::ferror(stdout))) {
        exit_with_write_error(errno != 0 ? errno : EIO);
    }
}

namespace {

// The arguments not used yet: count of them, and the next one.
struct argument_cursor {
    int left;
    char** next;
    void use(int count) {
        next += count;
        left -= count;
    }
};

// Takes the program path from the first entry of the argument list, when there is one, and the
// program name from it.
void take_program_name(const program& settings, argument_cursor& arguments) {
    if (arguments.left > 0 && arguments.next[0] != nullptr) {
        Progname = arguments.next[0];
        arguments.use(1);
    } else {
        Progname = settings.own_name;
        arguments.left = 0;
    }
    progname = name_part(Progname);
}

// Answers a request for the help text ("--help", or the platform's own: "/?" on Windows) or the
// version ("--version") when it is the only argument, and then ends the run with exit status 0.
// Anywhere else they are arguments like any other.
void answer_help_request(const program& settings, const argument_cursor& arguments) {
    if (arguments.left != 1) return;
    const char* argument = arguments.next[0];
    if (std::strcmp(argument, help_option) == 0 || is_help_request(argument)) {
        write_help(settings);
    } else if (std::strcmp(argument, version_option) == 0) {
        print(stdout, version_format, settings.own_name, FRAME_VERSION);
    } else {
        return;
    }
    check_standard_output();
    finish_process();
    std::exit(0);
}

// Hands each option argument at the front to the program's option parser, or refuses the first
// one when the program takes no options. Ends the process on any error.
void read_options(const program& settings, argument_cursor& arguments) {
    if (settings.options == nullptr) {
        if (arguments.left > 0 && is_option_argument(arguments.next[0])) _exit_bad_call(no_options_message);
        return;
    }
    while (arguments.left > 0 && is_option_argument(arguments.next[0])) {
        const int used = settings.options(arguments.left, arguments.next);
        if (used == 0) {
            char message[bad_option_message_max + 1];
            make_bad_option_message(arguments.next[0], message);
            _exit_bad_call(message);
        }
        arguments.use(used);
    }
}

// How many operands past the current one are asked for ahead of time while files come from the
// disk: measured on a disk of a virtual machine, 8 halved the time a file took, 16 took a tenth
// off that (dimpix, whose reads ahead go in steps; stampix a little less), and 32 no more.
constexpr int operands_read_ahead = 16;

// How many operands asked for ahead in a row, found in memory already, end the reading ahead until
// a read finds the disk again. A read that may not wait can say that it would for a file in memory,
// and a system may put a few pages of files in use out of memory on its own (proactive reclaim):
// so one such read costs a run this many look-ups, not one for every file that follows.
constexpr int found_in_memory_to_stop = 16;

// Who may touch a slot of the files kept ahead: the operand stage's thread (every slot
// without a file waiting, and every slot at its turn), or the thread beside the turns, which takes
// a slot whose file waits for one step and hands it back.
enum slot_owner : unsigned char { stage_owns, waits_for_step, in_step };

// Where the asks on the thread beside the turns stand: going on, stopped there after
// found_in_memory_to_stop files in a row were in memory, or stopped and seen so by the stage,
// which sets them going on again once a read finds the disk.
enum asks_state : unsigned char { asks_go_on, asks_stopped, asks_stop_seen };

// What the operand stage knows of the operands asked for ahead: how many past the current one
// (arguments.next[0]) were asked for, how many in a row of those were in memory already, and the
// files that the handler keeps open to read on ahead, each in the slot of its place in the run
// (turn counts the passes of the operand stage, the current one's place) modulo the count of
// slots, with who owns it.
//
// Where the program lets the reading ahead run beside its turns, a thread of its own does it: the
// steps in the files kept (the stage still opens them), or, for a program that keeps no file, the
// asks themselves, for the operands from ask_from to ask_upto, which the stage moves on at each
// turn (ask_in_hand is set while an ask holds a descriptor; asks_on_hold keeps new ones from
// starting).
struct operands_ahead {
    static constexpr std::size_t slots = operands_read_ahead + 1;
    int asked = 0;
    int in_memory = 0;
    std::size_t turn = 0;
    file_ahead kept[slots];
    std::atomic<slot_owner> owner[slots] = {};

    const program* settings = nullptr;
    bool beside = false;
    bool cannot_go_beside = false;
    // Changed by the stage at each news for the thread beside, and at its end (stop).
    std::atomic<unsigned> news{0};
    std::atomic<bool> waits_for_news{false};
    std::atomic<bool> stop{false};
    std::atomic<std::size_t> turn_seen{0};
    std::atomic<char**> ask_from{nullptr};
    std::atomic<char**> ask_upto{nullptr};
    std::atomic<asks_state> asks{asks_go_on};
    std::atomic<bool> ask_in_hand{false};
    std::atomic<bool> asks_on_hold{false};
    // Counts the asks that ended while the asks were on hold, for the stage that waits for one;
    // holds counts the holds of the stage, one within another.
    std::atomic<unsigned> asks_ended{0};
    int holds = 0;

    // Whether the thread beside runs the asks themselves (a program that keeps no file).
    bool asks_beside() const { return beside && settings->read_further_ahead == nullptr; }

    std::size_t index(int past_current) const { return (turn + past_current) % slots; }
    file_ahead& slot(int past_current) { return kept[index(past_current)]; }

    // The slot, once no step runs in it, the stage's alone until it gives it to the steps again.
    file_ahead& take(int past_current) {
        std::atomic<slot_owner>& of_slot = owner[index(past_current)];
        for (;;) {
            slot_owner now = of_slot.load(std::memory_order_acquire);
            if (now == stage_owns) break;
            if (now == waits_for_step && of_slot.compare_exchange_weak(now, stage_owns, std::memory_order_acquire))
                break;
            // A step takes a few microseconds: it reads only what memory holds.
            let_others_run();
        }
        return slot(past_current);
    }

    // Tells the thread beside of a change, waking it where it waits for one.
    void tell() {
        news.fetch_add(1);
        if (waits_for_news.load()) wake_waiter(news);
    }

    // The thread beside has no ask in hand now; a stage that holds the asks may go on.
    void put_ask_down() {
        ask_in_hand.store(false);
        if (!asks_on_hold.load()) return;
        asks_ended.fetch_add(1);
        wake_waiter(asks_ended);
    }

    // The current operand's turn is over. A file kept for it (never standard input) went to the
    // handler with the turn and was closed there or by the stage: the slot only forgets it.
    void next_turn() {
        take(0) = file_ahead{};
        ++turn;
        turn_seen.store(turn, std::memory_order_relaxed);
        if (asked > 0) --asked;
    }
};

// How long the thread beside waits after a round in which no file moved on, at first and at
// most: the bytes asked for come in within a few dozen microseconds from a local disk, far later
// from a card or a share, and a round looks at every file that waits. With nothing to do, it
// waits for news, which the stage sends with every change; a wait ends after a tenth of a second
// all the same, should one come unseen, and costs a run that stops reading ahead, or waits for
// standard input at a terminal, ten wake-ups a second.
constexpr unsigned first_wait_microseconds = 20;
constexpr unsigned last_wait_microseconds = 1000;
constexpr unsigned news_wait_microseconds = 100000;

// Waits for news after the count seen.
void wait_for_news(operands_ahead& ahead, unsigned seen) {
    ahead.waits_for_news.store(true);
    wait_on(ahead.news, seen, news_wait_microseconds);
    ahead.waits_for_news.store(false);
}

// The thread beside, for a program that keeps files: round after round, it takes one step in each
// file kept that waits, nearest to its turn first, until the stage ends it.
void take_steps_beside(void* context) {
    operands_ahead& ahead = *static_cast<operands_ahead*>(context);
    unsigned wait = first_wait_microseconds;
    while (!ahead.stop.load(std::memory_order_acquire)) {
        const unsigned seen = ahead.news.load();
        bool moved = false;
        bool any_waits = false;
        const std::size_t turn = ahead.turn_seen.load(std::memory_order_relaxed);
        for (std::size_t past = 0; past < operands_ahead::slots; ++past) {
            const std::size_t i = (turn + past) % operands_ahead::slots;
            slot_owner waiting = waits_for_step;
            if (!ahead.owner[i].compare_exchange_strong(waiting, in_step, std::memory_order_acquire)) continue;
            file_ahead& kept = ahead.kept[i];
            const std::size_t was_at = kept.going_on_at;
            ahead.settings->read_further_ahead(kept);
            moved = moved || !kept.waiting || kept.going_on_at != was_at;
            any_waits = any_waits || kept.waiting;
            ahead.owner[i].store(kept.waiting ? waits_for_step : stage_owns, std::memory_order_release);
        }
        if (moved) {
            wait = first_wait_microseconds;
        } else if (!any_waits) {
            wait_for_news(ahead, seen);
        } else {
            wait_on(ahead.news, seen, wait);
            wait = wait * 2 < last_wait_microseconds ? wait * 2 : last_wait_microseconds;
        }
    }
}

// The thread beside, for a program that keeps no file: it asks for each operand from ask_from to
// ask_upto in turn, as the stage would, and stops after found_in_memory_to_stop in a row were in
// memory, until the stage sets it going on again.
void ask_beside(void* context) {
    operands_ahead& ahead = *static_cast<operands_ahead*>(context);
    char** next = nullptr;
    int in_memory = 0;
    // Handed to read_ahead, which keeps nothing in it.
    file_ahead none;
    while (!ahead.stop.load(std::memory_order_acquire)) {
        const unsigned seen = ahead.news.load();
        char** const from = ahead.ask_from.load(std::memory_order_acquire);
        char** const upto = ahead.ask_upto.load(std::memory_order_acquire);
        if (next < from) next = from;
        if (next >= upto || ahead.asks.load() != asks_go_on || ahead.asks_on_hold.load()) {
            wait_for_news(ahead, seen);
            continue;
        }
        const char* name = *next;
        if (std::strcmp(name, standard_input_operand) == 0) {
            ++next;
            continue;
        }
        ahead.ask_in_hand.store(true);
        if (ahead.asks_on_hold.load()) {
            ahead.put_ask_down();
            continue;
        }
        ++next;
        in_memory = ahead.settings->read_ahead(name, none) ? in_memory + 1 : 0;
        ahead.put_ask_down();
        if (in_memory == found_in_memory_to_stop) {
            in_memory = 0;
            ahead.asks.store(asks_stopped);
        }
    }
}

// Starts the thread beside the turns, once; false where it does not run.
bool go_beside(const program& settings, operands_ahead& ahead, void (*body)(void*)) {
    if (ahead.beside || ahead.cannot_go_beside) return ahead.beside;
    ahead.settings = &settings;
    ahead.turn_seen.store(ahead.turn, std::memory_order_relaxed);
    ahead.beside = helper_starter(body, &ahead);
    ahead.cannot_go_beside = !ahead.beside;
    return ahead.beside;
}

// Ends the thread beside the turns, if it runs: every slot is the stage's then.
void end_beside(operands_ahead& ahead) {
    if (!ahead.beside) return;
    ahead.stop.store(true, std::memory_order_release);
    ahead.news.fetch_add(1);
    wake_waiter(ahead.news);
    join_helper();
    ahead.beside = false;
}

// The asks of a program that keeps no file, where they run beside the turns: the stage stops
// them where the thread found the files in memory again, and otherwise, while the files come from
// the disk, moves them on to the operands after the current one. Returns false where no thread
// runs them.
bool move_asks_beside(const program& settings, const argument_cursor& arguments, operands_ahead& ahead) {
    if (ahead.cannot_go_beside) return false;
    if (ahead.asks.load() == asks_stopped) {
        reading_from_disk = false;
        ahead.asks.store(asks_stop_seen);
    }
    if (!reading_from_disk) return true;
    if (!go_beside(settings, ahead, ask_beside)) return false;
    const int more = arguments.left - 1 < operands_read_ahead ? arguments.left - 1 : operands_read_ahead;
    ahead.ask_from.store(arguments.next + 1, std::memory_order_release);
    ahead.ask_upto.store(arguments.next + 1 + (more > 0 ? more : 0), std::memory_order_release);
    if (ahead.asks.load() == asks_stop_seen) ahead.asks.store(asks_go_on);
    ahead.tell();
    return true;
}

// While the files come from the disk, asks for the start of the operands after the current one
// ahead of time, up to operands_read_ahead of them, so that the disk works on several at once;
// first, unless they take their steps beside the turns, the handler takes the next step in each
// file it keeps that waits for the disk. Called after each operand that was opened and handed on;
// a run whose files are in memory never comes here.
void read_next_operands_ahead(const program& settings, const argument_cursor& arguments, operands_ahead& ahead) {
    const bool keeps_files = settings.read_further_ahead != nullptr;
    if (settings.read_ahead == nullptr) return;
    if (!keeps_files && settings.reads_ahead_beside_turns && move_asks_beside(settings, arguments, ahead)) return;
    if (keeps_files && !ahead.beside) {
        for (int past = 1; past <= ahead.asked; ++past) {
            if (ahead.slot(past).waiting) settings.read_further_ahead(ahead.slot(past));
        }
    }
    if (!reading_from_disk) return;
    for (; ahead.asked < operands_read_ahead && ahead.asked + 1 < arguments.left; ++ahead.asked) {
        const char* name = arguments.next[ahead.asked + 1];
        if (std::strcmp(name, standard_input_operand) == 0) continue;
        // A slot beyond those asked for holds no file: the stage's own.
        file_ahead& kept = ahead.slot(ahead.asked + 1);
        ahead.in_memory = settings.read_ahead(name, kept) ? ahead.in_memory + 1 : 0;
        if (kept.waiting && keeps_files && settings.reads_ahead_beside_turns &&
            go_beside(settings, ahead, take_steps_beside)) {
            ahead.owner[ahead.index(ahead.asked + 1)].store(waits_for_step, std::memory_order_release);
            ahead.tell();
        }
        if (ahead.in_memory == found_in_memory_to_stop) {
            reading_from_disk = false;
            ahead.in_memory = 0;
            ++ahead.asked;
            return;
        }
    }
}

// The reading ahead of the run under way, for hold_reading_ahead.
operands_ahead* run_ahead = nullptr;

// Holds the asks beside the turns: waits for the one in hand (which may take as long as a stat
// and an open on a slow share), and no new one starts.
void hold_asks(operands_ahead& ahead) {
    if (ahead.holds++ > 0) return;
    ahead.asks_on_hold.store(true);
    for (;;) {
        const unsigned seen = ahead.asks_ended.load();
        if (!ahead.ask_in_hand.load()) return;
        wait_on(ahead.asks_ended, seen, last_wait_microseconds);
    }
}

void let_asks_go_on(operands_ahead& ahead) {
    if (--ahead.holds > 0) return;
    ahead.asks_on_hold.store(false);
    ahead.tell();
}

// Opens the operand of the turn; where an ask beside the turns holds the descriptor that the open
// needs (the last below the limit), waits for it and opens again.
reader opened_at_turn(const char* name, operands_ahead& ahead) {
    reader input = operand_opened(name);
    if (input.descriptor >= 0 || (errno != EMFILE && errno != ENFILE) || !ahead.asks_beside()) return input;
    hold_asks(ahead);
    input = operand_opened(name);
    const int error = errno;
    let_asks_go_on(ahead);
    errno = error;
    return input;
}

// The input of the current operand: the file kept open for it ahead of its turn, else the one
// opened now. Where the files kept for later operands hold the descriptors that this open needs
// (descriptors inherited near the limit), they are closed one by one, the farthest from its turn
// first, until the open succeeds; each is opened at its own turn.
reader input_of_turn(const char* name, operands_ahead& ahead) {
    file_ahead& kept = ahead.take(0);
    if (kept.descriptor >= 0) {
        reader input{kept.descriptor, false, true, platform_read};
        input.ahead = &kept;
        return input;
    }
    reader input = opened_at_turn(name, ahead);
    for (int past = operands_read_ahead; past > 0 && input.descriptor < 0 && (errno == EMFILE || errno == ENFILE);
         --past) {
        if (ahead.take(past).descriptor < 0) continue;
        close_ahead(ahead.slot(past));
        input = operand_opened(name);
    }
    return input;
}

// Opens each operand in turn and hands it to the program's handler; an operand that cannot be
// opened is passed over, with a word where a person reads standard error. Returns the count of
// those passed over so.
std::size_t visit_operands(const program& settings, argument_cursor& arguments) {
    std::size_t not_opened = 0;
    bool standard_input_closed = false;
    operands_ahead ahead;
    run_ahead = &ahead;
    // A command line without operands still passes through once, and that pass reads standard input.
    do {
        operands_left = arguments.left > 0 ? static_cast<std::size_t>(arguments.left) : 1;
        if (arguments.left == 0 || std::strcmp(arguments.next[0], standard_input_operand) == 0) {
            if (!standard_input_closed) {
                settings.process(standard_input_name, standard_input);
                standard_input_closed = settings.handler_closes_stream;
            }
        } else if (is_reported_as_unnamable(arguments.next[0])) {
            // Reported: it names no file that could be opened.
        } else if (reader input = input_of_turn(arguments.next[0], ahead); input.descriptor >= 0) {
            settings.process(arguments.next[0], input);
            if (!settings.handler_closes_stream) close_reader(input);
            read_next_operands_ahead(settings, arguments, ahead);
        } else {
            ++not_opened;
            if (errors_to_person)
                report_error(cannot_open_format, progname, arguments.next[0], std::strerror(errno));
        }
        if (arguments.left > 0) arguments.use(1);
        ahead.next_turn();
    } while (arguments.left > 0);
    end_beside(ahead);
    run_ahead = nullptr;
    operands_left = 0;
    return not_opened;
}

}  // namespace

void hold_reading_ahead() {
    if (run_ahead != nullptr && run_ahead->asks_beside()) hold_asks(*run_ahead);
}

void let_reading_ahead_go_on() {
    if (run_ahead != nullptr && run_ahead->asks_beside()) let_asks_go_on(*run_ahead);
}

int run(const program& settings, int argc, char** argv) {
    output_to_terminal = isatty(STDOUT_FILENO) == 1;
    errors_to_terminal = isatty(STDERR_FILENO) == 1;
    output_to_console = is_console(stdout);
    errors_to_console = is_console(stderr);
    errors_to_person = errors_to_terminal || errors_to_console;
    // After the checks, so that what the start-up reports reaches a console as any line does.
    prepare_process(argc, argv);
    running = &settings;
    argument_cursor arguments{argc, argv};
    take_program_name(settings, arguments);
    answer_help_request(settings, arguments);
    read_options(settings, arguments);
    const std::size_t not_opened = visit_operands(settings, arguments);
    check_standard_output();
    // After the output, which a terminal would show in between otherwise.
    if (errors_to_person && settings.summary != nullptr) settings.summary(not_opened);
    finish_process();
    return 0;
}

}  // namespace frame
