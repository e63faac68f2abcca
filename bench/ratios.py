#!/usr/bin/env python3
"""Runs picture_bench with repetitions and prints every median throughput and
the ratios the drawing and LZ targets are stated in, each marked met or not.

    python3 bench/ratios.py build/<dir>/bench/picture_bench [extra benchmark flags]
"""
import json
import subprocess
import sys

PICTURES = ["backcg", "real580x440", "photo4000x2800", "flat4096x4096"]
CORPORA = ["text_words", "text_changelogs", "exe_cmake", "pixels_painted", "pixels_photo", "pixels_flat"]


def main():
    if len(sys.argv) < 2:
        sys.exit(__doc__)
    command = [sys.argv[1], "--benchmark_repetitions=5", "--benchmark_report_aggregates_only=true",
               "--benchmark_format=json"] + sys.argv[2:]
    run = subprocess.run(command, check=True, capture_output=True, text=True)
    sys.stdout.write(run.stdout[:run.stdout.index("{")])  # the data's description
    report = json.loads(run.stdout[run.stdout.index("{"):])
    print("load average at the start:", report["context"].get("load_avg"))
    rate = {}
    paired = {}  # median chunks / whole speed ratio, from rows that time both in turn
    for b in report["benchmarks"]:
        if b.get("aggregate_name") != "median":
            continue
        if "chunks_over_whole" in b:
            paired[b["run_name"]] = b["chunks_over_whole"]
        elif "bytes_per_second" in b:
            rate[b["run_name"]] = b["bytes_per_second"] / 1e6
    for name in sorted(rate):
        print(f"{name:40s} {rate[name]:10.1f} MB/s")

    def check(label, value, ok):
        print(f"{'met    ' if ok else 'NOT MET'} {label}: {value:.3f}")

    print()
    for p in PICTURES:
        r = lambda k: rate.get(f"{k}/{p}")
        if r("DrawRle") is None:
            continue
        memcpy_ratio = r("DrawRle") / r("memcpy")
        if p == "real580x440":
            check(f"DrawRle / memcpy on {p} >= 0.15", memcpy_ratio, memcpy_ratio >= 0.15)
        elif p == "flat4096x4096":
            check(f"DrawRle / memcpy on {p} >= 0.10", memcpy_ratio, memcpy_ratio >= 0.10)
        else:
            print(f"        DrawRle / memcpy on {p}: {memcpy_ratio:.3f}")
        reading = r("DrawRle_read_through")
        if reading is not None:
            # A draw with this reader cannot be faster than reading its columns.
            print(f"        reading the columns alone / memcpy on {p}: {reading / r('memcpy'):.3f}"
                  f" (the reading is {100 * r('DrawRle') / reading:.0f}% of DrawRle's time)")
        png = r("DrawRle") / r("libpng_decode")
        check(f"DrawRle / libpng on {p} >= 30", png, png >= 30)
        keyed = r("DrawRle") / r("DrawRleKeyed")
        check(f"DrawRleKeyed time / DrawRle time on {p} <= 1.5", keyed, keyed <= 1.5)
        clipped = r("DrawRleClipped") / r("DrawRle")
        check(f"DrawRleClipped / DrawRle per written byte on {p} >= 1", clipped, clipped >= 1)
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
