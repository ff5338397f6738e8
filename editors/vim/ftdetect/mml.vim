" kvmc MML sources: *.mml files.
autocmd BufRead,BufNewFile *.mml setfiletype mml
