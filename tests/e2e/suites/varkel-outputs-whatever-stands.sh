#!/usr/bin/env bash
# Whatever stands at an output's name, a run replaces it one way: a symbolic link is
# followed and its target replaced, a file keeps its owner and permissions, a read-only file
# is refused, a FIFO is written in place; every output (page, cube file, class file, server
# page pair) is made before the first replaces anything, and a run that fails leaves every
# file byte for byte, with its type, permissions, owner and link, as it was. An output
# never replaces a file the data comes from, whatever the kind of source names it.
set -u
build=$(cd "$1" && pwd)
src=$(cd "$(dirname "$0")/../../.." && pwd)
. "$src/tests/e2e/lib/snapshot.sh"
start_files_suite varkel-outputs

cp "$src/tests/e2e/cases/varkel-build-default/in/"* .
tarnwick p.qv >/dev/null || { echo "cannot compile"; exit 1; }
varkel p.qv4 -o ref.html 2>/dev/null || { echo "cannot build"; exit 1; }
strip() { sed -e 's/^builddate=.*//' -e 's/cb4file" value="[^"]*"//' -- "$1"; }
# built PAGE CUBE: the two files hold the reference build.
built() { cmp -s <(strip ref.html) <(strip "$1") && cmp -s <(strip ref.cb4) <(strip "$2"); }

# fails LABEL STATUS FILES... -- COMMAND...: the command ends with STATUS and every file
# is as it was.
fails() {
  local label=$1 want=$2; shift 2
  local files=()
  while [ "$1" != -- ]; do files+=("$1"); shift; done
  shift
  local before after status
  before=$(snapshot "${files[@]}")
  "$@" >/dev/null 2>err.txt
  status=$?
  after=$(snapshot "${files[@]}")
  if [ "$status" = "$want" ] && [ "$before" = "$after" ]; then ok "$label"
  else bad "$label: status $status (want $want)"; diff <(echo "$before") <(echo "$after"); cat err.txt; fi
}

# A link into a web directory: the link stays, its target gets the new page and cube.
mkdir -p docroot
echo old > docroot/page.html; echo old > docroot/page.cb4
ln -s docroot/page.html link.html; ln -s docroot/page.cb4 link.cb4
varkel p.qv4 -o link.html 2>/dev/null
[ -L link.html ] && [ -L link.cb4 ] && built docroot/page.html docroot/page.cb4 &&
  [ -z "$(ls -A docroot | grep -v '^page\.')" ] &&
  ok "links followed: targets replaced, links kept" || bad "links followed"
# A link to a page not made yet: the page is made where it points.
ln -s docroot/new.html dangling.html
varkel p.qv4 -o dangling.html 2>/dev/null
[ -L dangling.html ] && [ -f docroot/new.html ] && ok "dangling link: its target made" ||
  bad "dangling link"

# Permissions and owner are kept.
varkel p.qv4 -o perm.html 2>/dev/null
chmod 640 perm.html; chmod 600 perm.cb4
if [ "$(id -u)" = 0 ]; then chown 65534:65534 perm.html perm.cb4; fi
want=$(stat -c '%a %u:%g' perm.html perm.cb4)
varkel p.qv4 -o perm.html 2>/dev/null
[ "$(stat -c '%a %u:%g' perm.html perm.cb4)" = "$want" ] && built perm.html perm.cb4 &&
  ok "permissions and owner kept" || bad "permissions and owner: $(stat -c '%a %u:%g' perm.html perm.cb4)"

# A read-only page is refused, also for root.
echo old > ro.html; chmod 444 ro.html
fails "read-only page refused" 2 ro.html ro.cb4 -- varkel p.qv4 -o ro.html
grep -q "^Error 002: Couldn't open ro.html as output file: Permission denied" err.txt ||
  bad "read-only page: message"

# A FIFO is written in place and stays a FIFO; a link to standard output writes there.
mkfifo fifo.html
timeout 20 cat fifo.html > fifo.got & pids+=($!)
timeout 20 varkel p.qv4 -o fifo.html 2>/dev/null
wait "${pids[-1]}"
[ -p fifo.html ] && cmp -s <(strip ref.html) <(strip fifo.got) && ok "FIFO written in place" ||
  bad "FIFO"
ln -s /proc/self/fd/1 out.html
varkel p.qv4 -o out.html 2>/dev/null > stdout.got
[ -L out.html ] && cmp -s <(strip ref.html) <(strip stdout.got) &&
  ok "link to standard output written there" || bad "link to standard output"

# Class output: a failing run leaves the class file, and a data file of that name is no
# output.
echo "old class" > lumetradata.java
cp ref.html c.html; cp ref.cb4 c.cb4
fails "class file kept by a failing run" 2 lumetradata.java c.html c.cb4 -- \
  varkel p.qv4 -eclassdata -datasource text:missing.txt -o c.html
cp data.txt lumetradata.java
fails "class file over the data refused" 1 lumetradata.java c.html c.cb4 -- \
  varkel p.qv4 -eclassdata -datasource text:lumetradata.java -o c.html

# The server pair: a local page that cannot be made leaves page, cube and local page.
cp ref.html s.html; cp ref.cb4 s.cb4; mkdir s-local.html
fails "server pair failure changes nothing" 2 s.html s.cb4 s-local.html -- \
  varkel p.qv4 -server h:1 -o s.html
rmdir s-local.html
echo "old local" > s-local.html
varkel p.qv4 -server h:1 -o s.html 2>/dev/null &&
  grep -q lumetraservername s.html && ! grep -q lumetraservername s-local.html &&
  ok "server pair made" || bad "server pair made"

# Outputs over inputs, whatever the source kind names the data file.
cp data.txt d.txt
fails "file URL data refused as output" 1 d.txt d.cb4 -- \
  varkel p.qv4 -datasource "url:file://$PWD/d.txt" -o d.txt
fails "command's data refused as output" 1 d.txt d.cb4 -- \
  varkel p.qv4 -datasource "exec:cat d.txt" -o d.txt

exit $fail
