#!/usr/bin/env python3
"""Whole-process benchmark of stampix and dimpix: the sample sets, the traces, the timed rounds
warm and cold, the ratios and the verdicts. bench/run.sh installs the tools, builds the programs
and runs this; see there for what is measured.

Usage: measure.py --tools DIR --stampix PROGRAM --dimpix PROGRAM [--count N] [--rounds R]
                  [--cold-rounds C]
(DIR holds bench_floor, bench_floor_100000, bench_limit and make_samples.)
Standard library only.
"""

import argparse
import csv
import os
import random
import re
import shlex
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

# The targets, printed pass or fail at the end, each a figure of this run against a bound:
#   warm       time per file of the first case over that of the second, warm rounds (a list of
#              peers: one target each, "{peer}" in the label filled with the peer's label)
#   cold       the same over the cold rounds
#   µs         time per file of the case, warm, in microseconds
#   read       KiB read per file by the case, as strace counted them
#   disk       KiB read from the disk per file by the case, cold rounds
#   memory     peak resident memory of the case less that of the second, in KiB, either way
# A target whose figure is missing (a peer or strace not installed) is printed as skipped.
# label, kind, case, second case (or peers), bound, strictly below
TARGETS = [
    ('stampix -c "" typical <= 1.15 x its limit (with the look-ups)', "warm", "list", "limit_list_lookup", 1.15, False),
    ("stampix rename <= 1.10 x its limit", "warm", "rename", "limit_rename", 1.10, False),
    ("dimpix typical <= 1.10 x its limit", "warm", "dimpix", "limit_dimpix", 1.10, False),
    ('cold: stampix -c "" <= 0.80 x {peer}', "cold", "list", ["jhead_list"], 0.80, False),
    ("cold: dimpix <= 0.80 x {peer}", "cold", "dimpix", ["jhead_size"], 0.80, False),
    ('cold: stampix -c "" reads <= 16 KiB a file from disk', "disk", "list", None, 16, False),
    ("cold: dimpix reads <= 16 KiB a file from disk", "disk", "dimpix", None, 16, False),
    ("peak memory of list within 512 KiB of the floor's", "memory", "list", "floor", 512, False),
    ("peak memory of rename within 512 KiB of the floor's", "memory", "rename", "floor", 512, False),
    ("peak memory of dimpix within 512 KiB of the floor's", "memory", "dimpix", "floor", 512, False),
    ("peak memory of list_nd within 512 KiB of the floor's", "memory", "list_nd", "floor_nd", 512, False),
    # Earlier targets, kept in view.
    ('stampix -c "" ahead of {peer}', "warm", "list", ["jhead_list", "exiv2_list"], 1, True),
    ('stampix -c "" typical <= 0.60 x floor of 100000 bytes', "warm", "list", "floor_100000", 0.60, False),
    ('stampix -c "" no-date <= 1.50 x floor of 100000 bytes', "warm", "list_nd", "floor_100000_nd", 1.50, False),
    ("stampix rename <= 50 µs a file", "µs", "rename", None, 50, False),
    ("stampix rename, as copy+rename minus copy, <= 50 µs", "µs", "copy_rename_less_copy", None, 50, False),
    ("stampix rename ahead of {peer}", "warm", "rename", ["jhead_rename", "exiv2_rename", "exiftool_rename"], 1,
     True),
    ("dimpix typical <= 0.60 x floor of 100000 bytes", "warm", "dimpix", "floor_100000", 0.60, False),
    ("dimpix <= 0.60 x {peer}", "warm", "dimpix", ["jhead_size", "identify_size"], 0.60, False),
    ("dimpix typical reads <= 16 KiB a file", "read", "dimpix", None, 16, False),
]

# Linux limits one argument to 128 KiB, and hyperfine takes each command as one argument.
LONGEST_COMMAND = 131072

FRESH_COPY = "sh -c 'rm -rf c && cp -al r c'"

# The folders of sample files that the cold rounds evict (c holds links to the files of r).
SAMPLE_FOLDERS = ("t", "n", "r")


def g6(value):
    """A number as awk prints it by default (six significant digits), read back."""
    return float("%.6g" % value)


def say(*parts):
    print(*parts, flush=True)


def run_quietly(argv, **options):
    return subprocess.run(argv, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, **options)


def output_lines(argv):
    """The number of lines a program writes on standard output, and its exit status."""
    done = subprocess.run(argv, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
    return done.stdout.count(b"\n"), done.returncode


def fresh_copy():
    shutil.rmtree("c", ignore_errors=True)
    subprocess.run(["cp", "-al", "r", "c"], check=True)


def dated_files_in_copy():
    return sum(1 for name in os.listdir("c") if name.startswith("20"))


class Peer:
    def __init__(self, name, label, prepare, argv, files):
        self.name, self.label, self.prepare, self.argv, self.files = name, label, prepare, argv, files


def jhead_readable(typical):
    """The files jhead reads in one run. jhead stops the whole run at the first file it cannot
    parse: each such file is taken out and the run made again, up to 20 times."""
    files = list(typical)
    for _ in range(20):
        done = subprocess.run(["jhead", *files], stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True,
                              errors="replace")
        seen = set(re.findall(r"^File name *: (.*)$", done.stdout, re.MULTILINE))
        unread = [name for name in files if name not in seen]
        if not unread:
            return files
        files.remove(unread[0])
    return [name for name in files if name in seen]


def peers_of(typical, copy, exif_copy):
    """The peers that are installed, each with the command it is timed with. The jhead peers run
    on the files that jhead can read."""
    peers = []

    def add(tool, name, label, prepare, argv, files):
        if shutil.which(tool):
            peers.append(Peer(name, label, prepare, argv, files))

    count = len(typical)
    jhead_files = jhead_readable(typical) if shutil.which("jhead") else []
    if shutil.which("jhead"):
        say("jhead reads %d of the %d typical files" % (len(jhead_files), count))
    jhead_copy = ["c" + name[1:] for name in jhead_files]
    add("jhead", "jhead_list", "  peer: jhead -c", "true", ["jhead", "-c", *jhead_files], len(jhead_files))
    add("exiv2", "exiv2_list", "  peer: exiv2 -g ...DateTimeOriginal -Pv pr", "true",
        ["exiv2", "-g", "Exif.Photo.DateTimeOriginal", "-Pv", "pr", *typical], count)
    add("jhead", "jhead_rename", "  peer: jhead -n%Y-%m-%d,%Hh%M", FRESH_COPY,
        ["jhead", "-n%Y-%m-%d,%Hh%M", *jhead_copy], len(jhead_files))
    add("exiv2", "exiv2_rename", "  peer: exiv2 -F -r %Y-%m-%d,%Hh%M mv", FRESH_COPY,
        ["exiv2", "-F", "-r", "%Y-%m-%d,%Hh%M", "mv", *copy], count)
    add("exiftool", "exiftool_rename", "  peer: exiftool -FileName<..., %d files" % len(exif_copy), FRESH_COPY,
        ["exiftool", "-FileName<DateTimeOriginal", "-d", "%Y-%m-%d,%Hh%M%%-c.%%e", *exif_copy], len(exif_copy))
    add("jhead", "jhead_size", "  peer: jhead", "true", ["jhead", *jhead_files], len(jhead_files))
    add("identify", "identify_size", "  peer: identify -ping -format '%f: %h x %w\\n'", "true",
        ["identify", "-ping", "-format", "%f: %h x %w\\n", *typical], count)
    return peers


# --- strace --------------------------------------------------------------------------------------

RESULT = re.compile(r"\) += (-?[0-9]+)")
DESCRIPTOR = re.compile(r"^[a-z0-9]+\(([0-9]+)")
OFFSET = re.compile(r", ([0-9]+)\) +=")
# preadv2(FD, [...], COUNT, OFFSET, FLAGS): the first read of a file, which takes only what memory
# holds; OFFSET -1 reads from where the file stands, as read does.
VECTOR_OFFSET = re.compile(r"\], [0-9]+, (-?[0-9]+)[,)]")
SAMPLE = re.compile(r"^[tnc]/")


class Trace:
    """What one strace log says: the bytes of all reads (the loader's reads of the libraries
    included); for each sample file opened, in the order of first opening, the ranges read of it
    after its last opening (a file asked for ahead of time is opened again in its turn); and
    the renames of sample files, each with whether it was done."""

    def __init__(self, path):
        self.total = 0
        self.order = []
        self.ranges = {}
        self.renames = {}
        open_name, at = {}, {}
        with open(path, encoding="utf-8", errors="replace") as log:
            for line in log:
                result = RESULT.search(line)
                got = int(result.group(1)) if result else -1
                quoted = line.split('"')
                if line.startswith("openat("):
                    if got >= 0 and len(quoted) > 1 and SAMPLE.match(quoted[1]):
                        open_name[got], at[got] = quoted[1], 0
                        # A file asked for ahead of time is opened again in its turn: one line,
                        # with the reads of its turn, the last open.
                        if quoted[1] not in self.ranges:
                            self.order.append(quoted[1])
                        self.ranges[quoted[1]] = []
                    continue
                if line.startswith("renameat2("):
                    if len(quoted) > 3 and SAMPLE.match(quoted[1]):
                        self.renames.setdefault(quoted[1], []).append((quoted[3], got == 0))
                    continue
                match = DESCRIPTOR.match(line)
                descriptor = int(match.group(1)) if match else -1
                if line.startswith("read("):
                    if got > 0:
                        self.total += got
                        self._add(open_name, at, descriptor, at.get(descriptor, 0), got)
                elif line.startswith("pread64("):
                    if got > 0:
                        self.total += got
                        self._add(open_name, at, descriptor, int(OFFSET.search(line).group(1)), got)
                elif line.startswith("preadv2("):
                    if got > 0:
                        self.total += got
                        offset = int(VECTOR_OFFSET.search(line).group(1))
                        self._add(open_name, at, descriptor, at.get(descriptor, 0) if offset < 0 else offset, got)
                elif line.startswith("close("):
                    open_name.pop(descriptor, None)

    def _add(self, open_name, at, descriptor, offset, got):
        if descriptor not in open_name:
            return
        self.ranges[open_name[descriptor]].append((offset, got))
        at[descriptor] = offset + got

    def plan_lines(self, merged, renames=False, looked_up=None):
        """One line a file: its name and the ranges read as OFFSET+LENGTH, or (merged) one read
        from the start of all their bytes; with renames, every rename of the file that the trace
        saw (">NEW"); with looked_up, a map from a file to the name to look up ("?NAME")."""
        lines = []
        for name in self.order:
            ranges = self.ranges[name]
            if merged:
                total = sum(length for _, length in ranges)
                line = name + (" 0+%d" % total if total > 0 else "")
            else:
                line = name + "".join(" %d+%d" % r for r in ranges)
            if looked_up and name in looked_up:
                line += " ?" + looked_up[name]
            if renames:
                line += "".join(" >" + new for new, _ in self.renames.get(name, []))
            lines.append(line)
        return lines

    def new_names(self):
        """The name each sample file was given by the rename that was done."""
        return {old: new for old, tries in self.renames.items() for new, done in tries if done}


def traced(work, name, argv):
    log = os.path.join(work, "trace_%s.txt" % name)
    run_quietly(["strace", "-o", log, "-s", "0", "-e", "trace=openat,read,pread64,preadv2,close,renameat2", *argv])
    return Trace(log)


# --- Warm timing -----------------------------------------------------------------------------------


def timed_rounds(cases, rounds, work, warm_up):
    """Times every case once a round, in an order shuffled anew each round from a fixed seed, each
    round after the command warm_up (untimed); the first round warms the caches and is not
    counted. Returns the times of each case in ms."""
    shuffler = random.Random(1)
    samples = {name: [] for name in cases}
    round_csv = os.path.join(work, "round.csv")
    for round_number in range(rounds + 1):
        order = list(cases)
        shuffler.shuffle(order)
        run_quietly(warm_up)
        arguments = []
        for name in order:
            prepare, command = cases[name]
            arguments += ["-n", name, "--prepare", prepare, command]
        # Some peers end with a status that is not 0 for the files without a date; ours always
        # give 0, which the sanity checks have seen.
        done = subprocess.run(["hyperfine", "-N", "--ignore-failure", "--style", "none", "--runs", "1",
                               "--export-csv", round_csv, *arguments],
                              stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
        if done.returncode != 0:
            sys.exit("hyperfine failed:\n" + done.stdout)
        for line in done.stdout.splitlines():
            if "Ignoring non-zero exit code" not in line and line.strip():
                say(line)
        if round_number > 0:
            with open(round_csv, newline="") as table:
                for record in csv.DictReader(table):
                    samples[record["command"]].append(g6(float(record["mean"]) * 1000))
    return samples


# --- Cold timing -----------------------------------------------------------------------------------


def evict_samples():
    """Writes every dirty page out, then asks the kernel to drop the cached pages of every sample
    file, so that the next read of one comes from the disk. Directory entries and inodes stay
    cached: only the files' bytes are cold."""
    os.sync()
    for folder in SAMPLE_FOLDERS:
        for entry in os.scandir(folder):
            descriptor = os.open(entry.path, os.O_RDONLY)
            os.posix_fadvise(descriptor, 0, 0, os.POSIX_FADV_DONTNEED)
            os.close(descriptor)


def cold_run(prepare, argv):
    """One run after the prepare command and the eviction (both untimed): the wall time in ms and
    the bytes that the process had read from the disk when it ended (read_bytes of its
    /proc/PID/io, read while it waits to be reaped)."""
    if prepare != "true":
        subprocess.run(prepare, shell=True, check=True)
    evict_samples()
    quiet = [(os.POSIX_SPAWN_OPEN, descriptor, os.devnull, os.O_WRONLY, 0) for descriptor in (1, 2)]
    start = time.perf_counter()
    pid = os.posix_spawnp(argv[0], argv, os.environ, file_actions=quiet)
    os.waitid(os.P_PID, pid, os.WEXITED | os.WNOWAIT)
    elapsed = (time.perf_counter() - start) * 1000
    with open("/proc/%d/io" % pid) as io:
        read_bytes = int(re.search(r"^read_bytes: ([0-9]+)", io.read(), re.MULTILINE).group(1))
    os.waitpid(pid, 0)
    return elapsed, read_bytes


def cold_rounds(cases, rounds):
    """Every case once a round, each after the eviction, in an order shuffled anew each round."""
    shuffler = random.Random(2)
    times = {name: [] for name in cases}
    disk = {name: [] for name in cases}
    for _ in range(rounds):
        order = list(cases)
        shuffler.shuffle(order)
        for name in order:
            elapsed, read_bytes = cold_run(*cases[name])
            times[name].append(elapsed)
            disk[name].append(read_bytes)
    shutil.rmtree("c", ignore_errors=True)
    return ({name: statistics.median(values) for name, values in times.items()},
            {name: statistics.median(values) for name, values in disk.items()})


# --- Memory ----------------------------------------------------------------------------------------


def peak_rss(argv, rename):
    """The median of eleven runs of /usr/bin/time, in KiB. A program's peak varies by some 200 KiB
    from run to run here, the floor's as much as ours: five runs left the targets to chance."""
    runs = []
    for _ in range(11):
        if rename:
            fresh_copy()
        run_quietly(["/usr/bin/time", "-f", "%M", "-o", "rss.txt", *argv])
        with open("rss.txt") as report:
            runs.append(int(report.read().splitlines()[-1]))
    shutil.rmtree("c", ignore_errors=True)
    return sorted(runs)[5]


def heap_allocations(work, argv, rename):
    """Allocation count and bytes of one run under valgrind."""
    log = os.path.join(work, "valgrind.txt")
    if rename:
        fresh_copy()
    run_quietly(["valgrind", "--log-file=" + log, *argv])
    if rename:
        shutil.rmtree("c", ignore_errors=True)
    with open(log) as report:
        found = re.search(r"total heap usage: ([0-9,]*) allocs, [0-9,]* frees, ([0-9,]*) bytes", report.read())
    return int(found.group(1).replace(",", "")), int(found.group(2).replace(",", ""))


# --- Report ----------------------------------------------------------------------------------------


def left(text, width):
    """Text padded to a width in bytes, as the shell's printf pads it: "µ" counts as two."""
    return text + " " * max(0, width - len(text.encode()))


def right(text, width):
    return " " * max(0, width - len(text.encode())) + text


def verdict(value, bound, below):
    return "pass" if value < bound or (not below and value == bound) else "FAIL"


def print_target(label, figure, outcome):
    say("  %s %8s  %s" % (left(label, 60), figure, outcome))


def ratio_text(ratio):
    return ("%.3f" if ratio < 0.1 else "%.2f") % ratio


def paired_ratios(samples, files, per_file):
    """The warm ratio of two cases: the median, over the rounds, of the ratio of their times per
    file in the same round. Both were timed within seconds of each other, so what slows the machine
    for a while (the other guests of a virtual machine's host, say) slows both, where a ratio of
    two medians would take whichever rounds it met. A case without rounds of its own (copy+rename
    minus copy) gives the ratio of the medians per file."""

    def ratio(case, second):
        if case not in samples or second not in samples:
            return per_file[case] / per_file[second]
        # timed_rounds gives every case one sample a round, in round order.
        each = [(a / files[case]) / (b / files[second]) for a, b in zip(samples[case], samples[second])]
        return statistics.median(each)

    return ratio


def print_targets(figures, labels, warm_ratio):
    """figures: per kind, the figures of each case (warm and cold: time per file); warm_ratio gives
    the warm ratio of two cases, paired by round."""

    def ratio_of(kind, values, case, second):
        return warm_ratio(case, second) if kind == "warm" else values[case] / values[second]

    say()
    say("targets")
    for label, kind, case, second, bound, below in TARGETS:
        values = figures[kind]
        if isinstance(second, list):
            for peer in second:
                if case in values and peer in values:
                    figure = ratio_text(ratio_of(kind, values, case, peer))
                    print_target(label.format(peer=labels[peer]), figure, verdict(float(figure), bound, below))
                else:
                    subject = label.split(" ahead of ")[0].split(" <= ")[0]
                    peer_tool = peer.rsplit("_", 1)[0]
                    print_target("%s beside %s (not installed)" % (subject, peer_tool), "-", "skipped")
            continue
        if case not in values or (second is not None and second not in values):
            print_target(label, "-", "skipped")
        elif kind in ("warm", "cold"):
            figure = ratio_text(ratio_of(kind, values, case, second))
            print_target(label, figure, verdict(float(figure), bound, below))
        elif kind == "memory":
            difference = values[case] - values[second]
            print_target(label, "%+d KiB" % difference, verdict(abs(difference), bound, below))
        else:
            figure = "%.1f" % values[case]
            print_target(label, figure, verdict(float(figure), bound, below))


# --- The whole run ---------------------------------------------------------------------------------


class Run:
    """The settings of a run, the programs it times and the sample sets, as names relative to the
    working directory (the temporary directory)."""

    def __init__(self, arguments, work):
        self.work, self.count = work, arguments.count
        self.rounds, self.cold_rounds = arguments.rounds, arguments.cold_rounds
        self.tools = arguments.tools
        self.floor = os.path.join(self.tools, "bench_floor")
        self.floor_100000 = os.path.join(self.tools, "bench_floor_100000")
        self.stampix = os.path.realpath(arguments.stampix)
        self.dimpix = os.path.realpath(arguments.dimpix)
        self.typical, self.no_date, self.copy = [], [], []


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--tools", required=True)
    parser.add_argument("--stampix", required=True)
    parser.add_argument("--dimpix", required=True)
    parser.add_argument("--count", type=int, default=2000)
    parser.add_argument("--rounds", type=int, default=21)
    parser.add_argument("--cold-rounds", type=int, default=5)
    arguments = parser.parse_args()
    if arguments.count < 1 or arguments.rounds < 1 or arguments.cold_rounds < 0:
        parser.error("N and ROUNDS are positive whole numbers, COLD_ROUNDS a whole number")
    os.environ["LC_ALL"] = "C"

    work = tempfile.mkdtemp()
    try:
        return measure(Run(arguments, work))
    finally:
        os.chdir("/")
        shutil.rmtree(work, ignore_errors=True)


def measure(run):
    make_samples(run)
    check_samples(run)
    peers = peers_run_once(run)
    bytes_per_file, plans = traces_and_plans(run)
    cases, cold_cases, files = cases_of(run, plans, peers)
    if not limits_follow_their_plans(cases, plans):
        return 2
    commands = {name: (prepare, shlex.join(argv)) for name, (prepare, argv) in cases.items()}
    if any(len(command) >= LONGEST_COMMAND for _, command in commands.values()):
        print("bench/run.sh: N=%d operands do not fit in one command text; take at most 8000" % run.count,
              file=sys.stderr)
        return 2

    samples = warm_timing(run, commands)
    cold_ms, cold_disk = cold_timing(run, cold_cases)
    rss = {name: peak_rss(cases[name][1], name == "rename") for name in MEMORY_CASES}

    ms = {name: g6(statistics.median(values)) for name, values in samples.items()}
    ms["copy_rename_less_copy"] = g6(ms["copy_rename"] - ms["copy"])
    per_file = {name: g6(ms[name] * 1000 / files[name]) for name in ms}
    cold_per_file = {name: value * 1000 / files[name] for name, value in cold_ms.items()}
    disk_kib = {name: value / files[name] / 1024 for name, value in cold_disk.items()}
    kib_read = {name: float("%.1f" % (value / 1024)) for name, value in bytes_per_file.items()}
    labels = {peer.name: peer.label for peer in peers}
    warm_ratio = paired_ratios(samples, files, per_file)

    print_warm_table(run, ms, per_file, bytes_per_file, rss, labels, warm_ratio)
    if cold_ms:
        print_cold_table(run, cold_ms, cold_per_file, disk_kib, labels)
    figures = {"warm": per_file, "cold": cold_per_file, "µs": per_file, "read": kib_read, "disk": disk_kib,
               "memory": rss}
    print_targets(figures, {name: label[len("  peer: "):] for name, label in labels.items()}, warm_ratio)
    count_heap_allocations(run)
    return 0


# --- Samples and checks ----------------------------------------------------------------------------


def make_samples(run):
    """The sets live in the temporary directory, which is also the working directory from here on,
    so that operands are short relative names (t/IMG_0001.JPG) and N of them fit in one argument.
    r holds the same bytes as t in files of its own: the rename case links and renames copies of
    r, never of t. A link or rename changes the ctime of the file's inode, and on a file system
    mounted relatime the next read of the inode then writes its atime; were the copies linked to
    t, whichever case came next would pay for 2000 such writes."""
    os.chdir(run.work)
    for directory, extra in (("t", []), ("r", []), ("n", ["no-date"])):
        os.mkdir(directory)
        subprocess.run([os.path.join(run.tools, "make_samples"), directory, str(run.count), *extra], check=True)
    run.typical = ["t/" + name for name in sorted(os.listdir("t")) if name.endswith(".JPG")]
    run.no_date = ["n/" + name for name in sorted(os.listdir("n")) if name.endswith(".JPG")]
    run.copy = ["c" + name[1:] for name in run.typical]
    # Written out now: pages still being written back can make a read that must not wait say that
    # it would, which a program takes for a cold file.
    os.sync()


def check_samples(run):
    """Says what the programs do with the sets, and what each program links."""
    stampix, count = run.stampix, run.count
    listed = output_lines([stampix, "-c", "", *run.typical])[0]
    listed_no_date = output_lines([stampix, "-c", "", *run.no_date])[0]
    sized = output_lines([run.dimpix, *run.typical])[0]
    fresh_copy()
    run_quietly([stampix, *run.copy])
    renamed = dated_files_in_copy()
    shutil.rmtree("c")
    dated = count - count // 10
    say("sets: %d typical files (%d with a date), %d without dates, in %s" % (count, dated, count, run.work))
    say('stampix -c "" listed %d typical files (expected %d) and %d without dates (expected 0)'
        % (listed, dated, listed_no_date))
    say("stampix renamed %d of the copy (expected %d); dimpix wrote %d size lines (expected at least %d)"
        % (renamed, dated, sized, count))
    for program in (run.floor, stampix, run.dimpix):
        libraries = subprocess.run(["ldd", program], stdout=subprocess.PIPE, text=True).stdout.splitlines()
        firsts = [line.split()[0] for line in libraries
                  if line.split() and not line.split()[0].startswith("linux-vdso")]
        say("%s links: %s" % (os.path.basename(program), "".join(name + " " for name in firsts)))


def peers_run_once(run):
    """The peers that are installed, each run once to say what it did. A peer reports its own way
    (its listing, its file names, its size lines) and some exit with a status that is not 0 for
    the files without dates. exiftool starts a Perl interpreter and takes some milliseconds a
    file: it renames a tenth of the copy (but 200 files at least, where there are so many, so that
    its start does not weigh on each file)."""
    tenth = (run.count + 9) // 10
    if tenth < 200:
        tenth = min(run.count, 200)
    peers = peers_of(run.typical, run.copy, run.copy[:tenth])
    for peer in peers:
        fresh_copy()
        lines, status = output_lines(peer.argv)
        did = "wrote %d lines" % lines
        if peer.name.endswith("_rename"):
            did = "left %d files named 20*" % dated_files_in_copy()
        say("%s: %s, exit status %d" % (peer.label[len("  peer: "):], did, status))
    shutil.rmtree("c", ignore_errors=True)
    return peers


# --- Traces and plans ------------------------------------------------------------------------------


def traces_and_plans(run):
    """The bytes read per file by each of our cases, and the plans of their limits, from strace;
    both empty where strace cannot run.

    strace sees every read, positioned read and rename of one run of each of our cases. The bytes
    the reads return over the whole run, divided by the files, are the bytes read per file. The
    same traces give the limits: for each sample file the ranges our program read of it (those of
    the listing and the rename merged into one read from the start), and for the rename every
    renameat2 it made; the limit program then does nothing but open, read those ranges, close and
    rename. A second limit of the listing also looks up the name the rename gave each file that
    changes name (one lstat)."""
    if not shutil.which("strace") or run_quietly(["strace", "-o", "/dev/null", "true"]).returncode != 0:
        say("skipped: bytes read and the limits, which strace measures (not installed, or not allowed here)")
        return {}, {}
    traces = traces_of(run)
    bytes_per_file = {name: float("%.0f" % (trace.total / run.count)) for name, trace in traces.items()}
    given = {"t" + old[1:]: "t" + new[1:] for old, new in traces["rename"].new_names().items()}
    plans = {
        "list": traces["list"].plan_lines(merged=True),
        "list_lookup": traces["list"].plan_lines(merged=True, looked_up=given),
        "list_nd": traces["list_nd"].plan_lines(merged=True),
        "rename": traces["rename"].plan_lines(merged=True, renames=True),
        "dimpix": traces["dimpix"].plan_lines(merged=False),
    }
    for name, lines in plans.items():
        with open(plan_path(run, name), "w") as plan:
            plan.write("".join(line + "\n" for line in lines))
    reads = sum(len(line.split()) - 1 for line in plans["dimpix"])
    say("listing limit reads %d files of the typical set as 4096 bytes and %d as 100000; "
        "dimpix limit: %.2f reads a file"
        % (sum(1 for line in plans["list"] if line.split()[1:] == ["0+4096"]),
           sum(1 for line in plans["list"] if line.split()[1:] == ["0+100000"]),
           reads / len(plans["dimpix"])))
    say("rename limit renames %d files; the listing's second limit looks up %d names"
        % (sum(line.count(" >") for line in plans["rename"]), len(given)))
    return bytes_per_file, plans


def traces_of(run):
    """One traced run of each of our cases and of the floor."""
    work, stampix = run.work, run.stampix
    traces = {
        "floor": traced(work, "floor", [run.floor, *run.typical]),
        "list": traced(work, "list", [stampix, "-c", "", *run.typical]),
        "list_nd": traced(work, "list_nd", [stampix, "-c", "", *run.no_date]),
    }
    fresh_copy()
    traces["rename"] = traced(work, "rename", [stampix, *run.copy])
    shutil.rmtree("c")
    traces["dimpix"] = traced(work, "dimpix", [run.dimpix, *run.typical])
    return traces


def plan_path(run, name):
    return os.path.join(run.work, "plan_%s.txt" % name)


# --- Cases -----------------------------------------------------------------------------------------


def cases_of(run, plans, peers):
    """Every case timed warm and every case timed cold, each as its prepare command and its
    command, and the number of files each works on.

    The rename case renames a fresh hard-link copy of the typical set, made before each run, so
    the copy is outside the timed run. For reference the copy alone is timed, and so is
    copy-plus-rename in one command, minus the copy alone: the two ways should agree within the
    noise of a difference of two medians. Both go through one shell that runs cp as a child, so
    the shell's own cost cancels out.

    In stampix -c "", -c takes the rest of its own argument as the command, so the command is
    empty and "" is one more operand, which cannot be opened and is passed over; that costs one
    failed open per run, nothing per file."""
    stampix, typical, no_date = run.stampix, run.typical, run.no_date
    cases = {
        "floor": ("true", [run.floor, *typical]),
        "list": ("true", [stampix, "-c", "", *typical]),
        "rename": (FRESH_COPY, [stampix, *run.copy]),
        "dimpix": ("true", [run.dimpix, *typical]),
        "floor_nd": ("true", [run.floor, *no_date]),
        "list_nd": ("true", [stampix, "-c", "", *no_date]),
        "floor_100000": ("true", [run.floor_100000, *typical]),
        "floor_100000_nd": ("true", [run.floor_100000, *no_date]),
    }
    for name in plans:
        cases["limit_" + name] = (FRESH_COPY if name == "rename" else "true",
                                  [os.path.join(run.tools, "bench_limit"), plan_path(run, name)])
    files = {name: run.count for name in cases}
    for peer in peers:
        cases[peer.name] = (peer.prepare, peer.argv)
        files[peer.name] = peer.files
    # The cold rounds take every case and peer; the copy references only make sense warm.
    cold_cases = dict(cases)
    cases["copy"] = ("rm -rf c", ["sh", "-c", "cp -al r c && :"])
    cases["copy_rename"] = ("rm -rf c", ["sh", "-c", "cp -al r c && exec %s %s" % (stampix, " ".join(run.copy))])
    files["copy"] = files["copy_rename"] = files["copy_rename_less_copy"] = run.count
    return cases, cold_cases, files


def limits_follow_their_plans(cases, plans):
    """A limit that cannot follow its plan says so and ends with status 2; the timing ignores exit
    statuses (for the peers), so each limit runs once here first."""
    for name in plans:
        prepare, argv = cases["limit_" + name]
        if prepare != "true":
            subprocess.run(prepare, shell=True, check=True)
        if subprocess.run(argv).returncode != 0:
            print("bench/run.sh: the limit of %s cannot follow its plan" % name, file=sys.stderr)
            return False
    shutil.rmtree("c", ignore_errors=True)
    return True


def load():
    """The load of the machine, as uptime says it."""
    return subprocess.run(["uptime"], stdout=subprocess.PIPE, text=True).stdout.rstrip()


def warm_timing(run, commands):
    """The times of every warm case in ms. hyperfine times all runs of one command before it
    starts the next; to alternate, every round is one hyperfine call that runs each command
    exactly once.

    Warm means in memory, and a machine may put pages that have not been read for some seconds out
    of memory on its own (proactive reclaim: this one does, after about six seconds), which made
    some warm runs partly cold and the ratios vary by a fifth from one benchmark run to the next.
    So each round begins with a read of the first 100000 bytes of every sample file, untimed, as
    each cold run comes after their eviction. Once a round, not before each run: that read also
    fills the processor's caches with other bytes, and the run after it pays for that, which falls
    on every case alike as the order changes from round to round."""
    warm_up = [run.floor_100000] + [os.path.join(folder, name) for folder in SAMPLE_FOLDERS
                                    for name in sorted(os.listdir(folder))]
    say("load before timing: %s" % load())
    say("timing %d rounds and one warm-up round ..." % run.rounds)
    samples = timed_rounds(commands, run.rounds, run.work, warm_up)
    say("load after timing:  %s" % load())
    shutil.rmtree("c", ignore_errors=True)
    return samples


def cold_timing(run, cold_cases):
    """The median time in ms and bytes read from the disk of every cold case; both empty where
    there are no cold rounds."""
    if run.cold_rounds == 0:
        return {}, {}
    say("timing %d cold rounds, every sample file evicted before each run ..." % run.cold_rounds)
    cold_ms, cold_disk = cold_rounds(cold_cases, run.cold_rounds)
    if cold_disk["floor"] == 0:
        say("the cold rounds read nothing from the disk: the eviction had no effect here")
    say("load after cold timing: %s" % load())
    return cold_ms, cold_disk


# --- Tables ----------------------------------------------------------------------------------------

# The cases whose peak resident memory is measured.
MEMORY_CASES = ("floor", "list", "rename", "dimpix", "floor_nd", "list_nd")

# The rows of both tables: case, label (None: the peer's own), its floor and its limit (for the
# ratio columns). A row whose case was skipped is left out.
ROWS = [
    ("floor", "floor: open, read 4096 bytes, close; typical", "floor", None),
    ("list", 'stampix -c "", typical set', "floor", "limit_list_lookup"),
    ("jhead_list", "  peer: jhead -c", "floor", "limit_list"),
    ("exiv2_list", "  peer: exiv2 -g ...DateTimeOriginal -Pv pr", "floor", "limit_list"),
    ("limit_list", "  limit: open, read what the scan needs, close", "floor", "limit_list"),
    ("limit_list_lookup", "  limit: the same and lstat of each new name", "floor", "limit_list_lookup"),
    ("rename", "stampix rename, fresh copy (copy not timed)", "floor", "limit_rename"),
    ("jhead_rename", None, "floor", "limit_rename"),
    ("exiv2_rename", None, "floor", "limit_rename"),
    ("exiftool_rename", None, "floor", "limit_rename"),
    ("limit_rename", "  limit: open, scan's read, close, renameat2", "floor", "limit_rename"),
    ("dimpix", "dimpix, typical set", "floor", "limit_dimpix"),
    ("jhead_size", "  peer: jhead", "floor", "limit_dimpix"),
    ("identify_size", None, "floor", "limit_dimpix"),
    ("limit_dimpix", "  limit: open, the reads of the walk, close", "floor", "limit_dimpix"),
    ("floor_nd", "floor: open, read 4096 bytes, close; no-date", "floor_nd", None),
    ("list_nd", 'stampix -c "", no-date set', "floor_nd", "limit_list_nd"),
    ("limit_list_nd", "  limit: open, read what the scan needs, close", "floor_nd", "limit_list_nd"),
    ("floor_100000", "reference: stdio floor of 100000 B, typical", "floor", None),
    ("floor_100000_nd", "reference: stdio floor of 100000 B, no-date", "floor_nd", None),
]

# The jhead peer that does the job of each case, for the cold table.
JHEAD_OF = {"list": "jhead_list", "limit_list": "jhead_list", "limit_list_lookup": "jhead_list",
            "rename": "jhead_rename", "limit_rename": "jhead_rename",
            "dimpix": "jhead_size", "limit_dimpix": "jhead_size"}


def labelled_rows(labels):
    """The rows with their labels: ours always, a peer's where the peer is installed."""
    for name, label, floor_case, limit_case in ROWS:
        if label is not None or name in labels:
            yield name, label or labels[name], floor_case, limit_case


def print_warm_table(run, ms, per_file, bytes_per_file, rss, labels, warm_ratio):
    """Every ratio is one of times per file, so that a peer timed on fewer of the files compares
    like the others, and the median of those of each round (warm_ratio)."""
    say()
    say("%d files per set, median of %d alternating rounds; ratios of the time per file to the"
        % (run.count, run.rounds))
    say("floor of the same set and to the limit of the case, each the median of the ratios in each")
    say("round; KiB read per file as strace counted them")
    say("%-46s %10s %s %7s %7s %9s %9s"
        % ("case", "median ms", right("µs/file", 9), "floor", "limit", "peak KiB", "KiB read"))

    def row(name, label, floor_case, limit_case, memory="-"):
        if name not in ms:
            return
        p = per_file[name]

        def to(second):
            return "%.2f" % warm_ratio(name, second) if second and second in per_file else "-"

        to_floor, to_limit = to(floor_case), to(limit_case)
        read = "%.1f" % (bytes_per_file[name] / 1024) if name in bytes_per_file else "-"
        say("%-46s %10.2f %9.2f %7s %7s %9s %9s" % (label, ms[name], p, to_floor, to_limit, memory, read))

    for name, label, floor_case, limit_case in labelled_rows(labels):
        row(name, label, floor_case, limit_case, rss.get(name, "-"))
    row("copy", "reference: hard-link copy alone", None, None)
    row("copy_rename_less_copy", "reference: copy+rename minus copy", "floor", None)


def print_cold_table(run, cold_ms, cold_per_file, disk_kib, labels):
    say()
    say("cold: median of %d rounds, each run after sync and POSIX_FADV_DONTNEED on every sample file;"
        % run.cold_rounds)
    say("ratios of the time per file to jhead doing the same job and to the cold limit; KiB per file")
    say("read from the disk (read_bytes of the process)")
    say("%-46s %10s %s %7s %7s %9s" % ("case", "median ms", right("µs/file", 9), "jhead", "limit", "KiB disk"))
    for name, label, _, limit_case in labelled_rows(labels):
        if name not in cold_ms:
            continue
        p = cold_per_file[name]
        peer = JHEAD_OF.get(name)
        to_jhead = "%.2f" % (p / cold_per_file[peer]) if peer in cold_per_file else "-"
        to_limit = "%.2f" % (p / cold_per_file[limit_case]) if limit_case in cold_per_file else "-"
        say("%-46s %10.2f %9.2f %7s %7s %9.1f" % (label, cold_ms[name], p, to_jhead, to_limit, disk_kib[name]))


# --- Heap counts -----------------------------------------------------------------------------------


def count_heap_allocations(run):
    """valgrind counts every allocation of the whole run. The count for many files (100, or all
    when fewer) less the count for 1 file, over the files added, is what each further file costs;
    the floor shows what opening a file allocates by itself."""
    many = min(run.count, 100)
    if not shutil.which("valgrind"):
        say()
        say("valgrind is not installed: heap allocations not counted (Debian: apt-get install valgrind)")
        return
    if many < 2:
        return
    say()
    say("heap allocations (valgrind, whole run, over the first files of the typical set)")
    say("  %-10s %16s %16s %16s" % ("case", "1 file", "%d files" % many, "each more file"))
    programs = {"floor": [run.floor], "list": [run.stampix, "-c", ""], "rename": [run.stampix],
                "dimpix": [run.dimpix]}
    for name, program in programs.items():
        operands = run.copy if name == "rename" else run.typical
        one, one_bytes = heap_allocations(run.work, [*program, *operands[:1]], name == "rename")
        more, more_bytes = heap_allocations(run.work, [*program, *operands[:many]], name == "rename")
        each = "%.2f (%.0f B)" % ((more - one) / (many - 1), (more_bytes - one_bytes) / (many - 1))
        say("  %-10s %16s %16s %16s"
            % (name, "%d (%d B)" % (one, one_bytes), "%d (%d B)" % (more, more_bytes), each))
    say("  (counts and bytes of allocations; the floor shows what opening a file allocates by itself)")


if __name__ == "__main__":
    sys.exit(main())
