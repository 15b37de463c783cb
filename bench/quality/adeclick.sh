#!/bin/sh
# ffmpeg's adeclick filter with its defaults, as a command of the form CMD IN OUT.
exec ffmpeg -nostdin -v error -y -i "$1" -af adeclick -c:a pcm_f32le "$2"
