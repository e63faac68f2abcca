#!/usr/bin/env python3
"""Runs picture_bench with repetitions and prints every median throughput and
the ratios the drawing and LZ targets are stated in, each marked met or not.
Lines marked "earlier" show figures an earlier target was stated in; they are
information, not targets, and are never marked met or not.

    python3 bench/ratios.py build/<dir>/bench/picture_bench [extra benchmark flags]
"""
import json
import subprocess
import sys

PICTURES = ["backcg", "real580x440", "photo580x440", "noisy580x440", "photo4000x2800", "flat4096x4096"]
# Each drawing routine beside the plain decoder of the same routine (bench/plain_draw.h).
DRAWS = ["DrawRle", "DrawRle_bottom_up", "DrawRleKeyed", "DrawRleClipped", "DrawRleKeyedClipped"]
# Every draw against its plain loop: at least 1 on every picture, and DrawRle 5 at the
# power-of-two stride.
DRAW_RLE_OVER_PLAIN = {"flat4096x4096": 5}
# An earlier target, shown for information: DrawRle 1.5 x the plain loop on these.
EARLIER_DRAW_RLE_OVER_PLAIN = {"backcg": 1.5, "real580x440": 1.5, "photo580x440": 1.5}
CORPORA = ["text_words", "text_changelogs", "exe_cmake", "pixels_painted", "pixels_photo", "pixels_flat"]


def main():
    if len(sys.argv) < 2:
        sys.exit(__doc__)
    # The repetitions of every row are spread over the whole run in random
    # order, so that a row's median does not rest on the few seconds in which
    # its repetitions would otherwise run one after another: on a shared
    # machine the speed can change for minutes at a time.
    command = [sys.argv[1], "--benchmark_repetitions=5", "--benchmark_enable_random_interleaving=true",
               "--benchmark_report_aggregates_only=true", "--benchmark_format=json"] + sys.argv[2:]
    run = subprocess.run(command, check=True, capture_output=True, text=True)
    sys.stdout.write(run.stdout[:run.stdout.index("{")])  # the data's description
    report = json.loads(run.stdout[run.stdout.index("{"):])
    print("load average at the start:", report["context"].get("load_avg"))
    rate = {}
    paired = {}  # median chunks / whole speed ratio, from rows that time both in turn
    pairs = {}  # the drawing rows that time two draws in turn: median ratio of their times
    for b in report["benchmarks"]:
        if b.get("aggregate_name") != "median":
            continue
        if "chunks_over_whole" in b:
            paired[b["run_name"]] = b["chunks_over_whole"]
        elif "speed_ratio" in b:
            pairs[b["run_name"]] = b["speed_ratio"]
        elif "bytes_per_second" in b:
            rate[b["run_name"]] = b["bytes_per_second"] / 1e6
    for name in sorted(rate):
        print(f"{name:40s} {rate[name]:10.1f} MB/s")

    def check(label, value, ok):
        print(f"{'met    ' if ok else 'NOT MET'} {label}: {value:.3f}")

    def earlier(label, value):
        print(f"earlier {label}: {value:.3f}")

    print()
    for p in PICTURES:
        r = lambda k: rate.get(f"{k}/{p}")
        if r("DrawRle") is None:
            continue
        print(f"        {p}: " + ", ".join(f"{d} {r(d):.0f} MB/s (plain {r('plain_' + d):.0f})" for d in DRAWS))
        # Judged by the paired rows, which call the routine and its plain
        # decoder in turn, both ways round; the separate rows' ratio is
        # printed for reference.
        for d in DRAWS:
            goal = DRAW_RLE_OVER_PLAIN.get(p, 1) if d in ("DrawRle", "DrawRle_bottom_up") else 1
            for order, row in (("plain first", f"{d}_over_plain/{p}"),
                               ("library first", f"{d}_over_plain_library_first/{p}")):
                over = pairs.get(row, r(d) / r(f"plain_{d}"))
                check(f"{d} / plain (paired, {order}) on {p} >= {goal:g}", over, over >= goal)
                if d == "DrawRle" and p in EARLIER_DRAW_RLE_OVER_PLAIN:
                    earlier(f"target {EARLIER_DRAW_RLE_OVER_PLAIN[p]:g}, {d} / plain (paired, {order}) on {p}", over)
            print(f"        {d} / plain from separate rows on {p}: {r(d) / r('plain_' + d):.3f}")
        def check_paired_only(rows, label, goal):
            for order, row in (("plain first", f"{rows}_over_plain/{p}"),
                               ("library first", f"{rows}_over_plain_library_first/{p}")):
                if row in pairs:
                    check(f"DrawRle / plain {label} (paired, {order}) on {p} >= {goal:g}", pairs[row], pairs[row] >= goal)

        # DrawRle with other branches run before each draw.
        check_paired_only("DrawRle_cold", "after other branches", DRAW_RLE_OVER_PLAIN.get(p, 1))
        # The picture drawn into a screen whose stride is a power of two.
        check_paired_only("DrawRle_screen", "at a screen's stride", 1)
        reading = r("plain_read_through")
        print(f"        plain reading alone / plain DrawRle on {p}: {reading / r('plain_DrawRle'):.3f}"
              f" (DrawRle / reading alone: {r('DrawRle') / reading:.3f})")
        memcpy_ratio = r("DrawRle") / r("memcpy")
        if p == "real580x440":
            check(f"DrawRle / memcpy on {p} >= 0.15", memcpy_ratio, memcpy_ratio >= 0.15)
        elif p == "flat4096x4096":
            check(f"DrawRle / memcpy on {p} >= 0.10", memcpy_ratio, memcpy_ratio >= 0.10)
        else:
            print(f"        DrawRle / memcpy on {p}: {memcpy_ratio:.3f}")
        png = r("DrawRle") / r("libpng_decode")
        check(f"DrawRle / libpng on {p} >= 30", png, png >= 30)
        keyed = pairs.get(f"DrawRle_over_DrawRleKeyed/{p}", r("DrawRle") / r("DrawRleKeyed"))
        earlier(f"target <= 1.5, DrawRleKeyed time / DrawRle time (paired) on {p}", keyed)
        print(f"        DrawRleClipped / DrawRle per written byte on {p}: {r('DrawRleClipped') / r('DrawRle'):.3f}")
    for c in CORPORA:
        r = lambda k: rate.get(f"{k}/{c}")
        if r("DecodeLz_whole") is None:
            continue
        zlib = r("DecodeLz_whole") / r("zlib_inflate")
        check(f"DecodeLz / zlib inflate on {c} > 1", zlib, zlib > 1)
        base = r("DecodeLz_whole") / r("lz_baseline")
        check(f"DecodeLz / byte-at-a-time on {c} >= 2", base, base >= 2)
        # The separate rows swing with the other core's load; the paired row
        # times both in turn within each iteration and is the figure to judge.
        # The target is DecodeLz's own: the entry point an engine calls, with
        # no output bound. The checked stream's figure is shown beside it.
        print(f"        DecodeLz 4 KiB / whole from separate rows on {c}: "
              f"{r('DecodeLz_4KiB') / r('DecodeLz_whole'):.3f}")
        entry = paired.get(f"DecodeLz_4KiB_over_whole/{c}")
        if entry is not None:
            check(f"DecodeLz 4 KiB chunks / whole (paired) on {c} >= 0.95", entry, entry >= 0.95)
        checked = paired.get(f"DecodeLzChunk_4KiB_over_whole/{c}")
        if checked is not None:
            print(f"        checked stream (LzBeginStream + DecodeLzChunk) 4 KiB chunks / whole (paired) on {c}: "
                  f"{checked:.3f}")


if __name__ == "__main__":
    main()
