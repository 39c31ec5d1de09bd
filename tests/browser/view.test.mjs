// The view kept in the address's fragment (reload, Back/Forward, a copied link in a
// fresh browser, starting again after the session has expired), the query history in
// local storage (recalled by a click, by the arrow keys in its list and in a panel's
// fields; cleared), and copying a cell or a row from the grid.
import assert from "node:assert/strict";
import { setTimeout as sleep } from "node:timers/promises";
import { describe, test } from "node:test";
import { launchBrowser } from "./lib/browser.mjs";
import { serverAndBrowser } from "./lib/fixture.mjs";
import { execute, fillFields, formFields, gridState, noScriptErrors, openApp, query, screenshot, settled } from "./lib/app.mjs";

const TIMEOUT_SECONDS = 3;

function fragment(page) {
  return page.evaluate(() => Object.fromEntries(new URLSearchParams(window.location.hash.slice(1))));
}

async function fields(page) {
  return page.evaluate(() =>
    Object.fromEntries(["FLDNAMES", "TBLNAMES", "WHERE", "ORDERBY", "COMPANY", "COUNTRY"].map((id) => [
      id, document.getElementById(id).value])));
}

// Waits until the grid shows the given pager text (a run started by the page itself).
async function gridShows(page, info) {
  await page.waitForFunction((want) => {
    const grid = document.querySelector("#DBGRID");
    return grid && !grid.classList.contains("tessera-busy") && grid.querySelector(".tessera-info")?.textContent === want;
  }, info);
}

describe("the view in the address and the query history", () => {
  const fx = serverAndBrowser([
    "--session-timeout-seconds", String(TIMEOUT_SECONDS),
    "--new-session-timeout-seconds", String(TIMEOUT_SECONDS),
    "--sweep-interval-seconds", "1",
  ]);

  test("Execute and paging are kept in the fragment: reload, Back, Forward and a fresh browser", async () => {
    const page = await openApp(fx.browser.context, fx.server.url);
    await fillFields(page, { FLDNAMES: "OrderID, Freight", TBLNAMES: "orders", WHERE: "ShipCountry <> 'a&b=#' AND Freight > 100", ORDERBY: "2 DESC" });
    await execute(page);
    assert.deepEqual(await fragment(page), {
      run: "execute", FLDNAMES: "OrderID, Freight", TBLNAMES: "orders", WHERE: "ShipCountry <> 'a&b=#' AND Freight > 100",
      ORDERBY: "2 DESC", page: "1", rp: "20",
    });
    await page.click("#DBGRID .tessera-next");
    await settled(page);
    await page.selectOption("#DBGRID .tessera-rp", "10");
    await settled(page);
    const shown = await gridState(page);
    assert.equal(shown.info, "21 to 30 of 187");
    assert.equal((await fragment(page)).page, "3");
    assert.equal((await fragment(page)).rp, "10");
    const link = page.url();
    assert.doesNotMatch(link, /\?/, "no query in the address");

    // A reload shows the same rows with the same inputs.
    await page.reload();
    await gridShows(page, "21 to 30 of 187");
    assert.deepEqual((await gridState(page)).rows, shown.rows);
    assert.equal((await fields(page)).WHERE, "ShipCountry <> 'a&b=#' AND Freight > 100");

    // A second query is a new history entry; paging was not.
    await page.fill("#COMPANY", "market");
    await query(page);
    const customers = (await gridState(page)).info;
    assert.equal((await fragment(page)).run, "query");
    await page.goBack();
    await gridShows(page, "21 to 30 of 187");
    assert.equal((await fields(page)).ORDERBY, "2 DESC");
    await page.goForward();
    await gridShows(page, customers);
    await page.goBack();
    await gridShows(page, "21 to 30 of 187");
    // Back to before the first run: the page as it was loaded.
    await page.goBack();
    await page.waitForFunction(() => !document.querySelector("#DBGRID").classList.contains("tessera-grid"));
    assert.equal((await fields(page)).TBLNAMES, "orders");
    assert.match(await page.textContent("#DBGRID"), /Tessera DEMO/);
    noScriptErrors(page);
    await page.close();

    // The copied link in a browser that has no session: through the start exchange.
    const fresh = await launchBrowser();
    try {
      const other = await fresh.context.newPage();
      other.errors = [];
      other.on("pageerror", (e) => other.errors.push(e.message));
      await other.goto(link);
      await gridShows(other, "21 to 30 of 187");
      assert.deepEqual((await gridState(other)).rows, shown.rows);
      assert.equal(new URL(other.url()).search, "");
      assert.equal(new URL(other.url()).hash, new URL(link).hash);
      noScriptErrors(other);
    } finally {
      await fresh.close();
    }
  });

  test("Start again after an expired session restores the typed query", async () => {
    await fx.browser.context.clearCookies();
    const page = await openApp(fx.browser.context, fx.server.url);
    await sleep((TIMEOUT_SECONDS + 1.5) * 1000);
    await fillFields(page, { FLDNAMES: "ProductName", TBLNAMES: "Products", WHERE: "UnitPrice > 50", ORDERBY: "" });
    await execute(page);
    assert.match((await gridState(page)).message, /session has expired/i);
    await page.click("#DBGRID .tessera-expired button");
    await gridShows(page, "1 to 7 of 7");
    assert.equal((await fields(page)).WHERE, "UnitPrice > 50");
    assert.equal((await gridState(page)).labels.join(), "ProductName");
    noScriptErrors(page);
    await page.close();
  });

  test("the history recalls by click and arrow keys, steps in a panel, and is cleared", async () => {
    await fx.browser.context.clearCookies();
    const page = await openApp(fx.browser.context, fx.server.url);
    await page.click("#HISTORYBTN");
    await page.click("#HISTORYCLEAR");
    await page.keyboard.press("Escape");
    await fillFields(page, { FLDNAMES: "*", TBLNAMES: "Shippers", WHERE: "", ORDERBY: "" });
    await execute(page);
    await page.fill("#COMPANY", "ab");
    await query(page);
    await fillFields(page, { FLDNAMES: "CategoryName", TBLNAMES: "Categories", WHERE: "CategoryID < 3", ORDERBY: "" });
    await execute(page);

    await page.click("#HISTORYBTN");
    const items = await page.locator("#HISTORYLIST li").allTextContents();
    assert.deepEqual(items.slice(0, 3), [
      "SELECT CategoryName FROM Categories WHERE CategoryID < 3",
      "Customers: company contains \u201cab\u201d",
      "SELECT * FROM Shippers",
    ]);
    await screenshot(page, "history.png");
    // Arrow keys and Enter in the list.
    await page.keyboard.press("ArrowDown");
    await page.keyboard.press("ArrowDown");
    const [request] = await Promise.all([
      page.waitForRequest((r) => new URL(r.url()).pathname === "/rest/sqlselect"),
      page.keyboard.press("Enter"),
    ]);
    await settled(page);
    assert.deepEqual(formFields(request).filter(([n]) => n === "TBLNAMES"), [["TBLNAMES", "Shippers"]]);
    assert.equal((await gridState(page)).info, "1 to 3 of 3");
    // A click.
    await page.click("#HISTORYBTN");
    await Promise.all([
      page.waitForRequest((r) => new URL(r.url()).pathname === "/rest/customers"),
      page.click("#HISTORYLIST li >> text=company contains"),
    ]);
    await settled(page);
    assert.equal((await fields(page)).COMPANY, "ab");

    // Up and Down in a panel's field step through that panel's queries, then back to
    // what was typed.
    await page.fill("#WHERE", "typed");
    await page.focus("#WHERE");
    await page.keyboard.press("ArrowUp");
    assert.equal((await fields(page)).TBLNAMES, "Shippers");
    await page.keyboard.press("ArrowUp");
    assert.equal((await fields(page)).TBLNAMES, "Categories");
    await page.keyboard.press("ArrowDown");
    await page.keyboard.press("ArrowDown");
    assert.equal((await fields(page)).WHERE, "typed");

    // Kept across a new tab; cleared by the user.
    const second = await openApp(fx.browser.context, fx.server.url);
    await second.click("#HISTORYBTN");
    assert.ok((await second.locator("#HISTORYLIST li[role=option]").count()) >= 3);
    await second.click("#HISTORYCLEAR");
    assert.equal(await second.locator("#HISTORYLIST li[role=option]").count(), 0);
    assert.equal(await second.evaluate(() => localStorage.getItem("appweb.history")), null);
    noScriptErrors(page);
    noScriptErrors(second);
    await second.close();
    await page.close();
  });

  test("the history keeps a bounded number of queries, newest first, without repeats", async () => {
    await fx.browser.context.clearCookies();
    const page = await openApp(fx.browser.context, fx.server.url);
    for (let i = 0; i < 55; i++) {
      await page.fill("#COMPANY", "c" + i);
      await query(page);
    }
    await page.fill("#COMPANY", "c53");
    await query(page);
    const stored = await page.evaluate(() => JSON.parse(localStorage.getItem("appweb.history")));
    assert.equal(stored.length, 50);
    assert.deepEqual(stored.slice(0, 3).map((v) => v.fields.company), ["c53", "c54", "c52"]);
    await page.close();
  });

  test("a cell or a row is copied from the grid", async () => {
    await fx.browser.context.grantPermissions(["clipboard-read", "clipboard-write"], { origin: fx.server.url });
    await fx.browser.context.clearCookies();
    const page = await openApp(fx.browser.context, fx.server.url);
    await fillFields(page, { FLDNAMES: "ShipperID, CompanyName, Phone", TBLNAMES: "Shippers", WHERE: "", ORDERBY: "" });
    await execute(page);
    assert.ok(await page.isDisabled("#COPYCELL"));
    await page.click("#DBGRID tbody tr:nth-child(2) td:nth-child(2)");
    await page.click("#COPYCELL");
    await page.waitForFunction(() => document.getElementById("COPYSTATUS").textContent === "Cell copied.");
    assert.equal(await page.evaluate(() => navigator.clipboard.readText()), "United Package");
    await page.click("#COPYROW");
    await page.waitForFunction(() => document.getElementById("COPYSTATUS").textContent === "Row copied.");
    assert.equal(await page.evaluate(() => navigator.clipboard.readText()), "2\tUnited Package\t(503) 555-3199");
    // Keys: on the selected cell, move down; Ctrl+C copies the cell there.
    await page.click("#DBGRID tbody tr:nth-child(2) td:nth-child(2)");
    await page.keyboard.press("ArrowDown");
    await page.keyboard.press("Control+C");
    await page.waitForFunction(() => document.getElementById("COPYSTATUS").textContent === "Cell copied.");
    assert.equal(await page.evaluate(() => navigator.clipboard.readText()), "Federal Shipping");
    // Values as shown, formats included; a Yes/No mark as its words; no button text.
    await fillFields(page, { FLDNAMES: "ProductName, UnitPrice, Discontinued", TBLNAMES: "Products", WHERE: "ProductID IN (5, 38)", ORDERBY: "ProductID" });
    await execute(page);
    await page.click("#DBGRID tbody tr:nth-child(1) td:nth-child(1)");
    await page.click("#COPYROW");
    await page.waitForFunction(() => document.getElementById("COPYSTATUS").textContent === "Row copied.");
    assert.equal(await page.evaluate(() => navigator.clipboard.readText()), "Chef Anton's Gumbo Mix\t21.35\tYes");
    await page.click("#DBGRID tbody tr:nth-child(2) td:nth-child(2)");
    await page.click("#COPYROW");
    await page.waitForFunction(() => document.getElementById("COPYSTATUS").textContent === "Row copied.");
    assert.equal(await page.evaluate(() => navigator.clipboard.readText()), "C\u00f4te de Blaye\t263.50\tNo");
    noScriptErrors(page);
    await page.close();
  });
});
