// Values holding markup are shown as text, never run as HTML: in the grid's cells, in
// its header and in the country list. A fixture database (a copy of Northwind with
// such values) is made before the server opens it read-only.
import assert from "node:assert/strict";
import { after, before, describe, test } from "node:test";
import { launchBrowser } from "./lib/browser.mjs";
import { fixtureDatabase, startAppweb } from "./lib/server.mjs";
import { execute, gridState, noScriptErrors, openApp, query, screenshot } from "./lib/app.mjs";

const COMPANY = `<b id="injected">Bold</b><img src="x" onerror="window.injected=1">&amp; Co`;
// No "=" in it: the list splits its items at the first "=".
const COUNTRY = `<i>Ruritania</i> & "Co" <script>window.injected++</script>`;

describe("values holding markup", () => {
  let server;
  let browser;
  let fixture;

  before(async () => {
    const quote = (s) => "'" + s.replaceAll("'", "''") + "'";
    fixture = fixtureDatabase(
      `UPDATE Customers SET CompanyName = ${quote(COMPANY)} WHERE CustomerID = 'ALFKI';\n` +
      `UPDATE Customers SET Country = ${quote(COUNTRY)} WHERE CustomerID = 'ANATR';\n`);
    server = await startAppweb(["--db", fixture.path]);
    browser = await launchBrowser();
  });
  after(async () => {
    await browser?.close();
    await server?.stop();
    fixture?.remove();
  });

  test("a cell's markup appears as its text", async () => {
    const page = await openApp(browser.context, server.url);
    await page.fill("#COMPANY", "Bold");
    await query(page);
    const grid = await gridState(page);
    assert.equal(grid.info, "1 to 1 of 1");
    assert.equal(grid.rows[0][grid.labels.indexOf("CompanyName")], COMPANY);
    assert.equal(await page.locator("#injected").count(), 0);
    assert.equal(await page.locator("#DBGRID tbody img").count(), 0);
    await page.waitForTimeout(200);  // an onerror would have fired by now
    assert.equal(await page.evaluate(() => window.injected), undefined);
    await screenshot(page, "grid-markup.png");
    noScriptErrors(page);
    await page.close();
  });

  test("a country holding markup is one option showing that text", async () => {
    const page = await openApp(browser.context, server.url);
    const option = await page.$$eval("#COUNTRY option", (os) =>
      os.filter((o) => o.value.includes("Ruritania")).map((o) => [o.value, o.textContent]));
    assert.deepEqual(option, [[COUNTRY, COUNTRY]]);
    assert.equal(await page.locator("#COUNTRY i, #COUNTRY script").count(), 0);
    assert.equal(await page.evaluate(() => window.injected), undefined);
    await page.selectOption("#COUNTRY", COUNTRY);
    await query(page);
    const grid = await gridState(page);
    assert.deepEqual(grid.rows.map((r) => r[0]), ["ANATR"]);
    assert.equal(grid.rows[0][grid.labels.indexOf("Country")], COUNTRY);
    noScriptErrors(page);
    await page.close();
  });

  test("column names and long texts from a user's SELECT are drawn as text and pictures", async () => {
    const page = await openApp(browser.context, server.url);
    await page.fill("#FLDNAMES", "LastName AS [<u id=injectedHead>x</u>], Notes");
    await page.fill("#TBLNAMES", "Employees");
    await execute(page);
    const grid = await gridState(page);
    assert.equal(grid.message, "");
    assert.deepEqual(grid.labels, ["<u id=injectedHead>x</u>", "Notes"]);
    assert.equal(await page.locator("#injectedHead").count(), 0);
    // The long-text column shows the grid's own picture in every row.
    const pictures = await page.$$eval("#DBGRID tbody td:nth-child(2)", (tds) =>
      tds.map((td) => td.querySelector("img")?.getAttribute("src") ?? td.textContent));
    assert.equal(pictures.length, 9);
    for (const p of pictures) assert.equal(p, "/images/blob.png");
    noScriptErrors(page);
    await page.close();
  });
});
