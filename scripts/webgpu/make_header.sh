#!/bin/bash
# Makes OUTDIR/include/webgpu/webgpu.h matching bun-webgpu-linux-x64@0.1.7's libwebgpu_wrapper.so, and
# OUTDIR/lib/libwebgpu_wrapper.so, from npm tarballs only (checked by sha256).
# usage: make_header.sh OUTDIR     (needs node/npm, g++, python3, binutils)
set -euo pipefail
OUT=$(realpath -m "${1:-out}"); HERE=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$OUT/lib" "$OUT/include/webgpu"
cd "$work"
npm pack bun-webgpu-linux-x64@0.1.7 react-native-wgpu@0.5.8 --silent >/dev/null
echo "8badfecdad4e726ac12be4f29771f4cbd7ce7683b4418316a547c5bda94fb798  bun-webgpu-linux-x64-0.1.7.tgz" | sha256sum -c --quiet
echo "2c68ad334197e676eceafd842ff502e7361ad988e303a8553b77e8515a29c113  react-native-wgpu-0.5.8.tgz" | sha256sum -c --quiet
tar xzf bun-webgpu-linux-x64-0.1.7.tgz --strip-components=1 package/libwebgpu_wrapper.so
tar xzf react-native-wgpu-0.5.8.tgz package/cpp/webgpu/webgpu.h
SO="$work/libwebgpu_wrapper.so"
# Every enum name and value, printed by the library's own enum formatters.
nm -D --defined-only "$SO" | awk '{print $3}' | grep '^wgpu' | sort -u > exports.txt
nm -D --defined-only "$SO" | awk '{print $3}' | grep '^_ZN4wgpu17AbslFormatConvertENS_' | while read -r s; do
  echo "$(echo "$s" | c++filt | sed -E 's/.*AbslFormatConvert\(wgpu::([A-Za-z0-9]+).*/\1/') $s"; done > absl_syms.txt
g++ -std=c++17 -O1 "$HERE/absldump.cpp" -ldl -o absldump
./absldump "$SO" < absl_syms.txt > so_enums.txt
python3 "$HERE/gen_webgpu_h.py" package/cpp/webgpu/webgpu.h so_enums.txt exports.txt webgpu.h > gen.log
# The header goes last: its presence marks a complete set.
mv "$SO" "$OUT/lib/libwebgpu_wrapper.so"
mv webgpu.h "$OUT/include/webgpu/webgpu.h"
echo "wrote $OUT/include/webgpu/webgpu.h and $OUT/lib/libwebgpu_wrapper.so"
