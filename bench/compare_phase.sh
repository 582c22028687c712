#!/usr/bin/env bash
# Rebuilt phases against the simple phase model and fast Griffin-Lim (100 iterations from
# random phases, numpy: bench/peers/image_to_fgla.py), on the same pictures (range 60 dB, log
# scale), at the block sizes of $TESSALY_BLOCKS (256, 1024 and 4096 unless given):
#   quality: the spectral convergence of each resynthesis against its original, sound by sound
#            (../shared/tools/sc.py, or $TESSALY_SC; lower is better), on real speech and music
#            from Debian packages (alsa-utils' spoken channel names, espeak-ng, the game music of
#            planetblupi-music-ogg), a fast glide and a steady tone made with sox; the peer's
#            figure is the mean over the random starts of seeds 1 to 5;
#   cost:    the whole img2wav process on a 10-minute 44.1 kHz picture of that music at block
#            1024, simple against rebuilt (hyperfine: wall time and CPU-seconds, user and
#            system, of all threads) and the numpy peer (one run), with peak memory.
# Skip the cost part with --quality-only. Needs what scripts/bench.sh installs.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
cli="${TESSALY_CLI:-$here/../build/cli/tessaly-cli}"
sc="${TESSALY_SC:-$here/../../shared/tools/sc.py}"
py=/usr/bin/python3
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
cd "$work"

source "$here/sounds.sh"
tessaly_bench_sounds
# Six bins a column at block 1024: a partial that crosses a bin between two columns.
sox -n -r 44100 -b 16 glide.wav synth 3 sine 200-8000 vol 0.5
sox -n -r 44100 -b 16 tone.wav synth 6 sine 440 vol 0.5

figure() { "$py" "$sc" "$1" "$2" | awk '{print $2}'; }
seeds="1 2 3 4 5"
printf "%-14s %6s %8s %8s %8s %8s\n" sound block simple fgla100 rebuilt gain
for block in ${TESSALY_BLOCKS:-256 1024 4096}; do
  for name in speech-voice speech-espeak music-a music-b music-c glide tone; do
    "$cli" wav2img "$name.wav" "$name.bmp" --block "$block" >/dev/null
    "$cli" img2wav "$name.bmp" "$name.simple.wav" --block "$block" >/dev/null
    "$cli" img2wav "$name.bmp" "$name.rebuilt.wav" --block "$block" --phase rebuilt >/dev/null
    f=0
    for seed in $seeds; do
      "$py" "$here/peers/image_to_fgla.py" "$name.bmp" "$name.fgla.wav" --block "$block" \
        --init random --seed "$seed"
      f=$(awk "BEGIN {print $f + $(figure "$name.wav" "$name.fgla.wav") / $(wc -w <<<"$seeds")}")
    done
    s=$(figure "$name.wav" "$name.simple.wav")
    r=$(figure "$name.wav" "$name.rebuilt.wav")
    printf "%-14s %6s %8s %8.2f %8s %8.2f\n" "$name" "$block" "$s" "$f" "$r" \
      "$(awk "BEGIN {print $f - ($r)}")"
  done
done
echo "(spectral convergence in dB; gain = fgla100 - rebuilt, in dB, the goal being at least 1;"
echo " the glide at block 1024 at -20 dB or lower)"

[ "${1:-}" = "--quality-only" ] && exit 0

# Ten minutes of the game music, one track after another.
sox "$music"/music00{0,1,2,3,4,5,6,7}.ogg -r 44100 -c 1 -b 16 long.wav
sox long.wav ten.wav trim 0 600
"$cli" wav2img ten.wav ten.bmp --block 1024 >/dev/null
hyperfine --warmup 1 --runs 5 --export-json times.json \
  -n simple "$cli img2wav ten.bmp s.wav --block 1024" \
  -n rebuilt "$cli img2wav ten.bmp r.wav --block 1024 --phase rebuilt" >/dev/null
peak() { /usr/bin/time -f "%e %M" "$@" 2>&1 >/dev/null | tail -n 1; }
read -r _ simple_kb < <(peak "$cli" img2wav ten.bmp s.wav --block 1024)
read -r _ rebuilt_kb < <(peak "$cli" img2wav ten.bmp r.wav --block 1024 --phase rebuilt)
read -r peer_s peer_kb < <(peak "$py" "$here/peers/image_to_fgla.py" ten.bmp p.wav --block 1024)
"$py" - "$simple_kb" "$rebuilt_kb" "$peer_s" "$peer_kb" <<'PY'
import json, sys
simple_kb, rebuilt_kb, peer_s, peer_kb = sys.argv[1:]
results = {r["command"]: r for r in json.load(open("times.json"))["results"]}
simple, rebuilt = results["simple"], results["rebuilt"]
s, r, p = simple["median"], rebuilt["median"], float(peer_s)
cs = simple["user"] + simple["system"]
cr = rebuilt["user"] + rebuilt["system"]
print("10-minute 44.1 kHz picture, block 1024 (whole process; median of 5, the peer once)")
print(f"  simple   {s:8.2f} s  {cs:8.2f} CPU-s  {int(simple_kb) / 1024:6.0f} MB peak")
print(f"  rebuilt  {r:8.2f} s  {cr:8.2f} CPU-s  {int(rebuilt_kb) / 1024:6.0f} MB peak")
print(f"  rebuilt / simple: {r / s:5.1f}x the wall time (goal <= 10x), "
      f"{cr / cs:5.1f}x the CPU-seconds (goal <= 30x)")
print(f"  fgla100  {p:8.2f} s  {int(peer_kb) / 1024:6.0f} MB peak  {p / r:5.1f}x rebuilt")
PY
