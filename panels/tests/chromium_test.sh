#!/bin/sh
# The Final Cut panel page in headless Chromium against the real local server (with the stand-in
# transcriber): a job started through the server's API, the page opened on it, the transcript's
# words checked in the dumped document, and a screenshot kept in the build folder.
# Usage: chromium_test.sh <pages folder> <server.js> <fake transcriber> <sample> <artefacts folder>
set -eu
pages=$1 server=$2 transcriber=$3 sample=$4 artefacts=$5
browser=$(command -v chromium || command -v chromium-browser || true)
if [ -z "$browser" ]; then
  echo "chromium is not installed: skipped"
  exit 77
fi
home=$(mktemp -d)
server_pid=
cleanup() {
  [ -z "$server_pid" ] || kill "$server_pid" 2>/dev/null || true
  rm -rf "$home"
}
trap cleanup EXIT

port=$(node -e 'const s = require("net").createServer().listen(0, "127.0.0.1", () => { console.log(s.address().port); s.close(); })')
token=chromium-test-token
PORT=$port QUILLERY_SERVER_TOKEN=$token QUILLERY_TRANSCRIBE=$transcriber HOME=$home \
  XDG_STATE_HOME=$home/state XDG_CACHE_HOME=$home/cache node "$server" >"$home/server.log" 2>&1 &
server_pid=$!

# Starts a job and waits for it to finish, through the server's API; prints its id.
id=$(PORT=$port TOKEN=$token SAMPLE=$sample node --input-type=module -e '
const base = `http://127.0.0.1:${process.env.PORT}`;
const headers = { Authorization: `Bearer ${process.env.TOKEN}`, "Content-Type": "application/json" };
for (let i = 0; ; i++) {
  try { if ((await fetch(`${base}/api/health`)).ok) break; } catch (e) {}
  if (i > 200) throw new Error("the server did not start");
  await new Promise((r) => setTimeout(r, 50));
}
let job = await (await fetch(`${base}/api/jobs`, { method: "POST", headers, body: JSON.stringify({ media: process.env.SAMPLE }) })).json();
while (job.state === "queued" || job.state === "running") {
  await new Promise((r) => setTimeout(r, 50));
  job = await (await fetch(`${base}/api/jobs/${job.id}`, { headers })).json();
}
if (job.state !== "done") throw new Error(`the job ended ${job.state}: ${job.message}`);
console.log(job.id);')

flags="--headless --no-sandbox --disable-gpu --no-first-run --allow-file-access-from-files
  --user-data-dir=$home/profile --virtual-time-budget=10000 --window-size=460,700"
mkdir -p "$artefacts"
for page in panel panel-resolve; do
  url="file://$pages/$page/index.html#port=$port&token=$token&job=$id"
  # shellcheck disable=SC2086 # the flags are words
  "$browser" $flags --dump-dom "$url" >"$home/dom.html" 2>"$home/browser.log" || {
    cat "$home/browser.log"; exit 1; }
  if ! grep -q '<span class="word"[^>]*>ill-disposed</span>' "$home/dom.html"; then
    echo "no transcript in $page:"; cat "$home/dom.html"; cat "$home/server.log"; exit 1
  fi
  # shellcheck disable=SC2086
  "$browser" $flags --screenshot="$artefacts/$page-chromium.png" "$url" 2>>"$home/browser.log" || {
    cat "$home/browser.log"; exit 1; }
  test -s "$artefacts/$page-chromium.png"
  echo "$page: transcript shown; screenshot in $artefacts/$page-chromium.png"
done
