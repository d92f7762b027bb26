#!/usr/bin/env bash
# Fetches documents from a loopback HTTP server with "varkel -dumpurl": plain and CRLF lines,
# an empty document, a missing one, a redirect, and a document line too long for the reader;
# then builds a cube from a url: source.
# The server is bounded in time and stopped by its pid however the suite ends.
set -u
build=$(cd "$1" && pwd)
varkel="$build/varkel/varkel"
work=$(mktemp -d "${TMPDIR:-/tmp}/url-fetch.XXXXXX")
server_pid= script_pid=
cleanup() {
  [ -n "$server_pid" ] && kill "$server_pid" 2>/dev/null && wait "$server_pid" 2>/dev/null
  [ -n "$script_pid" ] && kill "$script_pid" 2>/dev/null && wait "$script_pid" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT

docs="$work/docs"
mkdir -p "$docs/dir"
printf 'a\tb\nc\n' >"$docs/lines.txt"
printf 'a\r\nb\r\n' >"$docs/crlf.txt"
printf 'x\n\ny' >"$docs/gap.txt"
printf 'x\n\n' >"$docs/trailing.txt"
: >"$docs/empty.txt"
printf 'inside\n' >"$docs/dir/index.html"
head -c 70000 /dev/zero | tr '\0' 'q' >"$docs/long.txt"

. "$(dirname "$0")/../lib/httpserver.sh"
start_http_server "$docs" || exit 1
base="http://127.0.0.1:$port"
# A server that promises 100 bytes, sends 3 and hangs up: a transfer cut short.
cat >"$work/cut.py" <<'PY'
import socket
s = socket.socket()
s.bind(("127.0.0.1", 0))
s.listen(8)
print(s.getsockname()[1], flush=True)
while True:
    c, _ = s.accept()
    c.recv(65536)
    c.sendall(b"HTTP/1.0 200 OK\r\nContent-Length: 100\r\n\r\nabc")
    c.close()
PY
start_script_server "$work/cut.py" || exit 1
cut="http://127.0.0.1:$script_port/cut.txt"

fail=0
# check NAME URL STATUS STDOUT STDERR
check() {
  local name=$1 url=$2 want_status=$3 want_out=$4 want_err=$5
  (cd "$work" && env -i PATH=/usr/bin:/bin LC_ALL=C timeout 60 "$varkel" -dumpurl "$url" \
     >"$work/out" 2>"$work/err")
  local status=$?
  # The banner is the builder's own business, not the fetch's; libcurl times its words.
  sed -i -e '/^varkel .*(build /d' -e 's/ after [0-9]* ms: / after N ms: /' "$work/err"
  if [ "$status" != "$want_status" ]; then
    echo "$name: exit status $status, want $want_status"; fail=1
  fi
  if ! diff -u --label "want stdout" --label "got stdout" <(printf '%b' "$want_out") "$work/out"
  then echo "$name: stdout differs"; fail=1; fi
  if ! diff -u --label "want stderr" --label "got stderr" <(printf '%b' "$want_err") "$work/err"
  then echo "$name: stderr differs"; fail=1; fi
}

check lines "$base/lines.txt" 0 'a\tb\nc\n' ''
check crlf "$base/crlf.txt" 0 'a\r\nb\r\n' ''
check gap "$base/gap.txt" 0 'x\n\ny\n' ''
check trailing-empty-line "$base/trailing.txt" 0 'x\n' ''
check redirect "$base/dir" 0 'inside\n' ''
# -dumpurl's failures are its error 2, each with its reason.
check empty "$base/empty.txt" 2 '' \
  "Error 002: Unable to open url '$base/empty.txt' (the document is empty)\n"
check missing "$base/none.txt" 2 '' \
  "Error 002: Unable to open url '$base/none.txt' (The requested URL returned error: 404)\n"
check refused "http://127.0.0.1:1/x" 2 '' "Error 002: Unable to open url 'http://127.0.0.1:1/x' \
(Failed to connect to 127.0.0.1 port 1 after N ms: Couldn't connect to server)\n"
check cut "$cut" 2 '' \
  "Error 002: Unable to open url '$cut' (transfer closed with 97 bytes remaining to read)\n"
check too-long "$base/long.txt" 6 '' \
  'Error 006: Input line too long! (More than 65536 characters!)\n'
check file-url "file://$docs/lines.txt" 0 'a\tb\nc\n' ''

# libcurl is opened on the first fetch: a library of that name without its calls (another
# library the builder uses, copied under that name) stops the fetch with the builder's own
# message, not a crash.
mkdir "$work/fakelib"
cp "$(ldd "$varkel" | awk '$1 == "libodbc.so.2" { print $3 }')" "$work/fakelib/libcurl.so.4"
(cd "$work" && env -i PATH=/usr/bin:/bin LC_ALL=C LD_LIBRARY_PATH="$work/fakelib" timeout 60 \
   "$varkel" -dumpurl "$base/lines.txt" >"$work/out" 2>"$work/err")
status=$?
sed -i '/^varkel .*(build /d' "$work/err"
if [ "$status" != 2 ] || [ -s "$work/out" ] ||
   [ "$(<"$work/err")" != "Error 002: Unable to open url '$base/lines.txt'" ]; then
  echo "unusable libcurl: status $status, stderr: $(<"$work/err")"; fail=1
fi
rm -r "$work/fakelib"

# A cube built from a url: source equals the one built from the same file; a missing
# document ends the build and leaves the earlier page and cube file as they were.
examples=$(cd "$(dirname "$0")/../../../examples" && pwd)
cp "$examples/sales.qv" "$examples/sales.txt" "$work/"
cp "$examples/sales.txt" "$docs/"
build_cube() {  # NAME SOURCE: builds NAME.html and NAME.cb4; the status goes to "status"
  (cd "$work" && env -i PATH=/usr/bin:/bin LC_ALL=C timeout 60 "$varkel" -datasource "$2" \
     -o "$1.html" sales.qv4 >/dev/null 2>"$work/err"; echo $? >"$work/status")
}
if ! (cd "$work" && "$build/profile/tarnwick" sales.qv >/dev/null 2>&1); then
  echo "tarnwick could not compile the example profile"; fail=1
fi
build_cube text "text:sales.txt"
build_cube url "url:$base/sales.txt"
if [ "$(<"$work/status")" != 0 ]; then echo "url build: status $(<"$work/status")"; fail=1; fi
if ! diff <(grep -v -e '^builddate=' -e '^rawdata=' "$work/text.cb4") \
          <(grep -v -e '^builddate=' -e '^rawdata=' "$work/url.cb4"); then
  echo "the cube from the url: source differs from the one from the file"; fail=1
fi
grep -q "^rawdata=$base/sales.txt\$" "$work/url.cb4" || { echo "url build: no rawdata"; fail=1; }
cp "$work/url.html" "$work/before.html"
cp "$work/url.cb4" "$work/before.cb4"
# A build whose source cannot be read ends with status 224 and says which failure it was, on
# a line of its own (not after the progress text), and the earlier files stay.
while IFS='|' read -r name url message; do
  build_cube url "$url"
  sed -i 's/ after [0-9]* ms: / after N ms: /' "$work/err"
  [ "$(<"$work/status")" = 224 ] || { echo "$name: status $(<"$work/status")"; fail=1; }
  if [ "$(sed -n 2,3p "$work/err")" != $'Expanding profile: \n'"$message" ]; then
    echo "$name: the build says:"; cat "$work/err"; fail=1
  fi
  cmp -s "$work/url.html" "$work/before.html" && cmp -s "$work/url.cb4" "$work/before.cb4" ||
    { echo "$name: the earlier page or cube file changed"; fail=1; }
done <<EOF
gone|url:$base/gone.txt|URL not found. Check the data source "$base/gone.txt". (The requested URL returned error: 404)
refused|url:http://127.0.0.1:1/x|URL could not be reached. Check the data source "http://127.0.0.1:1/x". (Failed to connect to 127.0.0.1 port 1 after N ms: Couldn't connect to server)
cut|url:$cut|URL transfer was cut short. Check the data source "$cut". (transfer closed with 97 bytes remaining to read)
EOF
rm -f "$work"/sales.* "$work"/text.* "$work"/url.* "$work"/before.* "$work/status"

# Nothing the fetches did may stay behind in the working directory.
leftovers=$(ls "$work" | grep -v -x -e docs -e server.log -e out -e err -e cut.py -e cut.log)
if [ -n "$leftovers" ]; then echo "files left behind: $leftovers"; fail=1; fi
exit $fail
