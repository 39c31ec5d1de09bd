-- wrk script of bench/deep_pages.py: every request asks a page of a range that no
-- request of the run asked before (each thread strides through the range by a prime,
-- the threads from points far apart), with the next session of a pool, so that 16
-- connections behave like 16 users each jumping about a result they have already seen,
-- and no reply kept from an earlier request can answer.
--
-- wrk ... -s deep_pages.lua URL -- SESSIONS_FILE THREADS FIRST_PAGE LAST_PAGE PAGE_SIZE PATH [BODY]
-- SESSIONS_FILE: one session a line, "Cookie header value<TAB>form token"; thread k takes
-- lines k+1, k+1+THREADS, ... PATH (and BODY, which makes the request a form POST) may
-- hold %PAGE% (1-based), %OFFSET% (rows before the page) and %TOKEN% (the session's).
local next_id = 0

function setup(thread)
  thread:set("tid", next_id)
  next_id = next_id + 1
end

local sessions = {}
local pos = 0
local asked = 0
local kStride = 7919  -- prime: every page of a range it does not divide, once each
local threads, first, last, size, path, body

function init(args)
  threads = tonumber(args[2])
  first, last, size = tonumber(args[3]), tonumber(args[4]), tonumber(args[5])
  path, body = args[6], args[7]
  local all = {}
  for line in io.lines(args[1]) do
    local cookie, token = line:match("^([^\t]*)\t?(.*)$")
    if cookie ~= nil and #cookie > 0 then all[#all + 1] = {cookie = cookie, token = token} end
  end
  for i, s in ipairs(all) do
    if (i - 1) % threads == tid then sessions[#sessions + 1] = s end
  end
  if #sessions == 0 then sessions = all end
  if body ~= nil and #body > 0 then
    wrk.method = "POST"
    wrk.headers["Content-Type"] = "application/x-www-form-urlencoded"
  else
    body = nil
  end
end

local function fill(text, page, s)
  text = text:gsub("%%PAGE%%", tostring(page))
  text = text:gsub("%%OFFSET%%", tostring((page - 1) * size))
  return (text:gsub("%%TOKEN%%", s.token))
end

function request()
  pos = pos % #sessions + 1
  local s = sessions[pos]
  local span = last - first + 1
  local page = first + (math.floor(span * tid / threads) + asked * kStride) % span
  asked = asked + 1
  wrk.headers["Cookie"] = s.cookie
  if body == nil then return wrk.format(nil, fill(path, page, s)) end
  return wrk.format(nil, fill(path, page, s), nil, fill(body, page, s))
end

-- The summary line the benchmark reads, from the script beside this one.
dofile((debug.getinfo(1, "S").source:match("^@(.*/)") or "./") .. "wrk_summary.lua")
