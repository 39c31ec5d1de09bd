// Taking a result away and stopping work: the export of a whole result as CSV, read
// back equal value for value to the JSON pages of the same query; an export's progress
// and its cancel; the cancel of a runaway query from the grid, with the next query
// answered at once.
import assert from "node:assert/strict";
import { readFileSync } from "node:fs";
import { describe, test } from "node:test";
import { serverAndBrowser } from "./lib/fixture.mjs";
import { execute, fillFields, gridState, noScriptErrors, openApp, screenshot, settled } from "./lib/app.mjs";

const CROSS_JOIN = "[Order Details] a, [Order Details] b, [Order Details] c";

// RFC 4180 records of a CSV text (quoted fields, doubled quotes, CR LF inside quotes).
function parseCsv(text) {
  const records = [];
  let record = [];
  let field = "";
  let quoted = false;
  for (let i = 0; i < text.length; i++) {
    const ch = text[i];
    if (quoted) {
      if (ch === '"' && text[i + 1] === '"') { field += '"'; i++; }
      else if (ch === '"') { quoted = false; }
      else { field += ch; }
    } else if (ch === '"') { quoted = true; }
    else if (ch === ",") { record.push(field); field = ""; }
    else if (ch === "\r" && text[i + 1] === "\n") { record.push(field); records.push(record); record = []; field = ""; i++; }
    else { field += ch; }
  }
  return records;
}

describe("export and cancel", () => {
  const fx = serverAndBrowser();

  test("all 2,155 Order Details rows as CSV equal the JSON pages of the same query", async () => {
    const page = await openApp(fx.browser.context, fx.server.url);
    assert.ok(await page.isDisabled("#EXPORTBTN"), "nothing to export before a query");
    await fillFields(page, { FLDNAMES: "*", TBLNAMES: "[Order Details]", WHERE: "", ORDERBY: "OrderID, ProductID" });
    await execute(page);
    await page.click("#EXPORTBTN");
    const [download] = await Promise.all([page.waitForEvent("download"), page.click("#EXPORTCSV")]);
    assert.equal(download.suggestedFilename(), "Order_Details.csv");
    const csv = readFileSync(await download.path(), "utf8");
    await page.waitForFunction(() => /^Exported/.test(document.getElementById("EXPORTSTATUS").textContent));
    assert.equal(await page.textContent("#EXPORTSTATUS"), "Exported 2,155 rows to Order_Details.csv.");
    await screenshot(page, "export-done.png");

    const records = parseCsv(csv);
    const header = records.shift();
    // The JSON pages of the same query, as the grid asks for them.
    const pages = await page.evaluate(async () => {
      const rows = [];
      let meta = null;
      for (let p = 1; ; p++) {
        const body = new URLSearchParams({ page: String(p), rp: "500", FLDNAMES: "*",
          TBLNAMES: "[Order Details]", WHERE: "", ORDERBY: "OrderID, ProductID" });
        const reply = await fetch("/rest/sqlselect", { method: "POST", body });
        const obj = await reply.json();
        meta = meta || obj;
        rows.push(...obj.rows);
        if (obj.rows.length < 500) break;
      }
      return { names: meta.fldNames, classes: meta.fldClasses, rows };
    });
    assert.deepEqual(header, pages.names);
    assert.equal(records.length, 2155);
    assert.equal(pages.rows.length, 2155);
    for (let r = 0; r < records.length; r++) {
      for (let c = 0; c < header.length; c++) {
        const text = records[r][c];
        const json = pages.rows[r][c];
        const where = `row ${r + 1} ${header[c]}: ${text} / ${json}`;
        if (header[c] === "Discount") {
          // Single: its shortest text in the file, the widened double on the page.
          assert.equal(Math.fround(Number(text)), Math.fround(json), where);
        } else if (header[c] === "UnitPrice") {
          assert.match(text, /^\d+\.\d{4}$/, where);
          assert.equal(Number(text), json, where);
        } else {
          assert.equal(Number(text), json, where);
          assert.equal(text, String(json), where);
        }
      }
    }
    noScriptErrors(page);
    await page.close();
  });

  test("an export shows its progress and can be cancelled", async () => {
    await fx.browser.context.clearCookies();
    const page = await openApp(fx.browser.context, fx.server.url);
    await fillFields(page, { FLDNAMES: "a.OrderID", TBLNAMES: CROSS_JOIN, WHERE: "", ORDERBY: "" });
    // The grid's own page of this query counts every row: cancel it from the grid.
    await page.click("#BTNEXECUTE");
    await page.click("#DBGRID .tessera-cancel");
    await settled(page);
    await page.click("#EXPORTBTN");
    await page.click("#EXPORTJSONL");
    await page.waitForFunction(() => /Exporting… [1-9][\d,]* rows/.test(document.getElementById("EXPORTSTATUS").textContent));
    await screenshot(page, "export-progress.png");
    await page.click("#EXPORTCANCEL");
    await page.waitForFunction(() => document.getElementById("EXPORTSTATUS").textContent === "Export cancelled.");
    assert.ok(await page.isEnabled("#EXPORTBTN"));
    // The session is free at once.
    await fillFields(page, { FLDNAMES: "*", TBLNAMES: "Shippers", WHERE: "", ORDERBY: "" });
    const started = Date.now();
    await execute(page);
    assert.ok(Date.now() - started < 1000, `the next query took ${Date.now() - started} ms`);
    assert.equal((await gridState(page)).info, "1 to 3 of 3");
    noScriptErrors(page);
    await page.close();
  });

  test("a runaway cross join is cancelled from the grid and the next query is answered within a second", async () => {
    await fx.browser.context.clearCookies();
    const page = await openApp(fx.browser.context, fx.server.url);
    await fillFields(page, { FLDNAMES: "COUNT(*)", TBLNAMES: CROSS_JOIN, WHERE: "", ORDERBY: "" });
    await page.click("#BTNEXECUTE");
    const cancel = page.locator("#DBGRID .tessera-cancel");
    await cancel.waitFor();
    await page.waitForFunction(() => /^Cancel \([1-9]\d* s\)$/.test(
      document.querySelector("#DBGRID .tessera-cancel")?.textContent || ""));
    await screenshot(page, "query-cancel.png");
    await cancel.click();
    await settled(page);
    assert.match((await gridState(page)).message, /The query was cancelled\./);
    assert.equal(await cancel.count(), 0);

    await fillFields(page, { FLDNAMES: "*", TBLNAMES: "Categories", WHERE: "", ORDERBY: "" });
    const started = Date.now();
    await execute(page);
    const took = Date.now() - started;
    assert.ok(took < 1000, `the next query took ${took} ms`);
    assert.equal((await gridState(page)).info, "1 to 8 of 8");
    noScriptErrors(page);
    await page.close();
  });
});
