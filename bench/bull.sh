#!/bin/sh
# The bulletin run at the largest data the door's format allows: MESSAGES.DAT of 32,768 messages
# (25 MB) spread over the sixteen categories, and sixteen full ad files of 32,767 ads. The cost of
# the data is the time of qavbull on those files minus the same run on empty files (the run's
# own one-second pause cancels out); it is set beside reading MESSAGES.DAT twice with cat, as
# the two passes do. Goal: within 2 x.
#   QAV_BIN   where qavbull and qavdata are (default: build/bin beside this folder)
#   BENCH_DIR scratch directory (default: a fresh one under the build directory)
#   RUNS      timed runs of each kind, the best is kept (default 5)
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
bin=${QAV_BIN:-$root/build/bin}
runs=${RUNS:-5}
for tool in qavbull qavdata; do
  [ -x "$bin/$tool" ] || { echo "bull.sh: $bin/$tool not built (make first)" >&2; exit 1; }
done
work=${BENCH_DIR:-$(mktemp -d "$(dirname "$bin")/bench-bull.XXXXXX")}
mkdir -p "$work/full" "$work/empty"
trap 'rm -rf "$work"' EXIT

keys="COMMERCIAL LISTING|ANNOUNCEMENTS|FREE ITEMS|FOR SALE|PERSONAL|HELP WANTED|MISCELLANEOUS
COMPUTERS & STUFF|SERVICES OFFERED|LOST & FOUND|GARAGE SALES|FOR RENT|WANTED|AUTOMOTIVE
FLEA MARKETS|PETS & ANIMALS"
files="COMMLST.DAT EVENTS.DAT FREE.DAT FORSALE.DAT PERSONAL.DAT HLPWANTD.DAT MISC.DAT
COMPUTER.DAT SERVICES.DAT L&F.DAT GARAGE.DAT FORRENT.DAT WANTED.DAT AUTO.DAT FLEA.DAT PETS.DAT"

for dir in full empty; do
  printf 'PCB\r\nC:\\PCB\\\r\nTHE BBS\r\nSYSOP\r\n0\r\nBULL.ANS\r\nBULL.BBS\r\n' > "$work/$dir/QAV.CFG"
  : > "$work/$dir/MESSAGES.DAT"
  for file in $files; do : > "$work/$dir/$file"; done
done
echo "making the data: 16 x 32,767 ads, 32,768 messages ..."
for file in $files; do "$bin/qavdata" ads "$work/full/$file" 32767 mix --seed 7 > /dev/null; done
printf '%s\n' "$keys" | tr '|' '\n' | while IFS= read -r key; do
  "$bin/qavdata" messages "$work/full/MESSAGES.DAT" 2048 "$key" > /dev/null
done

now() { date +%s%N; }
# The best of $runs runs of a command, in milliseconds with three decimals.
best() {
  best_ns=
  i=0
  while [ $i -lt "$runs" ]; do
    start=$(now)
    "$@"
    took=$(( $(now) - start ))
    if [ -z "$best_ns" ] || [ "$took" -lt "$best_ns" ]; then best_ns=$took; fi
    i=$((i + 1))
  done
  echo "$best_ns"
}
bulletins() { (cd "$1" && "$bin/qavbull" > /dev/null); }
cat_twice() { cat "$work/full/MESSAGES.DAT" > /dev/null; cat "$work/full/MESSAGES.DAT" > /dev/null; }

bulletins "$work/full"  # warm the page cache, as a nightly run right after the door finds it
cat_twice
full=$(best bulletins "$work/full")
empty=$(best bulletins "$work/empty")
reading=$(best cat_twice)
data=$((full - empty))
[ "$data" -gt 0 ] || data=1

ms() { awk -v ns="$1" 'BEGIN { printf "%10.3f ms", ns / 1e6 }'; }
echo "MESSAGES.DAT $(wc -c < "$work/full/MESSAGES.DAT") bytes; best of $runs runs"
printf '%-44s %s\n' "qavbull on the largest data" "$(ms "$full")"
printf '%-44s %s\n' "qavbull on empty files" "$(ms "$empty")"
printf '%-44s %s\n' "cost of the data (difference)" "$(ms "$data")"
printf '%-44s %s\n' "cat MESSAGES.DAT twice > /dev/null" "$(ms "$reading")"
awk -v data="$data" -v reading="$reading" 'BEGIN {
  ratio = data / reading
  printf "%-44s %10.2f x  (goal: within 2 x) %s\n", "data cost / cat", ratio, ratio <= 2 ? "ok" : "OVER"
  exit ratio <= 2 ? 0 : 1
}'
