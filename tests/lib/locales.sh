# Locales the tests make themselves, so that they run on a machine that has generated none.
# Sourced; test_locales sets LOCPATH to a directory holding de_DE.UTF-8, fr_FR.UTF-8 and
# de_DE.ISO-8859-1 (made with localedef from the system's locale sources, package
# "locales"), or ends the caller with status 77 where localedef is missing. The directory
# is made once per user and build machine and kept in TMPDIR: making a locale takes
# seconds. C needs none.
test_locales() {
  command -v localedef >/dev/null || { echo "localedef is missing (package locales)" >&2; exit 77; }
  local dir=${TMPDIR:-/tmp}/varkel-test-locales-$(id -u)
  if [ ! -f "$dir/.complete" ]; then
    local part
    part=$(mktemp -d "${TMPDIR:-/tmp}/varkel-test-locales.XXXXXX") || exit 1
    localedef -i de_DE -f UTF-8 "$part/de_DE.UTF-8" 2>/dev/null &&
      localedef -i fr_FR -f UTF-8 "$part/fr_FR.UTF-8" 2>/dev/null &&
      localedef -i de_DE -f ISO-8859-1 "$part/de_DE.ISO-8859-1" 2>/dev/null ||
      { [ -d "$part/de_DE.UTF-8" ] && [ -d "$part/fr_FR.UTF-8" ] && [ -d "$part/de_DE.ISO-8859-1" ]; } ||
      { echo "localedef could not make the test locales" >&2; rm -rf "$part"; exit 1; }
    touch "$part/.complete"
    # Another run may have made it meanwhile: either copy serves.
    mv -T "$part" "$dir" 2>/dev/null || rm -rf "$part"
  fi
  export LOCPATH=$dir
}
