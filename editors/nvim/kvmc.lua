-- kvmc's language server in Neovim's built-in client (Neovim 0.7 and later):
-- diagnostics as you type, hover, the outline and fixes for *.mml files. In init.lua:
--   dofile('/usr/share/kvmc/editors/nvim/kvmc.lua').setup()
-- or, with kvmtool elsewhere than on the PATH:
--   dofile('.../kvmc.lua').setup({ cmd = { '/path/to/kvmtool', 'lsp' } })
-- In an MML buffer served by it: K hover, gO the outline, ]d and [d the next
-- and previous error or warning (Neovim 0.7 maps none of them to the server;
-- its K opens a man page), gra the fixes of the error or warning under the
-- cursor (Neovim 0.10 and later map gra to code actions themselves, so it is
-- mapped here only where nothing maps it). setup({ keys = false }) leaves the
-- keys alone; setup({ meter = '3/4' }) counts the hover's bars and beats in 3/4.
local M = {}

local function map_keys(buffer)
  local function map(lhs, rhs, desc)
    vim.keymap.set('n', lhs, rhs, { buffer = buffer, silent = true, desc = desc })
  end
  map('K', vim.lsp.buf.hover, 'kvmc: what the token under the cursor becomes')
  map('gO', vim.lsp.buf.document_symbol, 'kvmc: the channels and table entries')
  map(']d', vim.diagnostic.goto_next, 'kvmc: the next error or warning')
  map('[d', vim.diagnostic.goto_prev, 'kvmc: the previous error or warning')
  -- Neovim 0.10 and later: the built-in gra, for every buffer with a server.
  if vim.fn.maparg('gra', 'n') == '' then
    map('gra', vim.lsp.buf.code_action, 'kvmc: the fixes of the error or warning under the cursor')
  end
end

function M.setup(options)
  options = options or {}
  local cmd = options.cmd or { 'kvmtool', 'lsp' }
  local client_id = nil

  -- One server for every MML buffer, started with the first.
  local function attach(buffer)
    if client_id == nil or vim.lsp.get_client_by_id(client_id) == nil then
      client_id = vim.lsp.start_client({
        name = 'kvmc',
        cmd = cmd,
        root_dir = vim.fn.getcwd(),
        init_options = options.meter and { meter = options.meter } or nil,
        on_attach = function(client, buffer)
          if options.keys ~= false then map_keys(buffer) end
          if options.on_attach then options.on_attach(client, buffer) end
        end,
      })
    end
    if client_id ~= nil then
      vim.lsp.buf_attach_client(buffer, client_id)
    end
  end

  local group = vim.api.nvim_create_augroup('kvmc_lsp', { clear = true })
  vim.api.nvim_create_autocmd({ 'BufRead', 'BufNewFile' }, {
    group = group,
    pattern = '*.mml',
    command = 'setfiletype mml',
  })
  vim.api.nvim_create_autocmd('FileType', {
    group = group,
    pattern = 'mml',
    callback = function(event) attach(event.buf) end,
  })
  return M
end

return M
