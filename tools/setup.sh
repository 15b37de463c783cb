#!/usr/bin/env bash
# Sets everything up on a fresh Debian 12 machine: installs the packages, builds the
# plug-in, the tests and the tools, shows where the plug-in landed, and de-clicks a
# demo recording with the offline renderer.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
"$root/tools/build.sh"
artefacts="$root/build/OADeClick_artefacts/Release"
echo
echo "VST3 bundle:    $artefacts/VST3/OA De-Click.vst3   (install: copy it into ~/.vst3/)"
echo "Standalone app: $artefacts/Standalone/OA De-Click"
"$root/tools/demo.sh"
