# Sourced by scripts/test: builds the online-session library the way it is built with the EOS SDK, against a
# folder laid out as the SDK is (its header names over our own declarations, the fake SDK as its library), so a
# mistake in that CMake branch or in the header switch shows without the proprietary SDK.

# make_eos_sdk_layout ROOT FAKE_LIBRARY FOLDER
make_eos_sdk_layout() {
  local root=$1 fake=$2 folder=$3 header
  mkdir -p "$folder/Include" "$folder/Bin"
  printf '#pragma once\n#include "%s/quenbrisk-eos/eos/eos_declarations.h"\n' "$root" >"$folder/Include/eos_sdk.h"
  for header in eos_connect.h eos_lobby.h eos_p2p.h; do
    printf '#pragma once\n#include "eos_sdk.h"\n' >"$folder/Include/$header"
  done
  cp "$fake" "$folder/Bin/libEOSSDK-Linux-Shipping.so"
}

# build_with_eos_sdk_layout ROOT BUILD: builds the fake in BUILD, then the library alone against the layout in
# BUILD-eos-sdk.
build_with_eos_sdk_layout() {
  local root=$1 build=$2
  local sdkBuild=$build-eos-sdk
  cmake --build "$build" --target quenbrisk-eos-fake >/dev/null
  make_eos_sdk_layout "$root" "$build/quenbrisk-eos/libquenbrisk-eos-fake.so" "$sdkBuild/sdk"
  cmake -S "$root" -B "$sdkBuild" -G Ninja -DBRACKENHOLD_TESTS=OFF -DBRACKENHOLD_BENCH=OFF \
    -DQUENBRISK_EOS_SDK_DIR="$sdkBuild/sdk" >/dev/null
  cmake --build "$sdkBuild" --target quenbrisk-eos
}
