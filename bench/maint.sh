#!/bin/sh
# The nightly run at the largest data the door's format allows: 16 ad files of 32,767 ads with
# random door bytes, about half of them expiring tonight. Times qavmaint headless (as under cron)
# and in a pseudo-terminal whose output is read, against a durable copy of the same files
# (dd conv=fsync: reading and safely writing those bytes) and a plain cp; reports the bytes sent
# to the terminal and the peak memory for small and large data.
#   QAV_BIN   where qavmaint and qavdata are (default: build/bin beside this folder)
#   BENCH_DIR scratch directory (default: a fresh one under the build directory, on a real disk)
#   RUNS      timed runs of each kind, the best is kept (default 5)
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
bin=${QAV_BIN:-$root/build/bin}
runs=${RUNS:-5}
for tool in qavmaint qavdata; do
  [ -x "$bin/$tool" ] || { echo "maint.sh: $bin/$tool not built (make first)" >&2; exit 1; }
done
work=${BENCH_DIR:-$(mktemp -d "$(dirname "$bin")/bench-maint.XXXXXX")}
mkdir -p "$work"
trap 'rm -rf "$work"' EXIT
files="COMMLST.DAT EVENTS.DAT FREE.DAT FORSALE.DAT PERSONAL.DAT HLPWANTD.DAT MISC.DAT
COMPUTER.DAT SERVICES.DAT L&F.DAT GARAGE.DAT FORRENT.DAT WANTED.DAT AUTO.DAT FLEA.DAT PETS.DAT"

cat > "$work/measure.py" <<'PY'
# One timed run of a command for bench/maint.sh: headless (stdout to a file) or in a pseudo-
# terminal of 80 x 25 whose output is read and counted. Prints "seconds bytes peak_kb".
import fcntl, os, pty, resource, struct, sys, termios, time

def run_headless(argv, cwd):
    start = time.monotonic()
    pid = os.fork()
    if pid == 0:
        os.chdir(cwd)
        fd = os.open(os.devnull, os.O_WRONLY)
        os.dup2(fd, 1)
        os.execv(argv[0], argv)
    _, status = os.waitpid(pid, 0)
    return time.monotonic() - start, 0, status

def run_pty(argv, cwd):
    start = time.monotonic()
    pid, master = pty.fork()
    if pid == 0:
        fcntl.ioctl(1, termios.TIOCSWINSZ, struct.pack("HHHH", 25, 80, 0, 0))
        os.chdir(cwd)
        os.environ["TERM"] = "xterm-256color"
        os.execv(argv[0], argv)
    sent = 0
    while True:
        try:
            chunk = os.read(master, 65536)
        except OSError:
            break
        if not chunk:
            break
        sent += len(chunk)
    _, status = os.waitpid(pid, 0)
    return time.monotonic() - start, sent, status

mode, cwd, argv = sys.argv[1], sys.argv[2], sys.argv[3:]
# A child forked from this interpreter starts with its pages counted; GNU time forks from a
# small process, so its peak is the program's own.
peak_file = os.path.join(cwd, ".peak")
if os.path.exists("/usr/bin/time"):
    argv = ["/usr/bin/time", "-f", "%M", "-o", peak_file] + argv
seconds, sent, status = (run_pty if mode == "pty" else run_headless)(argv, cwd)
if os.waitstatus_to_exitcode(status) != 0:
    sys.exit("exit code %d" % os.waitstatus_to_exitcode(status))
if os.path.exists(peak_file):
    peak_kb = int(open(peak_file).read().split()[-1])
    os.remove(peak_file)
else:
    peak_kb = resource.getrusage(resource.RUSAGE_CHILDREN).ru_maxrss
print("%.4f %d %d" % (seconds, sent, peak_kb))
PY

# make_night DIR COUNT: the sixteen ad files and STATS.DAT, seeded per file.
make_night() {
  mkdir -p "$1"
  seed=1
  for f in $files; do
    "$bin/qavdata" ads "$1/$f" "$2" mix --seed $seed
    seed=$((seed + 1))
  done
  "$bin/qavdata" stats "$1/STATS.DAT" 30000
}

# restore DIR: DIR holds the untouched night again, on the disk as a night's files would be.
restore() {
  rm -rf "$1" && mkdir -p "$1" && cp "$work/night/"* "$1/" && sync
}

# best KIND: the best of $runs runs, "seconds bytes peak_kb".
best() {
  kind=$1
  i=0
  while [ $i -lt "$runs" ]; do
    restore "$work/run"
    case $kind in
      headless) python3 "$work/measure.py" headless "$work/run" "$bin/qavmaint" ;;
      pty) python3 "$work/measure.py" pty "$work/run" "$bin/qavmaint" ;;
      dd) rm -rf "$work/copy"; mkdir -p "$work/copy"; sync
          python3 "$work/measure.py" headless "$work" /bin/sh -c \
            'for f in night/*; do dd if="$f" of="copy/${f#night/}" bs=1M conv=fsync status=none; done' ;;
      cp) rm -rf "$work/copy"; mkdir -p "$work/copy"; sync
          python3 "$work/measure.py" headless "$work" /bin/sh -c 'cp night/* copy/' ;;
    esac
    i=$((i + 1))
  done | sort -n | head -n 1
}

echo "generating 16 x 32767 ads in $work ..."
make_night "$work/night" 32767
bytes=$(for f in $files; do cat "$work/night/$f"; done | wc -c)
expiring=0
for f in $files; do
  n=$("$bin/qavdata" days "$work/night/$f" | awk '$1 <= 1' | wc -l)
  expiring=$((expiring + n))
done

set -- $(best headless); headless=$1; headless_kb=$3
set -- $(best pty); pty=$1; pty_bytes=$2; pty_kb=$3
set -- $(best dd); dd=$1
set -- $(best cp); cp=$1
# Peak memory on a small night, to see that it does not grow with the files.
rm -rf "$work/night" && make_night "$work/night" 10
set -- $(best headless); small_kb=$3

verdict() { awk -v v="$1" -v goal="$2" 'BEGIN { print (v + 0 <= goal + 0) ? "ok" : "MISSED" }'; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }
printf '\n%-40s %12s %10s %8s\n' "16 ad files, $bytes bytes, $expiring expiring" "time (s)" "ratio" "goal"
printf '%-40s %12s\n' "durable copy (dd bs=1M conv=fsync)" "$dd"
printf '%-40s %12s\n' "plain cp" "$cp"
r=$(ratio "$headless" "$dd")
printf '%-40s %12s %10s %8s\n' "qavmaint headless / durable copy" "$headless" "$r" "1.5 $(verdict "$r" 1.5)"
r=$(ratio "$headless" "$cp")
printf '%-40s %12s %10s %8s\n' "qavmaint headless / plain cp" "$headless" "$r" "3 $(verdict "$r" 3)"
r=$(ratio "$pty" "$headless")
printf '%-40s %12s %10s %8s\n' "qavmaint in a pty / headless" "$pty" "$r" "1.2 $(verdict "$r" 1.2)"
printf '%-40s %12s %10s %8s\n' "bytes sent to the terminal" "$pty_bytes" "" "65536 $(verdict "$pty_bytes" 65536)"
printf '%-40s %12s %10s %8s\n' "peak memory, large night (KB)" "$headless_kb" "" "8192 $(verdict "$headless_kb" 8192)"
printf '%-40s %12s %10s %8s\n' "peak memory in a pty (KB)" "$pty_kb" "" "8192 $(verdict "$pty_kb" 8192)"
printf '%-40s %12s %10s %8s\n' "peak memory, 10 ads a file (KB)" "$small_kb" "" ""
