// The ahead readers: a few threads that take names from one queue. The programs' code throws
// nothing, so the threads are the system's own, whose failures are told by what they return.
#include "frame/ahead_readers.hpp"

#if defined(_WIN32)

namespace frame {

// Windows reads nothing ahead.
void read_ahead_in_threads(const char*, ahead_visit) {}

}  // namespace frame

#else

#include <pthread.h>
#include <signal.h>

#include <cstddef>

namespace frame {
namespace {

// Measured on a disk of a virtual machine, with the operand stage 32 files ahead: 16 readers kept
// the disk as busy as 32 did, 8 took a fifth more time.
constexpr int reader_count = 16;
// Room for more names than the operand stage ever has waiting.
constexpr std::size_t queue_size = 64;

// Static and never destroyed: a reader may still wait on it while the process ends.
pthread_mutex_t lock = PTHREAD_MUTEX_INITIALIZER;
pthread_cond_t handed = PTHREAD_COND_INITIALIZER;
const char* names[queue_size];
std::size_t first = 0;
std::size_t waiting = 0;
ahead_visit visit_name = nullptr;

enum class state { not_started, started, cannot_start };
state readers = state::not_started;

void* read_ahead_forever(void*) {
    for (;;) {
        pthread_mutex_lock(&lock);
        while (waiting == 0) pthread_cond_wait(&handed, &lock);
        const char* const name = names[first];
        first = (first + 1) % queue_size;
        --waiting;
        pthread_mutex_unlock(&lock);
        visit_name(name);
    }
}

// Starts the readers with every signal held, so that each signal reaches the operand stage's own
// thread, as it would without them, and is handled there as before. Returns false where not one
// could be started.
bool started() {
    sigset_t all, before;
    sigfillset(&all);
    pthread_sigmask(SIG_BLOCK, &all, &before);
    int count = 0;
    for (; count < reader_count; ++count) {
        pthread_t thread;
        if (pthread_create(&thread, nullptr, read_ahead_forever, nullptr) != 0) break;
        pthread_detach(thread);
    }
    pthread_sigmask(SIG_SETMASK, &before, nullptr);
    return count > 0;
}

}  // namespace

void read_ahead_in_threads(const char* name, ahead_visit visit) {
    if (readers == state::not_started) {
        visit_name = visit;
        readers = started() ? state::started : state::cannot_start;
    }
    if (readers == state::cannot_start) return;
    pthread_mutex_lock(&lock);
    // A full queue drops the name: reading ahead only saves time.
    if (waiting < queue_size) {
        names[(first + waiting) % queue_size] = name;
        ++waiting;
    }
    pthread_mutex_unlock(&lock);
    pthread_cond_signal(&handed);
}

}  // namespace frame

#endif
