// The page a daily user expects, on the real server and Northwind: the tables panel,
// sorting by a header, the row view with memo text and a category picture, display
// formats by Access type, a header that stays in view, the phone layout, an audit by
// axe-core on both sizes, and a refused query told in the user's own text.
import assert from "node:assert/strict";
import { readFileSync } from "node:fs";
import { createRequire } from "node:module";
import { describe, test } from "node:test";
import { serverAndBrowser } from "./lib/fixture.mjs";
import {
  clickAndWait, execute, formFields, gridState, noScriptErrors, openApp, query, screenshot, settled,
} from "./lib/app.mjs";

const DESKTOP = { width: 1280, height: 900 };
const PHONE = { width: 390, height: 844 };

// axe-core's script, or null when it is not installed (scripts/install-deps.sh --test
// installs it from the lock file; CI always has it).
function axeSource() {
  try {
    return readFileSync(createRequire(import.meta.url).resolve("axe-core/axe.min.js"), "utf8");
  } catch {
    return null;
  }
}

async function openWithTables(context, url, viewport = DESKTOP) {
  const page = await openApp(context, url, { viewport });
  await page.waitForSelector("#SCHEMA .tx-obj, #SCHEMA .tx-schema-toggle[aria-expanded=false]");
  return page;
}

async function executeWith(page, fields) {
  for (const [id, value] of Object.entries(fields)) await page.fill(id, value);
  return execute(page);
}

describe("the page a daily user expects", () => {
  const fx = serverAndBrowser();

  test("the tables panel fills FROM and runs Execute; a column joins the SELECT list", async () => {
    const page = await openWithTables(fx.browser.context, fx.server.url);
    const names = (group) => page.$$eval(`#SCHEMA ul[aria-labelledby='SCHEMA-${group}'] .tx-obj-name`,
                                         (bs) => bs.map((b) => b.textContent));
    assert.deepEqual(await names("table"),
                     ["Categories", "Customers", "Employees", "Order Details", "Orders", "Products",
                      "Shippers", "Suppliers"]);
    // Northwind's saved queries are row sources of their own group.
    const queries = await names("query");
    assert.ok(queries.includes("Order Subtotals") && queries.includes("Invoices"), String(queries));
    // Those that cannot run here are listed apart, each with the reason.
    const salesByYear = page.locator("#SCHEMA .tx-refused[data-name='Sales by Year']");
    assert.equal(await salesByYear.locator(".tx-refused-reason").textContent(),
                 "it asks for parameter values when it runs");
    assert.ok(!queries.includes("Sales by Year"));
    // Row counts are the engine's estimate, and say so.
    const orders = page.locator("#SCHEMA .tx-obj[data-name='Orders'] .tx-rows");
    assert.match(await orders.textContent(), /^\u2248\u2009830 rows, estimated$/);
    assert.match(await orders.getAttribute("title"), /estimate/);

    // A column of a table, with its Access type, goes into the column list.
    await page.click("#SCHEMA .tx-obj[data-name='Products'] .tx-expand");
    const price = page.locator("#SCHEMA .tx-obj[data-name='Products'] .tx-col", { hasText: "UnitPrice" });
    assert.equal(await price.locator(".tx-col-type").textContent(), "Currency");
    await price.click();
    await page.locator("#SCHEMA .tx-obj[data-name='Products'] .tx-col", { hasText: "ProductName" }).click();
    assert.equal(await page.inputValue("#FLDNAMES"), "UnitPrice, ProductName");

    // A table runs at once, with all its columns.
    const request = await clickAndWait(page, "#SCHEMA .tx-obj[data-name='Order Details'] .tx-obj-name",
                                       "/rest/sqlselect");
    const fields = Object.fromEntries(formFields(request));
    assert.equal(fields.TBLNAMES, "[Order Details]");
    assert.equal(fields.FLDNAMES, "*");
    const grid = await gridState(page);
    assert.equal(grid.info, "1 to 20 of 2155");
    assert.deepEqual(grid.labels, ["OrderID", "ProductID", "UnitPrice", "Quantity", "Discount"]);

    // A saved query runs the same way, by its name.
    const subtotals = await clickAndWait(page, "#SCHEMA .tx-obj[data-name='Order Subtotals'] .tx-obj-name",
                                         "/rest/sqlselect");
    assert.equal(Object.fromEntries(formFields(subtotals)).TBLNAMES, "[Order Subtotals]");
    const subtotalGrid = await gridState(page);
    assert.equal(subtotalGrid.info, "1 to 20 of 830");
    assert.deepEqual(subtotalGrid.labels, ["OrderID", "Subtotal"]);

    // The grid takes the window's width beside the panel.
    const box = (sel) => page.$eval(sel, (e) => e.getBoundingClientRect().toJSON());
    const panel = await box("#SCHEMA");
    const dbgrid = await box("#DBGRID");
    assert.ok(dbgrid.left > panel.right, `${dbgrid.left} > ${panel.right}`);
    assert.ok(dbgrid.right > DESKTOP.width - 60 && dbgrid.right <= DESKTOP.width, String(dbgrid.right));
    await screenshot(page, "desktop-tables.png");

    // The panel folds away, and the grid takes the room.
    await page.click("#SCHEMA .tx-schema-toggle");
    assert.equal(await page.getAttribute("#SCHEMA .tx-schema-toggle", "aria-expanded"), "false");
    assert.ok((await box("#DBGRID")).left < dbgrid.left);
    noScriptErrors(page);
    await page.close();
  });

  test("a header sorts its column, again descending, a third time back to the typed order", async () => {
    const page = await openWithTables(fx.browser.context, fx.server.url);
    await executeWith(page, { "#FLDNAMES": "OrderID, Freight", "#ORDERBY": "OrderID DESC" });
    assert.equal((await gridState(page)).rows[0][0], "11077");
    const freight = "#DBGRID thead th:nth-child(2)";

    let request = await clickAndWait(page, `${freight} .tx-sort`, "/rest/sqlselect");
    assert.equal(Object.fromEntries(formFields(request)).ORDERBY, "2");
    assert.equal(await page.inputValue("#ORDERBY"), "2");
    assert.equal(await page.getAttribute(freight, "aria-sort"), "ascending");
    assert.equal((await gridState(page)).rows[0][1], "0.02");

    // By keyboard: the header's button keeps the focus across the new page.
    assert.equal(await page.evaluate(() => document.activeElement.closest("th")?.cellIndex), 1);
    [request] = await Promise.all([
      page.waitForRequest((r) => r.url().endsWith("/rest/sqlselect")),
      page.keyboard.press("Enter"),
    ]);
    await request.response();
    await settled(page);
    assert.equal(Object.fromEntries(formFields(request)).ORDERBY, "2 DESC");
    assert.equal(await page.getAttribute(freight, "aria-sort"), "descending");
    assert.deepEqual((await gridState(page)).rows[0], ["10540", "1,007.64"]);

    request = await clickAndWait(page, `${freight} .tx-sort`, "/rest/sqlselect");
    assert.equal(Object.fromEntries(formFields(request)).ORDERBY, "OrderID DESC");
    assert.equal(await page.getAttribute(freight, "aria-sort"), null);
    assert.equal((await gridState(page)).rows[0][0], "11077");

    // The customer search keeps its fixed order: no sort buttons.
    await query(page);
    assert.equal(await page.locator("#DBGRID .tx-sort").count(), 0);
    noScriptErrors(page);
    await page.close();
  });

  test("a memo and a category picture open in full; Null is not an empty text", async () => {
    const page = await openWithTables(fx.browser.context, fx.server.url);
    await executeWith(page, { "#TBLNAMES": "Employees" });
    const labels = (await gridState(page)).labels;
    const notes = labels.indexOf("Notes") + 1;
    await page.click(`#DBGRID tbody tr:nth-child(1) td:nth-child(${notes}) .tx-open-cell`);
    const dialog = page.locator("#ROWVIEW");
    await dialog.locator(".tx-rv-fields").waitFor();
    assert.match(await dialog.locator("h2").textContent(), /^Row 1 of 9/);
    const memo = dialog.locator(".tx-rv-field.tx-rv-focus");
    assert.match(await memo.textContent(),
                 /Education includes a BA in psychology .* member of Toastmasters International\./);
    // Employees' Photo holds a file name in this data: shown as text.
    assert.match(await dialog.locator(".tx-rv-field", { hasText: "Photo" }).textContent(), /EmpID1\.bmp/);
    // Row 5 (Buchanan, in the UK) has no Region: Null, not an empty text.
    for (let i = 0; i < 4; i++) {
      await dialog.locator(".tx-rv-next").click();
      await page.waitForFunction((n) => document.querySelector("#ROWVIEW h2").textContent.startsWith(`Row ${n} `), i + 2);
    }
    await dialog.locator(".tx-rv-fields").waitFor();
    assert.equal(await dialog.locator(".tx-rv-field", { hasText: "Region" }).locator(".tx-null").textContent(), "Null");
    await screenshot(page, "rowview-memo.png");
    await page.keyboard.press("Escape");
    assert.ok(!(await dialog.isVisible()));

    await executeWith(page, { "#TBLNAMES": "Categories" });
    await page.click("#DBGRID tbody tr:nth-child(2) td:nth-child(4) .tx-open-cell");
    const picture = dialog.locator("img.tx-rv-picture");
    await picture.waitFor();
    await page.waitForFunction(() => document.querySelector("#ROWVIEW img.tx-rv-picture")?.complete);
    const size = await picture.evaluate((img) => [img.naturalWidth, img.naturalHeight]);
    assert.deepEqual(size, [172, 120]);
    assert.match(await dialog.locator(".tx-rv-download").textContent(), /10,656 bytes/);
    await screenshot(page, "rowview-picture.png");
    await page.keyboard.press("Escape");
    noScriptErrors(page);
    await page.close();
  });

  test("a Single shows seven digits, Currency two decimals, Yes/No a check mark; the JSON stays", async () => {
    const page = await openWithTables(fx.browser.context, fx.server.url);
    const [reply] = await Promise.all([
      page.waitForResponse((r) => r.url().endsWith("/rest/sqlselect")),
      executeWith(page, { "#TBLNAMES": "[Order Details]", "#WHERE": "OrderID = 10250" }),
    ]);
    const json = await reply.text();
    assert.match(json, /\[10250,51,42\.4,35,0\.150000005960464\]/);
    let grid = await gridState(page);
    assert.deepEqual(grid.rows[1], ["10250", "51", "42.40", "35", "0.15"]);

    await executeWith(page, { "#TBLNAMES": "Products", "#WHERE": "ProductID IN (4, 5)" });
    grid = await gridState(page);
    const discontinued = grid.labels.indexOf("Discontinued");
    assert.deepEqual(grid.rows.map((r) => r[discontinued]), ["\u2013No", "\u2713Yes"]);
    noScriptErrors(page);
    await page.close();
  });

  test("with 100 rows a page the header stays in view and the pager in reach", async () => {
    const page = await openWithTables(fx.browser.context, fx.server.url);
    await executeWith(page, { "#TBLNAMES": "orders" });
    await Promise.all([
      page.waitForResponse((r) => r.url().endsWith("/rest/sqlselect")),
      page.selectOption("#DBGRID .tessera-rp", "100"),
    ]);
    await page.waitForFunction(() => document.querySelector("#DBGRID .tessera-info").textContent === "1 to 100 of 830");
    await page.$eval("#DBGRID .tessera-scroll", (box) => { box.scrollTop = 1500; });
    const [head, box, pager] = await page.evaluate(() => [
      document.querySelector("#DBGRID thead th").getBoundingClientRect().top,
      document.querySelector("#DBGRID .tessera-scroll").getBoundingClientRect().top,
      document.querySelector("#DBGRID .tessera-pager").getBoundingClientRect().bottom,
    ]);
    assert.ok(Math.abs(head - box) <= 1.5, `header at ${head}, box at ${box}`);
    assert.ok(pager <= DESKTOP.height, `pager ends at ${pager}`);
    // A column can be made wider by its header's edge.
    const th = page.locator("#DBGRID thead th:nth-child(2)");
    const before = (await th.boundingBox()).width;
    const edge = await th.locator(".tx-resize").boundingBox();
    await page.mouse.move(edge.x + edge.width / 2, edge.y + edge.height / 2);
    await page.mouse.down();
    await page.mouse.move(edge.x + 80, edge.y + edge.height / 2, { steps: 4 });
    await page.mouse.up();
    assert.ok((await th.boundingBox()).width > before + 60);
    noScriptErrors(page);
    await page.close();
  });

  test("on a phone the page stacks, never scrolls sideways, and no text is below 16 px", async () => {
    const page = await openWithTables(fx.browser.context, fx.server.url, PHONE);
    for (const run of [query, (p) => executeWith(p, { "#TBLNAMES": "orders" })]) {
      await run(page);
      const check = await page.evaluate(() => {
        const visible = (e) => {
          const r = e.getBoundingClientRect();
          return r.width > 0 && r.height > 0 && getComputedStyle(e).visibility !== "hidden";
        };
        const small = [];
        const walker = document.createTreeWalker(document.body, NodeFilter.SHOW_TEXT);
        for (let n = walker.nextNode(); n; n = walker.nextNode()) {
          const e = n.parentElement;
          if (!n.textContent.trim() || !visible(e) || e.closest(".tx-sr")) continue;
          if (parseFloat(getComputedStyle(e).fontSize) < 16) small.push(e.className || e.tagName);
        }
        const low = Array.from(document.querySelectorAll("input, select, button"))
          .filter((e) => visible(e) && e.closest("#RGWHERE, #RGSQLSELECT, #VIEWBAR, .tessera-pager"))
          .filter((e) => e.getBoundingClientRect().height < 40).map((e) => e.id || e.className);
        const scroll = document.querySelector("#DBGRID .tessera-scroll");
        scroll.scrollLeft = 200;
        const firstCell = document.querySelector("#DBGRID tbody td").getBoundingClientRect().left;
        return {
          pageWidth: document.documentElement.scrollWidth,
          small, low,
          gridScrolls: scroll.scrollWidth > scroll.clientWidth && scroll.scrollLeft > 0,
          held: Math.abs(firstCell - scroll.getBoundingClientRect().left) <= 2,
        };
      });
      assert.ok(check.pageWidth <= PHONE.width, `page is ${check.pageWidth} px wide`);
      assert.deepEqual(check.small, []);
      assert.deepEqual(check.low, []);
      assert.ok(check.gridScrolls, "the grid scrolls sideways in its box");
      assert.ok(check.held, "the first column stays in place");
      await page.$eval("#DBGRID .tessera-scroll", (box) => { box.scrollLeft = 0; });
    }
    // The panels stack in reading order: filter, query, tables, grid.
    const tops = await page.evaluate(() => ["RGWHERE", "RGSQLSELECT", "SCHEMA", "DBGRID"].map(
      (id) => document.getElementById(id).getBoundingClientRect().top));
    assert.deepEqual([...tops].sort((a, b) => a - b), tops);
    await screenshot(page, "phone-orders.png");
    noScriptErrors(page);
    await page.close();
  });

  test("axe-core finds nothing critical or serious after Query and Execute, desktop and phone", async (t) => {
    const axe = axeSource();
    if (axe === null) {
      t.skip("axe-core is not installed: run scripts/install-deps.sh --test");
      return;
    }
    for (const [size, viewport] of [["desktop", DESKTOP], ["phone", PHONE]]) {
      const page = await openWithTables(fx.browser.context, fx.server.url, viewport);
      await page.addScriptTag({ content: axe });
      for (const [step, run] of [["Query", query], ["Execute", execute]]) {
        await run(page);
        // The tab order reads as the screen does: the query panel's last field leads
        // to the tables, and the grid comes after them.
        await page.focus("#ORDERBY");
        await page.keyboard.press("Tab");
        assert.equal(await page.evaluate(() => document.activeElement.className), "tx-schema-toggle");
        assert.ok(await page.evaluate(() => Boolean(document.getElementById("SCHEMA")
          .compareDocumentPosition(document.getElementById("DBGRID")) & Node.DOCUMENT_POSITION_FOLLOWING)));
        const violations = await page.evaluate(async () => {
          const result = await window.axe.run(document, { resultTypes: ["violations"] });
          return result.violations.filter((v) => v.impact === "critical" || v.impact === "serious")
            .map((v) => `${v.id} (${v.impact}): ${v.nodes.slice(0, 3).map((n) => n.target.join(" ")).join(", ")}`);
        });
        assert.deepEqual(violations, [], `${size}, after ${step}`);
      }
      await page.close();
    }
  });

  test("a refused query is headlined so, its place counted in the text the user typed", async () => {
    const page = await openWithTables(fx.browser.context, fx.server.url);
    await executeWith(page, { "#WHERE": "Freight > > 5" });
    const message = (await gridState(page)).message;
    assert.match(message, /^The database refused the query \(status 500\)\./);
    assert.match(message, /near '> 5' at position 11 of the WHERE text\./);
    await screenshot(page, "grid-refused.png");
    noScriptErrors(page);
    await page.close();
  });
});
