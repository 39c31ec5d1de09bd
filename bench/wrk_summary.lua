-- The summary line that the benchmarks driving wrk read from its output, for their wrk
-- scripts to load: requests, seconds, requests per second, the 50th and 99th percentile
-- latencies in microseconds, and the failed requests (of the connection, and by status).
function done(summary, latency, requests)
  local seconds = summary.duration / 1e6
  local e = summary.errors
  io.write(string.format("RESULT requests=%d seconds=%.3f rps=%.1f p50_us=%d p99_us=%d " ..
                         "errors=%d status_errors=%d\n",
                         summary.requests, seconds, summary.requests / seconds,
                         latency:percentile(50), latency:percentile(99),
                         e.connect + e.read + e.write + e.timeout, e.status))
end
