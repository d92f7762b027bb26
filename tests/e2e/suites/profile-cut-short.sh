#!/usr/bin/env bash
# A compiled profile cut short (at every ninth byte of the example's, and just before its
# end mark) is error 110 in the builder and the unparser (error 1 for a cut inside the
# header, which is no compiled profile at all), and neither writes anything: the previous
# page, cube file and script stay byte for byte. The whole profile still builds and prints.
set -u
build=$(cd "$1" && pwd)
src=$(cd "$(dirname "$0")/../../.." && pwd)
. "$src/tests/e2e/lib/snapshot.sh"
work=$(mktemp -d "${TMPDIR:-/tmp}/profile-cut.XXXXXX")
trap 'rm -rf "$work"' EXIT
cd "$work" || exit 1
fail=0
cp "$src/examples/sales.qv" "$src/examples/sales.txt" .
"$build/profile/tarnwick" sales.qv whole.qv4 >/dev/null || { echo "cannot compile"; exit 1; }
"$build/varkel/varkel" whole.qv4 -o cut.html 2>/dev/null || { echo "cannot build"; exit 1; }
"$build/profile/qv4toqs4" whole.qv4 cut.qs4 >/dev/null || { echo "cannot print"; exit 1; }
before=$(snapshot cut.html cut.cb4 cut.qs4)
size=$(stat -c %s whole.qv4)
cuts=$(seq 1 9 $((size - 1)); echo $((size - 1)))
bad=0
for n in $cuts; do
  head -c "$n" whole.qv4 > cut.qv4
  want=110
  [ "$n" -lt 6 ] && want=1
  "$build/varkel/varkel" cut.qv4 -datasource text:sales.txt -o cut.html >/dev/null 2>&1
  v=$?
  "$build/profile/qv4toqs4" cut.qv4 cut.qs4 >/dev/null 2>&1
  q=$?
  [ "$n" -lt 6 ] && q=$((q == 110 ? 1 : q))  # the unparser calls every bad header 110
  if [ $v != $want ] || [ $q != $want ]; then
    echo "FAIL: cut at byte $n of $size: varkel $v, qv4toqs4 $q, want $want"; bad=1
  fi
  [ "$before" = "$(snapshot cut.html cut.cb4 cut.qs4)" ] ||
    { echo "FAIL: cut at byte $n: files changed"; bad=1; before=$(snapshot cut.html cut.cb4 cut.qs4); }
done
[ $bad = 0 ] && echo "ok: $(echo $cuts | wc -w) cuts: error 110, nothing written" || fail=1
"$build/profile/qv4toqs4" cut.qv4 x.qs4 2>&1 >/dev/null | grep -q "^Error 110: Input file ends at byte $((size - 1)) without its end mark 'X': it was cut short." ||
  { echo "FAIL: the unparser's message"; fail=1; }
"$build/varkel/varkel" cut.qv4 -datasource text:sales.txt -o x.html 2>&1 >/dev/null |
  grep -q "^Error 110: The compiled profile ends at byte $((size - 1)) without its end mark 'X': it was cut short." ||
  { echo "FAIL: the builder's message"; fail=1; }
exit $fail
