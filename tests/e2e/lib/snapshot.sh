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
