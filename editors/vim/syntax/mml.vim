" Vim syntax file for kvmc MML: channel lines ("#0" to "#3"), definition
" lines ("@", "@A", "@P" and a number), comments, and inside channel lines
" notes with accidentals, lengths and dots, and commands. Letter case does
" not matter, as it does not to the compiler.
if exists('b:current_syntax')
  finish
endif

syntax case ignore

" Lines by their first character, as the compiler classes them.
syntax match mmlComment /^\s*;.*$/
syntax match mmlDefinition /^\s*@\s*[ap]\=\s*-\=\d\+/ nextgroup=mmlIgnored
syntax match mmlIgnored /.*$/ contained
syntax match mmlSkippedChannel /^\s*#\s*[^0-3 \t].*$/
syntax region mmlChannelLine matchgroup=mmlChannel start=/^\s*#\s*[0-3]/ end=/$/ keepend
      \ contains=mmlNote,mmlRest,mmlCommand,mmlOctaveStep,mmlSilent,mmlUnsupported,mmlLineComment

" Inside a channel line. A length follows its note, rest or "l" only.
syntax match mmlNote /[a-g]\(\s*[#+-]\)*/ contained nextgroup=mmlLength
syntax match mmlRest /[rw^]/ contained nextgroup=mmlLength
syntax match mmlLength /\s*\(%\s*-\=\d\+\|\d\+\)\(\s*\.\)*\|\(\s*\.\)\+/ contained
syntax match mmlCommand /\(l\s*\(%\s*-\=\d\+\|\d\+\)\.*\|[koqt]\s*-\=\d\+\|[psv\\]\s*\~\=\s*-\=\d\+\|@\s*s\s*-\=\d\+\s*,\s*-\=\d\+\|@\s*[nap]\=\s*-\=\d\+\)/ contained
syntax match mmlOctaveStep /[<>]/ contained
syntax match mmlSilent /[{}()*!|`&"]/ contained
syntax match mmlUnsupported /[[\]\/_]/ contained
syntax match mmlLineComment /;.*$/ contained

highlight default link mmlComment Comment
highlight default link mmlLineComment Comment
highlight default link mmlIgnored Comment
highlight default link mmlSkippedChannel Comment
highlight default link mmlChannel Label
highlight default link mmlDefinition Define
highlight default link mmlNote Identifier
highlight default link mmlRest Identifier
highlight default link mmlLength Number
highlight default link mmlCommand Statement
highlight default link mmlOctaveStep Operator
highlight default link mmlSilent Delimiter
highlight default link mmlUnsupported Error

let b:current_syntax = 'mml'
