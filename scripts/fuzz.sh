#!/usr/bin/env bash
# Runs the libFuzzer targets from their committed seed corpora, each for a
# bounded time, and fails on the first finding.
# Usage: scripts/fuzz.sh [-t seconds] [-j parallel] [-b build-dir] [-o out-dir] [target...]
#   -t  seconds per target (default 20)
#   -j  targets run at once (default 1)
#   -b  build directory of the fuzz preset (default build/fuzz)
#   -o  where corpora grown by the run, findings and logs go (default: a
#       temporary directory, removed afterwards unless something was found)
#   targets: block_replies single_record service_info activity_changes link
#   (default: all)
# The committed corpora in fuzz/corpus/ are only read. Each target ends with
# one line, "fuzz <target>: passed, ..." or "fuzz <target>: failed ...", that
# gives its executions (stat::number_of_executed_units).
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=20
parallel=1
build=build/fuzz
out=""
while getopts "t:j:b:o:" option; do
  case "${option}" in
    t) seconds="${OPTARG}" ;;
    j) parallel="${OPTARG}" ;;
    b) build="${OPTARG}" ;;
    o) out="${OPTARG}" ;;
    *) sed -n '2,14p' "$0" >&2; exit 2 ;;
  esac
done
shift $((OPTIND - 1))
targets=("$@")
[ ${#targets[@]} -gt 0 ] || targets=(block_replies single_record service_info activity_changes link)

# Longest input per target: three blocks of the largest kind, one record
# reply, one id/value list, and message programs.
declare -A max_len=([block_replies]=12000 [single_record]=64 [service_info]=1400 [activity_changes]=1024 [link]=512)

keep=1
if [ -z "${out}" ]; then
  out="$(mktemp -d)"
  keep=0
fi
mkdir -p "${out}"

run_one() {
  local name="$1"
  local binary="${build}/bin/${name}_fuzzer"
  [ -x "${binary}" ] || { echo "missing ${binary}: build the fuzz preset first" >&2; return 1; }
  mkdir -p "${out}/${name}/corpus" "${out}/${name}/findings"
  # The grown corpus goes first, so that new inputs are written there and
  # never into the committed seeds.
  "${binary}" "${out}/${name}/corpus" "fuzz/corpus/${name}" \
    -max_total_time="${seconds}" -max_len="${max_len[${name}]:-4096}" -timeout=30 -rss_limit_mb=4096 \
    -print_final_stats=1 -artifact_prefix="${out}/${name}/findings/" >"${out}/${name}/log" 2>&1
}

failed=()
running=0
declare -A pids=()
for name in "${targets[@]}"; do
  run_one "${name}" &
  pids[${name}]=$!
  running=$((running + 1))
  if [ "${running}" -ge "${parallel}" ]; then
    wait -n || true
    running=$((running - 1))
  fi
done
for name in "${targets[@]}"; do
  executions=$(grep -so 'stat::number_of_executed_units: [0-9]*' "${out}/${name}/log" | awk '{print $2}' || true)
  if wait "${pids[${name}]}"; then
    echo "fuzz ${name}: passed, ${executions:-?} executions in ${seconds} s"
  else
    failed+=("${name}")
    echo "fuzz ${name}: failed after ${executions:-?} executions"
  fi
done

if [ ${#failed[@]} -gt 0 ]; then
  for name in "${failed[@]}"; do
    echo "=== ${name}: finding (input and log in ${out}/${name})" >&2
    tail -n 40 "${out}/${name}/log" >&2 2>/dev/null || true
  done
  exit 1
fi
[ "${keep}" -eq 1 ] || rm -rf "${out}"
