// The real appweb binary on a free port: started with --port 0 and the given
// arguments, its port read from its start-up line, stopped with SIGTERM.
import { execFileSync, spawn } from "node:child_process";
import { copyFileSync, mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { dirname, join, resolve } from "node:path";
import { fileURLToPath } from "node:url";

const here = dirname(fileURLToPath(import.meta.url));
export const APPWEB_BIN = process.env.APPWEB_BIN || resolve(here, "../../../build/appweb");
export const BUILD_DIR = process.env.APPWEB_BUILD_DIR || dirname(APPWEB_BIN);
const PORT_LINE = /HTTP Server is active on port: (\d+)/;

// Returns { url, port, output, stop() } once the server listens.
export function startAppweb(args = [], { timeoutMs = 20000 } = {}) {
  const child = spawn(APPWEB_BIN, ["--port", "0", ...args], {
    stdio: ["ignore", "pipe", "pipe"],
  });
  const output = [];
  return new Promise((resolvePromise, reject) => {
    let done = false;
    const timer = setTimeout(() => fail(new Error("appweb did not start in time")), timeoutMs);
    function fail(err) {
      if (done) return;
      done = true;
      clearTimeout(timer);
      child.kill("SIGKILL");
      reject(new Error(err.message + "\n" + output.join("\n")));
    }
    function onData(chunk) {
      for (const line of chunk.toString("utf8").split(/\r?\n/)) {
        if (line) output.push(line);
        const m = PORT_LINE.exec(line);
        if (m && !done) {
          done = true;
          clearTimeout(timer);
          const port = Number(m[1]);
          resolvePromise({
            port,
            url: `http://127.0.0.1:${port}`,
            output,
            stop: () => stopChild(child),
          });
        }
      }
    }
    child.stdout.on("data", onData);
    child.stderr.on("data", onData);
    child.on("error", fail);
    child.on("exit", (code) => fail(new Error(`appweb exited with ${code}`)));
  });
}

function stopChild(child) {
  if (child.exitCode !== null || child.signalCode !== null) return Promise.resolve();
  return new Promise((resolvePromise) => {
    const timer = setTimeout(() => child.kill("SIGKILL"), 15000);
    child.on("exit", () => {
      clearTimeout(timer);
      resolvePromise();
    });
    child.kill("SIGTERM");
  });
}

// A copy of the built Northwind database changed by the given SQL (run with Debian's
// sqlite3 before the server opens it read-only). Returns { path, remove() }.
export function fixtureDatabase(sql) {
  const dir = mkdtempSync(join(tmpdir(), "appweb-fixture-"));
  const path = join(dir, "Northwind.db");
  copyFileSync(join(BUILD_DIR, "Northwind.db"), path);
  execFileSync("sqlite3", [path], { input: sql });
  return { path, remove: () => rmSync(dir, { recursive: true, force: true }) };
}
