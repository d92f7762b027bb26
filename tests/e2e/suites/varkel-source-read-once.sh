#!/usr/bin/env bash
# Both passes of a build read one set of records. A source that can be read only once
# (standard input, a pipe, a FIFO, a command) is read once and kept for the cube pass: the
# cube equals the build from a file of the same records, and a command that would give
# other records the second time runs once. A text file that changes between the passes ends
# the run with error 2, the previous page and cube file byte for byte as they were. A spool
# that cannot be made is error 2 with the same files kept. Every process is stopped by pid.
set -u
build=$(cd "$1" && pwd)
src=$(cd "$(dirname "$0")/../../.." && pwd)
. "$src/tests/e2e/lib/snapshot.sh"
start_files_suite varkel-read-once

cp "$src/examples/sales.qv" "$src/examples/sales.txt" .
tarnwick sales.qv >/dev/null || { echo "cannot compile"; exit 1; }
varkel sales.qv4 -o ref.html 2>/dev/null || { echo "cannot build"; exit 1; }
cube() { grep -v -e '^builddate=' -e '^rawdata=' -- "$1"; }
same_cube() { cmp -s <(cube ref.cb4) <(cube "$1"); }

varkel sales.qv4 -datasource text:stdin -o stdin.html < sales.txt 2>/dev/null &&
  same_cube stdin.cb4 && ok "standard input serves both passes" || bad "standard input"
cat sales.txt | varkel sales.qv4 -datasource text:/dev/stdin -o pipe.html 2>/dev/null &&
  same_cube pipe.cb4 && ok "a pipe serves both passes" || bad "a pipe"
bash -c 'varkel sales.qv4 -datasource text:<(cat sales.txt) -o subst.html' 2>/dev/null &&
  same_cube subst.cb4 && ok "a process substitution serves both passes" || bad "process substitution"
mkfifo d.fifo
timeout 60 cp sales.txt d.fifo & pids+=($!)
timeout 60 varkel sales.qv4 -datasource text:d.fifo -o fifo.html 2>/dev/null &&
  same_cube fifo.cb4 && ok "a FIFO with one writer serves both passes" || bad "a FIFO"
# A command whose output differs each time it runs: it runs once.
printf '#!/bin/sh\nif [ -e ran ]; then head -5 sales.txt; else touch ran; cat sales.txt; fi\n' > feed
chmod +x feed
varkel sales.qv4 -datasource exec:./feed -o exec.html 2>/dev/null &&
  same_cube exec.cb4 && ok "a command runs once" || bad "a command"

# A text file rewritten at its start while the expansion pass reads it: the cube pass reads
# other bytes, and the run ends with error 2 with the old files in place. (Large enough that
# the first pass is still reading when it is stopped; a run that got ahead of the stop is
# tried again.)
awk 'BEGIN { print "orderdate\tcountry\tcity\tcategory\tarticle\tunits\trevenue"
  for (i = 0; i < 120000; i++)
    printf "2025-%02d-%02d\tItaly\tMilan\tCat%d\tArt%d\t%d\t%d.50\n", i % 12 + 1, i % 28 + 1,
           i % 40, i % 500, i % 7, i }' > big.txt
cp ref.html out.html; cp ref.cb4 out.cb4
detected=0
for attempt in 1 2 3 4 5; do
  cp big.txt d.txt
  before=$(snapshot out.html out.cb4)
  python3 - "$(command -v varkel)" <<'PY' > attempt.txt
import os, signal, subprocess, sys
run = subprocess.Popen([sys.argv[1], "sales.qv4", "-v", "-datasource", "text:d.txt", "-o", "out.html"],
                       stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
err = b""
while True:
    ch = run.stderr.read(1)
    if not ch:
        break
    err += ch
    if err.endswith(b"Processed 1000 lines."):
        os.kill(run.pid, signal.SIGSTOP)
        with open("d.txt", "r+b") as f:
            f.write(b"orderdate\tcountry\tcity\tcategory\tarticle\tunits\trevenue\n2025-01-01\tSpain")
        os.kill(run.pid, signal.SIGCONT)
status = run.wait(timeout=120)
print(status)
print(err.decode("latin-1").splitlines()[-1])
PY
  status=$(head -1 attempt.txt)
  if [ "$status" = 2 ]; then
    detected=1
    grep -q "^Error 002: The data source '$work/d.txt' changed between the two passes; no cube was written." attempt.txt ||
      bad "changed file: message: $(tail -1 attempt.txt)"
    [ "$before" = "$(snapshot out.html out.cb4)" ] && ok "a file changed between the passes: error 2, files kept" ||
      bad "a file changed between the passes: files changed"
    break
  fi
  cp ref.html out.html; cp ref.cb4 out.cb4; rm -f out.cb4.tmp
done
[ $detected = 1 ] || bad "a file changed between the passes was never detected"

# No spool can be made: error 2, the old files kept.
cp ref.html out.html; cp ref.cb4 out.cb4
before=$(snapshot out.html out.cb4)
TMPDIR=$work/none varkel sales.qv4 -datasource exec:./feed -o out.html 2>err.txt
status=$?
[ $status = 2 ] && grep -q "^Error 002: Couldn't keep the data for the cube pass in $work/none: No such file or directory" err.txt &&
  [ "$before" = "$(snapshot out.html out.cb4)" ] && ok "no spool: error 2, files kept" ||
  { bad "no spool: status $status"; cat err.txt; }

exit $fail
