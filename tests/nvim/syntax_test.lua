-- The Vim syntax file and its file-type detection in Neovim: a *.mml file
-- gets the file type mml, and sample characters get their syntax groups.
-- Run from the source tree: nvim --headless --clean -u NONE -c 'luafile tests/nvim/syntax_test.lua'
-- It exits 0 and prints PASS, or exits 1 (:cq) with every failure.
local function run()
  vim.opt.runtimepath:append(vim.fn.fnamemodify('editors/vim', ':p'))
  vim.cmd('filetype on')
  vim.cmd('syntax on')
  local song = vim.fn.tempname() .. '.mml'
  local lines = {
    '; a comment',
    '@A7 strings',
    '#0 t120 c+4. r8 < x ; tail',
    '#4 c d',
  }
  vim.fn.writefile(lines, song)
  vim.cmd('edit ' .. vim.fn.fnameescape(song))
  if vim.bo.filetype ~= 'mml' then return { 'file type: ' .. vim.bo.filetype } end
  -- { line, the text whose first character is looked at, its group }
  local cases = {
    { 1, ';', 'mmlComment' },
    { 2, '@A7', 'mmlDefinition' },
    { 2, 'strings', 'mmlIgnored' },
    { 3, '#0', 'mmlChannel' },
    { 3, 't120', 'mmlCommand' },
    { 3, 'c+', 'mmlNote' },
    { 3, '4.', 'mmlLength' },
    { 3, 'r8', 'mmlRest' },
    { 3, '<', 'mmlOctaveStep' },
    { 3, '; tail', 'mmlLineComment' },
    { 4, 'c d', 'mmlSkippedChannel' },
  }
  local failures = {}
  for _, case in ipairs(cases) do
    local line, text, group = case[1], case[2], case[3]
    local column = lines[line]:find(text, 1, true)
    local got = vim.fn.synIDattr(vim.fn.synID(line, column, 1), 'name')
    if got ~= group then
      table.insert(failures, ('line %d, %q: %s, not %s'):format(line, text, got, group))
    end
  end
  return failures
end

local ok, failures = pcall(run)
if not ok then failures = { 'error: ' .. tostring(failures) } end
if #failures > 0 then
  io.stderr:write('nvim syntax test: FAIL:\n  ' .. table.concat(failures, '\n  ') .. '\n')
  vim.cmd('cq')
end
io.stdout:write('nvim syntax test: PASS\n')
vim.cmd('qa!')
