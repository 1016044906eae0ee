#!/usr/bin/env bash
# The bash completion: the script parses (bash -n), registers its function
# for pixfetch, and offers exactly the expected words for a table of command
# lines. Each case runs the completion function in a subshell, the way bash
# calls it, with COMP_WORDS and COMP_CWORD set. The device patterns are
# pointed at a fake device folder, and local names come from a scratch folder.
# Usage: completion_test.sh COMPLETION_SCRIPT
set -uo pipefail

script=$1
scratch=$(mktemp -d "${TMPDIR:-/tmp}/pixfetch-completion.XXXXXX")
trap 'rm -rf "$scratch"' EXIT

if ! bash -n "$script"; then
  echo "FAILED: bash -n rejects $script"
  exit 1
fi

# A device folder with one device of each pattern and two that match none.
fake=$scratch/dev
mkdir -p "$fake/serial/by-id" "$scratch/work/holidays"
touch "$fake/ttyUSB0" "$fake/ttyUSB1" "$fake/ttyACM0" "$fake/ttyS0" \
      "$fake/serial/by-id/usb-Adapter_A-if00-port0" "$fake/null" "$fake/ttyAMA0"
touch "$scratch/work/holiday.jpg" "$scratch/work/holiday.txt" "$scratch/work/other.jpg"

# The words bash would offer for the command line WORD... (the last word is
# the one being completed), sorted, one line.
complete_line() {
  (
    # shellcheck source=/dev/null
    source "$script" || exit 1
    _pixfetch_device_patterns=("${_pixfetch_device_patterns[@]/#\/dev/$fake}")
    cd "$scratch/work" || exit 1
    COMP_WORDS=("$@")
    COMP_CWORD=$(($# - 1))
    COMP_LINE="$*"
    COMP_POINT=${#COMP_LINE}
    COMPREPLY=()
    _pixfetch pixfetch "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD - 1]}"
    printf '%s\n' "${COMPREPLY[@]}" | sort | tr '\n' ' ' | sed 's/ $//'
  )
}

passed=0
failed=0
# check EXPECTED WORD...: the completion of WORD... offers EXPECTED.
check() {
  local expected=$1
  shift
  local got
  got=$(complete_line "$@")
  if [ "$got" = "$expected" ]; then
    passed=$((passed + 1))
  else
    failed=$((failed + 1))
    printf 'FAILED: %s\n  expected: [%s]\n  got:      [%s]\n' "$*" "$expected" "$got"
  fi
}

registered=$(bash -c 'source "$1" && complete -p pixfetch' _ "$script")
if [ "$registered" = "complete -F _pixfetch pixfetch" ]; then
  passed=$((passed + 1))
else
  failed=$((failed + 1))
  echo "FAILED: the script registers [$registered]"
fi

# Command words, in any case, with switches before them not counted.
check 'get getall' pixfetch ge
check 'check dir get getall' pixfetch ''
check 'check' pixfetch -B1 CH
check 'get getall' pixfetch -J -B2 GE
check 'getall' pixfetch getal
check '' pixfetch x
# Switches, in the case of the letter typed.
check '-B1 -B2 -B3 -J -N -P1 -P2 -P3 -P4 -P5 -T' pixfetch -
check '-P1 -P2 -P3 -P4 -P5' pixfetch get -P
check '-b1 -b2 -b3' pixfetch -b
check '-n' pixfetch getall -n
# Devices after "-P/", every pattern, nothing else from the folder.
check "-P$fake/serial/by-id/usb-Adapter_A-if00-port0 -P$fake/ttyACM0 -P$fake/ttyS0 -P$fake/ttyUSB0 -P$fake/ttyUSB1" \
  pixfetch "-P$fake/"
check "-p$fake/ttyUSB0 -p$fake/ttyUSB1" pixfetch dir "-p$fake/ttyU"
check '' pixfetch "-P$fake/ttyX"
# Local names after -T and a character, as -T<file>.
check '-Tholiday.jpg -Tholiday.txt -Tholidays' pixfetch getall -Thol
check '-tother.jpg' pixfetch -toth
# Local names for get's second name only, switches not counted.
check 'holiday.jpg holiday.txt holidays' pixfetch get PIC00001.PMP hol
check 'holiday.jpg holiday.txt holidays' pixfetch -J GET -B1 PIC00001.PMP -P2 hol
check '' pixfetch get hol
check '' pixfetch dir /PIC_CAM hol
check '' pixfetch getall hol
check '' pixfetch get PIC00001.PMP holiday.jpg x

echo "completion: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
