-- wrk script of bench/load.py: one session cookie per thread (the benchmark runs one
-- connection per thread, so each connection keeps its own session), and a summary line
-- that load.py reads.
local cookies = {}
local next_cookie = 1

function setup(thread)
  -- The cookies come in the environment, separated by commas.
  if #cookies == 0 then
    for c in string.gmatch(os.getenv("BENCH_COOKIES") or "", "[^,]+") do
      table.insert(cookies, c)
    end
  end
  if #cookies > 0 then
    thread:set("cookie", cookies[next_cookie])
    next_cookie = next_cookie % #cookies + 1
  end
end

function init(args)
  if cookie ~= nil then
    wrk.headers["Cookie"] = "IW_MyApp=" .. cookie
  end
end

function done(summary, latency, requests)
  local seconds = summary.duration / 1e6
  local e = summary.errors
  io.write(string.format("RESULT requests=%d seconds=%.3f rps=%.1f p50_us=%d p99_us=%d " ..
                         "errors=%d status_errors=%d\n",
                         summary.requests, seconds, summary.requests / seconds,
                         latency:percentile(50), latency:percentile(99),
                         e.connect + e.read + e.write + e.timeout, e.status))
end
