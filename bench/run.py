#!/usr/bin/env python3
"""Builds the benchmarks in Release (build-bench), measures the figures, prints them as a table
and records them in build/bench.json: one JSON object, figure name -> number, merged into the
figures recorded by earlier runs.
  scripts/bench            every figure
  scripts/bench NAME...    only the named figures (the benchmarks behind them run in full)
Times are the best of several runs, in CPU seconds (user + system), which other work on the
machine barely disturbs; WOXEL_BENCH_CLOCK=wall takes wall-clock seconds instead.

Adding a figure: write a producer function `produce_<name>` that yields lines
  ("figure", NAME, VALUE[, BESIDE])   a recorded figure (BESIDE: the compared program's value)
  ("row", NAME, VALUE[, BESIDE])      a table line that is not recorded
  ("head", TITLE, OURS, BESIDE)       column titles for the lines that follow
with the values as the table shows them, and list each figure it produces in FIGURES below.
Standard library only.
"""

import csv
import json
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import threading
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
BUILD = os.path.join(ROOT, "build-bench")
DATA = os.path.join(BUILD, "bench-data")
JSON_PATH = os.path.join(ROOT, "build", "bench.json")
CLOCK = os.environ.get("WOXEL_BENCH_CLOCK", "cpu")
DISPLAY = os.environ.get("WOXEL_BENCH_DISPLAY", ":95")
DISPLAY2 = os.environ.get("WOXEL_BENCH_DISPLAY2", ":96")


def tool(name):
    return os.path.join(BUILD, "bench", name)


def warn(message):
    print(message, file=sys.stderr)


# ---- Helpers for producers.


def sample_file(copies):
    """The 20 MB sample text (or a copy of it `copies` times), rewritten when the generator
    changed."""
    os.makedirs(DATA, exist_ok=True)
    path = os.path.join(DATA, "text-x%d.txt" % copies)
    generator = tool("woxel_sample_text")
    if (not os.path.isfile(path) or os.path.getsize(path) == 0
            or os.path.getmtime(generator) > os.path.getmtime(path)):
        subprocess.run([generator, path, "20000000", str(copies)], check=True)
    return path


def best_seconds(runs, command):
    """Best time in seconds of `runs` runs of a command, as woxel_time reports it (wall-clock
    seconds, then CPU seconds), by the chosen clock, formatted to microseconds."""
    column = 0 if CLOCK == "wall" else 1
    best = None
    for _ in range(runs):
        out = subprocess.run([tool("woxel_time")] + command, stdout=subprocess.PIPE, text=True,
                             check=False).stdout
        for line in out.splitlines():
            fields = line.split()
            if len(fields) > column:
                value = float(fields[column])
                if best is None or value < best:
                    best = value
    return "%.6f" % (best if best is not None else 0.0)


def gbench_rows(pattern, *options, env=None):
    """The CSV rows of woxel_bench for the benchmarks matching a regular expression, header
    first."""
    out = subprocess.run([tool("woxel_bench"), "--benchmark_filter=" + pattern,
                          "--benchmark_format=csv", *options], stdout=subprocess.PIPE,
                         stderr=subprocess.DEVNULL, text=True, env=env, check=False).stdout
    return list(csv.reader(out.splitlines()))


def number(text):
    try:
        return float(text)
    except ValueError:
        return 0.0


def gbench_ns_per_byte(pattern):
    """(name, ns per byte or "error") for the benchmarks matching a regular expression; each
    must report bytes processed."""
    field = 2 if CLOCK == "wall" else 3
    for row in gbench_rows(pattern)[1:]:
        if len(row) > 8 and row[8] == "true":
            yield row[0], "error"
            continue
        cpu, rate = number(row[3]), number(row[5])
        # bytes_per_second is per CPU second: bytes per iteration are rate * cpu_time.
        if cpu > 0 and rate > 0:
            yield row[0], "%.4f" % (1e9 * number(row[field]) / (rate * cpu))


def counters(rows):
    """The first result of a benchmark with user counters as column name -> text, or None
    when it failed."""
    if len(rows) < 2:
        return None
    result = dict(zip(rows[0], rows[1]))
    return None if result.get("error_occurred") == "true" else result


# ---- Producers.


def produce_search_vs_rg():
    """find_matches beside `rg -c -i -F` as whole processes on the 200 MB text, for a rare word,
    a common word with a blank, a non-ASCII word and a pattern starting with a non-ASCII
    letter."""
    path = sample_file(10)
    size = os.path.getsize(path)
    ratios, ours_all, theirs_all = [], [], []
    yield ("head", "search_in_GB/s", "woxel", "ripgrep")
    for label, pattern in [("rare", "quixotic"), ("common_blank", "of the"),
                           ("non_ascii", "привет"), ("non_ascii_first", "Ωmega")]:
        theirs = best_seconds(5, ["rg", "-c", "-i", "-F", pattern, path])
        ours = best_seconds(5, [tool("woxel_search_bench"), path, pattern])
        ours = "%.3f" % (size / float(ours) / 1e9)
        theirs = "%.3f" % (size / float(theirs) / 1e9)
        yield ("row", "search_%s_gbps" % label, ours, theirs)
        ours_all.append(ours)
        theirs_all.append(theirs)
        ratios.append("%.3f" % (float(ours) / float(theirs)))
    yield ("figure", "search_vs_rg_min", min(ratios, key=float))
    yield ("figure", "search_gbps_min", min(ours_all, key=float), min(theirs_all, key=float))


def produce_core_passes():
    """The text core's whole-text passes (bench/core_bench.cpp, BM_core_*) in ns per byte."""
    worst = None
    yield ("head", "core_passes_in_ns/byte", "woxel", "-")
    for name, value in gbench_ns_per_byte("^BM_core_"):
        short = name[len("BM_core_"):] if name.startswith("BM_core_") else name
        yield ("row", short + "_ns_per_byte", value)
        if value == "error":
            warn("bench: %s failed; core_ns_per_byte_max leaves it out" % name)
        elif worst is None or float(value) > float(worst):
            worst = value
    if worst is not None:
        yield ("figure", "core_ns_per_byte_max", worst)


def produce_save_vs_cp():
    """A save of the 20 MB text (backup rotation + atomic write,
    bench/fileward_save_bench.cpp) beside `cp` of the same file + `sync FILE`, in milliseconds
    of wall-clock time (flushing to the disk is waiting, not CPU work), best of several runs;
    files on the build disk, not a tmpfs."""
    os.makedirs(DATA, exist_ok=True)
    result = counters(gbench_rows("^BM_save_20mb_vs_cp", env=dict(os.environ, TMPDIR=DATA)))
    if result is None:
        warn("bench: the save benchmark failed")
        return
    yield ("row", "save_20mb_ms", "%.1f" % number(result["save_ms"]),
           "%.1f" % number(result["cp_fsync_ms"]))
    yield ("figure", "save_20mb_vs_cp", "%.3f" % number(result["save_20mb_vs_cp"]))


def produce_history_growth():
    """Resident memory added by 1,000 one-character commits on an open 20 MB text divided by
    the text's size (bench/fileward_history_bench.cpp), both ends measured after malloc_trim;
    the untrimmed figure, which includes freed buffers the allocator keeps, goes beside it in
    MB."""
    yield ("head", "history_rss_added_MB", "resident", "after_trim")
    result = counters(gbench_rows("^BM_history_growth_ratio"))
    if result is None:
        warn("bench: the history benchmark failed")
        return
    yield ("row", "history_rss_added_mb", "%.3f" % number(result["rss_added_mb"]),
           "%.3f" % number(result["rss_added_trimmed_mb"]))
    yield ("figure", "history_growth_ratio", "%.4f" % number(result["history_growth_ratio"]))


def produce_undo_redo():
    """CPU time of one undo plus one redo of a character typed at the start of an open 20 MB
    text (bench/fileward_history_bench.cpp), in milliseconds."""
    field = 2 if CLOCK == "wall" else 3
    rows = gbench_rows("^BM_undo_redo_20mb$")
    result = counters(rows)
    if result is None:
        warn("bench: the undo benchmark failed")
        return
    yield ("figure", "undo_redo_20mb_ms", "%.4f" % number(rows[1][field]))


def produce_widget_frames():
    """Frames of the editor widget (bench/widget_frame_bench.cpp) on the 1 MB and 20 MB sample
    texts with a syntax definition active, in milliseconds per frame, best of three runs:
    nothing changes; the find bar open with a search text; one character typed, the slower of
    typing at the end and in the middle (both are listed)."""
    field = 2 if CLOCK == "wall" else 3
    yield ("head", "widget_frame_ms", "woxel", "-")
    best, split_of, wheres = {}, {}, []
    places = {"1": "middle", "2": "start"}
    for row in gbench_rows("^BM_widget_frame_", "--benchmark_repetitions=3")[1:]:
        name = row[0]
        if name.rsplit("_", 1)[-1] in ("mean", "median", "stddev", "cv"):
            continue
        if len(row) > 8 and row[8] == "true":
            warn("bench: %s failed: %s" % (name, row[9] if len(row) > 9 else ""))
            continue
        part = name.split("/") + ["", "", ""]
        kind = part[0][len("BM_widget_frame_"):]
        size = "1mb" if part[1] == "1000000" else "20mb"
        figure = "frame_%s_%s_ms" % (kind, size)
        where = figure
        if part[2]:
            where = "frame_%s_%s_%s_ms" % (kind, size, places.get(part[2], "end"))
        value = float(row[field])
        if where not in best or value < best[where]:
            best[where] = value
        if part[2]:
            split_of[where] = figure
            wheres.append(where)
    for where in dict.fromkeys(wheres):
        yield ("row", where, "%.3f" % best[where])
        figure = split_of[where]
        if figure not in best or best[where] > best[figure]:
            best[figure] = best[where]
    for size in ("1mb", "20mb"):
        for kind in ("idle", "find", "type"):
            figure = "frame_%s_%s_ms" % (kind, size)
            if figure in best:
                yield ("figure", figure, "%.3f" % best[figure])


def editor_frame_counters(name):
    """The counters of one of bench/editor_frames_bench.cpp's benchmarks, which time their edits
    themselves (each the frame its input comes in and the next one; the least CPU time of
    several, in milliseconds), or None after a warning."""
    rows = gbench_rows("^%s/" % name)
    result = counters(rows)
    if result is None:
        warn("bench: %s failed: %s" % (name, rows[1][9] if len(rows) > 1 and len(rows[1]) > 9
                                        else "no result"))
    return result


def produce_frame_type_1gb():
    """A frame of the editor widget with one key typed at the start, the middle and the end of a
    1 GiB sample text against the same in a 1 MB one (syntax colours, word counts and
    suggestions on in both); the figure is the worst of the three ratios."""
    result = editor_frame_counters("BM_editor_frames_type_1gb_vs_1mb")
    if result is None:
        return
    yield ("head", "frame_type_cpu_ms", "1gb", "1mb")
    for place in ("start", "middle", "end"):
        yield ("row", "frame_type_%s_ms" % place, "%.3f" % number(result["type_1gb_%s_ms" % place]),
               "%.3f" % number(result["type_1mb_%s_ms" % place]))
    yield ("figure", "frame_type_1gb_vs_1mb", "%.3f" % number(result["frame_type_1gb_vs_1mb"]))


def produce_frame_edits():
    """Frames of the editor widget in the middle of the 20 MB sample text: Enter, Alt+Down (a
    line move), a key at three carets and a key with the find bar open on "the", each beside a
    key typed at the same place of the same text in the same run (its ratio to it is the figure
    beside); and a key in the middle of a text that is a single 20 MB line."""
    result = editor_frame_counters("BM_editor_frames_20mb")
    if result is not None:
        yield ("head", "frame_20mb_cpu_ms", "woxel", "vs_type")
        yield ("row", "frame_type_20mb_middle_ms", "%.3f" % number(result["type_20mb_ms"]))
        for kind in ("enter", "line_move", "carets", "type_find"):
            yield ("figure", "frame_%s_20mb_ms" % kind,
                   "%.3f" % number(result["frame_%s_20mb_ms" % kind]),
                   "%.3f" % number(result["frame_%s_20mb_vs_type" % kind]))
            yield ("figure", "frame_%s_20mb_vs_type" % kind,
                   "%.3f" % number(result["frame_%s_20mb_vs_type" % kind]))
    result = editor_frame_counters("BM_editor_frames_long_line")
    if result is not None:
        yield ("figure", "frame_type_long_line_20mb_ms",
               "%.3f" % number(result["frame_type_long_line_20mb_ms"]))


def text_counters(name):
    """The counters of one of the rope's benchmarks (bench/textbuf_bench.cpp), or None after a
    warning when it failed."""
    result = counters(gbench_rows("^%s/" % name))
    if result is None:
        warn("bench: %s failed" % name)
    return result


def produce_text_edit():
    """A character typed 20,000 times at the start, the middle and the end of a 1 GiB text
    (textbuf::Text), CPU microseconds per edit, the worst of the three; std::string::replace
    on the same text beside it. A row gives the rope's figure with a copy kept before each edit,
    as undo keeps one."""
    result = text_counters("BM_text_edit_1gb")
    if result is None:
        return
    yield ("head", "edit_1gb_cpu_us", "textbuf", "std::string")
    yield ("figure", "text_edit_1gb_us", "%.3f" % number(result["text_edit_1gb_us"]),
           "%.0f" % number(result["string_replace_1gb_us"]))
    yield ("row", "text_edit_kept_1gb_us", "%.3f" % number(result["text_edit_kept_1gb_us"]))


def produce_text_load():
    """Text::load of a 100 MB file beside read() of it into one buffer, the best CPU time of
    five turns each in the same run; the figure is their ratio."""
    result = text_counters("BM_text_load_vs_read")
    if result is None:
        return
    yield ("head", "load_100mb_cpu_ms", "Text::load", "read()")
    yield ("row", "text_load_100mb_ms", "%.1f" % number(result["load_ms"]),
           "%.1f" % number(result["read_ms"]))
    yield ("figure", "text_load_vs_read", "%.3f" % number(result["text_load_vs_read"]))


def produce_text_overhead():
    """Resident memory a loaded 100 MB text adds over its size (the resident set before and
    after, malloc_trim first), after loading and after 100,000 random small edits; beside
    each, what the tree and its blocks hold by their own count. A row gives both once the text
    is compacted as an idle owner compacts it, and the compaction's CPU time."""
    result = text_counters("BM_text_overhead")
    if result is None:
        return
    yield ("head", "text_bytes_held_per_byte", "resident", "counted")
    yield ("figure", "text_overhead_ratio", "%.4f" % number(result["text_overhead_ratio"]),
           "%.4f" % number(result["held_loaded_ratio"]))
    yield ("figure", "text_overhead_edited_ratio",
           "%.4f" % number(result["text_overhead_edited_ratio"]),
           "%.4f" % number(result["held_edited_ratio"]))
    yield ("row", "text_overhead_compacted_ratio",
           "%.4f" % number(result["text_overhead_compacted_ratio"]),
           "%.4f" % number(result["held_compacted_ratio"]))
    yield ("row", "compact_edited_ms", "%.1f" % number(result["compact_edited_ms"]))


def produce_text_runs_search():
    """The text core's find_matches over a 20 MB text with a tenth of its leaves replaced (run by
    run, stitched across run boundaries), against the contiguous string: the lowest throughput
    ratio of three patterns, best of fifteen turns each. The figure is taken after what the owner
    does when idle, Text::compact called until it has no work left; beside it the ratio right
    after the edits, the runs before and after, and the compaction's CPU time for this text and
    for a 100 MB one edited the same way. Then completion's word list over the same runs against
    the string."""
    result = text_counters("BM_text_runs_search")
    if result is None:
        return
    yield ("head", "search_20mb_ms", "runs", "contiguous")
    for label in ("rare", "common_blank", "non_ascii"):
        yield ("row", "search_%s_ms" % label, "%.3f" % number(result[label + "_runs_ms"]),
               "%.3f" % number(result[label + "_contiguous_ms"]))
    for label in ("rare", "common_blank", "non_ascii"):
        yield ("row", "uncompacted_search_%s_ms" % label,
               "%.3f" % number(result["uncompacted_" + label + "_runs_ms"]),
               "%.3f" % number(result["uncompacted_" + label + "_contiguous_ms"]))
    yield ("row", "runs_iterate_us", "%.1f" % number(result["runs_iterate_us"]))
    yield ("head", "runs_search", "compacted", "uncompacted")
    yield ("figure", "text_runs_search_ratio", "%.3f" % number(result["text_runs_search_ratio"]),
           "%.3f" % number(result["text_runs_search_uncompacted_ratio"]))
    yield ("row", "runs", "%.0f" % number(result["runs"]),
           "%.0f" % number(result["uncompacted_runs"]))
    yield ("head", "compact_cpu", "ms", "copied_MB")
    for size in ("20mb", "100mb"):
        yield ("row", "compact_%s_ms" % size, "%.1f" % number(result["compact_%s_ms" % size]),
               "%.1f" % number(result["compact_%s_copied_mb" % size]))
    yield ("head", "words_20mb_ms", "runs", "contiguous")
    yield ("row", "collect_words_ms", "%.3f" % number(result["words_runs_ms"]),
           "%.3f" % number(result["words_contiguous_ms"]))
    yield ("figure", "rope_words_ratio", "%.3f" % number(result["rope_words_ratio"]))


# The editor benchmark harness shared beside the checkout (not part of it); the start-up
# figures come from it so that ours and the peer's are measured the same way.
PEER_HARNESS = os.path.join(ROOT, "..", "shared", "bench-peers", "bench.py")
PEER_EDITOR = "geany"


def woxel_binary():
    """The Release woxel binary, built on demand (the first build makes only the
    benchmarks)."""
    subprocess.run(["cmake", "--build", BUILD, "--target", "woxel"], stdout=subprocess.DEVNULL,
                   check=True)
    return os.path.join(BUILD, "gui", "woxel")


def tail(path, lines=3):
    try:
        with open(path, errors="replace") as f:
            return " ".join(f.read().splitlines()[-lines:])
    except OSError:
        return ""


def produce_woxel_startup():
    """Launch to the first window titled with the file (mapped after the first frame was
    presented), median of 3 runs of woxel and of the peer, interleaved in one harness run on a
    display of its own; woxel has no modified mark yet, so the harness's typing probe is
    off."""
    if not os.path.isfile(PEER_HARNESS):
        warn("bench: %s is absent; startup_ms and startup_vs_peer skipped" % PEER_HARNESS)
        return
    woxel = woxel_binary()
    work = tempfile.mkdtemp()
    try:
        log = os.path.join(work, "log")
        raw = os.path.join(work, "results.json")
        with open(log, "w") as out:
            done = subprocess.run(
                ["python3", PEER_HARNESS, "--display", DISPLAY, "--work",
                 os.path.join(work, "scratch"), "--editors", PEER_EDITOR, "--add",
                 "woxel=" + woxel, "--modified", "woxel=", "--tests", "start", "--runs", "3",
                 "--out", os.path.join(work, "results.md"), "--raw", raw],
                stdout=out, stderr=subprocess.STDOUT, check=False)
        if done.returncode != 0:
            warn("bench: the harness failed: " + tail(log))
            return
        with open(raw) as f:
            runs = json.load(f)["results"]

        def median_ms(editor):
            times = [r["window_s"] for r in runs
                     if r.get("test") == "start" and r["editor"] == editor and r.get("window_s")]
            return statistics.median(times) * 1000 if times else None

        ours, theirs = median_ms("woxel"), median_ms(PEER_EDITOR)
        yield ("head", "startup_ms", "woxel", PEER_EDITOR)
        if ours is None:
            warn("bench: no woxel start-up was measured")
            return
        yield ("figure", "startup_ms", "%.0f" % ours, "%.0f" % theirs if theirs else "")
        if theirs:
            yield ("figure", "startup_vs_peer", "%.3f" % (ours / theirs))
    finally:
        shutil.rmtree(work, ignore_errors=True)


def cpu_ticks(pid):
    with open("/proc/%d/stat" % pid) as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return int(fields[11]) + int(fields[12])


def window_named(title, deadline, env):
    """The id of the first window whose title starts with `title` and a blank, or None."""
    while time.monotonic() < deadline:
        # xdotool's name search misses titles that are only in UTF-8: read the window tree.
        tree = subprocess.run(["xwininfo", "-root", "-tree"], env=env, capture_output=True,
                              text=True, check=False).stdout.splitlines()
        found = [line.split()[0] for line in tree if '"' + title + " " in line]
        if found:
            return found[0]
        time.sleep(0.05)
    return None


def produce_woxel_session():
    """On an Xvfb of its own (WOXEL_BENCH_DISPLAY2, :96) with a private runtime folder, so no
    other woxel takes the hand-off: a primary woxel with a small file; its CPU over 10 s of
    nothing happening, 3 s after its window appeared (% of one core; the X server's beside);
    then 3 second starts `woxel OTHER`, each timed from launch until the primary's window title
    names OTHER (the round trip), median; beside it, until the second process exited (it exits
    once it has sent the request, without waiting for an answer)."""
    if not shutil.which("Xvfb") or not shutil.which("xprop"):
        warn("bench: Xvfb or xprop missing; handoff_ms and idle_cpu_pct skipped")
        return
    woxel = woxel_binary()
    work = tempfile.mkdtemp()
    runtime = os.path.join(work, "run")
    os.mkdir(runtime, 0o700)
    env = dict(os.environ, DISPLAY=DISPLAY2, XDG_RUNTIME_DIR=runtime, HOME=work,
               LANG="C.UTF-8")
    for name in ("a.txt", "b1.txt", "b2.txt", "b3.txt"):
        with open(os.path.join(work, name), "w") as f:
            f.write("hello\n" * 100)
    xvfb = subprocess.Popen(["Xvfb", DISPLAY2, "-screen", "0", "1920x1080x24", "-nolisten",
                             "tcp"], stderr=subprocess.DEVNULL)
    primary = None
    try:
        time.sleep(1)
        primary = subprocess.Popen([woxel, "a.txt"], cwd=work, env=env,
                                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        wid = window_named("a.txt", time.monotonic() + 30, env)
        if wid is None:
            warn("bench: woxel showed no window titled a.txt")
            return
        time.sleep(3)
        hz = os.sysconf("SC_CLK_TCK")
        t0, ours0, x0 = time.monotonic(), cpu_ticks(primary.pid), cpu_ticks(xvfb.pid)
        time.sleep(10)
        t1, ours1, x1 = time.monotonic(), cpu_ticks(primary.pid), cpu_ticks(xvfb.pid)
        yield ("head", "idle_cpu_%_of_a_core", "woxel", "Xvfb")
        yield ("figure", "idle_cpu_pct", "%.1f" % (100 * (ours1 - ours0) / hz / (t1 - t0)),
               "%.1f" % (100 * (x1 - x0) / hz / (t1 - t0)))
        titles, exits = [], []
        for other in ("b1.txt", "b2.txt", "b3.txt"):
            spy = subprocess.Popen(["xprop", "-spy", "-id", wid, "_NET_WM_NAME"], env=env,
                                   stdout=subprocess.PIPE, text=True)
            spy.stdout.readline()  # the current title
            seen = []

            def watch(spy=spy, other=other, seen=seen):
                for line in spy.stdout:
                    if other in line:
                        seen.append(time.monotonic())
                        return

            reader = threading.Thread(target=watch, daemon=True)
            start = time.monotonic()
            reader.start()
            second = subprocess.Popen([woxel, other], cwd=work, env=env,
                                      stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            second.wait(timeout=30)
            exits.append(time.monotonic() - start)
            reader.join(timeout=10)  # a title that never changes ends the wait
            titles += [t - start for t in seen]
            spy.kill()
            spy.wait()
            time.sleep(1)
        if len(titles) < len(exits):
            warn("bench: the primary's title did not change after a second start")
            return
        yield ("head", "handoff_ms", "until_title", "until_exit")
        yield ("figure", "handoff_ms", "%.0f" % (1000 * statistics.median(titles)),
               "%.0f" % (1000 * statistics.median(exits)))
    finally:
        if primary:
            primary.terminate()
            primary.wait()
        xvfb.terminate()
        xvfb.wait()
        shutil.rmtree(work, ignore_errors=True)


# The peers the large-file figures are compared with, each measured in the same harness run as
# woxel (a comma list of the harness's editors). In the harness's reference run of all five
# Debian peers geany opened 20 and 100 MB fastest, held the least memory and idled lowest, and
# featherpad typed cheapest; the others trail them in every figure here. featherpad takes
# 7 to 20 s for each 100 MB opening, so it only joins the typing rounds.
OPEN_PEERS = os.environ.get("WOXEL_BENCH_OPEN_PEERS", "geany")
TYPING_PEERS = os.environ.get("WOXEL_BENCH_TYPING_PEERS", "geany,featherpad")
# The harness's scratch folder, kept between runs for its generated test files and compiled
# watcher; the editors' home and the logs are made anew for every run (woxel's backups of the
# saved 20 MB file would pile up otherwise).
PEER_WORK = os.path.join(DATA, "peers")


def have_peer_harness(skipped):
    """Whether the harness is there; says which figures are skipped when it is not."""
    if os.path.isfile(PEER_HARNESS):
        return True
    warn("bench: %s is absent; %s skipped" % (PEER_HARNESS, skipped))
    return False


def run_beside_peers(options):
    """Runs the harness with `options` in the scratch folder; its raw JSON results, or None
    with the reason on stderr when it fails."""
    for name in ("home", "runtime", "logs", "runs"):
        shutil.rmtree(os.path.join(PEER_WORK, name), ignore_errors=True)
    os.makedirs(PEER_WORK, exist_ok=True)
    log = os.path.join(PEER_WORK, "harness.log")
    fd, raw = tempfile.mkstemp(suffix=".json")
    os.close(fd)
    try:
        with open(log, "w") as out:
            done = subprocess.run(
                ["python3", PEER_HARNESS, "--display", DISPLAY, "--work", PEER_WORK, "--out",
                 raw[:-len(".json")] + ".md", "--raw", raw] + options,
                stdout=out, stderr=subprocess.STDOUT, check=False)
        if done.returncode != 0:
            warn("bench: the harness failed: " + tail(log))
            return None
        with open(raw) as f:
            return json.load(f)
    finally:
        for path in (raw, raw[:-len(".json")] + ".md"):
            if os.path.exists(path):
                os.remove(path)


def woxel_marks_edits(woxel):
    """Whether woxel's title gets the harness's modified mark ("*" in front) once a key is typed
    into a freshly opened file, within a few seconds: the harness's typing test needs it, and
    waits minutes for it in vain otherwise. Uses the harness's own session and readiness probe,
    in a process of its own as the harness is a script of its own."""
    probe = r"""
import os, shutil, sys
harness, woxel, display, work = sys.argv[1:]
sys.path.insert(0, os.path.dirname(harness))
import bench
shutil.rmtree(work, ignore_errors=True)
os.makedirs(work)
folder = os.path.join(work, "file")
os.makedirs(folder)
path = os.path.join(folder, "probe.txt")
with open(path, "w") as f:
    f.write("probe\n")
session = bench.Session(display, work)
try:
    run = bench.Run(session, bench.build_xwatch(work), "woxel",
                    dict(cmd=[woxel, "{file}"], modified=r"^\*"), path, "probe")
    try:
        marked = run.wait_window(30) is not None and run.wait_ready(5) is not None
    finally:
        run.kill()
finally:
    session.close()
    shutil.rmtree(work, ignore_errors=True)
sys.exit(0 if marked else 1)
"""
    done = subprocess.run(["python3", "-", PEER_HARNESS, woxel, DISPLAY,
                           os.path.join(PEER_WORK, "probe")], input=probe, text=True,
                          check=False)
    return done.returncode == 0


def best_of_peers(peers, measure, name, shown, rows):
    """The lowest of the peers' values, with a row for each peer's when `rows`."""
    best = None
    for editor in peers:
        theirs = measure(editor)
        if rows:
            yield ("row", "%s_%s" % (name, editor), "-",
                   shown % theirs if theirs is not None else "failed")
        if theirs is not None and (best is None or theirs < best):
            best = theirs
    return best


def produce_woxel_open():
    """Opening the 20 MB and the 100 MB test files of the harness beside the open peers, 3
    rounds, medians (the 8 KiB file too, for what opening adds to the memory): from launch
    until the first window titled with the file is viewable (woxel puts the name in its title
    once the file is loaded, so this is its first frame showing the file), and until a key typed
    into it showed in the title (the modified mark); the main process's resident memory 3 s
    after that (for woxel without a mark, 3 s after the window). An editor that shows its window
    titled before the text is in (gedit marks its title while loading) counts until the mark
    cleared."""
    if not have_peer_harness("the opening figures"):
        return
    woxel = woxel_binary()
    mark = [] if woxel_marks_edits(woxel) else ["--modified", "woxel="]
    data = run_beside_peers(["--editors", OPEN_PEERS, "--add", "woxel=" + woxel] + mark +
                            ["--tests", "open", "--sizes", "small.txt,t20m.txt,t100m.txt",
                             "--open-runs", "3", "--quiet-max", "5"])
    if data is None:
        return
    runs = [r for r in data["results"] if r.get("test") == "open"]
    peers = sorted({r["editor"] for r in runs} - {"woxel"})

    def median(file, editor, value):
        values = [value(r) for r in runs if r["file"] == file and r["editor"] == editor
                  and not r.get("error") and value(r) is not None]
        return statistics.median(values) if values else None

    def shown_ms(r):
        if r.get("window_s") is None:
            return None
        return 1000 * max(r["window_s"], r.get("load_mark_cleared_s") or 0)

    def rss_mb(r):
        return r["rss_kib"] / 1024 if r.get("rss_kib") else None

    def input_ms(r):
        return 1000 * r["ready_s"] if r.get("ready_s") else None

    def compare(kind, name, file, value, ratio=None):
        """A line of woxel's median beside the best peer's; with `ratio`, each peer's row
        before it and woxel's ratio to the best after it."""
        best = yield from best_of_peers(peers, lambda editor: median(file, editor, value), name,
                                        "%.0f", ratio is not None)
        ours = median(file, "woxel", value)
        if ours is None:
            warn("bench: woxel gave no %s" % name)
            return
        yield (kind, name, "%.0f" % ours, "%.0f" % best if best is not None else "")
        if ratio and best:
            yield ("figure", ratio, "%.3f" % (ours / best))

    for r in runs:
        if r.get("error"):
            warn("bench: %s, %s, round %s: %s" % (r["editor"], r["file"], r["round"],
                                                 r["error"]))
    yield ("head", "open_ms_and_MB", "woxel", "best_peer")
    yield from compare("figure", "open_20mb_ms", "t20m.txt", shown_ms, "open_20mb_vs_best_peer")
    yield from compare("figure", "open_100mb_ms", "t100m.txt", shown_ms,
                       "open_100mb_vs_best_peer")
    yield from compare("figure", "open_100mb_rss_mb", "t100m.txt", rss_mb,
                       "open_100mb_rss_vs_best_peer")
    yield from compare("row", "open_20mb_rss_mb", "t20m.txt", rss_mb)
    yield from compare("row", "open_8kb_rss_mb", "small.txt", rss_mb)
    yield from added_rss(peers, lambda file, editor: median(file, editor, rss_mb))
    # Until a key typed into the opened file showed in the title.
    yield from compare("figure", "open_20mb_input_ms", "t20m.txt", input_ms,
                       "open_20mb_input_vs_best_peer")
    yield from compare("figure", "open_100mb_input_ms", "t100m.txt", input_ms,
                       "open_100mb_input_vs_best_peer")


def added_rss(peers, rss_mb):
    """What opening the 100 MB file adds to an editor's resident memory over opening the 8 KiB
    one, woxel's beside the least of the peers'; `rss_mb(file, editor)` is the median."""

    def added(editor):
        big, small = rss_mb("t100m.txt", editor), rss_mb("small.txt", editor)
        return big - small if big is not None and small is not None else None

    best = yield from best_of_peers(peers, added, "open_100mb_added_rss_mb", "%.0f", True)
    ours = added("woxel")
    if ours is None:
        warn("bench: woxel gave no resident memory for the 8 KiB or the 100 MB file")
        return
    yield ("row", "open_100mb_added_rss_mb", "%.0f" % ours, "%.0f" % best if best else "")
    if best and best > 0:
        yield ("figure", "open_100mb_added_rss_vs_best_peer", "%.3f" % (ours / best))


# Opens woxel on the harness's 100 MiB file and on ten copies of it, round after round, with
# the harness's own session, readiness probe and memory sample (in a process of its own, as the
# harness is a script of its own); prints each run's record as a JSON line.
OPEN_BIG_SCRIPT = r"""
import json, os, shutil, sys
harness, woxel, display, work, rounds = sys.argv[1:]
sys.path.insert(0, os.path.dirname(harness))
import bench, gen_text
data = os.path.join(work, "data")
files = gen_text.ensure(data, quiet=True)
big = os.path.join(data, "t1g.txt")
if not os.path.exists(big) or os.path.getsize(big) != 10 * os.path.getsize(files["t100m.txt"]):
    with open(big + ".new", "wb") as out:
        for _ in range(10):
            with open(files["t100m.txt"], "rb") as part:
                shutil.copyfileobj(part, out, 1 << 24)
    os.replace(big + ".new", big)
for path in (files["t100m.txt"], big):
    with open(path, "rb") as f:
        while f.read(1 << 24):
            pass
ctx = bench.Ctx()
ctx.work = work
ctx.xwatch = bench.build_xwatch(work)
ctx.sess = bench.Session(display, work)
editor = dict(cmd=[woxel, "{file}"], modified=r"^\*")
try:
    bench.test_open(ctx, "woxel", editor, files["small.txt"], 0, settle=1.0)
    for rnd in range(1, int(rounds) + 1):
        for path in (files["t100m.txt"], big):
            res = bench.test_open(ctx, "woxel", editor, path, rnd, ready_timeout=300.0)
            res.pop("other_windows", None)
            print(json.dumps(res), flush=True)
finally:
    ctx.sess.close()
    shutil.rmtree(os.path.join(work, "runs"), ignore_errors=True)
"""


def produce_woxel_open_1gb():
    """Opening a 1 GB file (ten copies of the harness's 100 MiB file, made once in its scratch
    folder) and the 100 MiB file, 2 rounds, medians: from launch until a key typed into it
    showed in the title, against the same for 100 MiB; the main process's resident memory 3 s
    after that, against the file's size."""
    if not have_peer_harness("the 1 GB opening figures"):
        return
    woxel = woxel_binary()
    if not woxel_marks_edits(woxel):
        warn("bench: woxel's title shows no modified mark after typing; no 1 GB figures")
        return
    for name in ("home", "runtime", "logs", "runs"):
        shutil.rmtree(os.path.join(PEER_WORK, name), ignore_errors=True)
    done = subprocess.run(["python3", "-", PEER_HARNESS, woxel, DISPLAY, PEER_WORK, "2"],
                          input=OPEN_BIG_SCRIPT, stdout=subprocess.PIPE, text=True,
                          check=False)
    runs = [json.loads(line) for line in done.stdout.splitlines() if line.startswith("{")]
    for r in runs:
        if r.get("error"):
            warn("bench: woxel, %s, round %s: %s" % (r["file"], r["round"], r["error"]))

    def median(file, key):
        values = [r[key] for r in runs if r["file"] == file and r.get(key) and not r.get("error")]
        return statistics.median(values) if values else None

    ready_100m, ready_1g = median("t100m.txt", "ready_s"), median("t1g.txt", "ready_s")
    rss_1g = median("t1g.txt", "rss_kib")
    size = next((r["size"] for r in runs if r["file"] == "t1g.txt"), None)
    if ready_1g is None or ready_100m is None or rss_1g is None:
        warn("bench: woxel gave no input time or memory for the 1 GB file")
        return
    yield ("head", "open_1gb", "woxel", "100mb_or_file")
    yield ("figure", "open_1gb_input_ms", "%.0f" % (1000 * ready_1g), "%.0f" % (1000 * ready_100m))
    yield ("figure", "open_1gb_input_vs_100mb", "%.3f" % (ready_1g / ready_100m))
    yield ("figure", "open_1gb_rss_mb", "%.0f" % (rss_1g / 1024), "%.0f" % (size / 2 ** 20))
    yield ("figure", "open_1gb_rss_vs_file", "%.3f" % (rss_1g * 1024 / size))


def keystroke_ratios(places, place_ms, peers):
    """Woxel's CPU per key at each place typed at beside the best peer's at the same place; the
    figure is the worst of those ratios, and the start against the end is one of its own."""
    worst = None
    for place in places:
        best = None
        for editor in peers:
            theirs = place_ms(editor, place)
            if theirs is not None and (best is None or theirs < best):
                best = theirs
        ours = place_ms("woxel", place)
        yield ("row", "keystroke_cpu_ms_20mb_" + place, "%.3f" % ours,
               "%.3f" % best if best is not None else "")
        if best:
            worst = max(worst or 0.0, ours / best)
        else:
            warn("bench: no peer typed at the %s with CPU to compare" % place)
    if worst is not None:
        yield ("figure", "keystroke_cpu_20mb_vs_best_peer", "%.3f" % worst)
    if "start" in places and "end" in places and place_ms("woxel", "end"):
        yield ("figure", "keystroke_start_vs_end_20mb",
               "%.3f" % (place_ms("woxel", "start") / place_ms("woxel", "end")))


def produce_woxel_typing():
    """Typing in the 20 MB test file of the harness beside the typing peers, 3 rounds, each one
    process: the window at 1280x800 and focused, once the editor has fallen idle (at most
    10 s) its CPU over 5 s of nothing happening (% of one core); then 200 letters and blanks
    typed by xdotool at the end of the text and again at its start, CPU per key above that idle
    rate (median of the rounds, the slower of the two places; the ratio to the best peer is
    taken place by place, the worse one counting), and a save (Ctrl+S) after each,
    whose file must hold every typed character in place. A figure is only given when every key
    of every round arrived. The harness knows that input was taken from the title's modified
    mark, so woxel is left out while its title has none."""
    if not have_peer_harness("the typing and idle figures"):
        return
    woxel = woxel_binary()
    add = []
    if woxel_marks_edits(woxel):
        add = ["--add", "woxel=" + woxel]
    else:
        warn("bench: woxel's title shows no modified mark after typing; typing and idle "
             "figures measured for the peers only")
    data = run_beside_peers(["--editors", TYPING_PEERS] + add +
                            ["--tests", "keys", "--runs", "3", "--keys-quiet-max", "10"])
    if data is None:
        return
    runs = [r for r in data["results"] if r.get("test") == "keys"]
    places = data["meta"]["keys_positions"]
    peers = sorted({r["editor"] for r in runs} - {"woxel"})

    def arrived(editor):
        """How many (round, place) typings of the editor arrived whole, of how many."""
        mine = [r for r in runs if r["editor"] == editor]
        whole = sum(1 for r in mine for place in places if r.get("keys_%s_arrived" % place))
        return whole, len(mine) * len(places)

    def place_ms(editor, place):
        """The median CPU per key at one place over the rounds whose keys all arrived there."""
        values = [r["keys_%s_ms_per_key" % place] for r in runs
                  if r["editor"] == editor and r.get("keys_%s_arrived" % place)]
        return statistics.median(values) if values else None

    def per_key_ms(editor):
        """Of the places typed at, the slower one's median."""
        medians = [place_ms(editor, place) for place in places]
        return None if None in medians else max(medians)

    def idle_pct(editor):
        values = [r["idle_cpu_pct"] for r in runs if r["editor"] == editor
                  and not r.get("error") and r.get("idle_cpu_pct") is not None]
        return statistics.median(values) if values else None

    for r in runs:
        if r.get("error"):
            warn("bench: %s, round %s: %s" % (r["editor"], r["round"], r["error"]))
    yield ("head", "typing_20mb", "woxel", "best_peer")
    for editor in peers:
        yield ("row", "keys_arrived_" + editor, "-", "%d/%d" % arrived(editor))
    best_keys = yield from best_of_peers(peers, per_key_ms, "keystroke_cpu_ms_20mb", "%.2f",
                                         True)
    best_idle = yield from best_of_peers(peers, idle_pct, "idle_cpu_pct_20mb", "%.2f", True)
    if not any(r["editor"] == "woxel" for r in runs):
        return
    whole, total = arrived("woxel")
    yield ("row", "keys_arrived_woxel", "%d/%d" % (whole, total))
    ours = per_key_ms("woxel")
    if whole < total or ours is None:
        warn("bench: only %d of %d typings into woxel arrived whole; no keystroke figure"
             % (whole, total))
    else:
        yield ("figure", "keystroke_cpu_ms_20mb", "%.3f" % ours,
               "%.3f" % best_keys if best_keys else "")
        yield from keystroke_ratios(places, place_ms, peers)
    ours = idle_pct("woxel")
    if ours is not None:
        yield ("figure", "idle_cpu_pct_20mb", "%.2f" % ours,
               "%.2f" % best_idle if best_idle is not None else "")
        # CPU time comes in 10 ms ticks: an idle peer can measure 0, which leaves no ratio.
        if best_idle:
            yield ("figure", "idle_cpu_20mb_vs_best_peer", "%.3f" % (ours / best_idle))
        elif best_idle is not None:
            warn("bench: the best peer idled at 0 %; no idle ratio")


DISPLAY3 = os.environ.get("WOXEL_BENCH_DISPLAY3", ":97")


def produce_recovery():
    """The recovery journal: its growth per key typed into a 100 MB text, before compaction
    (bench/journal_bench.cpp); then, on an Xvfb of its own (WOXEL_BENCH_DISPLAY3, :97), the
    100 MB sample text opened (launch until the window titled with it is viewable, as
    open_100mb_ms counts) beside it recovered from a journal of 10,000 typed keys a crash left
    (woxel started without a file, until the window titled with the recovered document is), 3
    runs each, medians; beside the recovery, until a key (Ctrl+Z, undoing the recovered
    changes, a step that spans nearly the whole text) showed in the title."""
    result = counters(gbench_rows("^BM_journal_bytes_per_key"))
    if result is None:
        warn("bench: the journal benchmark failed")
    else:
        yield ("head", "recovery_journal", "woxel", "-")
        yield ("figure", "journal_bytes_per_key", "%.1f" % number(result["journal_bytes_per_key"]))
    if not shutil.which("Xvfb") or not shutil.which("xdotool"):
        warn("bench: Xvfb or xdotool missing; recover_100mb_ms skipped")
        return
    woxel = woxel_binary()
    subprocess.run(["cmake", "--build", BUILD, "--target", "woxel_journal_make"],
                   stdout=subprocess.DEVNULL, check=True)
    sample = sample_file(5)
    work = tempfile.mkdtemp(dir=DATA)
    text = os.path.join(work, "t100m.txt")
    shutil.copyfile(sample, text)
    runtime = os.path.join(work, "run")
    os.mkdir(runtime, 0o700)
    state = os.path.join(work, "state")
    env = dict(os.environ, DISPLAY=DISPLAY3, XDG_RUNTIME_DIR=runtime, HOME=work,
               XDG_STATE_HOME=state, XDG_CONFIG_HOME=os.path.join(work, "config"),
               XDG_CACHE_HOME=os.path.join(work, "cache"), LANG="C.UTF-8")
    xvfb = subprocess.Popen(["Xvfb", DISPLAY3, "-screen", "0", "1920x1080x24", "-nolisten",
                             "tcp"], stderr=subprocess.DEVNULL)

    def launched(argv):
        return subprocess.Popen(argv, cwd=work, env=env, stdout=subprocess.DEVNULL,
                                stderr=subprocess.DEVNULL)

    def ended(program):
        program.kill()
        program.wait()
        # The window of a killed process lingers for a moment: the next run must not take it.
        deadline = time.monotonic() + 10
        for title in ("t100m.txt", "*t100m.txt"):
            while (time.monotonic() < deadline
                   and window_named(title, time.monotonic() + 0.01, env)):
                time.sleep(0.05)

    opened, recovered, taken = [], [], []
    try:
        time.sleep(1)
        for _ in range(3):
            start = time.monotonic()
            program = launched([woxel, "t100m.txt"])
            if window_named("t100m.txt", time.monotonic() + 60, env):
                opened.append(time.monotonic() - start)
            ended(program)
            shutil.rmtree(state, ignore_errors=True)
            subprocess.run([tool("woxel_journal_make"), text,
                            os.path.join(state, "oxel", "recovery"), "10000"], check=True)
            start = time.monotonic()
            program = launched([woxel])
            wid = window_named("*t100m.txt", time.monotonic() + 60, env)
            if wid:
                recovered.append(time.monotonic() - start)
                subprocess.run(["xdotool", "mousemove", "--window", wid, "500", "400"], env=env,
                               check=False)
                while time.monotonic() - start < 60:
                    subprocess.run(["xdotool", "key", "ctrl+z"], env=env, check=False)
                    if window_named("t100m.txt", time.monotonic() + 0.1, env):
                        taken.append(time.monotonic() - start)
                        break
            ended(program)
    finally:
        xvfb.terminate()
        xvfb.wait()
        shutil.rmtree(work, ignore_errors=True)
    if not opened or not recovered:
        warn("bench: woxel showed no window for the 100 MB text")
        return
    ours, theirs = statistics.median(recovered), statistics.median(opened)
    yield ("head", "recover_100mb_ms", "recovered", "opened")
    yield ("figure", "recover_100mb_ms", "%.0f" % (1000 * ours), "%.0f" % (1000 * theirs))
    if taken:
        yield ("row", "recover_100mb_undo_ms", "%.0f" % (1000 * statistics.median(taken)))
    yield ("figure", "recover_vs_open_100mb", "%.3f" % (ours / theirs))


# Figure -> the producer that measures it, in the order of the table.
FIGURES = [
    ("search_vs_rg_min", produce_search_vs_rg),
    ("search_gbps_min", produce_search_vs_rg),
    ("core_ns_per_byte_max", produce_core_passes),
    ("save_20mb_vs_cp", produce_save_vs_cp),
    ("history_growth_ratio", produce_history_growth),
    ("undo_redo_20mb_ms", produce_undo_redo),
    ("text_edit_1gb_us", produce_text_edit),
    ("text_load_vs_read", produce_text_load),
    ("text_overhead_ratio", produce_text_overhead),
    ("text_overhead_edited_ratio", produce_text_overhead),
    ("text_runs_search_ratio", produce_text_runs_search),
    ("rope_words_ratio", produce_text_runs_search),
    ("frame_idle_1mb_ms", produce_widget_frames),
    ("frame_find_1mb_ms", produce_widget_frames),
    ("frame_type_1mb_ms", produce_widget_frames),
    ("frame_idle_20mb_ms", produce_widget_frames),
    ("frame_find_20mb_ms", produce_widget_frames),
    ("frame_type_20mb_ms", produce_widget_frames),
    ("frame_type_1gb_vs_1mb", produce_frame_type_1gb),
    ("frame_enter_20mb_ms", produce_frame_edits),
    ("frame_enter_20mb_vs_type", produce_frame_edits),
    ("frame_line_move_20mb_ms", produce_frame_edits),
    ("frame_line_move_20mb_vs_type", produce_frame_edits),
    ("frame_carets_20mb_ms", produce_frame_edits),
    ("frame_carets_20mb_vs_type", produce_frame_edits),
    ("frame_type_find_20mb_ms", produce_frame_edits),
    ("frame_type_find_20mb_vs_type", produce_frame_edits),
    ("frame_type_long_line_20mb_ms", produce_frame_edits),
    ("startup_ms", produce_woxel_startup),
    ("startup_vs_peer", produce_woxel_startup),
    ("handoff_ms", produce_woxel_session),
    ("idle_cpu_pct", produce_woxel_session),
    ("open_20mb_ms", produce_woxel_open),
    ("open_20mb_vs_best_peer", produce_woxel_open),
    ("open_100mb_ms", produce_woxel_open),
    ("open_100mb_vs_best_peer", produce_woxel_open),
    ("open_100mb_rss_mb", produce_woxel_open),
    ("open_100mb_rss_vs_best_peer", produce_woxel_open),
    ("open_100mb_added_rss_vs_best_peer", produce_woxel_open),
    ("open_20mb_input_ms", produce_woxel_open),
    ("open_20mb_input_vs_best_peer", produce_woxel_open),
    ("open_100mb_input_ms", produce_woxel_open),
    ("open_100mb_input_vs_best_peer", produce_woxel_open),
    ("open_1gb_input_ms", produce_woxel_open_1gb),
    ("open_1gb_input_vs_100mb", produce_woxel_open_1gb),
    ("open_1gb_rss_mb", produce_woxel_open_1gb),
    ("open_1gb_rss_vs_file", produce_woxel_open_1gb),
    ("keystroke_cpu_ms_20mb", produce_woxel_typing),
    ("keystroke_cpu_20mb_vs_best_peer", produce_woxel_typing),
    ("keystroke_start_vs_end_20mb", produce_woxel_typing),
    ("idle_cpu_pct_20mb", produce_woxel_typing),
    ("idle_cpu_20mb_vs_best_peer", produce_woxel_typing),
    ("journal_bytes_per_key", produce_recovery),
    ("recover_100mb_ms", produce_recovery),
    ("recover_vs_open_100mb", produce_recovery),
]


# The goals the figures are held to, shown beside them ("<=" or ">=" and a bound).
GOALS = {
    "search_vs_rg_min": ">= 1", "frame_find_20mb_ms": "< 2",
    "frame_type_1gb_vs_1mb": "<= 1.5", "frame_enter_20mb_vs_type": "<= 1.5",
    "frame_line_move_20mb_vs_type": "<= 1.5", "frame_carets_20mb_vs_type": "<= 1.5",
    "frame_type_find_20mb_vs_type": "<= 1.5", "frame_type_long_line_20mb_ms": "<= 2",
    "open_100mb_vs_best_peer": "<= 0.5", "open_100mb_rss_vs_best_peer": "<= 1.0",
    "open_100mb_added_rss_vs_best_peer": "<= 0.7", "open_20mb_input_vs_best_peer": "<= 0.5",
    "open_100mb_input_vs_best_peer": "<= 0.5", "open_1gb_input_vs_100mb": "<= 5",
    "open_1gb_rss_vs_file": "<= 1.25", "keystroke_cpu_20mb_vs_best_peer": "<= 1.0",
    "keystroke_start_vs_end_20mb": "<= 1.2",
}
# Producers that open 1 GB files for minutes: they run when one of their figures is named, or
# with WOXEL_BENCH_BIG=1 in a run of every figure. (The 1 GiB frames take about 20 s.)
BIG = (produce_woxel_open_1gb,)


# ---- Main.


def producers_for(wanted):
    """The producers behind the requested figures (all when none are, the big ones only when
    asked for), each once, in table order."""
    chosen = []
    every = os.environ.get("WOXEL_BENCH_BIG") == "1"
    for name, producer in FIGURES:
        if not wanted and producer in BIG and not every:
            continue
        if (not wanted or name in wanted) and producer not in chosen:
            chosen.append(producer)
    return chosen


def table_line(line):
    """A producer's line as the table shows it: names indented under their head, a blank line
    before each head."""
    kind, name, values = line[0], line[1], list(line[2:]) + ["", ""]
    prefix = "  " if kind == "row" else "\n" if kind == "head" else ""
    goal = "goal" if kind == "head" else GOALS.get(name, "") if kind == "figure" else ""
    return ("%-34s %14s %14s %8s" % (prefix + name, values[0], values[1], goal)).rstrip()


def json_number(text):
    value = float(text)
    return int(value) if value.is_integer() and "." not in text and "e" not in text else value


def merge_figures(path, figures):
    """Merges `figures` into the JSON object at `path`, newer values winning; one figure per
    line."""
    recorded = {}
    try:
        with open(path) as f:
            recorded = json.load(f)
    except (OSError, ValueError):
        pass
    if not isinstance(recorded, dict):
        recorded = {}
    recorded.update(figures)
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path + ".new", "w") as f:
        json.dump(recorded, f, indent=2)
        f.write("\n")
    os.replace(path + ".new", path)


def main(wanted):
    known = [name for name, _ in FIGURES]
    for name in wanted:
        if name not in known:
            warn("bench: unknown figure %s; known: %s " % (name, " ".join(known)))
            return 2
    producers = producers_for(wanted)

    subprocess.run([os.path.join(ROOT, "scripts", "setup")], check=True)
    subprocess.run(["cmake", "-S", ROOT, "-B", BUILD, "-G", "Ninja", "-DCMAKE_BUILD_TYPE=Release",
                    "-DWOXEL_TESTS=OFF"], stdout=subprocess.DEVNULL, check=True)
    subprocess.run(["cmake", "--build", BUILD, "--target", "woxel_bench", "woxel_search_bench",
                    "woxel_sample_text", "woxel_time", "woxel_journal_make"],
                   stdout=subprocess.DEVNULL, check=True)

    figures = {}
    print("figures by %s time" % CLOCK, flush=True)
    for producer in producers:
        for line in producer():
            print(table_line(line), flush=True)
            if line[0] == "figure":
                try:
                    figures[line[1]] = json_number(line[2])
                except ValueError:
                    warn("bench: %s is no number: %s" % (line[1], line[2]))
    merge_figures(JSON_PATH, figures)
    print("written: " + JSON_PATH)
    return 0


if __name__ == "__main__":
    try:
        sys.exit(main(sys.argv[1:]))
    except subprocess.CalledProcessError as error:
        warn("bench: %s failed with status %d" % (" ".join(map(str, error.cmd)),
                                                  error.returncode))
        sys.exit(1)
