/*
 * The row view: one row of the grid's result shown in full in a dialog, read again by
 * "/rest/rowview" with the very parameters the grid sent for its page. Long texts
 * show whole with their line breaks, Null is told apart from an empty text, numbers
 * and Yes/No read as the grid shows them, a picture (BMP, PNG, JPEG, GIF, known by its
 * first bytes on the server) shows as the picture, and any other bytes are offered as
 * a download. Previous and next step through the result; Escape closes.
 */
(function ($) {
  "use strict";

  var page = window.AppwebPage;
  var $dialog = null;
  var state = { grid: null, row: 0, column: -1, opener: null, xhr: null };

  function request(grid, row, extra) {
    return [{ name: "source", value: page.sourceOf(grid) }, { name: "row", value: String(row) }]
      .concat(extra || [], grid.params || []);
  }

  // The address of one value, for an image or a download: a GET with the same fields.
  function valueUrl(grid, row, column) {
    return "/rest/rowview?" + $.param(request(grid, row, [{ name: "col", value: String(column) }]));
  }

  function build() {
    $dialog = $("<dialog id='ROWVIEW' class='tx-rowview' aria-labelledby='ROWVIEWTITLE'/>");
    var $head = $("<div class='tx-rv-head'/>").append(
      $("<h2 id='ROWVIEWTITLE'/>"),
      $("<button type='button' class='tx-rv-prev'/>").attr("aria-label", "Previous row").text("\u2039"),
      $("<button type='button' class='tx-rv-next'/>").attr("aria-label", "Next row").text("\u203a"),
      $("<button type='button' class='tx-rv-close'/>").attr("aria-label", "Close").text("\u00d7"));
    $dialog.append($head, $("<div class='tx-rv-body'/>"));
    $("body").append($dialog);
    $head.find(".tx-rv-close").on("click", function () { $dialog[0].close(); });
    $head.find(".tx-rv-prev").on("click", function () { load(state.row - 1); });
    $head.find(".tx-rv-next").on("click", function () { load(state.row + 1); });
    $dialog.on("close", function () {
      if (state.xhr) { state.xhr.abort(); }
      if (state.opener && document.contains(state.opener)) { state.opener.focus(); }
    });
  }

  page.openRow = function (grid, row, column, opener) {
    if (!$dialog) { build(); }
    state.grid = grid;
    state.column = column;
    state.opener = opener;
    if (!$dialog[0].open) { $dialog[0].showModal(); }
    load(row);
  };

  function load(row) {
    var grid = state.grid;
    if (row < 0) { return; }
    state.row = row;
    if (state.xhr) { state.xhr.abort(); }
    var $body = $dialog.find(".tx-rv-body").attr("aria-busy", "true");
    $dialog.find("#ROWVIEWTITLE").text("Row " + (row + 1));
    $body.empty().append($("<p class='tx-rv-status'/>").text("Loading\u2026"));
    state.xhr = $.ajax({
      url: "/rest/rowview",
      type: "POST",
      data: $.param(request(grid, row)),
      contentType: "application/x-www-form-urlencoded; charset=UTF-8",
      dataType: "text"
    });
    state.xhr.done(function (text) {
      var view = null;
      try { view = JSON.parse(text); } catch (e) { view = null; }
      if (!view || !Array.isArray(view.values)) {
        showError("The server sent a reply the row view cannot read.", "");
        return;
      }
      show(grid, view);
    }).fail(function (xhr, status) {
      if (status === "abort") { return; }
      var doc = /^\s*</.test(xhr.responseText || "") ?
        new DOMParser().parseFromString(xhr.responseText, "text/html") : null;
      var message = doc && doc.querySelector("#message") ? doc.querySelector("#message").textContent : "";
      showError(xhr.status ? "The row could not be read (status " + xhr.status + ")." :
        "The server could not be reached.", message);
    }).always(function () { $body.attr("aria-busy", "false"); });
  }

  function showError(headline, detail) {
    var $body = $dialog.find(".tx-rv-body").empty();
    $body.append($("<p class='tx-rv-error' role='alert'/>").text(headline));
    if (detail) { $body.append($("<p class='tx-rv-detail'/>").text(detail)); }
  }

  function show(grid, view) {
    var types = page.columnTypes(grid);
    var title = grid.reply && grid.reply.title ? " \u2013 " + grid.reply.title : "";
    $dialog.find("#ROWVIEWTITLE").text("Row " + (view.row + 1) + " of " + view.rowCount + title);
    $dialog.find(".tx-rv-prev").prop("disabled", view.row <= 0);
    $dialog.find(".tx-rv-next").prop("disabled", view.row + 1 >= view.rowCount);
    var $list = $("<dl class='tx-rv-fields'/>");
    var focus = null;
    for (var c = 0; c < view.fldNames.length; c++) {
      var type = types[c] || "";
      var $term = $("<dt/>").text(view.fldNames[c]);
      $term.append($("<span class='tx-rv-type'/>").text(type || view.fldClasses[c]));
      var $value = $("<dd/>").append(valueNode(grid, view, c, type));
      var $group = $("<div class='tx-rv-field'/>").append($term, $value);
      if (c === state.column) { $group.addClass("tx-rv-focus"); focus = $group; }
      $list.append($group);
    }
    $dialog.find(".tx-rv-body").empty().append($list);
    if (focus) { focus[0].scrollIntoView({ block: "nearest" }); }
  }

  function valueNode(grid, view, column, type) {
    var value = view.values[column];
    var cls = view.fldClasses[column];
    if (value === null) { return $("<span class='tx-null'/>").text("Null"); }
    if (typeof value === "object") { return binaryNode(grid, view, column, value); }
    if (value === "") { return $("<span class='tx-empty'/>").text("empty text"); }
    if (cls === "widememo" || cls === "memo" || cls === "string") {
      return $("<div class='tx-rv-text'/>").text(value);
    }
    var shown = page.formatValue(type, cls, value);
    var $node = $("<span class='tx-rv-value'/>").text(shown.spoken ? shown.spoken : shown.text);
    // A display format that drops digits (Currency shown to the cent) shows the
    // stored value beside it.
    if (!shown.spoken && shown.text !== value &&
        Number(shown.text.replace(/,/g, "")) !== Number(value)) {
      $node.append($("<span class='tx-rv-exact'/>").text(" (stored: " + value + ")"));
    }
    return $node;
  }

  function binaryNode(grid, view, column, value) {
    var url = valueUrl(grid, view.row, column);
    var size = value.bytes.toLocaleString("en-US") + " bytes";
    var $node = $("<div class='tx-rv-binary'/>");
    if (value.media) {
      $node.append($("<img class='tx-rv-picture'/>").attr({
        src: url,
        alt: view.fldNames[column] + " of row " + (view.row + 1)
      }));
    }
    $node.append($("<a class='tx-rv-download'/>").attr({ href: url, download: "" })
      .text((value.media ? "Download the picture (" : "Download (") + size + ")"));
    return $node;
  }
})(jQuery);
