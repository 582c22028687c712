#!/usr/bin/env bash
# The mesh warp of bench_warp against the usual OpenCV recipe (peers/opencv_mesh_warp.py) on
# the same picture and grid, in one session; prints both and the ratios. Needs Debian's
# python3-opencv (scripts/bench.sh installs it).
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
bench="${TESSALY_BENCH_WARP:-$here/../build/bench/bench_warp}"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
"$bench" --write-fixture "$work"
"$bench" --benchmark_repetitions=5 --benchmark_report_aggregates_only=true \
  --benchmark_format=json >"$work/ours.json"
/usr/bin/python3 "$here/peers/opencv_mesh_warp.py" "$work/picture.png" "$work/grid.json" >"$work/peer.txt"
/usr/bin/python3 - "$work/ours.json" "$work/peer.txt" <<'PY'
import json, sys
ours = {}
for b in json.load(open(sys.argv[1]))["benchmarks"]:
    if b.get("aggregate_name") == "median":
        ours["nearest" if b["name"].startswith("BM_Warp/0") else "smoothed"] = b["real_time"]
peer = dict(line.split() for line in open(sys.argv[2]))
print("4096 x 2048 picture, 20 x 20 cells, interior nodes moved (median, ms)")
for mine, theirs in (("nearest", "nearest"), ("smoothed", "bilinear")):
    print(f"  {mine:9s} tessaly {ours[mine]:7.1f}   OpenCV recipe ({theirs}) {float(peer[theirs]):7.1f}"
          f"   ratio {float(peer[theirs]) / ours[mine]:5.1f}")
PY
