/*
 * The view kept in the address and the history of queries, beside the page script.
 *
 * The address's fragment ("#run=execute&FLDNAMES=*&TBLNAMES=orders&...&page=2&rp=20")
 * holds what the grid shows: which button ran, that panel's inputs, the page and the
 * rows per page. The fragment never reaches the server, so it stays out of its logs,
 * of Referer headers and of the start exchange's marker. Each new Query or Execute with
 * other inputs is a new history entry; paging and a new page size replace the current
 * one. Opening the address (a reload, Back/Forward, a copied link in another browser,
 * "Start again" after the session has expired) fills the panel and runs it again at
 * that page.
 *
 * The history: the last queries of this browser in local storage (at most
 * HISTORY_LIMIT, newest first, no repeats), shown by the History button as a list that
 * a click or the arrow keys and Enter recall; in a panel's text fields the arrow keys
 * step through that panel's queries, as a shell does. "Clear history" forgets them.
 *
 * Everything here talks to the grid through its events ("tessera:request") and by
 * calling it as the page script does; the page script itself stays as it is.
 */
(function ($) {
  "use strict";

  var HISTORY_KEY = "appweb.history";
  var HISTORY_LIMIT = 50;
  var SQL_FIELDS = ["FLDNAMES", "TBLNAMES", "WHERE", "ORDERBY"];
  var RUNS = {
    execute: { url: "/rest/sqlselect", panel: "#RGSQLSELECT" },
    query: { url: "/rest/customers", panel: "#RGWHERE" }
  };

  // ---- views --------------------------------------------------------------------

  // The view of a grid request: { run, fields: {name: value}, page, rp }, or null for
  // a service this page does not know.
  function viewOfRequest(info) {
    var run = null;
    for (var name in RUNS) {
      if (RUNS[name].url === info.url) { run = name; }
    }
    if (!run) { return null; }
    var fields = {};
    for (var i = 0; i < info.params.length; i++) {
      var p = info.params[i];
      if (run === "execute" && SQL_FIELDS.indexOf(p.name) < 0) { continue; }
      if (!(p.name in fields)) { fields[p.name] = p.value; }
    }
    return { run: run, fields: fields, page: info.page, rp: info.rp };
  }

  // The fields a run reads, in the order they go into the fragment.
  function fieldNames(run) { return run === "execute" ? SQL_FIELDS : ["company", "country"]; }

  function viewToFragment(view) {
    var q = new URLSearchParams();
    q.append("run", view.run);
    var names = fieldNames(view.run);
    for (var i = 0; i < names.length; i++) { q.append(names[i], view.fields[names[i]] || ""); }
    q.append("page", String(view.page || 1));
    q.append("rp", String(view.rp || 20));
    return "#" + q.toString();
  }

  // The view a fragment holds, or null.
  function fragmentToView(hash) {
    if (!hash || hash.length < 2) { return null; }
    var q = new URLSearchParams(hash.slice(1));
    var run = q.get("run");
    if (!RUNS[run]) { return null; }
    var fields = {};
    var names = fieldNames(run);
    for (var i = 0; i < names.length; i++) {
      var v = q.get(names[i]);
      fields[names[i]] = v === null ? "" : v;
    }
    var page = parseInt(q.get("page"), 10);
    var rp = parseInt(q.get("rp"), 10);
    return { run: run, fields: fields, page: page > 0 ? page : 1, rp: rp > 0 ? rp : 20 };
  }

  // The inputs of a view, without the paging: two views with the same key are one query.
  function viewKey(view) {
    return view ? JSON.stringify([view.run, fieldNames(view.run).map(function (n) {
      return view.fields[n] || "";
    })]) : "";
  }

  // Puts a view's inputs into its panel.
  function fillPanel(view) {
    var f = view.fields;
    if (view.run === "execute") {
      for (var i = 0; i < SQL_FIELDS.length; i++) { $("#" + SQL_FIELDS[i]).val(f[SQL_FIELDS[i]] || ""); }
    } else {
      $("#COMPANY").val(f.company || "");
      var country = f.country || "-1";
      // A country the list does not offer (the link came from other data) means none.
      var $country = $("#COUNTRY");
      var known = $country.find("option").filter(function () { return this.value === country; }).length > 0;
      $country.val(known ? country : "-1");
    }
  }

  // Runs a view as its button would, at the view's page and page size.
  function runView(view) {
    fillPanel(view);
    var options = { url: RUNS[view.run].url, usePager: true, newp: view.page, rp: view.rp };
    if (view.run === "execute") {
      options.hasFoot = true;
      options.params = $("#RGSQLSELECT form").get(0).elements;
    } else {
      options.params = [{ name: "company", value: $("#COMPANY").val() },
        { name: "country", value: $("#COUNTRY").val() }];
    }
    $("#DBGRID").tessera(options);
  }

  // ---- the address ----------------------------------------------------------------

  var initialGrid = null;  // the grid element's content before the first run

  function onGridRequest(info) {
    var view = viewOfRequest(info);
    if (!view) { return; }
    var current = fragmentToView(window.location.hash);
    var fragment = viewToFragment(view);
    var url = window.location.pathname + window.location.search + fragment;
    if (info.fresh && viewKey(view) !== viewKey(current)) {
      window.history.pushState(null, "", url);
    } else if (fragment !== window.location.hash) {
      window.history.replaceState(null, "", url);
    }
    if (info.fresh) { History.add(view); }
  }

  // Back or Forward: show the entry's view, or the page as it was before any run.
  function onPopState() {
    var view = fragmentToView(window.location.hash);
    if (view) { runView(view); return; }
    $("#RGWHERE form, #RGSQLSELECT form").each(function () { this.reset(); });
    var $grid = $("#DBGRID");
    if ($grid.data("tessera") && initialGrid !== null) {
      $grid.removeData("tessera").removeClass("tessera-grid tessera-busy")
        .removeAttr("aria-busy").html(initialGrid);
    }
  }

  // ---- history --------------------------------------------------------------------

  var History = {
    // The stored views, newest first; [] when local storage cannot be used.
    load: function () {
      try {
        var list = JSON.parse(window.localStorage.getItem(HISTORY_KEY) || "[]");
        return Array.isArray(list) ? list.filter(function (v) { return v && RUNS[v.run] && v.fields; }) : [];
      } catch (e) {
        return [];
      }
    },
    save: function (list) {
      try {
        window.localStorage.setItem(HISTORY_KEY, JSON.stringify(list.slice(0, HISTORY_LIMIT)));
      } catch (e) {
        // Storage full or switched off: the history is simply not kept.
      }
    },
    add: function (view) {
      var key = viewKey(view);
      var list = this.load().filter(function (v) { return viewKey(v) !== key; });
      list.unshift({ run: view.run, fields: view.fields, at: Date.now() });
      this.save(list);
      stepper.reset();
    },
    clear: function () {
      try { window.localStorage.removeItem(HISTORY_KEY); } catch (e) { /* nothing kept */ }
      stepper.reset();
    }
  };

  // How a stored view reads in the list.
  function describe(view) {
    var f = view.fields;
    if (view.run === "execute") {
      var text = "SELECT " + (f.FLDNAMES || "*") + " FROM " + (f.TBLNAMES || "");
      if (f.WHERE) { text += " WHERE " + f.WHERE; }
      if (f.ORDERBY) { text += " ORDER BY " + f.ORDERBY; }
      return text;
    }
    var parts = [];
    if (f.company) { parts.push("company contains \u201c" + f.company + "\u201d"); }
    if (f.country && f.country !== "-1") { parts.push("country " + f.country); }
    return "Customers" + (parts.length ? ": " + parts.join(", ") : ", all");
  }

  // The arrow keys in a panel's text fields: Up goes to older queries of that panel,
  // Down back to newer ones and finally to what was typed before the first Up.
  var stepper = {
    index: -1,
    typed: null,
    reset: function () { this.index = -1; this.typed = null; },
    step: function (run, delta) {
      var list = History.load().filter(function (v) { return v.run === run; });
      var next = this.index + delta;
      if (next < -1 || next >= list.length) { return; }
      if (this.index === -1) { this.typed = currentView(run); }
      this.index = next;
      fillPanel(next === -1 ? this.typed : list[next]);
    }
  };

  function currentView(run) {
    var fields = {};
    var names = fieldNames(run);
    for (var i = 0; i < names.length; i++) {
      fields[names[i]] = $("#" + names[i].toUpperCase()).val() || "";
    }
    return { run: run, fields: fields };
  }

  // The History button and its list.
  function buildHistoryMenu($bar) {
    var $button = $("<button type='button' id='HISTORYBTN' class='viewBtn' aria-haspopup='listbox' " +
      "aria-expanded='false'>History</button>");
    var $menu = $("<div id='HISTORYMENU' class='viewMenu' hidden/>");
    var $list = $("<ul id='HISTORYLIST' role='listbox' tabindex='0' aria-label='Recent queries'/>");
    var $clear = $("<button type='button' id='HISTORYCLEAR' class='viewLink'>Clear history</button>");
    $menu.append($list, $clear);
    $bar.append($("<span class='viewMenuBox'/>").append($button, $menu));
    var active = -1;
    var items = [];

    function mark(i) {
      active = i;
      $list.children().attr("aria-selected", "false").removeClass("active");
      if (i >= 0) {
        var $item = $list.children().eq(i).attr("aria-selected", "true").addClass("active");
        $list.attr("aria-activedescendant", $item.attr("id"));
        $item.get(0).scrollIntoView({ block: "nearest" });
      }
    }
    function open() {
      items = History.load();
      $list.empty();
      if (items.length === 0) {
        $list.append($("<li class='viewEmpty' role='presentation'/>").text("No queries yet."));
      }
      $.each(items, function (i, view) {
        $list.append($("<li role='option'/>").attr("id", "HISTORYITEM" + i)
          .toggleClass("viewExecute", view.run === "execute").text(describe(view))
          .attr("title", describe(view)).on("click", function () { recall(i); }));
      });
      $clear.prop("disabled", items.length === 0);
      $menu.prop("hidden", false);
      $button.attr("aria-expanded", "true");
      mark(items.length ? 0 : -1);
      $list.trigger("focus");
    }
    function close(focusButton) {
      $menu.prop("hidden", true);
      $button.attr("aria-expanded", "false");
      if (focusButton) { $button.trigger("focus"); }
    }
    function recall(i) {
      var view = items[i];
      close(false);
      if (view) { runView({ run: view.run, fields: view.fields, page: 1, rp: 0 }); }
    }

    $button.on("click", function () { if ($menu.prop("hidden")) { open(); } else { close(true); } });
    $clear.on("click", function () { History.clear(); open(); });
    $list.on("keydown", function (e) {
      if (e.key === "ArrowDown") { e.preventDefault(); mark(Math.min(active + 1, items.length - 1)); }
      else if (e.key === "ArrowUp") { e.preventDefault(); mark(Math.max(active - 1, 0)); }
      else if (e.key === "Home") { e.preventDefault(); mark(items.length ? 0 : -1); }
      else if (e.key === "End") { e.preventDefault(); mark(items.length - 1); }
      else if (e.key === "Enter" || e.key === " ") { e.preventDefault(); if (active >= 0) { recall(active); } }
      else if (e.key === "Escape") { e.preventDefault(); close(true); }
    });
    $(document).on("mousedown", function (e) {
      if (!$menu.prop("hidden") && !$(e.target).closest(".viewMenuBox").length) { close(false); }
    });
  }

  // ---- start ----------------------------------------------------------------------

  $(function () {
    var $grid = $("#DBGRID");
    initialGrid = $grid.html();
    var $bar = $("#VIEWBAR");
    if (!$bar.length) {
      $bar = $("<div id='VIEWBAR' class='viewBar' role='toolbar' aria-label='Results'/>").appendTo(document.body);
    }
    buildHistoryMenu($bar);

    $grid.on("tessera:request", function (e, info) { onGridRequest(info); });
    $(window).on("popstate", onPopState);

    $("#RGSQLSELECT, #RGWHERE").on("keydown", "input[type=TEXT], input[type=text]", function (e) {
      if ((e.key !== "ArrowUp" && e.key !== "ArrowDown") || e.altKey || e.ctrlKey || e.metaKey) { return; }
      e.preventDefault();
      stepper.step($(this).closest("#RGSQLSELECT").length ? "execute" : "query", e.key === "ArrowUp" ? 1 : -1);
    }).on("input", "input", function () { stepper.reset(); });

    var view = fragmentToView(window.location.hash);
    if (view) { runView(view); }
  });

  // For the page's other scripts (export, copy): the view a grid request stands for.
  window.appView = { viewOfRequest: viewOfRequest, describe: describe };
})(jQuery);
