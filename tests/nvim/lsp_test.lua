-- Neovim's own client against kvmtool lsp, through editors/nvim/kvmc.lua:
-- a song with an error shows it at its line and column, ]d goes to it, fixing
-- the line clears it, hover (asked for, and by pressing K) tells what a note
-- becomes, an edit behind multi-byte characters lands where the editor put
-- it, and gra on a dropped tie offers its fix, which the client makes. Run
-- from the source tree:
--   KVMTOOL=build/release/src/kvmtool nvim --headless --clean -u NONE \
--     -c 'luafile tests/nvim/lsp_test.lua'
-- It exits 0 and prints PASS, or exits 1 (:cq) with the first failure.
local function finish(failure)
  if failure then
    io.stderr:write('nvim lsp test: FAIL: ' .. failure .. '\n')
    vim.cmd('cq')
  end
  io.stdout:write('nvim lsp test: PASS\n')
  vim.cmd('qa!')
end

-- The floating windows open now (hover, a diagnostic's), closed.
local function close_floats()
  for _, window in ipairs(vim.api.nvim_list_wins()) do
    if vim.api.nvim_win_get_config(window).relative ~= '' then vim.api.nvim_win_close(window, true) end
  end
end

local function run()
  local kvmtool = vim.fn.fnamemodify(os.getenv('KVMTOOL') or 'build/release/src/kvmtool', ':p')
  if vim.fn.executable(kvmtool) ~= 1 then return 'no kvmtool at ' .. kvmtool end
  dofile('editors/nvim/kvmc.lua').setup({ cmd = { kvmtool, 'lsp' } })

  local song = vim.fn.tempname() .. '.mml'
  vim.fn.writefile({
    '; a song with a mistake',
    '#0 t120 o5 l4 c d e f',
    '#1 o3 l4 c d x e',
    '\u{266A}\u{1F3B5} #2 o4 c0', -- begins with neither "#" nor "@": skipped, with a warning
  }, song)
  vim.cmd('edit ' .. vim.fn.fnameescape(song))
  local buffer = vim.api.nvim_get_current_buf()

  -- Waits until the buffer's errors are `count` many; they, or nothing.
  local errors_only = { severity = vim.diagnostic.severity.ERROR }
  local function diagnostics(count)
    local arrived = vim.wait(10000, function()
      return #vim.diagnostic.get(buffer, errors_only) == count
    end, 20)
    return arrived and vim.diagnostic.get(buffer, errors_only) or nil
  end
  local function expect_one(line, column, message)
    local got = diagnostics(1)
    if got == nil then
      return 'no single diagnostic came for ' .. message .. ': ' .. vim.inspect(vim.diagnostic.get(buffer))
    end
    local d = got[1]
    if d.lnum ~= line or d.col ~= column or d.message ~= message
        or d.severity ~= vim.diagnostic.severity.ERROR or d.source ~= 'kvmc' then
      return 'expected ' .. message .. ' at ' .. line .. ':' .. column .. ', got ' .. vim.inspect(d)
    end
  end

  -- The message is kvmc's, the note its second line; the skipped line warns.
  local failure = expect_one(2, 13, "Invalid MML\n'x' begins no command")
  if failure then return failure end
  local warnings = vim.diagnostic.get(buffer, { severity = vim.diagnostic.severity.WARN })
  if #warnings ~= 1 or warnings[1].code ~= 'skipped-line' or warnings[1].lnum ~= 3 then
    return 'expected the skipped line 4 to warn: ' .. vim.inspect(warnings)
  end

  -- The keys the snippet maps for the buffer: ]d from the top lands on the error.
  for _, key in ipairs({ 'K', 'gO', ']d', '[d' }) do
    if vim.fn.maparg(key, 'n', false, true).buffer ~= 1 then
      return key .. ' is not mapped for the buffer'
    end
  end
  vim.api.nvim_win_set_cursor(0, { 1, 0 })
  vim.api.nvim_feedkeys(']d', 'x', false)
  local row, column = unpack(vim.api.nvim_win_get_cursor(0))
  if row ~= 3 or column ~= 13 then
    return ']d went to ' .. row .. ':' .. column .. ', not to the error at 3:13'
  end
  close_floats()

  -- The fix: "x" becomes "f", sent as a change of that range.
  vim.api.nvim_buf_set_text(buffer, 2, 13, 2, 14, { 'f' })
  if diagnostics(0) == nil then
    return 'the diagnostics did not clear: ' .. vim.inspect(vim.diagnostic.get(buffer))
  end

  -- Hover on the first note of channel 0.
  local replies = vim.lsp.buf_request_sync(buffer, 'textDocument/hover', {
    textDocument = vim.lsp.util.make_text_document_params(buffer),
    position = { line = 1, character = 14 },
  }, 5000)
  local value = nil
  for _, reply in pairs(replies or {}) do
    if reply.result then value = reply.result.contents.value end
  end
  local expected = '`c`: note c, octave 5 (code 48), the default length, 48 ticks; bytes `60`'
  if value == nil or value:sub(1, #expected) ~= expected then
    return 'hover: ' .. vim.inspect(value)
  end

  -- K on the same note shows the hover in a floating window.
  vim.api.nvim_win_set_cursor(0, { 2, 14 })
  vim.api.nvim_feedkeys('K', 'x', false)
  local shown = {}
  local function hover_shown()
    for _, window in ipairs(vim.api.nvim_list_wins()) do
      if vim.api.nvim_win_get_config(window).relative ~= '' then
        local lines = vim.api.nvim_buf_get_lines(vim.api.nvim_win_get_buf(window), 0, -1, false)
        local text = table.concat(lines, '\n')
        shown[#shown + 1] = text
        if text:find('note c, octave 5 (code 48)', 1, true) then return true end
      end
    end
    return false
  end
  if not vim.wait(5000, hover_shown, 20) then
    return 'K showed no hover of the note: ' .. vim.inspect(shown[#shown])
  end
  close_floats()
  vim.api.nvim_set_current_win(vim.fn.bufwinid(buffer))

  -- The characters in front of line 3 go, and it becomes a channel line.
  -- They take three and four bytes and one and two UTF-16 units, which the
  -- editor counts and the server must too, or the "#" goes with them.
  local prefix = '\u{266A}\u{1F3B5} '
  vim.api.nvim_buf_set_text(buffer, 3, 0, 3, #prefix, { '' })
  failure = expect_one(3, 6,
    "Can't use length 0\nc0 has the length number 0: a length n is 192/n ticks, so n begins at 1 (%0 is zero ticks)")
  if failure then return failure end

  -- gra on a dropped tie: the client asks for the code actions, the choice
  -- (the preferred one: the choosing is stubbed) is made, and the client
  -- applies its edit to the buffer.
  local tied = vim.fn.tempname() .. '.mml'
  vim.fn.writefile({ '#0 c4^8' }, tied)
  vim.cmd('edit ' .. vim.fn.fnameescape(tied))
  local tied_buffer = vim.api.nvim_get_current_buf()
  local function only_warning(code)
    local got = vim.diagnostic.get(tied_buffer)
    return #got == 1 and got[1].code == code
  end
  if not vim.wait(10000, function() return only_warning('tie-dropped') end, 20) then
    return 'no tie-dropped warning: ' .. vim.inspect(vim.diagnostic.get(tied_buffer))
  end
  -- Neovim 0.10 and later map gra themselves, for every buffer.
  local gra = vim.fn.maparg('gra', 'n', false, true)
  if vim.fn.has('nvim-0.10') == 0 and gra.buffer ~= 1 then
    return 'gra is not mapped for the buffer'
  end
  local offered = {}
  vim.ui.select = function(items, _, on_choice)
    for _, item in ipairs(items) do
      local action = item.action or item[2] -- { action, ctx } from 0.10, { client_id, action } before
      offered[#offered + 1] = (action.isPreferred and '* ' or '') .. action.title
    end
    for _, item in ipairs(items) do
      if (item.action or item[2]).isPreferred then return on_choice(item) end
    end
    on_choice(nil)
  end
  vim.api.nvim_win_set_cursor(0, { 1, 5 })
  vim.api.nvim_feedkeys('gra', 'x', false)
  local fixed = vim.wait(5000, function()
    return vim.api.nvim_buf_get_lines(tied_buffer, 0, 1, false)[1] == '#0 c4.'
  end, 20)
  if not fixed then
    return 'gra did not make the tie fix: ' .. vim.inspect(vim.api.nvim_buf_get_lines(tied_buffer, 0, -1, false))
      .. ', offered ' .. vim.inspect(offered)
  end
  local expected_offer = { '* write c4.: c then plays 72 ticks, as the tie meant', 'fix all: 1 fix, no guesses' }
  if not vim.deep_equal(offered, expected_offer) then
    return 'gra offered ' .. vim.inspect(offered)
  end
  if not vim.wait(10000, function() return #vim.diagnostic.get(tied_buffer) == 0 end, 20) then
    return 'the fixed tie still warns: ' .. vim.inspect(vim.diagnostic.get(tied_buffer))
  end
end

local ok, failure = pcall(run)
finish(ok and failure or (not ok and ('error: ' .. tostring(failure)) or nil))
