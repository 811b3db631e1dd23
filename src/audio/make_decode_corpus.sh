#!/bin/sh
# Writes short seed files of every container and codec the decoder meets into $1.
set -eu
out=$1
mkdir -p "$out"
cd "$out"
ff() { ffmpeg -hide_banner -loglevel error -y "$@"; }
sox -n -r 8000 -c 2 -b 16 tone.wav synth 0.1 sine 440 sine 660 vol 0.5
ff -i tone.wav -c:a pcm_s24le s24.wav
ff -i tone.wav -c:a pcm_f32le f32.wav
ff -i tone.wav -c:a pcm_u8 u8.wav
ff -i tone.wav -c:a adpcm_ima_wav ima.wav
ff -i tone.wav -c:a adpcm_ms ms.wav
ff -i tone.wav -c:a flac tone.flac
ff -i tone.wav -c:a libvorbis tone.ogg
ff -i tone.wav -c:a libvorbis tone.webm
ff -i tone.wav -c:a flac flac.mka
ff -i tone.wav -c:a aac tone.m4a
ff -i tone.wav -c:a aac -f adts tone.aac
ff -i tone.wav -c:a libopus tone.opus
ff -i tone.wav -c:a libmp3lame tone.mp3
sox tone.wav tone.aiff
ff -f lavfi -i testsrc=size=16x16:rate=5:duration=0.1 -i tone.wav -map 0:v -map 1:a \
  -c:v mpeg4 -c:a aac video-first.mp4
# A tag chunk that claims 1.8 GB.
{ head -c 36 tone.wav; printf 'LIST\360\377\377\177INFOISFT\000\000\000\160'; head -c 64 /dev/zero; } >huge-tag.wav
