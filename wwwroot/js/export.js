/*
 * Exporting the grid's current query, whole (not the page shown), through
 * "/rest/export": CSV, CSV with a byte-order mark (what spreadsheet programs need to
 * read UTF-8), or JSON Lines. The file streams in; the bar shows the rows received so
 * far and a Cancel button (which stops the server's query and drops the connection).
 * When the file is complete the browser saves it under the server's file name. A file
 * the server cut short (its time limit, say) is not saved: the bar says why.
 */
(function ($) {
  "use strict";

  var FORMATS = [
    { id: "EXPORTCSV", label: "CSV", format: "csv", bom: false },
    { id: "EXPORTCSVBOM", label: "CSV for Excel (with byte-order mark)", format: "csv", bom: true },
    { id: "EXPORTJSONL", label: "JSON Lines", format: "jsonl", bom: false }
  ];
  var SERVICES = { "/rest/sqlselect": "sqlselect", "/rest/customers": "customers" };

  var lastRequest = null;  // the grid's latest request: { url, params }
  var running = null;      // the export under way: { id, controller }

  function say(text) { $("#EXPORTSTATUS").text(text); }

  function rowsText(n) { return n.toLocaleString("en-US") + (n === 1 ? " row" : " rows"); }

  function newId() { return "export-" + Date.now().toString(36) + "-" + Math.random().toString(36).slice(2, 8); }

  // The file name a Content-Disposition header gives, filename* first.
  function fileNameOf(disposition, fallback) {
    var star = /filename\*\s*=\s*UTF-8''([^;]+)/i.exec(disposition || "");
    if (star) {
      try { return decodeURIComponent(star[1]); } catch (e) { /* fall through */ }
    }
    var plain = /filename\s*=\s*"([^"]*)"/i.exec(disposition || "");
    return plain ? plain[1] : fallback;
  }

  // Counts the records that end in a piece of the body, carrying the quote state of
  // CSV across pieces (a line break inside quotes does not end a record).
  function RecordCounter(csv) {
    this.csv = csv;
    this.quoted = false;
    this.count = 0;
  }
  RecordCounter.prototype.add = function (bytes) {
    for (var i = 0; i < bytes.length; i++) {
      var b = bytes[i];
      if (this.csv && b === 0x22) { this.quoted = !this.quoted; }
      else if (b === 0x0A && !this.quoted) { this.count += 1; }
    }
  };

  // The readable text of the server's error page.
  function errorText(html) {
    try {
      var doc = new DOMParser().parseFromString(html, "text/html");
      var el = doc.querySelector("#message") || doc.body;
      return (el ? el.textContent : html).replace(/\s+/g, " ").trim();
    } catch (e) {
      return String(html).slice(0, 300);
    }
  }

  function finish(status) {
    running = null;
    $("#EXPORTCANCEL").prop("hidden", true);
    $("#EXPORTBTN").prop("disabled", !lastRequest);
    say(status);
  }

  function start(choice) {
    if (!lastRequest || running) { return; }
    var service = SERVICES[lastRequest.url];
    var data = [{ name: "service", value: service }, { name: "format", value: choice.format }];
    if (choice.bom) { data.push({ name: "bom", value: "1" }); }
    data = data.concat(lastRequest.params);
    var controller = new AbortController();
    var id = newId();
    var job = { id: id, controller: controller, cancelled: false };
    running = job;
    $("#EXPORTBTN").prop("disabled", true);
    $("#EXPORTCANCEL").prop("hidden", false).prop("disabled", false);
    say("Exporting\u2026");
    var counter = new RecordCounter(choice.format === "csv");
    var header = choice.format === "csv" ? 1 : 0;
    var pieces = [];
    var type = "";
    var name = "export." + (choice.format === "csv" ? "csv" : "jsonl");

    fetch("/rest/export", {
      method: "POST",
      body: $.param(data),
      headers: { "Content-Type": "application/x-www-form-urlencoded; charset=UTF-8", "X-Request-Id": id },
      credentials: "same-origin",
      signal: controller.signal
    }).then(function (response) {
      type = response.headers.get("Content-Type") || "";
      if (!response.ok || type.indexOf("text/html") >= 0) {
        return response.text().then(function (html) {
          throw new Error("The export failed" + (response.ok ? "" : " (status " + response.status + ")") +
            ": " + errorText(html));
        });
      }
      name = fileNameOf(response.headers.get("Content-Disposition"), name);
      var reader = response.body.getReader();
      function pump() {
        return reader.read().then(function (step) {
          if (step.done) { return; }
          pieces.push(step.value);
          counter.add(step.value);
          say("Exporting\u2026 " + rowsText(Math.max(0, counter.count - header)));
          return pump();
        });
      }
      return pump().then(null, function (e) {
        if (e && e.name === "AbortError") { throw e; }
        // The body ended without its last chunk: the server cut the export short.
        var reason = "";
        if (choice.format === "jsonl") {
          var tail = new TextDecoder().decode(pieces.length ? pieces[pieces.length - 1] : new Uint8Array());
          var lines = tail.trim().split("\n");
          try { reason = JSON.parse(lines[lines.length - 1]).error || ""; } catch (ignored) { reason = ""; }
        }
        throw new Error("The export was cut short after " + rowsText(Math.max(0, counter.count - header)) +
          (reason ? ": " + reason : "; the file was not saved."));
      });
    }).then(function () {
      var blob = new Blob(pieces, { type: type.split(";")[0] || "application/octet-stream" });
      var url = URL.createObjectURL(blob);
      var a = document.createElement("a");
      a.href = url;
      a.download = name;
      a.style.display = "none";
      document.body.appendChild(a);
      a.click();
      document.body.removeChild(a);
      setTimeout(function () { URL.revokeObjectURL(url); }, 60000);
      finish("Exported " + rowsText(Math.max(0, counter.count - header)) + " to " + name + ".");
    }, function (e) {
      // A cancelled export may end either way: cut by the server, or dropped here.
      if (job.cancelled || (e && e.name === "AbortError")) { finish("Export cancelled."); return; }
      finish(e && e.message ? e.message : "The export failed.");
    });
  }

  function cancel() {
    if (!running) { return; }
    $("#EXPORTCANCEL").prop("disabled", true);
    // Stop the server's query first, then drop the connection.
    var current = running;
    current.cancelled = true;
    var stopServer = window.appCancel ? window.appCancel.cancelRequest(current.id) : $.when(false);
    $.when(stopServer).always(function () { current.controller.abort(); });
  }

  $(function () {
    var $bar = $("#VIEWBAR");
    var $button = $("<button type='button' id='EXPORTBTN' class='viewBtn' aria-haspopup='menu' " +
      "aria-expanded='false' disabled>Export</button>");
    var $menu = $("<div id='EXPORTMENU' class='viewMenu viewMenuNarrow' role='menu' hidden/>");
    $.each(FORMATS, function (i, choice) {
      $menu.append($("<button type='button' role='menuitem' class='viewMenuItem'/>").attr("id", choice.id)
        .text(choice.label).on("click", function () { close(); start(choice); }));
    });
    var $cancel = $("<button type='button' id='EXPORTCANCEL' class='viewBtn' hidden>Cancel</button>")
      .on("click", cancel);
    var $status = $("<span id='EXPORTSTATUS' class='viewStatus' role='status' aria-live='polite'/>");
    $bar.append($("<span class='viewMenuBox'/>").append($button, $menu), $cancel, $status);

    function close() { $menu.prop("hidden", true); $button.attr("aria-expanded", "false"); }
    $button.on("click", function () {
      var open = $menu.prop("hidden");
      $menu.prop("hidden", !open);
      $button.attr("aria-expanded", open ? "true" : "false");
      if (open) { $menu.children().first().trigger("focus"); }
    });
    $menu.on("keydown", function (e) {
      var $items = $menu.children();
      var at = $items.index(document.activeElement);
      if (e.key === "ArrowDown") { e.preventDefault(); $items.eq((at + 1) % $items.length).trigger("focus"); }
      else if (e.key === "ArrowUp") { e.preventDefault(); $items.eq((at - 1 + $items.length) % $items.length).trigger("focus"); }
      else if (e.key === "Escape") { e.preventDefault(); close(); $button.trigger("focus"); }
    });
    $(document).on("mousedown", function (e) {
      if (!$menu.prop("hidden") && !$(e.target).closest(".viewMenuBox").length) { close(); }
    });

    $("#DBGRID").on("tessera:request", function (e, info) {
      if (!SERVICES[info.url]) { return; }
      lastRequest = { url: info.url, params: info.params };
      if (!running) { $button.prop("disabled", false); }
    });
  });
})(jQuery);
