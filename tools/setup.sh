#!/usr/bin/env bash
# Sets everything up on a fresh Debian 12 machine: installs the packages, builds the
# plug-in, the tests and the tools, shows where the plug-in landed, and de-clicks a
# demo recording with the offline renderer.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
"$root/tools/build.sh"
# shellcheck source=/dev/null
source "$root/build/product.env"
echo
echo "$OA_PRODUCT_NAME"
echo "  VST3 bundle:    $OA_VST3_BUNDLE   (install: copy it into ~/.vst3/)"
echo "  LV2 bundle:     $OA_LV2_BUNDLE   (install: copy it into ~/.lv2/)"
echo "  Standalone app: $OA_STANDALONE"
echo "$OA_THOROUGH_PRODUCT_NAME"
echo "  VST3 bundle:    $OA_THOROUGH_VST3_BUNDLE   (install: copy it into ~/.vst3/)"
echo "  LV2 bundle:     $OA_THOROUGH_LV2_BUNDLE   (install: copy it into ~/.lv2/)"
echo "  Standalone app: $OA_THOROUGH_STANDALONE"
"$root/tools/demo.sh"
