// Driving the page: open it through the server's start exchange, press its buttons
// and the grid's pager and wait for the grid to settle, read what the grid shows.
import assert from "node:assert/strict";
import { mkdirSync } from "node:fs";
import { dirname, join } from "node:path";
import { fileURLToPath } from "node:url";

export const ARTIFACTS = join(dirname(fileURLToPath(import.meta.url)), "..", "artifacts");

// A new tab on the application, loaded and unlocked; with a viewport ({width, height})
// the tab has that size before the page loads. Script errors of the page are collected
// in page.errors.
export async function openApp(context, baseUrl, { viewport } = {}) {
  const page = await context.newPage();
  page.setDefaultTimeout(10000);
  if (viewport) await page.setViewportSize(viewport);
  page.errors = [];
  page.on("pageerror", (e) => page.errors.push(e.message));
  await page.goto(baseUrl + "/");
  await page.waitForSelector("#BTNEXECUTE");
  await page.waitForSelector("#PAGELOCK", { state: "detached" });
  // The page's own start-up request, the list of tables, has come back: a test that then
  // takes the cookie away must not have that reply bring a new session in behind it.
  await page.waitForFunction(() => {
    const body = document.querySelector("#SCHEMABODY");
    return !body || !body.querySelector(".tx-schema-status") ||
      !/^Loading/.test(body.textContent);
  });
  return page;
}

// Clicks and waits for the service's reply and for the grid to have drawn it.
// Returns the request the grid sent.
export async function clickAndWait(page, selector, servicePath) {
  const [request] = await Promise.all([
    page.waitForRequest((r) => new URL(r.url()).pathname === servicePath),
    page.click(selector),
  ]);
  await request.response();
  await settled(page);
  return request;
}

export async function settled(page) {
  await page.waitForFunction(() => {
    const grid = document.querySelector("#DBGRID");
    return grid && grid.classList.contains("tessera-grid") && !grid.classList.contains("tessera-busy");
  });
}

// Fills the page's fields: { FLDNAMES: "*", TBLNAMES: "orders", ... } by element id.
export async function fillFields(page, values) {
  for (const [id, value] of Object.entries(values)) await page.fill("#" + id, value);
}

export const query = (page) => clickAndWait(page, "#BTNQUERY", "/rest/customers");
export const execute = (page) => clickAndWait(page, "#BTNEXECUTE", "/rest/sqlselect");

// What the grid shows: header labels, body cell texts, footer texts, pager info.
export function gridState(page) {
  return page.evaluate(() => {
    const texts = (els) => Array.from(els, (e) => e.textContent);
    const grid = document.querySelector("#DBGRID");
    const message = grid.querySelector(".tessera-message");
    return {
      labels: texts(grid.querySelectorAll("thead th")),
      rows: Array.from(grid.querySelectorAll("tbody tr"), (tr) => texts(tr.querySelectorAll("td"))),
      foot: Array.from(grid.querySelectorAll("tfoot tr"), (tr) => texts(tr.querySelectorAll("td"))),
      info: grid.querySelector(".tessera-info")?.textContent ?? "",
      page: grid.querySelector(".tessera-page")?.value ?? "",
      message: message && message.style.display !== "none" ? message.textContent : "",
    };
  });
}

// The request's form fields, in order, as [name, value] pairs.
export function formFields(request) {
  return Array.from(new URLSearchParams(request.postData() || "").entries());
}

export async function screenshot(page, name) {
  mkdirSync(ARTIFACTS, { recursive: true });
  await page.screenshot({ path: join(ARTIFACTS, name), fullPage: true });
}

export function noScriptErrors(page) {
  assert.deepEqual(page.errors, [], "script errors on the page");
}
