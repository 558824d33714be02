; ui.asm: the sample user interface in YVM assembly, assembled at build time into
; vm/ui.yvm. The same module as ui_main.cpp, in behaviour and in the calls it makes: at
; init the "white" and "gfx/2d/bigchars" shaders and the display description; while a menu
; is active the user-interface key-catcher bit and the main menu (full-screen): a coloured
; background and the items "Connect", "Quit" and "Servers" glyph by glyph; the connection
; screen ("Connecting to <server>", "packets <count>", over a background unless an
; overlay, and while a download runs "downloading <cl_downloadName>" at y 96 and
; "<cl_downloadCount> of <cl_downloadSize>" at y 128); and the console command "ui_sampleSelect N": 0 runs "connect <ui_sampleServer>"
; (127.0.0.1 when that cvar is empty), 1 runs "quit"; the server page: 2 shows the local
; list (and runs "localServers"), 4 the global list, either marking its list visible; while
; it shows, each frame updates the visible pings and draws four entries' host name (x 32),
; map (x 224), players (x 384) and ping (x 480) from their info strings, rows at y 64, 96,
; ..., the chosen entry's row in the items' colour, from the first entry or so that the
; chosen one is the fourth row; 3 connects to the chosen entry. The server cache is loaded
; at init and saved at shutdown. Keys: Up and Down move the selection (playing
; "sound/misc/menu_click.wav" when it moves), Enter runs the chosen item, Escape in the
; in-game menu closes it; on the server page Up and Down move over its entries, Enter
; connects to the chosen one and Escape goes back to the main menu; with ui_sampleLog 1
; each key press prints "sample ui: key".
;
; Frames: every procedure keeps offsets 8..63 of its frame for the arguments of the calls it
; makes and its own locals from 64; its arguments lie at FRAME + 8, + 12, ... Jumps are
; conditional ones on a true compare ("CONST 0, CONST 0, EQ label"), so that no computed
; jump is needed. Record offsets: display vidWidth 11304, vidHeight 11308; client state
; connect packet count 4, server name 12.

; vmMain(command, arg0, arg1): version 6 (0), init (1), key (3), refresh (5), full-screen (6), set the
; active menu (7), console command (8), connection screen (9); 0 for everything else.
proc vmMain 64
  LOCAL 72
  LOAD4
  CONST 0
  NE not_version
  CONST 6
  ret
not_version:
  LOCAL 72
  LOAD4
  CONST 2
  NE not_shutdown
  syscall 72
  POP
  CONST 0
  ret
not_shutdown:
  LOCAL 72
  LOAD4
  CONST 1
  NE not_init
  call UI_Init
  POP
  CONST 0
  ret
not_init:
  LOCAL 72
  LOAD4
  CONST 3
  NE not_key
  LOCAL 76
  LOAD4
  ARG 8
  LOCAL 80
  LOAD4
  ARG 12
  call UI_KeyEvent
  POP
  CONST 0
  ret
not_key:
  LOCAL 72
  LOAD4
  CONST 5
  NE not_refresh
  call UI_Refresh
  POP
  CONST 0
  ret
not_refresh:
  LOCAL 72
  LOAD4
  CONST 6
  NE not_fullscreen
  CONST menu
  LOAD4
  CONST 1
  EQ fullscreen
  CONST 0
  ret
fullscreen:
  CONST 1
  ret
not_fullscreen:
  LOCAL 72
  LOAD4
  CONST 7
  NE not_menu
  CONST menu
  LOCAL 76
  LOAD4
  STORE4
  LOCAL 76
  LOAD4
  ARG 8
  call SetCatcherBit
  POP
  CONST 0
  ret
not_menu:
  LOCAL 72
  LOAD4
  CONST 8
  NE not_command
  call UI_ConsoleCommand
  ret
not_command:
  LOCAL 72
  LOAD4
  CONST 9
  NE not_connect
  LOCAL 76
  LOAD4
  ARG 8
  call UI_ConnectScreen
  POP
not_connect:
  CONST 0
  ret
endproc

; UI_Init: the shaders and the display's scale of the 640x480 layout
proc UI_Init 64
  CONST white
  CONST s_white
  ARG 8
  syscall 20
  STORE4
  CONST charset
  CONST s_charset
  ARG 8
  syscall 20
  STORE4
  CONST click
  CONST s_click
  ARG 8
  CONST 0
  ARG 12
  syscall 31
  STORE4
  CONST glconfig
  ARG 8
  syscall 43
  POP
  CONST xscale
  CONST glconfig+11304
  LOAD4
  CVIF
  CONST 640.0f
  DIVF
  STORE4
  CONST yscale
  CONST glconfig+11308
  LOAD4
  CVIF
  CONST 480.0f
  DIVF
  STORE4
  syscall 71
  POP
endproc

; SetCatcherBit(on): the key catcher with the user-interface bit (2) set or cleared
proc SetCatcherBit 68
  LOCAL 64
  syscall 40
  STORE4
  LOCAL 76
  LOAD4
  CONST 0
  EQ scb_off
  LOCAL 64
  LOAD4
  CONST 2
  BOR
  ARG 8
  syscall 41
  POP
  CONST 0
  ret
scb_off:
  LOCAL 64
  LOAD4
  CONST -3
  BAND
  ARG 8
  syscall 41
  POP
endproc

; Picture(x, y, w, h, s1, t1, s2, t2, shader): at virtual coordinates
proc Picture 64
  LOCAL 72
  LOAD4
  CONST xscale
  LOAD4
  MULF
  ARG 8
  LOCAL 76
  LOAD4
  CONST yscale
  LOAD4
  MULF
  ARG 12
  LOCAL 80
  LOAD4
  CONST xscale
  LOAD4
  MULF
  ARG 16
  LOCAL 84
  LOAD4
  CONST yscale
  LOAD4
  MULF
  ARG 20
  LOCAL 88
  LOAD4
  ARG 24
  LOCAL 92
  LOAD4
  ARG 28
  LOCAL 96
  LOAD4
  ARG 32
  LOCAL 100
  LOAD4
  ARG 36
  LOCAL 104
  LOAD4
  ARG 40
  syscall 27
  POP
endproc

; Background: the whole layout in the background colour
proc Background 64
  CONST c_background
  ARG 8
  syscall 26
  POP
  CONST 0.0f
  ARG 8
  CONST 0.0f
  ARG 12
  CONST 640.0f
  ARG 16
  CONST 480.0f
  ARG 20
  CONST 0.0f
  ARG 24
  CONST 0.0f
  ARG 28
  CONST 0.0f
  ARG 32
  CONST 0.0f
  ARG 36
  CONST white
  LOAD4
  ARG 40
  call Picture
  POP
endproc

; Text(x, y, text) -> the x after it: glyphs of 16 x 16 units, spaces left empty
proc Text 76
tx_loop:
  LOCAL 92
  LOAD4
  LOAD1
  CONST 0
  EQ tx_done
  LOCAL 64
  LOCAL 92
  LOAD4
  LOAD1
  STORE4
  LOCAL 64
  LOAD4
  CONST 32
  EQ tx_next
  LOCAL 68
  LOCAL 64
  LOAD4
  CONST 15
  BAND
  CVIF
  CONST 0.0625f
  MULF
  STORE4
  LOCAL 72
  LOCAL 64
  LOAD4
  CONST 4
  RSHI
  CVIF
  CONST 0.0625f
  MULF
  STORE4
  LOCAL 84
  LOAD4
  ARG 8
  LOCAL 88
  LOAD4
  ARG 12
  CONST 16.0f
  ARG 16
  CONST 16.0f
  ARG 20
  LOCAL 68
  LOAD4
  ARG 24
  LOCAL 72
  LOAD4
  ARG 28
  LOCAL 68
  LOAD4
  CONST 0.0625f
  ADDF
  ARG 32
  LOCAL 72
  LOAD4
  CONST 0.0625f
  ADDF
  ARG 36
  CONST charset
  LOAD4
  ARG 40
  call Picture
  POP
tx_next:
  LOCAL 84
  LOCAL 84
  LOAD4
  CONST 16.0f
  ADDF
  STORE4
  LOCAL 92
  LOCAL 92
  LOAD4
  CONST 1
  ADD
  STORE4
  CONST 0
  CONST 0
  EQ tx_loop
tx_done:
  LOCAL 84
  LOAD4
  ret
endproc

; Number(x, y, n): n (taken unsigned) in decimal
proc Number 72
  LOCAL 64
  CONST 15
  STORE4
  CONST numbuf+15
  CONST 0
  STORE1
nm_loop:
  LOCAL 64
  LOCAL 64
  LOAD4
  CONST 1
  SUB
  STORE4
  CONST numbuf
  LOCAL 64
  LOAD4
  ADD
  LOCAL 88
  LOAD4
  CONST 10
  MODU
  CONST 48
  ADD
  STORE1
  LOCAL 88
  LOCAL 88
  LOAD4
  CONST 10
  DIVU
  STORE4
  LOCAL 88
  LOAD4
  CONST 0
  NE nm_loop
  LOCAL 80
  LOAD4
  ARG 8
  LOCAL 84
  LOAD4
  ARG 12
  CONST numbuf
  LOCAL 64
  LOAD4
  ADD
  ARG 16
  call Text
  POP
endproc

; UI_Refresh: the main menu while a menu is active
proc UI_Refresh 64
  CONST menu
  LOAD4
  CONST 0
  EQ rf_none
  CONST 1
  ARG 8
  call SetCatcherBit
  POP
  call Background
  POP
  CONST page
  LOAD4
  CONST 0
  EQ rf_menu
  call ServerPage
  POP
  CONST 0
  CONST 0
  EQ rf_none
rf_menu:
  CONST c_item
  ARG 8
  syscall 26
  POP
  CONST 256.0f
  ARG 8
  CONST 200.0f
  ARG 12
  CONST s_connect
  ARG 16
  call Text
  POP
  CONST 256.0f
  ARG 8
  CONST 240.0f
  ARG 12
  CONST s_quit
  ARG 16
  call Text
  POP
  CONST 256.0f
  ARG 8
  CONST 280.0f
  ARG 12
  CONST s_servers
  ARG 16
  call Text
  POP
  CONST 0
  ARG 8
  syscall 26
  POP
rf_none:
endproc

; UI_ConnectScreen(overlay)
proc UI_ConnectScreen 64
  LOCAL 72
  LOAD4
  CONST 0
  NE cs_overlay
  call Background
  POP
cs_overlay:
  CONST clientState
  ARG 8
  syscall 44
  POP
  CONST c_text
  ARG 8
  syscall 26
  POP
  CONST 32.0f
  ARG 8
  CONST 32.0f
  ARG 12
  CONST s_connecting
  ARG 16
  call Text
  ARG 8
  CONST 32.0f
  ARG 12
  CONST clientState+12
  ARG 16
  call Text
  POP
  CONST 32.0f
  ARG 8
  CONST 64.0f
  ARG 12
  CONST s_packets
  ARG 16
  call Text
  ARG 8
  CONST 64.0f
  ARG 12
  CONST clientState+4
  LOAD4
  ARG 16
  call Number
  POP
  CONST s_dlNameCvar
  ARG 8
  CONST dlname
  ARG 12
  CONST 256
  ARG 16
  syscall 5
  POP
  CONST dlname
  LOAD1
  CONST 0
  EQ cs_done
  CONST 32.0f
  ARG 8
  CONST 96.0f
  ARG 12
  CONST s_downloading
  ARG 16
  call Text
  ARG 8
  CONST 96.0f
  ARG 12
  CONST dlname
  ARG 16
  call Text
  POP
  CONST s_dlCountCvar
  ARG 8
  CONST dlcount
  ARG 12
  CONST 16
  ARG 16
  syscall 5
  POP
  CONST s_dlSizeCvar
  ARG 8
  CONST dlsize
  ARG 12
  CONST 16
  ARG 16
  syscall 5
  POP
  CONST 32.0f
  ARG 8
  CONST 128.0f
  ARG 12
  CONST dlcount
  ARG 16
  call Text
  ARG 8
  CONST 128.0f
  ARG 12
  CONST s_of
  ARG 16
  call Text
  ARG 8
  CONST 128.0f
  ARG 12
  CONST dlsize
  ARG 16
  call Text
  POP
cs_done:
  CONST 0
  ARG 8
  syscall 26
  POP
endproc

; UI_ConsoleCommand -> 1 for "ui_sampleSelect", else 0
proc UI_ConsoleCommand 64
  CONST 0
  ARG 8
  CONST arg
  ARG 12
  CONST 64
  ARG 16
  syscall 11
  POP
  CONST arg
  ARG 8
  CONST s_select
  ARG 12
  call streq
  CONST 0
  EQ cc_other
  CONST 1
  ARG 8
  CONST arg
  ARG 12
  CONST 64
  ARG 16
  syscall 11
  POP
  CONST arg
  ARG 8
  CONST s_zero
  ARG 12
  call streq
  CONST 0
  EQ cc_not_connect
  CONST 0
  ARG 8
  call Select
  POP
  CONST 1
  ret
cc_not_connect:
  CONST arg
  ARG 8
  CONST s_one
  ARG 12
  call streq
  CONST 0
  EQ cc_done
  CONST 1
  ARG 8
  call Select
  POP
cc_done:
  CONST arg
  ARG 8
  CONST s_two
  ARG 12
  call streq
  CONST 0
  EQ cc_not_local
  CONST 0
  ARG 8
  call OpenServerPage
  POP
  CONST 1
  ret
cc_not_local:
  CONST arg
  ARG 8
  CONST s_four
  ARG 12
  call streq
  CONST 0
  EQ cc_not_global
  CONST 2
  ARG 8
  call OpenServerPage
  POP
  CONST 1
  ret
cc_not_global:
  CONST arg
  ARG 8
  CONST s_three
  ARG 12
  call streq
  CONST 0
  EQ cc_end
  call ConnectToEntry
  POP
cc_end:
  CONST 1
  ret
cc_other:
  CONST 0
  ret
endproc

; ConnectToEntry: "connect <address>" for the server page's chosen entry, when it has one
proc ConnectToEntry 64
  CONST source
  LOAD4
  ARG 8
  CONST entry
  LOAD4
  ARG 12
  CONST server
  ARG 16
  CONST 256
  ARG 20
  syscall 66
  POP
  CONST server
  LOAD1
  CONST 0
  EQ ce_done
  CONST 2
  ARG 8
  CONST s_connectCmd
  ARG 12
  syscall 12
  POP
  CONST 2
  ARG 8
  CONST server
  ARG 12
  syscall 12
  POP
  CONST 2
  ARG 8
  CONST s_nl
  ARG 12
  syscall 12
  POP
ce_done:
  CONST 0
  ret
endproc

; Select(n): 0 runs "connect <ui_sampleServer>", 1 runs "quit", 2 opens the server page
; on the local list
proc Select 64
  LOCAL 72
  LOAD4
  CONST 0
  NE sl_not_connect
  CONST s_serverCvar
  ARG 8
  CONST server
  ARG 12
  CONST 256
  ARG 16
  syscall 5
  POP
  CONST 2
  ARG 8
  CONST s_connectCmd
  ARG 12
  syscall 12
  POP
  CONST server
  LOAD1
  CONST 0
  EQ sl_default
  CONST 2
  ARG 8
  CONST server
  ARG 12
  syscall 12
  POP
  CONST 0
  CONST 0
  EQ sl_line
sl_default:
  CONST 2
  ARG 8
  CONST s_localhost
  ARG 12
  syscall 12
  POP
sl_line:
  CONST 2
  ARG 8
  CONST s_nl
  ARG 12
  syscall 12
  POP
  CONST 0
  ret
sl_not_connect:
  LOCAL 72
  LOAD4
  CONST 1
  NE sl_not_quit
  ; asked for at once; the engine runs it once this call has returned
  CONST 0
  ARG 8
  CONST s_quitCmd
  ARG 12
  syscall 12
  POP
  CONST 0
  ret
sl_not_quit:
  LOCAL 72
  LOAD4
  CONST 2
  NE sl_done
  CONST 0
  ARG 8
  call OpenServerPage
  POP
sl_done:
  CONST 0
  ret
endproc

; Move(choice, to, last): the word at choice becomes to, with the click, when to lies in
; 0..last
proc Move 64
  LOCAL 76
  LOAD4
  CONST 0
  LTI mv_done
  LOCAL 76
  LOAD4
  LOCAL 80
  LOAD4
  GTI mv_done
  LOCAL 72
  LOAD4
  LOCAL 76
  LOAD4
  STORE4
  CONST click
  LOAD4
  ARG 8
  CONST 6
  ARG 12
  syscall 32
  POP
mv_done:
  CONST 0
  ret
endproc

; PageKey(key): the server page's keys: Up and Down over the entries, Enter connects,
; Escape goes back to the main menu. A choice past the list's end (the list was scanned
; again) first comes back to its last entry.
proc PageKey 68
  LOCAL 64
  CONST source
  LOAD4
  ARG 8
  syscall 65
  CONST 1
  SUB
  STORE4
  CONST entry
  LOAD4
  LOCAL 64
  LOAD4
  LEI pk_keys
  CONST entry
  CONST 0
  STORE4
  LOCAL 64
  LOAD4
  CONST 0
  LEI pk_keys
  CONST entry
  LOCAL 64
  LOAD4
  STORE4
pk_keys:
  LOCAL 76
  LOAD4
  CONST 132
  NE pk_not_up
  CONST entry
  ARG 8
  CONST entry
  LOAD4
  CONST 1
  SUB
  ARG 12
  LOCAL 64
  LOAD4
  ARG 16
  call Move
  POP
  CONST 0
  ret
pk_not_up:
  LOCAL 76
  LOAD4
  CONST 133
  NE pk_not_down
  CONST entry
  ARG 8
  CONST entry
  LOAD4
  CONST 1
  ADD
  ARG 12
  LOCAL 64
  LOAD4
  ARG 16
  call Move
  POP
  CONST 0
  ret
pk_not_down:
  LOCAL 76
  LOAD4
  CONST 13
  EQ pk_enter
  LOCAL 76
  LOAD4
  CONST 169
  NE pk_not_enter
pk_enter:
  call ConnectToEntry
  POP
  CONST 0
  ret
pk_not_enter:
  LOCAL 76
  LOAD4
  CONST 27
  NE pk_done
  CONST page
  CONST 0
  STORE4
pk_done:
  CONST 0
  ret
endproc

; UI_KeyEvent(key, down): presses only; Up 132, Down 133, Enter 13 or 169, Escape 27
proc UI_KeyEvent 64
  LOCAL 76
  LOAD4
  CONST 0
  EQ ke_done
  CONST s_logCvar
  ARG 8
  CONST arg
  ARG 12
  CONST 64
  ARG 16
  syscall 5
  POP
  CONST arg
  LOAD1
  CONST 0
  EQ ke_nolog
  CONST arg
  LOAD1
  CONST 48
  EQ ke_nolog
  CONST s_keyLog
  ARG 8
  syscall 1
  POP
ke_nolog:
  CONST menu
  LOAD4
  CONST 0
  EQ ke_done
  CONST page
  LOAD4
  CONST 0
  EQ ke_menu
  LOCAL 72
  LOAD4
  ARG 8
  call PageKey
  POP
  CONST 0
  ret
ke_menu:
  LOCAL 72
  LOAD4
  CONST 132
  NE ke_not_up
  CONST selection
  ARG 8
  CONST selection
  LOAD4
  CONST 1
  SUB
  ARG 12
  CONST 2
  ARG 16
  call Move
  POP
  CONST 0
  ret
ke_not_up:
  LOCAL 72
  LOAD4
  CONST 133
  NE ke_not_down
  CONST selection
  ARG 8
  CONST selection
  LOAD4
  CONST 1
  ADD
  ARG 12
  CONST 2
  ARG 16
  call Move
  POP
  CONST 0
  ret
ke_not_down:
  LOCAL 72
  LOAD4
  CONST 13
  EQ ke_enter
  LOCAL 72
  LOAD4
  CONST 169
  NE ke_not_enter
ke_enter:
  CONST selection
  LOAD4
  ARG 8
  call Select
  POP
  CONST 0
  ret
ke_not_enter:
  LOCAL 72
  LOAD4
  CONST 27
  NE ke_done
  CONST menu
  LOAD4
  CONST 2
  NE ke_done
  CONST menu
  CONST 0
  STORE4
  CONST 0
  ARG 8
  call SetCatcherBit
  POP
ke_done:
  CONST 0
  ret
endproc

; OpenServerPage(source): the page on that list, every entry visible; the local list is
; scanned for
proc OpenServerPage 64
  CONST page
  CONST 1
  STORE4
  CONST source
  LOCAL 72
  LOAD4
  STORE4
  CONST entry
  CONST 0
  STORE4
  LOCAL 72
  LOAD4
  CONST 0
  NE op_visible
  CONST 2
  ARG 8
  CONST s_localCmd
  ARG 12
  syscall 12
  POP
op_visible:
  LOCAL 72
  LOAD4
  ARG 8
  CONST -1
  ARG 12
  CONST 1
  ARG 16
  syscall 68
  POP
endproc

; ServerPage: the visible pings updated, then four entries from the top one (the first, or
; the one that makes the chosen entry the fourth row), a row each, the chosen one in the
; items' colour
proc ServerPage 76
  CONST source
  LOAD4
  ARG 8
  syscall 69
  POP
  LOCAL 64
  CONST source
  LOAD4
  ARG 8
  syscall 65
  STORE4
  LOCAL 72
  CONST 0
  STORE4
  CONST entry
  LOAD4
  CONST 3
  LEI sp_top
  LOCAL 72
  CONST entry
  LOAD4
  CONST 3
  SUB
  STORE4
sp_top:
  LOCAL 68
  LOCAL 72
  LOAD4
  STORE4
sp_loop:
  LOCAL 68
  LOAD4
  LOCAL 64
  LOAD4
  GEI sp_done
  LOCAL 68
  LOAD4
  LOCAL 72
  LOAD4
  CONST 4
  ADD
  GEI sp_done
  LOCAL 68
  LOAD4
  CONST entry
  LOAD4
  NE sp_plain
  CONST c_item
  ARG 8
  syscall 26
  POP
  CONST 0
  CONST 0
  EQ sp_row
sp_plain:
  CONST c_text
  ARG 8
  syscall 26
  POP
sp_row:
  CONST source
  LOAD4
  ARG 8
  LOCAL 68
  LOAD4
  ARG 12
  CONST info
  ARG 16
  CONST 1024
  ARG 20
  syscall 67
  POP
  CONST 32.0f
  ARG 8
  CONST s_hostname
  ARG 12
  call Field
  POP
  CONST 224.0f
  ARG 8
  CONST s_mapname
  ARG 12
  call Field
  POP
  CONST 384.0f
  ARG 8
  CONST s_clients
  ARG 12
  call Field
  POP
  CONST 480.0f
  ARG 8
  CONST s_ping
  ARG 12
  call Field
  POP
  CONST rowy
  CONST rowy
  LOAD4
  CONST 32.0f
  ADDF
  STORE4
  LOCAL 68
  LOCAL 68
  LOAD4
  CONST 1
  ADD
  STORE4
  CONST 0
  CONST 0
  EQ sp_loop
sp_done:
  CONST rowy
  CONST 64.0f
  STORE4
  CONST 0
  ARG 8
  syscall 26
  POP
endproc

; Field(x, key): the value of key in the entry's info string, at x on the current row
proc Field 64
  CONST info
  ARG 8
  LOCAL 76
  LOAD4
  ARG 12
  call InfoValue
  POP
  LOCAL 72
  LOAD4
  ARG 8
  CONST rowy
  LOAD4
  ARG 12
  CONST value
  ARG 16
  call Text
  POP
endproc

; InfoValue(info, key): value gets the value of key in the info string (cut to 255
; characters), "" when the key is not there
proc InfoValue 68
  CONST cursor
  LOCAL 76
  LOAD4
  STORE4
iv_pair:
  CONST cursor
  LOAD4
  LOAD1
  CONST 0
  EQ iv_none
  CONST keybuf
  ARG 8
  call ReadToken
  POP
  CONST value
  ARG 8
  call ReadToken
  POP
  CONST keybuf
  ARG 8
  LOCAL 80
  LOAD4
  ARG 12
  call streq
  CONST 0
  EQ iv_pair
  CONST 0
  ret
iv_none:
  CONST value
  CONST 0
  STORE1
endproc

; ReadToken(out): at the cursor (InfoValue's place in the info string), one backslash
; skipped, then the characters up to the next backslash or the end into out
proc ReadToken 68
  CONST cursor
  LOAD4
  LOAD1
  CONST 92
  NE rt_start
  CONST cursor
  CONST cursor
  LOAD4
  CONST 1
  ADD
  STORE4
rt_start:
  LOCAL 64
  CONST 0
  STORE4
rt_loop:
  CONST cursor
  LOAD4
  LOAD1
  CONST 0
  EQ rt_end
  CONST cursor
  LOAD4
  LOAD1
  CONST 92
  EQ rt_end
  LOCAL 64
  LOAD4
  CONST 255
  GEI rt_skip
  LOCAL 76
  LOAD4
  LOCAL 64
  LOAD4
  ADD
  CONST cursor
  LOAD4
  LOAD1
  STORE1
  LOCAL 64
  LOCAL 64
  LOAD4
  CONST 1
  ADD
  STORE4
rt_skip:
  CONST cursor
  CONST cursor
  LOAD4
  CONST 1
  ADD
  STORE4
  CONST 0
  CONST 0
  EQ rt_loop
rt_end:
  LOCAL 76
  LOAD4
  LOCAL 64
  LOAD4
  ADD
  CONST 0
  STORE1
endproc

; streq(a, b) -> 1 when the strings are equal
proc streq 64
se_loop:
  LOCAL 72
  LOAD4
  LOAD1
  LOCAL 76
  LOAD4
  LOAD1
  NE se_differ
  LOCAL 72
  LOAD4
  LOAD1
  CONST 0
  EQ se_same
  LOCAL 72
  LOCAL 72
  LOAD4
  CONST 1
  ADD
  STORE4
  LOCAL 76
  LOCAL 76
  LOAD4
  CONST 1
  ADD
  STORE4
  CONST 0
  CONST 0
  EQ se_loop
se_differ:
  CONST 0
  ret
se_same:
  CONST 1
  ret
endproc

.data
  .word 0              ; address 0 is the null pointer
menu: .word 0
selection: .word 0
click: .word 0
white: .word 0
charset: .word 0
xscale: .float 1.0f
yscale: .float 1.0f
c_background: .float 0.1f, 0.2f, 0.4f, 1.0f
c_item: .float 1.0f, 0.75f, 0.25f, 1.0f
c_text: .float 1.0f, 1.0f, 1.0f, 1.0f
page: .word 0
source: .word 0
entry: .word 0
rowy: .float 64.0f
cursor: .word 0

.lit
s_white: .string "white"
s_charset: .string "gfx/2d/bigchars"
s_connect: .string "Connect"
s_quit: .string "Quit"
s_servers: .string "Servers"
s_connecting: .string "Connecting to "
s_packets: .string "packets "
s_select: .string "ui_sampleSelect"
s_zero: .string "0"
s_one: .string "1"
s_serverCvar: .string "ui_sampleServer"
s_connectCmd: .string "connect "
s_localhost: .string "127.0.0.1"
s_nl: .string "\n"
s_quitCmd: .string "quit"
s_two: .string "2"
s_three: .string "3"
s_four: .string "4"
s_localCmd: .string "localServers\n"
s_hostname: .string "hostname"
s_mapname: .string "mapname"
s_clients: .string "clients"
s_ping: .string "ping"
s_click: .string "sound/misc/menu_click.wav"
s_logCvar: .string "ui_sampleLog"
s_keyLog: .string "sample ui: key\n"
s_dlNameCvar: .string "cl_downloadName"
s_dlCountCvar: .string "cl_downloadCount"
s_dlSizeCvar: .string "cl_downloadSize"
s_downloading: .string "downloading "
s_of: .string " of "
  .align 4             ; the records below lie on word boundaries

.bss
glconfig: .space 11332
clientState: .space 3084
arg: .space 64
server: .space 256
numbuf: .space 16
info: .space 1024
value: .space 256
keybuf: .space 256
dlname: .space 256
dlcount: .space 16
dlsize: .space 16
