/*
 * Cancelling a running query. When a page of the grid takes longer than CANCEL_DELAY_MS,
 * a Cancel button with the time spent so far appears on the grid's loading veil. It
 * asks the server to stop that request ("/rest/cancel", naming the request by the id
 * the grid sent with it); the server stops its statement at once, the grid shows
 * "The query was cancelled." and the next query is served without waiting.
 */
(function ($) {
  "use strict";

  var CANCEL_DELAY_MS = 800;

  // Asks the server to stop the request with this id; resolves to true when it was
  // running. Used by the export too.
  function cancelRequest(id) {
    return $.ajax({ url: "/rest/cancel", type: "POST", data: { request: id }, dataType: "json" })
      .then(function (reply) { return !!(reply && reply.cancelled); }, function () { return false; });
  }

  function seconds(ms) { return Math.floor(ms / 1000) + " s"; }

  $(function () {
    var $grid = $("#DBGRID");
    var current = null;  // { id, started, delay, ticker, $button }

    function stop() {
      if (!current) { return; }
      clearTimeout(current.delay);
      clearInterval(current.ticker);
      if (current.$button) { current.$button.remove(); }
      current = null;
    }

    function show(request) {
      var $button = $("<button type='button' class='tessera-cancel'/>");
      function label() { $button.text("Cancel (" + seconds(Date.now() - request.started) + ")"); }
      label();
      $button.on("click", function () {
        $button.prop("disabled", true).text("Cancelling\u2026");
        clearInterval(request.ticker);
        cancelRequest(request.id);
      });
      request.$button = $button;
      request.ticker = setInterval(label, 1000);
      $grid.find(".tessera-loading").append($button);
    }

    $grid.on("tessera:request", function (e, info) {
      stop();
      var request = { id: info.id, started: Date.now() };
      request.delay = setTimeout(function () { show(request); }, CANCEL_DELAY_MS);
      current = request;
    });
    $grid.on("tessera:settled", function (e, info) {
      if (current && current.id === info.id) { stop(); }
    });
  });

  window.appCancel = { cancelRequest: cancelRequest };
})(jQuery);
