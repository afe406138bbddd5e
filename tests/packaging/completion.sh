#!/usr/bin/env bash
# Drives the bash completion of duroridu-cli as bash would on <TAB>:
#   completion.sh COMPLETION_FILE
# Each case: the words on the line (the last the one completed) and the
# completions wanted.
set -uo pipefail
# shellcheck source=/dev/null
source "$1"

status=0
complete_line() {
  COMP_WORDS=("$@")
  COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
  COMP_LINE="$*"
  COMP_POINT=${#COMP_LINE}
  COMPREPLY=()
  _duroridu_cli duroridu-cli "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD - 1]}"
  printf '%s\n' "${COMPREPLY[@]}" | sort | paste -sd' '
}
expect() {
  local want=$1
  shift
  local got
  got=$(complete_line "$@")
  if [ "$got" != "$want" ]; then
    echo "FAIL: duroridu-cli ${*:2}<TAB> gave '$got', wanted '$want'" >&2
    status=1
  fi
}

# bash splits "--format=c" at the sign into "--format" "=" "c".
expect '--format=' duroridu-cli --for
expect '--draws= --drop-rings=' duroridu-cli --dr
expect '--help' duroridu-cli --he
expect '-V' duroridu-cli -V
expect 'csv' duroridu-cli --format = c
expect 'csv json jsonl text' duroridu-cli --format =
expect 'default ignore' duroridu-cli --zero =
expect 'current earlier' duroridu-cli --report --weights = ''
expect 'json jsonl' duroridu-cli --format j
expect '' duroridu-cli --draws ''

folder=$(mktemp -d)
trap 'rm -rf "$folder"' EXIT
touch "$folder/maize.txt" "$folder/beech.dat" "$folder/with space.txt"
cd "$folder" || exit 1
expect 'maize.txt' duroridu-cli --report ma
expect 'with space.txt' duroridu-cli --zero=ignore wi
expect 'beech.dat light maize.txt photo plot sun with space.txt' duroridu-cli ''
expect 'photo' duroridu-cli ph
expect 'photo plot' duroridu-cli p
expect 'beech.dat maize.txt with space.txt' duroridu-cli --report ''

# The photo mode: its own options and values, never --zero, and file names
# after --lens= never.
expect 'csv json jsonl measurements text' duroridu-cli photo --format =
expect '' duroridu-cli --format = m
expect 'measurements' duroridu-cli photo --format = m
expect 'fc-e8 fc-e9' duroridu-cli photo --lens = fc
expect 'Coolpix4500+FC-E8' duroridu-cli photo --camera = Coolpix45
expect 'cameras channels' duroridu-cli photo --list = c
expect '' duroridu-cli photo --zer
expect '--zero=' duroridu-cli --zer
expect '--zonal' duroridu-cli photo --zo
expect 'otsu' duroridu-cli photo --threshold o
expect 'beech.dat' duroridu-cli photo --lens=fc-e8 be

# The plot mode: the photo options and its own; a manifest or photos.
expect '--per-photo --plot=' duroridu-cli plot --p
expect 'csv json jsonl measurements text' duroridu-cli plot --format =
expect 'otsu' duroridu-cli plot --threshold o
expect '' duroridu-cli plot --list
expect 'beech.dat' duroridu-cli plot --plot=p1 be
expect 'maize.txt' duroridu-cli --files-from ma
expect '--files-from=' duroridu-cli photo --files

# The sun and light modes: their own options; sun takes no file.
expect 'sun' duroridu-cli su
expect '--date= --delta-t=' duroridu-cli sun --d
expect 'csv json text' duroridu-cli sun --format =
expect '' duroridu-cli sun ''
expect '--segments= --sky= --solar-zenith= --step= --stretch=' duroridu-cli light --s
expect 'soc' duroridu-cli light --sky = s
expect '' duroridu-cli light --report
expect 'beech.dat' duroridu-cli light --latitude=50 be
[ $status -eq 0 ] && echo "bash completion: every case completed as wanted"
exit $status
