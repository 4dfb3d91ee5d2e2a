#!/usr/bin/env node
// Stands in for the Resolve connector in the panel tests: registers with the local server at
// argv[2] with the token argv[3], answers the panels' calls like a 25 fps timeline starting at
// 01:00:00:00, and prints every call it gets as one JSON line (after "ready").
import http from "node:http";

const [serverPort, token] = process.argv.slice(2);
let timecode = "01:00:00:00";

function answer(operation, args) {
  switch (operation) {
    case "project":
      return { project: "Test", timeline: "Timeline 1", frameRate: 25, startTimecode: "01:00:00:00", startFrame: 90000 };
    case "timecode":
      return { timecode };
    case "setTimecode":
      timecode = args.timecode;
      return { timecode };
    case "importSubtitles":
      return { imported: true };
    default:
      return { ok: true };
  }
}

const server = http.createServer((request, response) => {
  const chunks = [];
  request.on("data", (chunk) => chunks.push(chunk));
  request.on("end", () => {
    const { operation, args } = JSON.parse(Buffer.concat(chunks).toString("utf8"));
    if (operation !== "timecode" && operation !== "project") {
      process.stdout.write(`${JSON.stringify({ operation, args })}\n`);
    }
    response.writeHead(200, { "Content-Type": "application/json" });
    response.end(JSON.stringify(answer(operation, args)));
  });
});

server.listen(0, "127.0.0.1", () => {
  const body = JSON.stringify({ pid: process.pid, port: server.address().port });
  const register = http.request({
    host: "127.0.0.1", port: Number(serverPort), path: "/api/resolve/bridge", method: "POST",
    headers: { "Content-Type": "application/json", Authorization: `Bearer ${token}` },
  }, (response) => {
    response.resume();
    process.stdout.write(response.statusCode === 200 ? "ready\n" : `refused ${response.statusCode}\n`);
  });
  register.end(body);
});
