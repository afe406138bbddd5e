#!/usr/bin/env bash
# Runs every fuzz target of BUILD_DIR for about SECONDS/3 each.
#   fuzz/run.sh BUILD_DIR [SECONDS]     (SECONDS defaults to 60)
# Starting inputs: fuzz/corpus/<target>/ and tests/data/fuzz-regressions/<target>/.
# New corpus entries go to a temporary directory and are thrown away. An
# input that makes a target fail is copied to BUILD_DIR/fuzz-artifacts/
# <target>/; once the fault is mended, keep it as a regression case under
# tests/data/fuzz-regressions/<target>/ (the core tests replay that folder).
# Exits non-zero when any target crashed or reported a sanitizer error.
set -uo pipefail

if [ $# -lt 1 ]; then
  echo "usage: $0 BUILD_DIR [SECONDS]" >&2
  exit 2
fi
build=$1
seconds=${2:-60}
here=$(cd "$(dirname "$0")" && pwd)
root=$(dirname "$here")
targets=(fuzz_read_measurements fuzz_read_pipe fuzz_parse_file_number fuzz_parse_typed_number fuzz_decode_photo
  fuzz_cli_options)

per=$((seconds / ${#targets[@]}))
[ "$per" -ge 1 ] || per=1

work=$(mktemp -d "${TMPDIR:-/tmp}/duroridu-fuzz.XXXXXX")
trap 'rm -rf "$work"' EXIT

export ASAN_OPTIONS=${ASAN_OPTIONS:-abort_on_error=1:detect_leaks=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-halt_on_error=1:print_stacktrace=1}

status=0
for target in "${targets[@]}"; do
  exe=$build/fuzz/$target
  if [ ! -x "$exe" ]; then
    echo "$target: not built in $build" >&2
    status=1
    continue
  fi
  corpus=$work/$target/corpus
  artifacts=$work/$target/artifacts
  mkdir -p "$corpus" "$artifacts"
  starts=()
  for dir in "$here/corpus/$target" "$root/tests/data/fuzz-regressions/$target"; do
    [ -d "$dir" ] && starts+=("$dir")
  done

  echo "== $target: ${per}s"
  log=$work/$target/log
  "$exe" -max_total_time="$per" -timeout=10 -rss_limit_mb=2048 -max_len=4096 \
    -print_final_stats=1 -artifact_prefix="$artifacts/" "$corpus" "${starts[@]}" >"$log" 2>&1
  rc=$?
  grep -E '^(Done |stat::(number_of_executed_units|new_units_added|peak_rss_mb))' "$log" || true
  if [ "$rc" -ne 0 ] || grep -qE 'ERROR: (AddressSanitizer|LeakSanitizer|libFuzzer)|runtime error:' "$log"; then
    status=1
    echo "$target FAILED (exit $rc):" >&2
    tail -n 60 "$log" >&2
    kept=$build/fuzz-artifacts/$target
    mkdir -p "$kept"
    cp "$artifacts"/* "$kept"/ 2>/dev/null && echo "failing inputs kept in $kept" >&2
  fi
done
exit $status
