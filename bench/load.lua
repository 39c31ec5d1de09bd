-- wrk script of bench/load.py: one session cookie per thread (the benchmark runs one
-- connection per thread, so each connection keeps its own session), and a summary line
-- that load.py reads (wrk_summary.lua).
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

-- The summary line the benchmark reads, from the script beside this one.
dofile((debug.getinfo(1, "S").source:match("^@(.*/)") or "./") .. "wrk_summary.lua")
