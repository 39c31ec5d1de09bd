// The page and its grid against the real server and the built Northwind database:
// the country list, Query and Execute, paging, the page size, a failing query.
import assert from "node:assert/strict";
import { describe, test } from "node:test";
import { serverAndBrowser } from "./lib/fixture.mjs";
import {
  clickAndWait, execute, formFields, gridState, noScriptErrors, openApp, query, screenshot,
} from "./lib/app.mjs";

describe("the page on Northwind", () => {
  const fx = serverAndBrowser();

  test("loads with the country list filled from the database", async () => {
    const page = await openApp(fx.browser.context, fx.server.url);
    // The start exchange's query is gone from the address once the page is there.
    assert.equal(page.url(), fx.server.url + "/");
    const options = await page.$$eval("#COUNTRY option", (os) =>
      os.map((o) => ({ value: o.value, text: o.textContent, selected: o.selected })));
    assert.equal(options.length, 22);
    assert.deepEqual(options[0], { value: "-1", text: "-- No Selection --", selected: true });
    const countries = options.slice(1);
    assert.deepEqual(countries[0], { value: "Argentina", text: "Argentina", selected: false });
    assert.equal(countries.at(-1).value, "Venezuela");
    for (const o of countries) assert.equal(o.text, o.value);
    assert.deepEqual(countries.map((o) => o.value), [...countries.map((o) => o.value)].sort());

    // The page script ran: both panels carry the filter class, the grid its demo text.
    assert.equal(await page.locator("#RGWHERE.gridFilter").count(), 1);
    assert.equal(await page.locator("#RGSQLSELECT.gridFilter").count(), 1);
    assert.match(await page.textContent("#DBGRID"), /Tessera DEMO Version 1\.0\.0\.0/);
    assert.deepEqual(
      await page.$$eval("#RGSQLSELECT form", (fs) => fs.map((f) => Array.from(f.elements, (e) => e.name))),
      [["FLDNAMES", "BTNEXECUTE", "TBLNAMES", "WHERE", "ORDERBY"]]);
    // A panel's label leads to its field.
    await page.click("#LBLFROM");
    assert.equal(await page.evaluate(() => document.activeElement.id), "TBLNAMES");
    // The style sheets and pictures are served.
    for (const path of ["/css/app.css", "/css/tessera.css", "/js/tessera.js", "/js/jquery.js",
                        "/images/logo.jpg", "/images/blob.png"]) {
      const reply = await page.request.get(fx.server.url + path);
      assert.equal(reply.status(), 200, path);
    }
    assert.ok(await page.$eval("#IWIMAGEFILE1", (img) => img.complete && img.naturalWidth > 0));
    noScriptErrors(page);
    await page.close();
  });

  test("the lock covers the page until it has loaded", async () => {
    const page = await fx.browser.context.newPage();
    page.setDefaultTimeout(10000);
    // Hold the logo back: the page has not loaded while it is missing.
    let releaseLogo;
    const logoHeld = new Promise((resolve) => { releaseLogo = resolve; });
    await page.route("**/images/logo.jpg", async (route) => {
      await logoHeld;
      await route.continue();
    });
    await page.goto(fx.server.url + "/", { waitUntil: "domcontentloaded" });
    await page.waitForSelector("#BTNQUERY");
    const lock = page.locator("#PAGELOCK");
    assert.ok(await lock.isVisible());
    // The lock takes the clicks meant for the page.
    const onTop = await page.evaluate(() => {
      const r = document.querySelector("#BTNQUERY").getBoundingClientRect();
      return document.elementFromPoint(r.x + r.width / 2, r.y + r.height / 2)?.closest("#PAGELOCK") !== null;
    });
    assert.ok(onTop);
    releaseLogo();
    await lock.waitFor({ state: "detached" });
    await query(page);
    assert.equal((await gridState(page)).info, "1 to 20 of 91");
    await page.close();
  });

  test("Query with nothing chosen shows 20 of the 91 customers", async () => {
    const page = await openApp(fx.browser.context, fx.server.url);
    const request = await query(page);
    assert.deepEqual(formFields(request),
                     [["page", "1"], ["rp", "20"], ["company", ""], ["country", "-1"]]);
    const grid = await gridState(page);
    assert.equal(grid.rows.length, 20);
    assert.equal(grid.info, "1 to 20 of 91");
    assert.equal(grid.labels[0], "CustomerID");
    assert.ok(grid.labels.includes("CompanyName") && grid.labels.includes("Country"));
    assert.deepEqual(grid.rows.slice(0, 2).map((r) => r[0]), ["ALFKI", "ANATR"]);
    assert.deepEqual(grid.foot, []);
    await screenshot(page, "grid-customers.png");
    noScriptErrors(page);
    await page.close();
  });

  test("a country and a piece of the company name filter the rows", async () => {
    const page = await openApp(fx.browser.context, fx.server.url);
    await page.selectOption("#COUNTRY", "Germany");
    await page.fill("#COMPANY", "er");
    const request = await query(page);
    assert.deepEqual(formFields(request),
                     [["page", "1"], ["rp", "20"], ["company", "er"], ["country", "Germany"]]);
    const grid = await gridState(page);
    const country = grid.labels.indexOf("Country");
    const company = grid.labels.indexOf("CompanyName");
    assert.equal(grid.info, "1 to 5 of 5");
    assert.deepEqual(grid.rows.map((r) => r[0]), ["ALFKI", "BLAUS", "FRANK", "MORGK", "WANDK"]);
    for (const r of grid.rows) {
      assert.equal(r[country], "Germany");
      assert.match(r[company], /er/i);
    }
    // Enter in the company field presses Query.
    await page.fill("#COMPANY", "ver");
    await Promise.all([
      page.waitForRequest((r) => r.url().endsWith("/rest/customers")),
      page.press("#COMPANY", "Enter"),
    ]);
    await page.waitForFunction(() => document.querySelector("#DBGRID .tessera-info").textContent === "1 to 1 of 1");
    assert.deepEqual((await gridState(page)).rows.map((r) => r[0]), ["FRANK"]);
    noScriptErrors(page);
    await page.close();
  });

  test("Execute with the panel untouched shows the orders with the footer row", async () => {
    const page = await openApp(fx.browser.context, fx.server.url);
    const request = await execute(page);
    assert.deepEqual(formFields(request), [
      ["page", "1"], ["rp", "20"], ["FLDNAMES", "*"], ["BTNEXECUTE", "Execute"],
      ["TBLNAMES", "orders"], ["WHERE", ""], ["ORDERBY", ""],
    ]);
    const grid = await gridState(page);
    assert.equal(grid.info, "1 to 20 of 830");
    assert.equal(grid.rows.length, 20);
    assert.equal(grid.labels[0], "OrderID");
    assert.equal(grid.rows[0][0], "10248");
    // Numbers are right-aligned by their class.
    assert.equal(await page.$eval("#DBGRID tbody td", (td) => getComputedStyle(td).textAlign), "right");
    // The footer row: the fixed texts, the rows shown and the sum of the column over them.
    assert.equal(grid.foot.length, 1);
    const foot = grid.foot[0];
    assert.equal(foot.length, grid.labels.length);
    assert.equal(foot[0], "合计");
    assert.equal(foot[1], "共 20 行");
    const freight = grid.labels.indexOf("Freight");
    assert.equal(freight, 7);
    const sum = grid.rows.reduce((s, r) => s + Number(r[freight]), 0);
    assert.ok(Math.abs(Number(foot[freight]) - sum) < 0.005, `${foot[freight]} vs ${sum}`);
    assert.deepEqual(foot.slice(2, 7), ["", "", "", "", ""]);
    await screenshot(page, "grid-orders.png");
    noScriptErrors(page);
    await page.close();
  });

  test("the pager goes forward, back, to the ends and to a typed page", async () => {
    const page = await openApp(fx.browser.context, fx.server.url);
    await query(page);
    const pager = (button) => clickAndWait(page, `#DBGRID .tessera-${button}`, "/rest/customers");

    let request = await pager("next");
    assert.deepEqual(formFields(request).slice(0, 2), [["page", "2"], ["rp", "20"]]);
    let grid = await gridState(page);
    assert.equal(grid.info, "21 to 40 of 91");
    assert.equal(grid.rows[0][0], "FAMIA");

    await pager("last");
    grid = await gridState(page);
    assert.equal(grid.info, "81 to 91 of 91");
    assert.equal(grid.rows.length, 11);
    assert.equal(grid.page, "5");
    assert.ok(await page.isDisabled("#DBGRID .tessera-next"));
    assert.ok(await page.isDisabled("#DBGRID .tessera-last"));

    await pager("prev");
    assert.equal((await gridState(page)).info, "61 to 80 of 91");
    await pager("first");
    assert.equal((await gridState(page)).info, "1 to 20 of 91");
    assert.ok(await page.isDisabled("#DBGRID .tessera-prev"));

    await page.fill("#DBGRID .tessera-page", "3");
    [request] = await Promise.all([
      page.waitForRequest((r) => r.url().endsWith("/rest/customers")),
      page.press("#DBGRID .tessera-page", "Enter"),
    ]);
    assert.deepEqual(formFields(request).slice(0, 2), [["page", "3"], ["rp", "20"]]);
    await page.waitForFunction(() => document.querySelector("#DBGRID .tessera-info").textContent === "41 to 60 of 91");
    noScriptErrors(page);
    await page.close();
  });

  test("the pager keeps the values of the press; a new press starts again at page 1", async () => {
    const page = await openApp(fx.browser.context, fx.server.url);
    await page.selectOption("#COUNTRY", "USA");
    await query(page);
    assert.equal((await gridState(page)).info, "1 to 13 of 13");
    await page.selectOption("#COUNTRY", "Germany");
    await page.selectOption("#DBGRID .tessera-rp", "10");
    await page.waitForFunction(() => document.querySelector("#DBGRID .tessera-info").textContent === "1 to 10 of 13");
    await clickAndWait(page, "#DBGRID .tessera-next", "/rest/customers");
    const grid = await gridState(page);
    assert.equal(grid.info, "11 to 13 of 13");

    const request = await query(page);
    assert.deepEqual(formFields(request),
                     [["page", "1"], ["rp", "10"], ["company", ""], ["country", "Germany"]]);
    assert.equal((await gridState(page)).info, "1 to 10 of 11");
    noScriptErrors(page);
    await page.close();
  });

  test("a page-size change shows that many rows from the first row shown", async () => {
    const page = await openApp(fx.browser.context, fx.server.url);
    await query(page);
    await clickAndWait(page, "#DBGRID .tessera-next", "/rest/customers");  // rows 21-40
    const [request] = await Promise.all([
      page.waitForRequest((r) => r.url().endsWith("/rest/customers")),
      page.selectOption("#DBGRID .tessera-rp", "50"),
    ]);
    await request.response();
    await page.waitForFunction(() => document.querySelector("#DBGRID .tessera-info").textContent === "1 to 50 of 91");
    assert.deepEqual(formFields(request).slice(0, 2), [["page", "1"], ["rp", "50"]]);
    assert.equal((await gridState(page)).rows.length, 50);
    await clickAndWait(page, "#DBGRID .tessera-next", "/rest/customers");
    const grid = await gridState(page);
    assert.equal(grid.info, "51 to 91 of 91");
    assert.equal(grid.rows.length, 41);
    noScriptErrors(page);
    await page.close();
  });

  test("a column list that folds rows pages over the rows of the result", async () => {
    // total counts the table's 830 rows; the result has one row per country.
    const page = await openApp(fx.browser.context, fx.server.url);
    await page.fill("#FLDNAMES", "DISTINCT ShipCountry");
    await execute(page);
    let grid = await gridState(page);
    assert.deepEqual(grid.labels, ["ShipCountry"]);
    assert.equal(grid.info, "1 to 20 of 21");
    assert.equal(await page.textContent("#DBGRID .tessera-pages"), "2");
    await clickAndWait(page, "#DBGRID .tessera-next", "/rest/sqlselect");
    grid = await gridState(page);
    assert.equal(grid.info, "21 to 21 of 21");
    assert.deepEqual(grid.rows, [["Venezuela"]]);
    assert.ok(await page.isDisabled("#DBGRID .tessera-next"));
    noScriptErrors(page);
    await page.close();
  });

  test("only the reply to the latest press is drawn", async () => {
    const page = await openApp(fx.browser.context, fx.server.url);
    const replies = [];
    page.on("response", (r) => {
      if (r.url().includes("/rest/")) replies.push(new URL(r.url()).pathname);
    });
    await page.evaluate(() => {
      document.querySelector("#BTNQUERY").click();
      document.querySelector("#BTNEXECUTE").click();
    });
    await page.waitForFunction(() => document.querySelector("#DBGRID .tessera-caption")?.textContent === "orders");
    await page.waitForTimeout(300);  // a late customers reply would have been drawn by now
    const grid = await gridState(page);
    assert.equal(grid.info, "1 to 20 of 830");
    assert.equal(grid.labels[0], "OrderID");
    noScriptErrors(page);
    await page.close();
  });

  test("bad SQL shows the server's error text in the grid; the next query works", async () => {
    const page = await openApp(fx.browser.context, fx.server.url);
    await page.fill("#WHERE", "NoSuchColumn = 1");
    const request = await execute(page);
    assert.equal((await request.response()).status(), 500);
    let grid = await gridState(page);
    assert.match(grid.message, /status 500/);
    assert.match(grid.message, /NoSuchColumn/i);
    assert.equal(grid.rows.length, 0);
    assert.ok(!(await page.isVisible("#DBGRID .tessera-pager")));
    await screenshot(page, "grid-error.png");

    await page.fill("#WHERE", "ShipCountry = 'France'");
    await execute(page);
    grid = await gridState(page);
    assert.equal(grid.message, "");
    assert.equal(grid.info, "1 to 20 of 77");
    assert.equal(grid.foot.length, 1);
    noScriptErrors(page);
    await page.close();
  });
});
