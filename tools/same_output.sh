#!/usr/bin/env bash
# Runs two kpx binaries over the same cases and compares everything they
# leave: every file in the run's directory, standard output, standard error
# and the exit status.
#
#   tools/same_output.sh OLD_KPX NEW_KPX [RANDOM_CASES] [SEED]
#
# OLD_KPX may also be rev:REF (e.g. rev:main): kpx is then built from that
# commit's tree in a directory of its own. The cases come from
# make_equivalence_cases (the fixed option lists of the picture fuzz target
# and of the end-to-end tests, then RANDOM_CASES random ones, 3000 unless
# given); it is taken from NEW_KPX's build directory, or from $CASE_MAKER.
# Each run starts in a fresh copy of its case directory. Prints a summary
# and exits 1 when anything differs (the first differences are shown; with
# KEEP=1 the cases and the differing runs are left in the work directory).
# JOBS sets the runs side by side (default: one per processor).
set -euo pipefail

if [[ $# -lt 2 ]]; then
  echo "usage: $0 OLD_KPX|rev:REF NEW_KPX [RANDOM_CASES] [SEED]" >&2
  exit 2
fi
source_dir=$(cd "$(dirname "$0")/.." && pwd)
old=$1
new=$(realpath "$2")
random_cases=${3:-3000}
seed=${4:-1}
jobs=${JOBS:-$(nproc)}

work=$(mktemp -d "${TMPDIR:-/tmp}/same_output.XXXXXX")
if [[ -n ${KEEP:-} ]]; then
  trap 'echo "cases and runs kept in $work" >&2' EXIT
else
  trap 'rm -rf "$work"' EXIT
fi

if [[ $old == rev:* ]]; then
  rev=${old#rev:}
  echo "building kpx from $rev ..."
  mkdir -p "$work/src_old"
  git -C "$source_dir" archive "$rev" | tar -x -C "$work/src_old"
  cmake -S "$work/src_old" -B "$work/build_old" -DCMAKE_BUILD_TYPE=Release \
    -DKPX_BUILD_TESTS=OFF >/dev/null
  cmake --build "$work/build_old" -j "$jobs" --target kpx >/dev/null
  old=$work/build_old/kpx
fi
old=$(realpath "$old")

maker=${CASE_MAKER:-$(dirname "$new")/make_equivalence_cases}
if [[ ! -x $maker ]]; then
  echo "no case maker at $maker (build the target make_equivalence_cases or set CASE_MAKER)" >&2
  exit 2
fi
"$maker" "$work/cases" "$random_cases" "$seed" >/dev/null
total=$(find "$work/cases" -maxdepth 1 -name '*.args' | wc -l)

# Runs one binary in a fresh copy of a case; leaves side/<n>/ with the files
# and side/<n>.out, .err and .status beside it.
run_side() {
  local side=$1 bin=$2 n=$3
  local dir=$work/$side/$n
  mkdir -p "$dir"
  cp -a "$work/cases/$n/." "$dir/"
  local -a args=()
  mapfile -t args <"$work/cases/$n.args"
  local status=0
  (cd "$dir" && timeout 120 "$bin" "${args[@]}" >"$dir.out" 2>"$dir.err") || status=$?
  echo "$status" >"$dir.status"
}

# Both runs of one case, then the comparison; a difference is noted in
# diffs/<n>.
run_case() {
  local n=$1
  run_side old "$old" "$n"
  run_side new "$new" "$n"
  local note=$work/diffs/$n
  {
    cmp -s "$work/old/$n.status" "$work/new/$n.status" ||
      echo "exit status $(cat "$work/old/$n.status") -> $(cat "$work/new/$n.status")"
    cmp -s "$work/old/$n.out" "$work/new/$n.out" ||
      { echo "stdout differs:"; diff "$work/old/$n.out" "$work/new/$n.out" | head -8; }
    cmp -s "$work/old/$n.err" "$work/new/$n.err" ||
      { echo "stderr differs:"; diff "$work/old/$n.err" "$work/new/$n.err" | head -8; }
    diff -rq "$work/old/$n" "$work/new/$n" | sed "s|$work/||g" || true
  } >"$note" 2>&1
  if [[ -s $note ]]; then
    echo "args: $(tr '\n' ' ' <"$work/cases/$n.args")" >>"$note"
  else
    rm -f "$note"
    # Keep the disk use small: a case that matches is not needed again.
    rm -rf "$work/old/$n" "$work/new/$n"
  fi
}
export -f run_side run_case
export work old new
mkdir -p "$work/old" "$work/new" "$work/diffs"

start=$(date +%s)
seq 0 $((total - 1)) | xargs -P "$jobs" -n 16 bash -c 'for n in "$@"; do run_case "$n"; done' _
elapsed=$(($(date +%s) - start))

differing=$(find "$work/diffs" -type f | wc -l)
failing_old=$(grep -lvx 0 "$work"/old/*.status 2>/dev/null | wc -l)
echo "same_output: $total cases ($random_cases random, seed $seed) in ${elapsed}s;" \
  "$failing_old end with a non-zero status; $differing differ"
if [[ $differing -ne 0 ]]; then
  for n in $(ls "$work/diffs" | sort -n | head -5); do
    echo "--- case $n"
    cat "$work/diffs/$n"
  done
  exit 1
fi
