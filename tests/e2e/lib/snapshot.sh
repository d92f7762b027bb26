# Shared by the suites that compare files before and after a run.

# snapshot FILE...: one line per file with its type, permissions, owner, size, link target
# and checksum, to compare the files before and after a run byte for byte.
snapshot() {
  local f
  for f in "$@"; do
    if [ -e "$f" ] || [ -L "$f" ]; then
      printf '%s %s' "$f" "$(stat -c '%F %a %u:%g %s' -- "$f")"
      [ -L "$f" ] && printf ' -> %s' "$(readlink -- "$f")"
      [ -f "$f" ] && printf ' %s' "$(md5sum < "$f" | cut -c1-32)"
      printf '\n'
    else
      printf '%s missing\n' "$f"
    fi
  done
}

# start_files_suite NAME: the set-up of a suite that runs the programs of the build ($build,
# on PATH) in a fresh work directory ($work, the current one) and compares files: the
# background processes it adds to pids are killed by pid and the directory removed however
# the suite ends; ok and bad report a check, bad making the suite fail ($fail).
start_files_suite() {
  PATH=$build/varkel:$build/profile:$PATH
  work=$(mktemp -d "${TMPDIR:-/tmp}/$1.XXXXXX")
  pids=()
  trap files_suite_cleanup EXIT
  cd "$work" || exit 1
  fail=0
}
files_suite_cleanup() {
  local p
  for p in "${pids[@]}"; do
    kill -9 "$p" 2>/dev/null; kill -CONT "$p" 2>/dev/null; wait "$p" 2>/dev/null
  done
  chmod -R u+w "$work" 2>/dev/null
  rm -rf "$work"
}
ok() { echo "ok: $1"; }
bad() { echo "FAIL: $1"; fail=1; }
