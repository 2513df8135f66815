#!/bin/sh
# A scripted set-up: qavcfg in a fresh directory with its eight answers from a file, nothing on a
# terminal, as a sysop's install script runs it. It provisions the eighteen data files and writes
# QAV.CFG; nobody watches, so no pause is waited out. Goal: under one second.
#   QAV_BIN   where qavcfg is (default: build/bin beside this folder)
#   RUNS      timed runs, the best and the worst are shown (default 5)
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
bin=${QAV_BIN:-$root/build/bin}
runs=${RUNS:-5}
[ -x "$bin/qavcfg" ] || { echo "cfg.sh: $bin/qavcfg not built (make first)" >&2; exit 1; }
work=$(mktemp -d "$(dirname "$bin")/bench-cfg.XXXXXX")
# Paths relative to the QAV directory: the fields are short (34 characters, 25 for a bulletin).
printf './\nGAP\n./\nMY GREAT BBS\nJANE SYSOP\n0\nQAVBULL.ANS\nQAVBULL.ASC\n' > "$work/answers"
trap 'rm -rf "$work"' EXIT

now() { date +%s%N; }
best= worst= i=0
while [ $i -lt "$runs" ]; do
  dir="$work/run$i"
  mkdir -p "$dir"
  start=$(now)
  (cd "$dir" && PATH= "$bin/qavcfg" < "$work/answers" > /dev/null)
  took=$(( $(now) - start ))
  [ -s "$dir/QAV.CFG" ] || { echo "cfg.sh: no QAV.CFG written" >&2; exit 1; }
  if [ -z "$best" ] || [ "$took" -lt "$best" ]; then best=$took; fi
  if [ -z "$worst" ] || [ "$took" -gt "$worst" ]; then worst=$took; fi
  i=$((i + 1))
done
awk -v best="$best" -v worst="$worst" -v runs="$runs" 'BEGIN {
  printf "%-44s %10.3f ms\n", "scripted qavcfg, best of " runs, best / 1e6
  printf "%-44s %10.3f ms  (goal: under 1 s) %s\n", "scripted qavcfg, worst of " runs, worst / 1e6,
         worst < 1e9 ? "ok" : "OVER"
  exit worst < 1e9 ? 0 : 1
}'
