# Sourced by the comparison scripts: the real speech and music they measure on, from Debian
# packages (alsa-utils' spoken channel names, espeak-ng, the game music of
# planetblupi-music-ogg), made in the current folder as 44.1 kHz mono 16-bit WAV files:
# speech-voice, speech-espeak, music-a, music-b, music-c. sox's -D: no dither, so that a rerun
# measures the very same samples.
tessaly_bench_sounds() {
  local music=/usr/share/planetblupi/music
  sox -D /usr/share/sounds/alsa/{Front_Center,Front_Left,Rear_Right,Side_Left}.wav -r 44100 -c 1 -b 16 speech-voice.wav
  espeak-ng -w espeak.wav "The quick brown fox jumps over the lazy dog. Sound designers reshape spectrograms."
  sox -D espeak.wav -r 44100 -c 1 -b 16 speech-espeak.wav
  sox -D "$music/music000.ogg" -r 44100 -c 1 -b 16 music-a.wav trim 20 10
  sox -D "$music/music003.ogg" -r 44100 -c 1 -b 16 music-b.wav trim 30 10
  sox -D "$music/music005.ogg" -r 44100 -c 1 -b 16 music-c.wav trim 15 10
}
