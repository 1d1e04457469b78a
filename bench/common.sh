# Shared by the benchmark scripts (sourced, not run).

# Stops unless every tool given is there, hyperfine is on the path and the
# sample ($sample) exists: the script's name, what it needs besides kpx,
# then the tools.
require_tools() {
  script=$1
  needs=$2
  shift 2
  for tool in "$@"; do
    if [ ! -x "$tool" ]; then
      echo "$script: $tool not found (build kpx first; $needs are needed)" >&2
      exit 1
    fi
  done
  command -v hyperfine >/dev/null || { echo "$script: hyperfine not found" >&2; exit 1; }
  [ -f "$sample" ] || { echo "$script: $sample not found (run from the repository root)" >&2; exit 1; }
}

# Writes kpx's palette 5 as a 16 x 1 PPM map to the file given (7E7E7E
# appears twice, as in the palette).
write_palette_ppm() {
  palette="000000 940C7D 2036D4 BC37FF 336F00 7E7E7E 07A8E1 9EACFF 634D00 F9561D 7E7E7E FF81EC 43C800 DDCE17 5DF885 FFFFFF"
  {
    printf 'P6\n16 1\n255\n'
    for colour in $palette; do
      for byte in $(echo "$colour" | sed 's/\(..\)\(..\)\(..\)/\1 \2 \3/'); do
        # shellcheck disable=SC2059  # the format is the escape itself
        printf "\\$(printf '%03o' "0x$byte")"
      done
    done
  } > "$1"
}

# A statistic (seconds) of a command in hyperfine's times.csv: column 4 is
# the median, column 7 the minimum.
stat() {
  awk -F, -v name="$1" -v column="$2" 'NR > 1 && $1 == name { print $column }' times.csv
}
ratio() {
  awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'
}
check() {  # value, comparison, limit
  awk -v v="$1" -v op="$2" -v limit="$3" \
    'BEGIN { ok = (op == "<=") ? v <= limit : v >= limit; print ok ? "ok" : "NOT MET" }'
}
# Peak resident memory of a run of "$kpx" with the arguments given as one
# word, in kilobytes.
rss() {
  # shellcheck disable=SC2086  # the arguments are separate words
  "$time_v" -v "$kpx" $1 2>&1 >/dev/null | awk -F: '/Maximum resident/ { gsub(/ /, "", $2); print $2 }'
}
