// The grid when the session is gone: after the session's time-out (the server answers
// 500 and removes the cookie) and when the browser has lost its cookie (the server
// answers with its HTML start page instead of JSON). Both offer to start again, and
// starting again gives a working page.
import assert from "node:assert/strict";
import { setTimeout as sleep } from "node:timers/promises";
import { after, before, describe, test } from "node:test";
import { launchBrowser } from "./lib/browser.mjs";
import { startAppweb } from "./lib/server.mjs";
import { gridState, noScriptErrors, openApp, query, screenshot } from "./lib/app.mjs";

const TIMEOUT_SECONDS = 4;

async function startAgainWorks(page) {
  const grid = await gridState(page);
  assert.match(grid.message, /session has expired/i);
  assert.equal(grid.rows.length, 0);
  // The page loads afresh (and runs the query kept in its address again).
  await Promise.all([page.waitForNavigation(), page.click("#DBGRID .tessera-expired button")]);
  await page.waitForSelector("#BTNEXECUTE");
  await page.waitForSelector("#PAGELOCK", { state: "detached" });
  assert.equal(await page.locator("#COUNTRY option").count(), 22);
  await query(page);
  assert.equal((await gridState(page)).info, "1 to 20 of 91");
}

describe("the grid after the session has gone", () => {
  let server;
  let browser;

  before(async () => {
    server = await startAppweb([
      "--session-timeout-seconds", String(TIMEOUT_SECONDS),
      "--new-session-timeout-seconds", String(TIMEOUT_SECONDS),
      "--sweep-interval-seconds", "1",
    ]);
    browser = await launchBrowser();
  });
  after(async () => {
    await browser?.close();
    await server?.stop();
  });

  test("an expired session offers to start again", async () => {
    await browser.context.clearCookies();
    const page = await openApp(browser.context, server.url);
    await query(page);
    assert.equal((await gridState(page)).info, "1 to 20 of 91");
    await sleep((TIMEOUT_SECONDS + 1.5) * 1000);
    const request = await query(page);
    assert.equal((await request.response()).status(), 500);
    await screenshot(page, "grid-expired.png");
    await startAgainWorks(page);
    noScriptErrors(page);
    await page.close();
  });

  test("reloading the page after its session has expired comes back to a new session", async () => {
    await browser.context.clearCookies();
    const page = await openApp(browser.context, server.url);
    await sleep((TIMEOUT_SECONDS + 1.5) * 1000);
    // The first reload names the expired session and is refused; the next starts anew.
    const refused = await page.reload();
    assert.equal(refused.status(), 500);
    await page.reload();
    await page.waitForSelector("#BTNEXECUTE");
    await page.waitForSelector("#PAGELOCK", { state: "detached" });
    await query(page);
    assert.equal((await gridState(page)).info, "1 to 20 of 91");
    noScriptErrors(page);
    await page.close();
  });

  test("a lost cookie (start page instead of JSON) offers to start again", async () => {
    await browser.context.clearCookies();
    const page = await openApp(browser.context, server.url);
    await browser.context.clearCookies();
    const request = await query(page);
    const reply = await request.response();
    assert.match(reply.headers()["content-type"] ?? "", /text\/html/i);
    await startAgainWorks(page);
    noScriptErrors(page);
    await page.close();
  });
});

// The start exchange of a browser without a session, from any page address: it leads to
// the page by itself (the start page, then a redirect), keeping the path, the query and
// the fragment; only a browser that really refuses cookies is told that it does.
describe("the start exchange", () => {
  let server;
  let browser;

  before(async () => {
    server = await startAppweb();
    browser = await launchBrowser();
  });
  after(async () => {
    await browser?.close();
    await server?.stop();
  });

  // Opens `address` in a fresh page without cookies; gives the page and the documents
  // the browser asked for on the way.
  async function openFirst(address) {
    await browser.context.clearCookies();
    const page = await browser.context.newPage();
    page.setDefaultTimeout(10000);
    page.errors = [];
    page.on("pageerror", (e) => page.errors.push(e.message));
    const documents = [];
    page.on("request", (r) => {
      if (r.resourceType() === "document") documents.push(new URL(r.url()).pathname + new URL(r.url()).search);
    });
    await page.goto(server.url + address);
    return { page, documents };
  }

  async function reachesThePage(page) {
    await page.waitForSelector("#BTNEXECUTE");
    await page.waitForSelector("#PAGELOCK", { state: "detached" });
    assert.doesNotMatch(await page.content(), /Cookies are needed/);
    await query(page);
    assert.equal((await gridState(page)).info, "1 to 20 of 91");
    noScriptErrors(page);
  }

  test("a first request at /?start=1 (a bookmark) ends at the page, not in a false alarm", async () => {
    const { page, documents } = await openFirst("/?start=1");
    await reachesThePage(page);
    assert.equal(new URL(page.url()).search, "", "our marker is gone from the address");
    assert.deepEqual(documents, ["/?start=1", "/?start=2", "/"], "at most two leads");
    await page.close();
  });

  test("a first request at /?x=1#v=abc keeps the query and the fragment", async () => {
    const { page, documents } = await openFirst("/?x=1#v=abc");
    // As the page arrives: a Query then puts its own view into the fragment.
    await page.waitForSelector("#PAGELOCK", { state: "detached" });
    const url = new URL(page.url());
    assert.equal(url.pathname + url.search + url.hash, "/?x=1#v=abc");
    await reachesThePage(page);
    assert.deepEqual(documents, ["/?x=1", "/?x=1&start=1", "/?x=1"], "at most two leads");
    await page.close();
  });

  test("a browser that refuses cookies is told so after two leads", async () => {
    await browser.context.clearCookies();
    const page = await browser.context.newPage();
    page.setDefaultTimeout(10000);
    // The browser keeps no cookie: every request goes out without one, through Node's
    // own fetch (which shares no cookie jar with the browser), and every Set-Cookie is
    // dropped on the way back.
    await page.route("**/*", async (route) => {
      const reply = await fetch(route.request().url(), { redirect: "manual" });
      const headers = {};
      reply.headers.forEach((value, name) => {
        if (!["set-cookie", "content-encoding", "content-length"].includes(name)) headers[name] = value;
      });
      await route.fulfill({ status: reply.status, headers, body: Buffer.from(await reply.arrayBuffer()) });
    });
    await page.goto(server.url + "/?x=1#v=abc");
    await page.getByText("Cookies are needed").waitFor();
    const url = new URL(page.url());
    assert.equal(url.pathname + url.search, "/?x=1&start=2");
    await page.close();
  });
});

describe("the grid when the server has gone", () => {
  test("a request without an answer offers to try again", async () => {
    const server = await startAppweb();
    const browser = await launchBrowser();
    try {
      const page = await openApp(browser.context, server.url);
      await server.stop();
      await page.click("#BTNQUERY");
      await page.locator("#DBGRID .tessera-message").waitFor();
      const grid = await gridState(page);
      assert.match(grid.message, /could not be reached/);
      assert.equal(await page.locator("#DBGRID .tessera-message button").textContent(), "Try again");
      noScriptErrors(page);
    } finally {
      await browser.close();
      await server.stop();
    }
  });
});
