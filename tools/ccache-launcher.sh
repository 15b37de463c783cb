# Sourced by the build scripts: sets `launcher` to the CMake options that compile through
# ccache, when it is installed. Paths inside the repository are hashed relative to its
# root, so a fresh clone (CI's) or another work tree reuses what this one compiled.
# Needs `root` set to the repository's root.
launcher=()
if command -v ccache >/dev/null; then
    export CCACHE_BASEDIR="$root" CCACHE_NOHASHDIR=true
    launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)
fi
