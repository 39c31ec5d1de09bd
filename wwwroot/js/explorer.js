/*
 * The page's additions around the grid, beside the page script and without changing
 * it: the side panel of tables and saved queries (from "/rest/schema"), sorting an
 * Execute result by a click on a column header (through the ORDER BY text, by column
 * position), display formats by each column's Access type, resizable columns, and the
 * buttons that open a row in full (rowview.js draws it).
 *
 * It works through the page's own fields and buttons (it fills them and presses
 * Execute, as a user would) and through the grid's "tessera:draw" event; the JSON of
 * the services and the page's ids stay as they are. Every text from the database is
 * set as text.
 */
(function ($) {
  "use strict";

  var SQL_URL = "/rest/sqlselect";
  var CUSTOMERS_URL = "/rest/customers";
  // Below this width the page stacks its panels (explorer.css says the same).
  var NARROW_QUERY = "(max-width: 699px)";

  // What the other page scripts share: the catalog once loaded, the Access types of a
  // grid's columns, the display formats.
  var page = window.AppwebPage = {
    tables: {},        // lower-cased name -> catalog object
    formatValue: formatValue,
    columnTypes: columnTypes,
    sourceOf: sourceOf,
    announce: announce
  };

  // ---- Display formats: for the eye only; the JSON and the row view keep the value. --

  var currencyFormat = new Intl.NumberFormat("en-US",
    { minimumFractionDigits: 2, maximumFractionDigits: 2 });

  // The text to show for a value of a column with the given Access type and class
  // text, and what a screen reader should hear instead when it differs.
  function formatValue(type, cls, value) {
    if (value === null || value === undefined) { return { text: "" }; }
    if (type === "Yes/No" || (!type && cls === "boolean")) {
      var yes = value === true || value === "True" || value === "-1" || value === "1";
      return { text: yes ? "\u2713" : "\u2013", spoken: yes ? "Yes" : "No", className: "tx-yesno" };
    }
    var n = typeof value === "number" ? value : Number(value);
    if (value === "" || !isFinite(n)) { return { text: String(value) }; }
    if (type === "Currency" || (!type && cls === "money")) {
      return { text: currencyFormat.format(n) };
    }
    if (type === "Single") {
      // A Single holds about seven significant digits; the wider double it is handed
      // out as shows digits that were never stored (0.100000001490116).
      return { text: String(Number(n.toPrecision(7))) };
    }
    return { text: String(value) };
  }

  function paramValue(grid, name) {
    var lower = name.toLowerCase();
    for (var i = 0; i < (grid.params || []).length; i++) {
      if (String(grid.params[i].name).toLowerCase() === lower) { return grid.params[i].value; }
    }
    return "";
  }

  // A name as the user would write it in Jet SQL: bare when it is a plain word.
  function sqlName(name) {
    return /^[A-Za-z_][A-Za-z0-9_]*$/.test(name) ? name : "[" + name + "]";
  }

  function unbracket(text) {
    var t = String(text || "").trim();
    var m = /^\[([^\]]*)\]$/.exec(t) || /^`([^`]*)`$/.exec(t);
    return m ? m[1] : t;
  }

  // "customers" or "sqlselect": the service a grid reads.
  function sourceOf(grid) {
    return grid.opts.url === CUSTOMERS_URL ? "customers" : "sqlselect";
  }

  // The Access type of each of the grid's columns, where a column is one of a single
  // table's or query's own columns (by name); "" where it is not known.
  function columnTypes(grid) {
    var table = grid.opts.url === CUSTOMERS_URL ? "Customers" : unbracket(paramValue(grid, "tblNames"));
    var object = page.tables[table.toLowerCase()];
    var names = (grid.reply && grid.reply.fldNames) || [];
    var types = [];
    for (var c = 0; c < names.length; c++) {
      var type = "";
      if (object) {
        for (var k = 0; k < object.columns.length; k++) {
          if (object.columns[k].name.toLowerCase() === String(names[c]).toLowerCase()) {
            type = object.columns[k].type;
            break;
          }
        }
      }
      types.push(type);
    }
    return types;
  }

  // ---- Announcements for screen readers. ----

  var $live = null;
  function announce(text) {
    if (!$live) { return; }
    // Emptied first, so that the same text said twice is heard twice.
    $live.text("");
    window.setTimeout(function () { $live.text(text); }, 30);
  }

  // ---- Sorting an Execute result through the ORDER BY text. ----

  var sort = { typed: "", column: 0, step: 0, ours: false, focus: 0 };

  function appliedOrder(grid) {
    var m = /^\s*(\d+)(?:\s+(asc|desc))?\s*$/i.exec(paramValue(grid, "orderBy"));
    return m ? { column: parseInt(m[1], 10), desc: !!m[2] && m[2].toLowerCase() === "desc" } : null;
  }

  function sortBy(column, label) {
    var text, said;
    if (sort.column === column && sort.step === 1) {
      sort.step = 2;
      text = column + " DESC";
      said = "Sorted by " + label + ", descending.";
    } else if (sort.column === column && sort.step === 2) {
      sort.column = 0;
      sort.step = 0;
      text = sort.typed;
      said = text ? "Back to the order typed: " + text + "." : "Back to the standard order.";
    } else {
      sort.column = column;
      sort.step = 1;
      text = String(column);
      said = "Sorted by " + label + ", ascending.";
    }
    $("#ORDERBY").val(text);
    sort.focus = column;
    sort.ours = true;
    try { $("#BTNEXECUTE").click(); } finally { sort.ours = false; }
    announce(said);
  }

  function decorateHeader(grid, $table) {
    var sortable = grid.opts.url === SQL_URL;
    var applied = sortable ? appliedOrder(grid) : null;
    $table.find("thead th").each(function (index) {
      var th = this;
      var label = th.textContent;
      var column = index + 1;
      if (sortable) {
        var button = document.createElement("button");
        button.type = "button";
        button.className = "tx-sort";
        button.textContent = label;
        button.title = "Sort by " + label;
        th.textContent = "";
        th.appendChild(button);
        if (applied && applied.column === column) {
          th.setAttribute("aria-sort", applied.desc ? "descending" : "ascending");
        }
        $(button).on("click", function () { sortBy(column, label); });
        if (sort.focus === column) { button.focus(); }
      }
      var handle = document.createElement("span");
      handle.className = "tx-resize";
      handle.setAttribute("aria-hidden", "true");
      th.appendChild(handle);
      bindResize(grid, $table, th, handle, index, label);
    });
    sort.focus = 0;
  }

  // ---- Resizable columns: drag the right edge of a header. ----

  var widths = {};  // by column label, kept while the same columns are shown

  function setColumnWidth($table, index, width) {
    var w = Math.max(40, Math.round(width)) + "px";
    $table.find("tr").each(function () {
      var cell = this.cells[index];
      if (cell) { cell.style.width = w; cell.style.minWidth = w; cell.style.maxWidth = w; }
    });
  }

  function bindResize(grid, $table, th, handle, index, label) {
    if (widths[label]) { setColumnWidth($table, index, widths[label]); }
    handle.addEventListener("pointerdown", function (e) {
      e.preventDefault();
      var startX = e.clientX;
      var start = th.getBoundingClientRect().width;
      handle.setPointerCapture(e.pointerId);
      function move(ev) {
        widths[label] = start + ev.clientX - startX;
        setColumnWidth($table, index, widths[label]);
      }
      function up() {
        handle.removeEventListener("pointermove", move);
        handle.removeEventListener("pointerup", up);
        handle.removeEventListener("pointercancel", up);
      }
      handle.addEventListener("pointermove", move);
      handle.addEventListener("pointerup", up);
      handle.addEventListener("pointercancel", up);
    });
  }

  // ---- The cells: formats by type, and the buttons that open a row in full. ----

  function decorateRows(grid, $table, reply) {
    var types = columnTypes(grid);
    var classes = reply.fldClasses || (grid.columns && grid.columns.classes) || [];
    var rows = reply.rows || [];
    var first = (grid.page - 1) * grid.rp;
    $table.find("tbody tr").each(function (r) {
      if (r >= rows.length) { return; }
      var cells = this.cells;
      for (var c = 0; c < cells.length && c < classes.length; c++) {
        var td = cells[c];
        if (td.querySelector("img")) {
          wrapPicture(grid, td, first + r, c, reply.fldNames ? reply.fldNames[c] : "");
          continue;
        }
        var shown = formatValue(types[c], classes[c], rows[r][c]);
        if (shown.text !== td.textContent || shown.spoken) {
          td.textContent = "";
          var mark = document.createElement("span");
          mark.textContent = shown.text;
          if (shown.spoken) {
            mark.setAttribute("aria-hidden", "true");
            var spoken = document.createElement("span");
            spoken.className = "tx-sr";
            spoken.textContent = shown.spoken;
            td.appendChild(spoken);
          }
          td.insertBefore(mark, td.firstChild);
          if (shown.className) { td.classList.add(shown.className); }
          td.title = String(rows[r][c]);
        }
      }
      var open = document.createElement("button");
      open.type = "button";
      open.className = "tx-open";
      open.setAttribute("aria-label", "Show row " + (first + r + 1) + " in full");
      open.title = "Show the whole row";
      $(open).on("click", function () { page.openRow(grid, first + r, -1, open); });
      if (cells[0]) { cells[0].insertBefore(open, cells[0].firstChild); }
    });
  }

  // A long text or a picture cell: its icon becomes a button that opens the value.
  function wrapPicture(grid, td, row, column, name) {
    var img = td.querySelector("img");
    var button = document.createElement("button");
    button.type = "button";
    button.className = "tx-open-cell";
    button.setAttribute("aria-label", "Show " + name + " of row " + (row + 1));
    button.title = "Show " + name;
    td.replaceChild(button, img);
    button.appendChild(img);
    $(button).on("click", function () { page.openRow(grid, row, column, button); });
  }

  function onDraw(e, grid, reply) {
    // An empty page past the end has no columns: the last ones drawn stay.
    if (reply.fldNames) { grid.reply = reply; }
    grid.drawn = reply;
    page.lastGrid = grid;
    decorateHeader(grid, grid.$table);
    if (grid.reply && grid.reply.fldClasses) {
      decorateRows(grid, grid.$table, $.extend({}, grid.reply, { rows: reply.rows }));
    }
  }

  // ---- The side panel of tables and saved queries. ----

  function buildPanel() {
    var $panel = $("<aside id='SCHEMA' class='tx-schema' aria-labelledby='SCHEMAHEAD'/>");
    var $head = $("<div class='tx-schema-head'/>").append(
      $("<h2 id='SCHEMAHEAD'/>").text("Tables and queries"),
      $("<button type='button' class='tx-schema-toggle' aria-controls='SCHEMABODY'/>"));
    var $body = $("<div id='SCHEMABODY' class='tx-schema-body'/>").append(
      $("<p class='tx-schema-status'/>").text("Loading the tables\u2026"));
    $panel.append($head, $body);
    $live = $("<div class='tx-sr' role='status' aria-live='polite'/>");
    // Reading and tab order follow the screen: the two panels, the tables, then the
    // grid (the page writes the grid's block first; its place on screen is its own).
    $("#RGSQLSELECT").after($panel);
    $panel.after($("#DBGRID"));
    $("body").append($live);
    var open = !window.matchMedia(NARROW_QUERY).matches;
    setPanelOpen(open);
    $head.find(".tx-schema-toggle").on("click", function () {
      setPanelOpen(!$("body").hasClass("tx-schema-open"));
    });
    loadSchema();
  }

  function setPanelOpen(open) {
    $("body").toggleClass("tx-schema-open", open).toggleClass("tx-schema-closed", !open);
    $(".tx-schema-toggle").attr({ "aria-expanded": open ? "true" : "false",
                                  title: open ? "Hide the tables" : "Show the tables" })
      .text(open ? "\u2039 Hide" : "Tables \u203a");
    $("#SCHEMABODY").prop("hidden", !open);
  }

  function loadSchema() {
    var $body = $("#SCHEMABODY");
    $.ajax({ url: "/rest/schema", type: "GET", dataType: "text" }).done(function (text) {
      var schema;
      try { schema = JSON.parse(text); } catch (e) { schema = null; }
      if (!schema || !Array.isArray(schema.tables)) {
        showPanelError("The list of tables could not be read.");
        return;
      }
      page.tables = {};
      $body.empty();
      fillGroup($body, "Tables", schema.tables, "table");
      if (schema.queries.length) { fillGroup($body, "Saved queries", schema.queries, "query"); }
      if (schema.refused && schema.refused.length) { fillRefused($body, schema.refused); }
      // A grid drawn before the catalog came gets its formats now.
      var grid = page.lastGrid;
      if (grid && grid.drawn && grid.$message.is(":hidden")) { grid.draw(grid.page, grid.drawn); }
    }).fail(function (xhr) {
      showPanelError("The list of tables could not be loaded (status " + xhr.status + ").");
    });
  }

  function showPanelError(text) {
    $("#SCHEMABODY").empty().append(
      $("<p class='tx-schema-status'/>").text(text),
      $("<button type='button' class='tx-schema-retry'/>").text("Try again").on("click", loadSchema));
  }

  function fillGroup($body, title, objects, kind) {
    var id = "SCHEMA-" + kind;
    var $list = $("<ul class='tx-schema-list'/>").attr("aria-labelledby", id);
    for (var i = 0; i < objects.length; i++) {
      page.tables[objects[i].name.toLowerCase()] = objects[i];
      $list.append(objectItem(objects[i], kind));
    }
    $body.append($("<h3 class='tx-schema-group'/>").attr("id", id).text(title), $list);
  }

  // Saved queries that are no row source here (a query that asks for parameters, a
  // crosstab...): listed by name with the reason, so that their absence is explained
  // before anyone types their name.
  function fillRefused($body, objects) {
    var $list = $("<ul class='tx-schema-list'/>").attr("aria-labelledby", "SCHEMA-refused");
    for (var i = 0; i < objects.length; i++) {
      $list.append($("<li class='tx-refused'/>").attr("data-name", objects[i].name).append(
        $("<span class='tx-refused-name'/>").text(objects[i].name),
        $("<span class='tx-refused-reason'/>").text(objects[i].reason)));
    }
    $body.append($("<h3 class='tx-schema-group' id='SCHEMA-refused'/>").text("Not available here"), $list);
  }

  function objectItem(object, kind) {
    var $item = $("<li class='tx-obj'/>").attr("data-name", object.name);
    var $cols = $("<ul class='tx-cols'/>").prop("hidden", true);
    var $expand = $("<button type='button' class='tx-expand' aria-expanded='false'/>")
      .attr("aria-label", "Columns of " + object.name);
    var $name = $("<button type='button' class='tx-obj-name'/>").text(object.name)
      .attr("title", "SELECT * FROM " + sqlName(object.name) + (kind === "query" ? " (saved query)" : ""));
    var $rows = $("<span class='tx-rows'/>");
    $item.append($("<div class='tx-obj-row'/>").append($expand, $name, $rows), $cols);

    if (typeof object.rows === "number") {
      showRows($rows, object.rows, object.rowsKind);
    } else {
      $("<button type='button' class='tx-count'/>").text("count")
        .attr("aria-label", "Count the rows of " + object.name)
        .on("click", function () { countRows(object, $rows); }).appendTo($rows);
    }
    for (var c = 0; c < object.columns.length; c++) {
      $cols.append($("<li/>").append(columnButton(object.columns[c])));
    }
    $expand.on("click", function () {
      var open = $cols.prop("hidden");
      $cols.prop("hidden", !open);
      $expand.attr("aria-expanded", open ? "true" : "false");
    });
    $name.on("click", function () { showTable(object.name); });
    return $item;
  }

  function showRows($rows, rows, kind) {
    var estimate = kind === "estimate";
    var text = rows.toLocaleString("en-US");
    $rows.empty().text((estimate ? "\u2248\u2009" : "") + text)
      .attr("title", estimate ? "About " + text + " rows: the database's estimate" : text + " rows, counted");
    $rows.append($("<span class='tx-sr'/>").text(estimate ? " rows, estimated" : " rows"));
  }

  function countRows(object, $rows) {
    $rows.text("\u2026");
    $.ajax({ url: "/rest/schema", type: "GET", dataType: "text", data: { count: object.name } })
      .done(function (text) {
        var reply = JSON.parse(text);
        object.rows = reply.rows;
        object.rowsKind = reply.rowsKind;
        showRows($rows, reply.rows, reply.rowsKind);
      }).fail(function () { $rows.text("?").attr("title", "The rows could not be counted."); });
  }

  function columnButton(column) {
    var type = column.type + (column.size ? "(" + column.size + ")" : "");
    var $button = $("<button type='button' class='tx-col'/>")
      .attr("title", "Add " + column.name + " to the column list")
      .append($("<span class='tx-col-name'/>").text(column.name),
              $("<span class='tx-col-type'/>").text(type + (column.nullable ? "" : ", required")));
    $button.on("click", function () {
      var $fields = $("#FLDNAMES");
      var list = String($fields.val() || "").trim();
      var name = sqlName(column.name);
      $fields.val(list === "" || list === "*" ? name : list + ", " + name);
      announce("Added " + column.name + " to the column list.");
    });
    return $button;
  }

  // A table or query clicked: FROM names it and Execute runs. Another table than the
  // one in FROM starts from all its columns, no condition and the standard order.
  function showTable(name) {
    var $table = $("#TBLNAMES");
    if (unbracket($table.val()).toLowerCase() !== name.toLowerCase()) {
      $("#FLDNAMES").val("*");
      $("#WHERE").val("");
      $("#ORDERBY").val("");
    }
    $table.val(sqlName(name));
    $("#BTNEXECUTE").click();
  }

  $(function () {
    // Bound after the page script's own handler: a press of Execute by the user makes
    // the ORDER BY text the one that a third click on a header goes back to.
    $("#BTNEXECUTE").on("click", function () {
      if (!sort.ours) {
        sort.typed = String($("#ORDERBY").val() || "");
        sort.column = 0;
        sort.step = 0;
      }
    });
    $("#DBGRID").on("tessera:draw", onDraw);
    buildPanel();
  });
})(jQuery);
