#!/bin/sh
# The click-repair quality benchmark in one command:
#   bench/quality/run.sh [CMD ...]
# Installs what it needs from Debian (voice recordings, espeak-ng, ffmpeg, numpy, scipy,
# soundfile), builds the corpus into $OA_CORPUS (default build/quality-corpus; again only when
# make_corpus.py changes) and scores each CMD, run as `CMD IN OUT` on every file, in one
# table. Without CMD it compares the renderer's default mode, its --thorough mode and
# ffmpeg's adeclick.
set -eu
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
corpus=${OA_CORPUS:-$root/build/quality-corpus}
renderer=${OA_DECLICK:-$root/build/tools/oa-declick/oa-declick}

packages="python3-numpy python3-scipy python3-soundfile espeak-ng ffmpeg alsa-utils klettres-data fillets-ng-data-cs fillets-ng-data-nl"
missing=$(dpkg-query -W -f='${db:Status-Status} ${Package}\n' $packages 2>/dev/null | awk '$1 != "installed" {print $2}')
if [ -n "$missing" ] || [ $(dpkg-query -W $packages 2>/dev/null | wc -l) -lt $(echo $packages | wc -w) ]; then
    echo "installing the benchmark's Debian packages" >&2
    apt-get install -y --no-install-recommends $packages >/dev/null
fi

# The corpus is rebuilt whenever its generator has changed since it was built.
generator=$(sha256sum "$here/make_corpus.py" | cut -d' ' -f1)
if [ "$(cat "$corpus/.complete" 2>/dev/null)" != "$generator" ]; then
    rm -rf "$corpus"
    /usr/bin/python3 "$here/make_corpus.py" "$corpus"
    echo "$generator" > "$corpus/.complete"
fi

if [ $# -eq 0 ]; then
    set -- "$renderer --quiet" "$renderer --quiet --thorough" "$here/adeclick.sh"
fi
exec /usr/bin/python3 "$here/score.py" "$corpus" "$@"
