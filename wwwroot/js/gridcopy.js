/*
 * Copying from the grid: a click on a cell selects it (and its row); "Copy cell" or
 * Ctrl+C copies the cell's value, "Copy row" or Ctrl+Shift+C the row's values
 * separated by tabs (the form spreadsheets paste into columns). The arrow keys move
 * the selection. Values are copied as the grid shows them (a Yes/No mark as the words
 * read out for it), without the buttons drawn into a cell; a long-text or binary cell,
 * shown as a picture, copies as empty.
 *
 * The clipboard API needs a secure context (https, or localhost); elsewhere the copy
 * goes through a hidden text area and the browser's copy command.
 */
(function ($) {
  "use strict";

  var $selected = $();

  // A cell's value as shown: a mark with words for screen readers beside it (Yes/No)
  // copies as those words.
  function cellText(td) {
    if (!td) { return ""; }
    var $cell = $(td).clone();
    $cell.find("button").remove();
    var $spoken = $cell.find(".tx-sr");
    return $spoken.length ? $spoken.text() : $cell.text();
  }

  function rowText(td) {
    return $(td).closest("tr").children("td").map(function () {
      return cellText(this).replace(/[\t\r\n]+/g, " ");
    }).get().join("\t");
  }

  function copyText(text) {
    if (navigator.clipboard && window.isSecureContext) {
      return navigator.clipboard.writeText(text).catch(function () { return fallbackCopy(text); });
    }
    return fallbackCopy(text);
  }

  function fallbackCopy(text) {
    var area = document.createElement("textarea");
    area.value = text;
    area.setAttribute("readonly", "");
    area.style.position = "fixed";
    area.style.left = "-10000px";
    document.body.appendChild(area);
    area.select();
    var ok = false;
    try { ok = document.execCommand("copy"); } catch (e) { ok = false; }
    document.body.removeChild(area);
    return ok ? Promise.resolve() : Promise.reject(new Error("The browser refused to copy."));
  }

  function say(text) { $("#COPYSTATUS").text(text); }

  function select(td) {
    $selected.removeClass("gridSelected").attr("aria-selected", null).closest("tr").removeClass("gridSelectedRow");
    $selected = $(td);
    if (td) {
      $selected.addClass("gridSelected").attr("aria-selected", "true").closest("tr").addClass("gridSelectedRow");
    }
    $("#COPYCELL, #COPYROW").prop("disabled", !td);
    say("");
  }

  function copy(whole) {
    var td = $selected.get(0);
    if (!td || !document.body.contains(td)) { select(null); return; }
    copyText(whole ? rowText(td) : cellText(td)).then(function () {
      say(whole ? "Row copied." : "Cell copied.");
    }, function (e) { say(e.message); });
  }

  // The cell beside td in a direction, or null.
  function neighbour(td, dRow, dCol) {
    var $tr = $(td).closest("tr");
    var col = $(td).index();
    var $row = dRow === 0 ? $tr : (dRow < 0 ? $tr.prev("tr") : $tr.next("tr"));
    var next = $row.children("td").get(col + dCol);
    return next && !$(next).hasClass("tessera-empty") ? next : null;
  }

  $(function () {
    var $bar = $("#VIEWBAR");
    $bar.append($("<span class='viewGroup'/>").append(
      $("<button type='button' id='COPYCELL' class='viewBtn' disabled>Copy cell</button>")
        .on("click", function () { copy(false); }),
      $("<button type='button' id='COPYROW' class='viewBtn' disabled>Copy row</button>")
        .on("click", function () { copy(true); }),
      $("<span id='COPYSTATUS' class='viewStatus' role='status' aria-live='polite'/>")));

    var $grid = $("#DBGRID");
    $grid.on("click", "tbody td", function () {
      if ($(this).hasClass("tessera-empty")) { return; }
      select(this);
      // The grid, not the cell, takes the keys; a text selection in progress is kept.
      if (!window.getSelection || String(window.getSelection()) === "") { $grid.attr("tabindex", "-1").trigger("focus"); }
    });
    $grid.on("tessera:request", function () { select(null); });
    $grid.on("keydown", function (e) {
      var td = $selected.get(0);
      if (!td) { return; }
      var key = e.key;
      if ((e.ctrlKey || e.metaKey) && (key === "c" || key === "C")) {
        if (String(window.getSelection ? window.getSelection() : "") !== "") { return; }
        e.preventDefault();
        copy(e.shiftKey);
        return;
      }
      var moves = { ArrowUp: [-1, 0], ArrowDown: [1, 0], ArrowLeft: [0, -1], ArrowRight: [0, 1] };
      if (moves[key] && !e.altKey && !e.ctrlKey && !e.metaKey) {
        var next = neighbour(td, moves[key][0], moves[key][1]);
        if (next) {
          e.preventDefault();
          select(next);
          next.scrollIntoView({ block: "nearest", inline: "nearest" });
        }
      }
    });
  });
})(jQuery);
