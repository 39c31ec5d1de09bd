/*
 * tessera: the grid of this application. A jQuery plug-in that draws, inside one
 * element, pages of rows fetched from a data service as JSON page objects
 * ({fldNames, fldLabels, fldClasses, rowCount, rows, fldFoots?, title, total, page}),
 * with a pager, a loading state and readable failures.
 *
 *   $("#DBGRID").tessera({
 *     url: "/rest/customers",   // the data service
 *     usePager: true,           // offer first/previous/page/next/last and rows per page
 *     params: [...],            // [{name, value}] or a form's element collection
 *     newp: 1,                  // the page shown first
 *     hasFoot: false,           // draw the reply's "fldFoots" as a footer row
 *     rp: 20                    // rows per page (kept across calls when not given)
 *   });
 *
 * Every call starts again with the parameters' values at the moment of the call; the
 * pager then pages over those. Each request is a form-encoded POST of "page", "rp" and
 * the parameters, in that order (the services take the first of a repeated name, so a
 * parameter can never override the pager).
 *
 * Every value is drawn as text; the only markup the grid writes is its own (the
 * long-text picture comes from the column's class, never from the value).
 *
 * After drawing a page the grid triggers "tessera:draw" on its element with the grid
 * and the reply ($(el).on("tessera:draw", function (e, grid, reply) {...})), so that
 * the page can add to what is drawn (sorting, formatting, a row view) without
 * changing the grid.
 *
 * It also triggers "tessera:request" when a page is asked for, with { id, url, params,
 * page, rp, fresh } (fresh: the first page of a new call; id: sent as the request's
 * X-Request-Id header, so that the server can be asked to cancel it), and
 * "tessera:settled" with { id } when its reply (or failure) has been drawn or it has
 * been superseded.
 */
(function ($) {
  "use strict";

  var NUMBER_CLASSES = { integer: true, numeric: true, money: true };
  // Long texts and binary values are shown as a picture, never as their content.
  var PICTURE_CLASSES = { widememo: true, memo: true, blob: true, graphic: true };
  var PICTURE_URL = "/images/blob.png";
  // The server's pages for a session it no longer knows are titled so ("Session
  // expired", "Session not found"); its other error pages are not.
  var SESSION_GONE_TITLE = /^\s*session\b/i;
  // The server's page for a statement the database refused (bad SQL, a write, a
  // statement stopped by its time limit) is titled so.
  var DATABASE_TITLE = /^\s*database\b/i;
  // Longest error text shown; a server page can be long.
  var MAX_MESSAGE_CHARS = 2000;

  var defaults = {
    url: "",
    usePager: true,
    params: [],
    newp: 1,
    hasFoot: false,
    rp: undefined,
    rpOptions: [10, 20, 50, 100],
    defaultRp: 20
  };

  // The name/value pairs of params at this moment: an array of {name, value}, a form's
  // element collection or a jQuery set of elements. Entries without a name are skipped.
  function snapshotParams(params) {
    var list = [];
    if (!params) { return list; }
    var n = params.length || 0;
    for (var i = 0; i < n; i++) {
      var p = params[i];
      if (!p || p.name === undefined || p.name === null || p.name === "") { continue; }
      list.push({ name: String(p.name), value: p.value === undefined || p.value === null ? "" : String(p.value) });
    }
    return list;
  }

  function collapse(text) {
    text = String(text || "").replace(/\s+/g, " ").trim();
    return text.length > MAX_MESSAGE_CHARS ? text.slice(0, MAX_MESSAGE_CHARS) + "\u2026" : text;
  }

  // An HTML error page parsed into an inert document (no script runs, nothing is
  // fetched), or null when the text is not HTML.
  function parsePage(html) {
    if (!looksLikeHtml(html) || typeof DOMParser === "undefined") { return null; }
    return new DOMParser().parseFromString(html, "text/html");
  }

  // The readable text of an error reply: its page's message element when it has one.
  function errorPageText(html, doc) {
    if (!doc) { return collapse(html); }
    $(doc).find("script, style, noscript, template").remove();
    var el = doc.querySelector("#message, .message, pre") || doc.body;
    var text = collapse(el ? el.textContent : "");
    if (!text && doc.title) { text = collapse(doc.title); }
    return text;
  }

  function looksLikeHtml(text) { return /^\s*</.test(text || ""); }

  var requestCounter = 0;
  // An id for one request, unique within this page: the server only compares it with
  // the ids of the same session's requests.
  function newRequestId() {
    requestCounter += 1;
    return Date.now().toString(36) + "-" + requestCounter + "-" + Math.random().toString(36).slice(2, 8);
  }

  // Footer cells may hold the words "count" (the rows shown) and "sum" (the column's
  // total over the rows shown); everything else is shown as it is.
  function footerText(template, column, rows) {
    var text = template === undefined || template === null ? "" :
      (typeof template === "object" ? JSON.stringify(template) : String(template));
    if (text === "sum") {
      var sum = 0, seen = false;
      for (var r = 0; r < rows.length; r++) {
        var v = rows[r][column];
        if (typeof v === "number" && isFinite(v)) { sum += v; seen = true; }
      }
      // Four decimal places are the most a money column holds.
      return seen ? String(Math.round(sum * 10000) / 10000) : "";
    }
    return text.replace(/\bcount\b/g, String(rows.length));
  }

  function Grid(element) {
    this.$el = $(element);
    this.seq = 0;          // the number of the request whose reply counts
    this.xhr = null;
    this.rp = null;        // rows per page, kept across calls
    this.page = 1;         // the page shown
    this.target = 1;       // the page asked for last
    this.pages = 1;
    this.build();
  }

  Grid.prototype.build = function () {
    var $el = this.$el.empty().addClass("tessera-grid");
    this.$caption = $("<div class='tessera-caption'/>");
    // The rows scroll inside their box (the header stays in view), so the box must be
    // reachable by the keyboard.
    this.$scroll = $("<div class='tessera-scroll' tabindex='0' role='region' aria-label='Rows'/>");
    this.$table = $("<table class='tessera-table'/>");
    this.$thead = $("<thead/>");
    this.$tbody = $("<tbody/>");
    this.$tfoot = $("<tfoot/>");
    this.$table.append(this.$thead, this.$tbody, this.$tfoot);
    this.$scroll.append(this.$table);
    this.$message = $("<div class='tessera-message' role='alert'/>").hide();
    this.$loading = $("<div class='tessera-loading' aria-hidden='true'>" +
      "<span class='tessera-spinner'></span><span class='tessera-loading-text'>Loading\u2026</span></div>");
    this.$pager = this.buildPager();
    $el.append(this.$caption, this.$scroll, this.$message, this.$pager, this.$loading);
  };

  Grid.prototype.buildPager = function () {
    var self = this;
    function button(cls, label, symbol) {
      return $("<button type='button'/>").addClass("tessera-btn " + cls)
        .attr({ title: label, "aria-label": label }).text(symbol);
    }
    this.$first = button("tessera-first", "First page", "\u00ab");
    this.$prev = button("tessera-prev", "Previous page", "\u2039");
    this.$next = button("tessera-next", "Next page", "\u203a");
    this.$last = button("tessera-last", "Last page", "\u00bb");
    this.$reload = button("tessera-reload", "Reload page", "\u21bb");
    this.$pageInput = $("<input type='text' class='tessera-page' size='4' inputmode='numeric' aria-label='Page number'/>");
    this.$pages = $("<span class='tessera-pages'/>");
    this.$rp = $("<select class='tessera-rp' aria-label='Rows per page'/>");
    this.$info = $("<span class='tessera-info' aria-live='polite'/>");

    var $pager = $("<div class='tessera-pager'/>").append(
      this.$first, this.$prev,
      $("<span class='tessera-pagebox'/>").append("Page ", this.$pageInput, " of ", this.$pages),
      this.$next, this.$last,
      $("<span class='tessera-sep'/>"),
      $("<label class='tessera-rpbox'/>").append(this.$rp, " rows per page"),
      this.$reload,
      this.$info);

    this.$first.on("click", function () { self.go(1); });
    this.$prev.on("click", function () { self.go(self.page - 1); });
    this.$next.on("click", function () { self.go(self.page + 1); });
    this.$last.on("click", function () { self.go(self.pages); });
    this.$reload.on("click", function () { self.go(self.page); });
    this.$pageInput.on("keydown", function (e) {
      if (e.key === "Enter" || e.keyCode === 13) {
        e.preventDefault();
        self.goTyped();
      }
    }).on("change", function () { self.goTyped(); });
    this.$rp.on("change", function () {
      var rp = parseInt(self.$rp.val(), 10);
      if (!(rp > 0) || rp === self.rp) { return; }
      // Keep the first row shown on the page shown.
      var first = (self.page - 1) * self.rp;
      self.rp = rp;
      self.go(Math.floor(first / rp) + 1);
    });
    return $pager;
  };

  Grid.prototype.fillRpChoice = function () {
    var choices = this.opts.rpOptions.slice();
    if ($.inArray(this.rp, choices) < 0) { choices.push(this.rp); choices.sort(function (a, b) { return a - b; }); }
    this.$rp.empty();
    for (var i = 0; i < choices.length; i++) {
      this.$rp.append($("<option/>").attr("value", choices[i]).text(choices[i]));
    }
    this.$rp.val(String(this.rp));
  };

  // A new call: new options and parameters, back to the first page asked for.
  Grid.prototype.start = function (options) {
    this.opts = $.extend({}, defaults, options);
    this.params = snapshotParams(this.opts.params);
    var rp = parseInt(this.opts.rp, 10);
    this.rp = rp > 0 ? rp : (this.rp || this.opts.defaultRp);
    this.fillRpChoice();
    this.$pager.toggle(!!this.opts.usePager);
    var newp = parseInt(this.opts.newp, 10);
    this.fresh = true;
    this.go(newp > 0 ? newp : 1);
  };

  Grid.prototype.goTyped = function () {
    var n = parseInt(String(this.$pageInput.val()).trim(), 10);
    if (isNaN(n)) { this.$pageInput.val(String(this.page)); return; }
    var target = Math.min(Math.max(n, 1), this.pages);
    // Enter and the change that follows when the field loses focus ask for one page.
    if (this.xhr ? target === this.target : target === this.page) {
      this.$pageInput.val(String(target));
      return;
    }
    this.go(target);
  };

  Grid.prototype.go = function (page) {
    if (!(page >= 1)) { page = 1; }
    var self = this;
    var seq = ++this.seq;
    if (this.xhr) { this.xhr.abort(); }
    this.target = page;
    this.setLoading(true);
    var data = [{ name: "page", value: String(page) }, { name: "rp", value: String(this.rp) }]
      .concat(this.params);
    var id = newRequestId();
    var fresh = !!this.fresh;
    this.fresh = false;
    this.xhr = $.ajax({
      url: this.opts.url,
      type: "POST",
      data: $.param(data),
      contentType: "application/x-www-form-urlencoded; charset=UTF-8",
      headers: { "X-Request-Id": id },
      dataType: "text"
    });
    this.$el.trigger("tessera:request", [{ id: id, url: this.opts.url, params: this.params.slice(),
      page: page, rp: this.rp, fresh: fresh }]);
    this.xhr.done(function (text, status, xhr) {
      if (seq === self.seq) { self.onReply(page, text, xhr); }
    }).fail(function (xhr, status) {
      if (seq === self.seq && status !== "abort") { self.onFailure(page, xhr); }
    }).always(function () {
      if (seq === self.seq) { self.xhr = null; self.setLoading(false); }
      self.$el.trigger("tessera:settled", [{ id: id }]);
    });
  };

  Grid.prototype.setLoading = function (on) {
    this.$el.toggleClass("tessera-busy", on).attr("aria-busy", on ? "true" : "false");
    this.$loading.attr("aria-hidden", on ? "false" : "true");
    this.$pager.find("button, input, select").prop("disabled", on);
    if (!on) { this.updatePagerButtons(); }
  };

  Grid.prototype.onReply = function (page, text, xhr) {
    var obj = null;
    try { obj = JSON.parse(text); } catch (e) { obj = null; }
    if (!obj || typeof obj !== "object" || !Array.isArray(obj.rows)) {
      var type = (xhr.getResponseHeader("Content-Type") || "").toLowerCase();
      // An HTML page in place of JSON is the server starting a new session: the one
      // this page belonged to is gone.
      if (type.indexOf("text/html") >= 0 || looksLikeHtml(text)) { this.showExpired(); }
      else { this.showMessage("The server sent a reply the grid cannot read.", "", true); }
      return;
    }
    this.draw(page, obj);
  };

  Grid.prototype.onFailure = function (page, xhr) {
    if (xhr.status === 0) {
      this.showMessage("The server could not be reached.", "Check the connection and try again.", true);
      return;
    }
    var doc = parsePage(xhr.responseText);
    if (doc && SESSION_GONE_TITLE.test(doc.title || "")) { this.showExpired(); return; }
    var text = errorPageText(xhr.responseText || "", doc);
    // A busy server asks to be asked again; other failures need a change first.
    var headline = doc && DATABASE_TITLE.test(doc.title || "") ?
      "The database refused the query (status " + xhr.status + ")." :
      "The request failed (status " + xhr.status + ").";
    this.showMessage(headline, text, xhr.status === 503);
  };

  Grid.prototype.clearTable = function () {
    this.$thead.empty();
    this.$tbody.empty();
    this.$tfoot.empty();
    this.$caption.text("").hide();
  };

  // A failure shown in the grid in place of the rows. detail is the server's own text.
  Grid.prototype.showMessage = function (headline, detail, offerRetry) {
    var self = this;
    this.clearTable();
    this.$scroll.hide();
    this.$pager.hide();
    this.$message.empty().removeClass("tessera-expired").show()
      .append($("<div class='tessera-message-head'/>").text(headline));
    if (detail) { this.$message.append($("<div class='tessera-message-text'/>").text(detail)); }
    if (offerRetry) {
      this.$message.append($("<button type='button' class='tessera-action'/>").text("Try again")
        .on("click", function () { self.$pager.toggle(!!self.opts.usePager); self.go(self.page); }));
    }
  };

  Grid.prototype.showExpired = function () {
    this.showMessage("Your session has expired.",
      "Start again to open a new session; the page will be loaded afresh.", false);
    // The page's own address as it stands (the start exchange never leaves its marker
    // there), its fragment included, which holds the view to come back to.
    this.$message.addClass("tessera-expired").append(
      $("<button type='button' class='tessera-action'/>").text("Start again")
        .on("click", function () { window.location.reload(); }));
  };

  Grid.prototype.draw = function (page, obj) {
    this.$message.hide().empty();
    this.$scroll.show();
    this.$pager.toggle(!!this.opts.usePager);

    // An empty page (asked beyond the end) has no columns: keep the last ones drawn.
    if (Array.isArray(obj.fldNames)) {
      var names = obj.fldNames;
      this.columns = {
        labels: Array.isArray(obj.fldLabels) ? obj.fldLabels : names,
        classes: Array.isArray(obj.fldClasses) ? obj.fldClasses : [],
        count: names.length
      };
    }
    var cols = this.columns || { labels: [], classes: [], count: 0 };
    var rows = obj.rows;
    // The result's rows: the data query's own count when the reply has one; an empty
    // page carries only the count under the filter.
    var count = Array.isArray(obj.fldNames) && typeof obj.rowCount === "number" ? obj.rowCount :
      (typeof obj.total === "number" ? obj.total : rows.length);

    this.clearTable();
    if (obj.title !== undefined && obj.title !== null && obj.title !== "") {
      this.$caption.text(String(obj.title)).show();
    }
    this.drawHead(cols);
    this.drawRows(cols, rows);
    if (this.opts.hasFoot && obj.fldFoots !== undefined) { this.drawFoot(cols, obj.fldFoots, rows); }

    this.page = page;
    this.pages = Math.max(1, Math.ceil(count / this.rp));
    this.$pageInput.val(String(page));
    this.$pages.text(String(this.pages));
    var first = (page - 1) * this.rp + 1;
    if (count === 0) { this.$info.text("No rows"); }
    else if (rows.length === 0) { this.$info.text("No rows on this page of " + count); }
    else { this.$info.text(first + " to " + (first + rows.length - 1) + " of " + count); }
    this.updatePagerButtons();
    this.$el.trigger("tessera:draw", [this, obj]);
  };

  Grid.prototype.updatePagerButtons = function () {
    if (this.$el.hasClass("tessera-busy")) { return; }
    this.$first.prop("disabled", this.page <= 1);
    this.$prev.prop("disabled", this.page <= 1);
    this.$next.prop("disabled", this.page >= this.pages);
    this.$last.prop("disabled", this.page >= this.pages);
  };

  function cellClass(cls) {
    if (NUMBER_CLASSES[cls]) { return "tessera-num"; }
    if (PICTURE_CLASSES[cls]) { return "tessera-pic"; }
    return "tessera-text";
  }

  Grid.prototype.drawHead = function (cols) {
    var tr = document.createElement("tr");
    for (var c = 0; c < cols.count; c++) {
      var th = document.createElement("th");
      th.className = cellClass(cols.classes[c]);
      th.setAttribute("scope", "col");
      th.textContent = cols.labels[c] === undefined ? "" : String(cols.labels[c]);
      tr.appendChild(th);
    }
    this.$thead.append(tr);
  };

  Grid.prototype.drawRows = function (cols, rows) {
    var body = document.createDocumentFragment();
    for (var r = 0; r < rows.length; r++) {
      var row = Array.isArray(rows[r]) ? rows[r] : [];
      var tr = document.createElement("tr");
      for (var c = 0; c < cols.count; c++) {
        var cls = cols.classes[c];
        var td = document.createElement("td");
        td.className = cellClass(cls);
        if (PICTURE_CLASSES[cls]) {
          var img = document.createElement("img");
          img.src = PICTURE_URL;
          img.alt = "(" + cls + ")";
          img.title = cls;
          td.appendChild(img);
        } else {
          var text = row[c] === undefined || row[c] === null ? "" : String(row[c]);
          td.textContent = text;
          if (text.length > 24) { td.title = text; }
        }
        tr.appendChild(td);
      }
      body.appendChild(tr);
    }
    if (rows.length === 0) {
      var emptyRow = document.createElement("tr");
      var cell = document.createElement("td");
      cell.className = "tessera-empty";
      cell.colSpan = Math.max(1, cols.count);
      cell.textContent = "No rows to show.";
      emptyRow.appendChild(cell);
      body.appendChild(emptyRow);
    }
    this.$tbody[0].appendChild(body);
  };

  Grid.prototype.drawFoot = function (cols, foots, rows) {
    var tr = document.createElement("tr");
    var c, td;
    if (Array.isArray(foots)) {
      for (c = 0; c < cols.count; c++) {
        td = document.createElement("td");
        td.textContent = c < foots.length ? footerText(foots[c], c, rows) : "";
        // A number lines up with its column; a caption reads from the left.
        td.className = NUMBER_CLASSES[cols.classes[c]] && /^-?[\d.]+(E-?\d+)?$/i.test(td.textContent) ?
          "tessera-num" : "tessera-text";
        tr.appendChild(td);
      }
    } else {
      td = document.createElement("td");
      td.colSpan = Math.max(1, cols.count);
      td.textContent = footerText(foots, 0, rows);
      tr.appendChild(td);
    }
    this.$tfoot.append(tr);
  };

  $.fn.tessera = function (options) {
    return this.each(function () {
      var grid = $.data(this, "tessera");
      if (!grid) {
        grid = new Grid(this);
        $.data(this, "tessera", grid);
      }
      grid.start(options || {});
    });
  };
})(jQuery);
