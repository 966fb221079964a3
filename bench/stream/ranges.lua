-- Each request asks for a 64 KiB range at a random offset of a file of SIZE bytes.
local size = tonumber(os.getenv("BENCH_FILE_SIZE"))
local span = 65536
math.randomseed(os.time())
request = function()
  local start = math.random(0, size - span)
  return wrk.format("GET", nil, { ["Range"] = "bytes=" .. start .. "-" .. (start + span - 1) })
end
