// Debian's Chromium, headless, through playwright-core: the flags a sandboxed root
// machine without a GPU needs, and a fresh profile folder for every launch.
import { mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { chromium } from "playwright-core";

export const CHROMIUM = process.env.APPWEB_CHROMIUM || "/usr/bin/chromium";

// Returns { browser, close() }; close ends the browser and removes its profile.
export async function launchBrowser() {
  const profile = mkdtempSync(join(tmpdir(), "appweb-chromium-"));
  const context = await chromium.launchPersistentContext(profile, {
    executablePath: CHROMIUM,
    headless: true,
    viewport: { width: 1140, height: 900 },
    args: [
      "--headless",
      "--no-sandbox",
      "--disable-gpu",
      "--disable-quic",
      "--no-first-run",
      "--disable-background-networking",
      "--disable-component-update",
      "--disable-sync",
    ],
  });
  return {
    context,
    async close() {
      await context.close().catch(() => {});
      rmSync(profile, { recursive: true, force: true });
    },
  };
}
