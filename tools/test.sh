#!/usr/bin/env bash
# Builds Lumenforge and runs every test twice: in the release build and in the
# AddressSanitizer + UndefinedBehaviorSanitizer build (stopping at the first report).
# Then builds the fuzz targets with clang and runs each for a short, fixed time.
set -euo pipefail
cd "$(dirname "$0")/.."

jobs=$(nproc)
[ "$jobs" -gt 16 ] && jobs=16

for preset in release asan; do
  echo "=== $preset: build"
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset" -j "$jobs"
  echo "=== $preset: test"
  ctest --preset "$preset" -j "$jobs"
done

echo "=== fuzz: build"
cmake --preset fuzz >/dev/null
cmake --build --preset fuzz -j "$jobs"
seconds=${LF_FUZZ_SECONDS:-15}
shopt -s nullglob
for f in build/fuzz/fuzz/*; do
  [ -f "$f" ] && [ -x "$f" ] || continue
  echo "=== fuzz: $(basename "$f") for ${seconds}s"
  corpus=$(mktemp -d)
  seeds=$(mktemp -d)
  # The archive readers learn little from random bytes: start them from real archives.
  case "$(basename "$f")" in
    fuzz_pk3*)
      python3 tools/make_pk3.py "$seeds/a.pk3" "default.cfg=set x 1" --store "maps/a.bsp#300"
      python3 tools/make_pk3.py "$seeds/b.pk3" "scripts/s.shader=a\n{\n}" "cfg/config.cfg=bind x y" ;;
  esac
  "$f" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -print_final_stats=0 "$corpus" "$seeds" 2>&1 | tail -n 3
  rm -rf "$corpus" "$seeds"
done
echo "=== all tests passed"
