#!/usr/bin/env bash
# Times tessaly-cli against peers on the same 10-minute 44.1 kHz mono WAV (frames of 2048):
#   wav2img (BMP and PNG) against sox's spectrogram, ffmpeg's spectrum picture (when ffmpeg is
#   installed) and a numpy/scipy STFT script,
#   img2wav against a scipy ISTFT of the same picture with random phases, on every worker and on
#   one,
# with hyperfine, then prints the ratios of wall time and of CPU-seconds (user + system) and
# each program's peak memory. With --hour it also converts a 1-hour stereo sound at block size
# 1024 and reports time and peak memory.
# Debian's python3 (/usr/bin/python3) runs the peers. Needs: sox, hyperfine, python3-scipy, python3-pil, time (scripts/bench.sh installs them).
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
cli="${TESSALY_CLI:-$here/../build/cli/tessaly-cli}"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
cd "$work"

sox -n -r 44100 -b 16 -c 1 ten.wav synth 600 sine 200-4000 sine 440 remix - gain -3 2>/dev/null
"$cli" wav2img ten.wav ten.bmp --block 1024 >/dev/null
columns=$(/usr/bin/python3 -c "from PIL import Image; print(Image.open('ten.bmp').size[0])")

peers=(-n sox-spectrogram "sox ten.wav -n spectrogram -x $columns -y 1025 -o s.png")
if command -v ffmpeg >/dev/null; then
  peers+=(-n ffmpeg-spectrum "ffmpeg -v error -y -i ten.wav -lavfi showspectrumpic=s=${columns}x1024:legend=0 f.png")
fi
hyperfine --warmup 1 --runs 5 --export-json times.json \
  -n tessaly-wav2img "$cli wav2img ten.wav t.bmp --block 1024" \
  -n tessaly-wav2img-png "$cli wav2img ten.wav t.png --block 1024" \
  "${peers[@]}" \
  -n scipy-stft "/usr/bin/python3 $here/peers/stft_to_image.py ten.wav p.bmp 1024" \
  -n tessaly-img2wav "$cli img2wav ten.bmp t.wav --block 1024" \
  -n tessaly-img2wav-1 "$cli img2wav ten.bmp t.wav --block 1024 --threads 1" \
  -n scipy-istft "/usr/bin/python3 $here/peers/image_to_istft.py ten.bmp p.wav 1024" >/dev/null

peak() { /usr/bin/time -f %M "$@" 2>&1 >/dev/null | tail -n 1; }
{
  echo "tessaly-wav2img $(peak "$cli" wav2img ten.wav t.bmp --block 1024)"
  echo "tessaly-wav2img-png $(peak "$cli" wav2img ten.wav t.png --block 1024)"
  echo "sox-spectrogram $(peak sox ten.wav -n spectrogram -x "$columns" -y 1025 -o s.png)"
  if command -v ffmpeg >/dev/null; then
    echo "ffmpeg-spectrum $(peak ffmpeg -v error -y -i ten.wav -lavfi "showspectrumpic=s=${columns}x1024:legend=0" f.png)"
  fi
  echo "scipy-stft $(peak /usr/bin/python3 "$here/peers/stft_to_image.py" ten.wav p.bmp 1024)"
  echo "tessaly-img2wav $(peak "$cli" img2wav ten.bmp t.wav --block 1024)"
  echo "tessaly-img2wav-1 $(peak "$cli" img2wav ten.bmp t.wav --block 1024 --threads 1)"
  echo "scipy-istft $(peak /usr/bin/python3 "$here/peers/image_to_istft.py" ten.bmp p.wav 1024)"
} >memory.txt

/usr/bin/python3 - <<'PY'
import json
memory = dict(line.split() for line in open("memory.txt"))
results = {r["command"]: r for r in json.load(open("times.json"))["results"]}
def cpu(name):  # user + system seconds, mean of the runs
    return results[name]["user"] + results[name]["system"]
def row(name, ours=None):
    if name not in results:
        return
    wall = results[name]["median"]
    ratio = ""
    if ours:
        ratio = f"  {wall / results[ours]['median']:5.1f}x ours wall  {cpu(name) / cpu(ours):5.1f}x ours CPU"
    print(f"  {name:20s} {wall:7.3f} s  {cpu(name):6.2f} CPU-s  {int(memory[name]) / 1024:7.0f} MB peak{ratio}")
print("10-minute 44.1 kHz mono, frames of 2048 (median wall of 5 runs, mean CPU)")
row("tessaly-wav2img")
row("tessaly-wav2img-png", "tessaly-wav2img")
row("sox-spectrogram", "tessaly-wav2img")
row("ffmpeg-spectrum", "tessaly-wav2img")
row("scipy-stft", "tessaly-wav2img")
row("tessaly-img2wav")
row("tessaly-img2wav-1", "tessaly-img2wav")
row("scipy-istft", "tessaly-img2wav")
PY

if [ "${1:-}" = "--hour" ]; then
  sox -n -r 44100 -b 16 -c 2 hour.wav synth 3600 sine 200-4000 sine 300-900 2>/dev/null
  echo "1-hour 44.1 kHz stereo at block size 1024:"
  /usr/bin/time -f "  wav2img %e s, %U + %S CPU-s, %M KB peak" "$cli" wav2img hour.wav hour_a.bmp --out-b hour_b.bmp --block 1024 >/dev/null
  /usr/bin/time -f "  img2wav %e s, %U + %S CPU-s, %M KB peak" "$cli" img2wav hour_a.bmp --in-b hour_b.bmp hour-back.wav --block 1024 >/dev/null
  /usr/bin/time -f "  img2wav rebuilt %e s, %U + %S CPU-s, %M KB peak" "$cli" img2wav hour_a.bmp --in-b hour_b.bmp hour-rebuilt.wav --block 1024 --phase rebuilt >/dev/null
fi
