// One appweb server and one headless browser shared by the tests of a describe block:
// started before its first test, stopped after its last.
import { after, before } from "node:test";
import { launchBrowser } from "./browser.mjs";
import { startAppweb } from "./server.mjs";

// Call inside describe(). Returns an object whose `server` and `browser` are set once
// the block has started.
export function serverAndBrowser(args = []) {
  const fx = { server: null, browser: null };
  before(async () => {
    fx.server = await startAppweb(args);
    fx.browser = await launchBrowser();
  });
  after(async () => {
    await fx.browser?.close();
    await fx.server?.stop();
  });
  return fx;
}
