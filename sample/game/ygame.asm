; ygame.asm: the sample server game in YVM assembly, assembled at build time into
; vm/ygame.yvm. The same game as g_main.cpp, in behaviour and in what it prints.
; Bots: the library's set-up (with the navigation settings and the map's checksum) and map
; at the first init, the map's message read back, sample_bots bots queued as addbot
; commands, and the bot AI frame (entry 10) that passes the library every linked entity and
; has each bot read its messages and snapshot and think; sample_bots above 0 turns the
; reports on, a bot's navigation area among them. Each bot chats through the library: a
; chat state at addbot with the sample chat file and a greeting, and a reply to each line
; it hears that the library finds one for; the say client command prints what a client
; says and sends it to every client as a print "name: text". The entity text gives the
; spawn point, the items (linked as entities; a client whose box touches one takes it away
; for its kind's respawn time) and the named places. Each bot moves through the library's
; movement: a move state at addbot, and every 100 ms of level time (with sample_roam on) a
; move towards its goal (the level items in turn, its view on the library's view target),
; or without one a move in its direction; the library's input read back into its user
; command, and a roaming bot's turn of 135 degrees when the move is blocked (by the
; library's test, or by the game's own trace stopping it short).
;
; Frames: every procedure keeps offsets 8..63 of its frame for the arguments of the calls it
; makes (up to 14) and its own locals from 64; its arguments lie at FRAME + 8, + 12, ...
; Jumps are conditional ones on a true compare ("CONST 0, CONST 0, EQ label"), so that
; no computed jump is needed. Entities: clients 0 to 63, the marker 64, the door 65, the
; items 66 to 81. Entity record offsets (516 bytes): s.number 0, s.eType 4, s.pos.trBase
; 24, s.modelindex 160, r.linked 416, r.svFlags 424, r.bmodel 432, r.mins 436, r.maxs 448,
; r.contents 460, r.currentOrigin 488, r.currentAngles 500, r.ownerNum 512. Player state
; (468 bytes): origin 20, clientNum 140, viewheight 164. The bot library's entity state
; (112 bytes): type 0, origin 8, angles 20, old origin 32, mins 44, maxs 56, solid 72, model
; index 76; its record of an entity (140 bytes): valid 0, origin 24. A goal (56 bytes):
; origin 0, number 44; a move's result (52 bytes): failure 0.

proc vmMain 64
  LOCAL 72
  LOAD4
  CONST 0
  NE not_init
  LOCAL 76
  LOAD4
  ARG 8
  LOCAL 84
  LOAD4
  ARG 12
  call G_Init
  POP
  CONST 0
  ret
not_init:
  LOCAL 72
  LOAD4
  CONST 1
  NE not_shutdown
  CONST s_shutdown
  ARG 8
  call pstr
  POP
  LOCAL 76
  LOAD4
  ARG 8
  call pint
  POP
  CONST s_nl
  ARG 8
  call pstr
  POP
  LOCAL 76
  LOAD4
  CONST 0
  NE sd_restart
  call G_BotLibStop
  POP
sd_restart:
  CONST 0
  ret
not_shutdown:
  LOCAL 72
  LOAD4
  CONST 2
  NE not_connect
  LOCAL 76
  LOAD4
  ARG 8
  LOCAL 80
  LOAD4
  ARG 12
  LOCAL 84
  LOAD4
  ARG 16
  call G_ClientConnect
  ret
not_connect:
  LOCAL 72
  LOAD4
  CONST 3
  NE not_begin
  LOCAL 76
  LOAD4
  ARG 8
  call G_ClientBegin
  POP
  CONST 0
  ret
not_begin:
  LOCAL 72
  LOAD4
  CONST 5
  NE not_disconnect
  CONST ents
  LOCAL 76
  LOAD4
  CONST 516
  MULI
  ADD
  ARG 8
  syscall 31
  POP
  CONST isBot
  LOCAL 76
  LOAD4
  CONST 4
  MULI
  ADD
  CONST 0
  STORE4
  CONST botAI
  LOCAL 76
  LOAD4
  CONST 4
  MULI
  ADD
  CONST 0
  STORE4
  CONST botChat
  LOCAL 76
  LOAD4
  CONST 4
  MULI
  ADD
  LOAD4
  CONST 0
  EQ dis_nochat
  CONST botChat
  LOCAL 76
  LOAD4
  CONST 4
  MULI
  ADD
  LOAD4
  ARG 8
  syscall 508
  POP
dis_nochat:
  CONST botChat
  LOCAL 76
  LOAD4
  CONST 4
  MULI
  ADD
  CONST 0
  STORE4
  CONST botChar
  LOCAL 76
  LOAD4
  CONST 4
  MULI
  ADD
  LOAD4
  CONST 0
  EQ dis_nochar
  CONST botChar
  LOCAL 76
  LOAD4
  CONST 4
  MULI
  ADD
  LOAD4
  ARG 8
  syscall 501
  POP
dis_nochar:
  CONST botChar
  LOCAL 76
  LOAD4
  CONST 4
  MULI
  ADD
  CONST 0
  STORE4
  CONST botMove
  LOCAL 76
  LOAD4
  CONST 4
  MULI
  ADD
  LOAD4
  CONST 0
  EQ dis_nomove
  CONST botMove
  LOCAL 76
  LOAD4
  CONST 4
  MULI
  ADD
  LOAD4
  ARG 8
  syscall 556
  POP
dis_nomove:
  CONST botMove
  LOCAL 76
  LOAD4
  CONST 4
  MULI
  ADD
  CONST 0
  STORE4
  CONST goalState
  LOCAL 76
  LOAD4
  CONST 4
  MULI
  ADD
  LOAD4
  CONST 0
  EQ dis_nogoal
  CONST goalState
  LOCAL 76
  LOAD4
  CONST 4
  MULI
  ADD
  LOAD4
  ARG 8
  syscall 547
  POP
dis_nogoal:
  CONST goalState
  LOCAL 76
  LOAD4
  CONST 4
  MULI
  ADD
  CONST 0
  STORE4
  CONST weaponState
  LOCAL 76
  LOAD4
  CONST 4
  MULI
  ADD
  LOAD4
  CONST 0
  EQ dis_noweapon
  CONST weaponState
  LOCAL 76
  LOAD4
  CONST 4
  MULI
  ADD
  LOAD4
  ARG 8
  syscall 562
  POP
dis_noweapon:
  CONST weaponState
  LOCAL 76
  LOAD4
  CONST 4
  MULI
  ADD
  CONST 0
  STORE4
  CONST s_client
  ARG 8
  call pstr
  POP
  LOCAL 76
  LOAD4
  ARG 8
  call pint
  POP
  CONST s_disconnects
  ARG 8
  call pstr
  POP
  CONST 0
  ret
not_disconnect:
  LOCAL 72
  LOAD4
  CONST 6
  NE not_clientcmd
  LOCAL 76
  LOAD4
  ARG 8
  call G_ClientCommand
  POP
  CONST 0
  ret
not_clientcmd:
  LOCAL 72
  LOAD4
  CONST 7
  NE not_think
  LOCAL 76
  LOAD4
  ARG 8
  call G_ClientThink
  POP
  CONST 0
  ret
not_think:
  LOCAL 72
  LOAD4
  CONST 8
  NE not_frame
  CONST levelTime
  LOCAL 76
  LOAD4
  STORE4
  LOCAL 76
  LOAD4
  ARG 8
  call G_LinkMarker
  POP
  LOCAL 76
  LOAD4
  ARG 8
  call G_TouchItems
  POP
  call G_BotPoll
  POP
  CONST 0
  ret
not_frame:
  LOCAL 72
  LOAD4
  CONST 9
  NE not_console
  call G_ConsoleCommand
  ret
not_console:
  LOCAL 72
  LOAD4
  CONST 10
  NE not_botframe
  LOCAL 76
  LOAD4
  ARG 8
  call G_BotAIFrame
  POP
  CONST 0
  ret
not_botframe:
  CONST 0
  ret
endproc

; G_BotPoll(): reads every bot's pending server commands, as a bot's brain would, so that
; the server hears from its bots every frame. Local 64: client.
proc G_BotPoll 72
  LOCAL 64
  CONST 0
  STORE4
nextbot:
  CONST isBot
  LOCAL 64
  LOAD4
  CONST 4
  MULI
  ADD
  LOAD4
  CONST 0
  EQ skipbot
; the bot AI frame reads its own bots
  CONST botlib
  LOAD4
  CONST 0
  EQ drain
  CONST botAI
  LOCAL 64
  LOAD4
  CONST 4
  MULI
  ADD
  LOAD4
  CONST 0
  NE skipbot
drain:
  LOCAL 64
  LOAD4
  ARG 8
  CONST msgbuf
  ARG 12
  CONST 256
  ARG 16
  syscall 210
  CONST 0
  NE drain
skipbot:
  LOCAL 64
  LOCAL 64
  LOAD4
  CONST 1
  ADD
  STORE4
  LOCAL 64
  LOAD4
  CONST 64
  LTI nextbot
endproc

; pstr(text): prints the text.
proc pstr 64
  LOCAL 72
  LOAD4
  ARG 8
  syscall 0
  POP
endproc

; pint(n): prints n in decimal.
proc pint 64
  CONST numbuf
  ARG 8
  LOCAL 72
  LOAD4
  ARG 12
  syscall 112
  POP
  CONST numbuf
  ARG 8
  syscall 0
  POP
endproc

; streq(a, b): 1 when the two texts are equal, else 0.
proc streq 64
loop:
  LOCAL 72
  LOAD4
  LOAD1
  LOCAL 76
  LOAD4
  LOAD1
  NE differ
  LOCAL 72
  LOAD4
  LOAD1
  CONST 0
  EQ same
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
  EQ loop
differ:
  CONST 0
  ret
same:
  CONST 1
  ret
endproc

; parseint(): a decimal integer with an optional sign at parsep, which moves past it.
; Locals: 64 sign, 68 value.
proc parseint 72
  LOCAL 64
  CONST 1
  STORE4
  LOCAL 68
  CONST 0
  STORE4
skipsp:
  CONST parsep
  LOAD4
  LOAD1
  CONST 32
  NE nosp
  CONST parsep
  CONST parsep
  LOAD4
  CONST 1
  ADD
  STORE4
  CONST 0
  CONST 0
  EQ skipsp
nosp:
  CONST parsep
  LOAD4
  LOAD1
  CONST 45
  NE digits
  LOCAL 64
  CONST -1
  STORE4
  CONST parsep
  CONST parsep
  LOAD4
  CONST 1
  ADD
  STORE4
digits:
  CONST parsep
  LOAD4
  LOAD1
  CONST 48
  LTI done
  CONST parsep
  LOAD4
  LOAD1
  CONST 57
  GTI done
  LOCAL 68
  LOCAL 68
  LOAD4
  CONST 10
  MULI
  CONST parsep
  LOAD4
  LOAD1
  CONST 48
  SUB
  ADD
  STORE4
  CONST parsep
  CONST parsep
  LOAD4
  CONST 1
  ADD
  STORE4
  CONST 0
  CONST 0
  EQ digits
done:
  LOCAL 64
  LOAD4
  LOCAL 68
  LOAD4
  MULI
  ret
endproc

; G_ReadEntities(): the entity text, entity by entity ("{", key and value pairs, "}"): each
; one read is handed to G_AddEntity. Locals: 64 a key comes next, 68 the entity has an
; origin, 72 axis.
proc G_ReadEntities 80
  CONST numItems
  CONST 0
  STORE4
  CONST numLocs
  CONST 0
  STORE4
  LOCAL 64
  CONST 1
  STORE4
  LOCAL 68
  CONST 0
  STORE4
  CONST eclass
  CONST 0
  STORE1
  CONST emsg
  CONST 0
  STORE1
re_tokens:
  CONST token
  ARG 8
  CONST 256
  ARG 12
  syscall 37
  CONST 0
  EQ re_done
  CONST token
  ARG 8
  CONST s_open
  ARG 12
  call streq
  CONST 0
  EQ re_notopen
  CONST eclass
  CONST 0
  STORE1
  CONST emsg
  CONST 0
  STORE1
  LOCAL 68
  CONST 0
  STORE4
  LOCAL 64
  CONST 1
  STORE4
  CONST 0
  CONST 0
  EQ re_tokens
re_notopen:
  CONST token
  ARG 8
  CONST s_close
  ARG 12
  call streq
  CONST 0
  EQ re_notclose
  LOCAL 68
  LOAD4
  ARG 8
  call G_AddEntity
  POP
  LOCAL 64
  CONST 1
  STORE4
  CONST 0
  CONST 0
  EQ re_tokens
re_notclose:
  LOCAL 64
  LOAD4
  CONST 0
  EQ re_value
  ; a key, kept to 63 characters
  CONST ekey
  ARG 8
  CONST token
  ARG 12
  CONST 63
  ARG 16
  syscall 102
  POP
  LOCAL 64
  CONST 0
  STORE4
  CONST 0
  CONST 0
  EQ re_tokens
re_value:
  LOCAL 64
  CONST 1
  STORE4
  CONST ekey
  ARG 8
  CONST s_classname
  ARG 12
  call streq
  CONST 0
  EQ re_notclass
  CONST eclass
  ARG 8
  CONST token
  ARG 12
  CONST 63
  ARG 16
  syscall 102
  POP
  CONST 0
  CONST 0
  EQ re_tokens
re_notclass:
  CONST ekey
  ARG 8
  CONST s_message
  ARG 12
  call streq
  CONST 0
  EQ re_notmsg
  CONST emsg
  ARG 8
  CONST token
  ARG 12
  CONST 63
  ARG 16
  syscall 102
  POP
  CONST 0
  CONST 0
  EQ re_tokens
re_notmsg:
  CONST ekey
  ARG 8
  CONST s_origin
  ARG 12
  call streq
  CONST 0
  EQ re_tokens
  CONST parsep
  CONST token
  STORE4
  LOCAL 72
  CONST 0
  STORE4
re_axes:
  CONST eorigin
  LOCAL 72
  LOAD4
  CONST 4
  MULI
  ADD
  call parseint
  STORE4
  LOCAL 72
  LOCAL 72
  LOAD4
  CONST 1
  ADD
  STORE4
  LOCAL 72
  LOAD4
  CONST 3
  LTI re_axes
  LOCAL 68
  CONST 1
  STORE4
  CONST 0
  CONST 0
  EQ re_tokens
re_done:
endproc

; G_AddEntity(hasOrigin): the entity just read (eclass, eorigin, emsg), when it has an
; origin: the spawn point (info_player_start), a named place (target_location, up to 4),
; or an item of a known kind (up to 16). Local 64: kind.
proc G_AddEntity 72
  LOCAL 80
  LOAD4
  CONST 0
  EQ ae_done
  CONST eclass
  ARG 8
  CONST s_playerstart
  ARG 12
  call streq
  CONST 0
  EQ ae_notspawn
  CONST spawn
  ARG 8
  CONST eorigin
  ARG 12
  CONST 12
  ARG 16
  syscall 101
  POP
  CONST 0
  CONST 0
  EQ ae_done
ae_notspawn:
  CONST eclass
  ARG 8
  CONST s_targetloc
  ARG 12
  call streq
  CONST 0
  EQ ae_notloc
  CONST numLocs
  LOAD4
  CONST 4
  GEI ae_done
  CONST locOrigin
  CONST numLocs
  LOAD4
  CONST 12
  MULI
  ADD
  ARG 8
  CONST eorigin
  ARG 12
  CONST 12
  ARG 16
  syscall 101
  POP
  CONST locName
  CONST numLocs
  LOAD4
  CONST 64
  MULI
  ADD
  ARG 8
  CONST emsg
  ARG 12
  CONST 64
  ARG 16
  syscall 102
  POP
  CONST numLocs
  CONST numLocs
  LOAD4
  CONST 1
  ADD
  STORE4
  CONST 0
  CONST 0
  EQ ae_done
ae_notloc:
  LOCAL 64
  CONST 0
  STORE4
ae_kind:
  CONST eclass
  ARG 8
  CONST kinds
  LOCAL 64
  LOAD4
  CONST 56
  MULI
  ADD
  LOAD4
  ARG 12
  call streq
  CONST 0
  EQ ae_nextkind
  CONST numItems
  LOAD4
  CONST 16
  GEI ae_nextkind
  CONST itemKind
  CONST numItems
  LOAD4
  CONST 4
  MULI
  ADD
  LOCAL 64
  LOAD4
  STORE4
  CONST itemOrigin
  CONST numItems
  LOAD4
  CONST 12
  MULI
  ADD
  ARG 8
  CONST eorigin
  ARG 12
  CONST 12
  ARG 16
  syscall 101
  POP
  CONST numItems
  CONST numItems
  LOAD4
  CONST 1
  ADD
  STORE4
  CONST 0
  CONST 0
  EQ ae_done
ae_nextkind:
  LOCAL 64
  LOCAL 64
  LOAD4
  CONST 1
  ADD
  STORE4
  LOCAL 64
  LOAD4
  CONST 6
  LTI ae_kind
ae_done:
endproc

; G_LinkItem(item): the item in the world where the entity text put it, with its kind's
; model index and box, for the clients and the bots to see. Locals: 64 entity, 68 kind
; record, 72 axis, 76 the origin's axis as a float.
proc G_LinkItem 80
  LOCAL 64
  CONST ents
  LOCAL 88
  LOAD4
  CONST 66
  ADD
  CONST 516
  MULI
  ADD
  STORE4
  LOCAL 68
  CONST kinds
  CONST itemKind
  LOCAL 88
  LOAD4
  CONST 4
  MULI
  ADD
  LOAD4
  CONST 56
  MULI
  ADD
  STORE4
  LOCAL 64
  LOAD4
  LOCAL 88
  LOAD4
  CONST 66
  ADD
  STORE4
  LOCAL 64
  LOAD4
  CONST 4
  ADD
  CONST 2
  STORE4
  LOCAL 64
  LOAD4
  CONST 160
  ADD
  LOCAL 68
  LOAD4
  CONST 8
  ADD
  LOAD4
  STORE4
  ; mins and maxs together
  LOCAL 64
  LOAD4
  CONST 436
  ADD
  ARG 8
  LOCAL 68
  LOAD4
  CONST 16
  ADD
  ARG 12
  CONST 24
  ARG 16
  syscall 101
  POP
  LOCAL 72
  CONST 0
  STORE4
li_axis:
  LOCAL 76
  CONST itemOrigin
  LOCAL 88
  LOAD4
  CONST 12
  MULI
  ADD
  LOCAL 72
  LOAD4
  CONST 4
  MULI
  ADD
  LOAD4
  CVIF
  STORE4
  LOCAL 64
  LOAD4
  CONST 488
  ADD
  LOCAL 72
  LOAD4
  CONST 4
  MULI
  ADD
  LOCAL 76
  LOAD4
  STORE4
  LOCAL 64
  LOAD4
  CONST 24
  ADD
  LOCAL 72
  LOAD4
  CONST 4
  MULI
  ADD
  LOCAL 76
  LOAD4
  STORE4
  LOCAL 72
  LOCAL 72
  LOAD4
  CONST 1
  ADD
  STORE4
  LOCAL 72
  LOAD4
  CONST 3
  LTI li_axis
  LOCAL 64
  LOAD4
  ARG 8
  syscall 30
  POP
endproc

; G_LinkItems(): every item of the entity text. Local 64: item.
proc G_LinkItems 72
  LOCAL 64
  CONST 0
  STORE4
lis_next:
  LOCAL 64
  LOAD4
  CONST numItems
  LOAD4
  GEI lis_done
  LOCAL 64
  LOAD4
  ARG 8
  call G_LinkItem
  POP
  LOCAL 64
  LOCAL 64
  LOAD4
  CONST 1
  ADD
  STORE4
  CONST 0
  CONST 0
  EQ lis_next
lis_done:
endproc

; G_TouchItems(levelTime): each frame a client whose box touches an item takes it away for
; its kind's respawn time; an item whose time is up comes back. Locals: 64 item, 68 its
; entity, 72 client, 76 its entity, 80 axis.
proc G_TouchItems 88
  LOCAL 64
  CONST 0
  STORE4
ti_item:
  LOCAL 64
  LOAD4
  CONST numItems
  LOAD4
  GEI ti_done
  LOCAL 68
  CONST ents
  LOCAL 64
  LOAD4
  CONST 66
  ADD
  CONST 516
  MULI
  ADD
  STORE4
  LOCAL 68
  LOAD4
  CONST 416
  ADD
  LOAD4
  CONST 0
  NE ti_linked
  ; taken: back when its time is up
  LOCAL 96
  LOAD4
  CONST itemBack
  LOCAL 64
  LOAD4
  CONST 4
  MULI
  ADD
  LOAD4
  LTI ti_next
  LOCAL 64
  LOAD4
  ARG 8
  call G_LinkItem
  POP
  CONST samplebots+12
  LOAD4
  CONST 0
  LEI ti_next
  CONST s_item
  ARG 8
  call pstr
  POP
  LOCAL 64
  LOAD4
  CONST 66
  ADD
  ARG 8
  call pint
  POP
  CONST s_back
  ARG 8
  call pstr
  POP
  CONST 0
  CONST 0
  EQ ti_next
ti_linked:
  LOCAL 72
  CONST 0
  STORE4
ti_client:
  LOCAL 76
  CONST ents
  LOCAL 72
  LOAD4
  CONST 516
  MULI
  ADD
  STORE4
  LOCAL 76
  LOAD4
  CONST 416
  ADD
  LOAD4
  CONST 0
  EQ ti_nextclient
  LOCAL 80
  CONST 0
  STORE4
ti_axis:
  ; the client's low side above the item's high side, or its high side below the low: apart
  LOCAL 76
  LOAD4
  CONST 488
  ADD
  LOCAL 80
  LOAD4
  CONST 4
  MULI
  ADD
  LOAD4
  LOCAL 76
  LOAD4
  CONST 436
  ADD
  LOCAL 80
  LOAD4
  CONST 4
  MULI
  ADD
  LOAD4
  ADDF
  LOCAL 68
  LOAD4
  CONST 488
  ADD
  LOCAL 80
  LOAD4
  CONST 4
  MULI
  ADD
  LOAD4
  LOCAL 68
  LOAD4
  CONST 448
  ADD
  LOCAL 80
  LOAD4
  CONST 4
  MULI
  ADD
  LOAD4
  ADDF
  GTF ti_nextclient
  LOCAL 76
  LOAD4
  CONST 488
  ADD
  LOCAL 80
  LOAD4
  CONST 4
  MULI
  ADD
  LOAD4
  LOCAL 76
  LOAD4
  CONST 448
  ADD
  LOCAL 80
  LOAD4
  CONST 4
  MULI
  ADD
  LOAD4
  ADDF
  LOCAL 68
  LOAD4
  CONST 488
  ADD
  LOCAL 80
  LOAD4
  CONST 4
  MULI
  ADD
  LOAD4
  LOCAL 68
  LOAD4
  CONST 436
  ADD
  LOCAL 80
  LOAD4
  CONST 4
  MULI
  ADD
  LOAD4
  ADDF
  LTF ti_nextclient
  LOCAL 80
  LOCAL 80
  LOAD4
  CONST 1
  ADD
  STORE4
  LOCAL 80
  LOAD4
  CONST 3
  LTI ti_axis
  ; touched: away for the kind's respawn time
  LOCAL 68
  LOAD4
  ARG 8
  syscall 31
  POP
  CONST itemBack
  LOCAL 64
  LOAD4
  CONST 4
  MULI
  ADD
  LOCAL 96
  LOAD4
  CONST kinds
  CONST itemKind
  LOCAL 64
  LOAD4
  CONST 4
  MULI
  ADD
  LOAD4
  CONST 56
  MULI
  ADD
  CONST 12
  ADD
  LOAD4
  CONST 1000
  MULI
  ADD
  STORE4
  CONST samplebots+12
  LOAD4
  CONST 0
  LEI ti_next
  CONST s_client
  ARG 8
  call pstr
  POP
  LOCAL 72
  LOAD4
  ARG 8
  call pint
  POP
  CONST s_takesitem
  ARG 8
  call pstr
  POP
  LOCAL 64
  LOAD4
  CONST 66
  ADD
  ARG 8
  call pint
  POP
  CONST s_nl
  ARG 8
  call pstr
  POP
  ; a bot gains what the item holds
  CONST botAI
  LOCAL 72
  LOAD4
  CONST 4
  MULI
  ADD
  LOAD4
  CONST 0
  EQ ti_next
  LOCAL 72
  LOAD4
  ARG 8
  CONST kinds
  CONST itemKind
  LOCAL 64
  LOAD4
  CONST 4
  MULI
  ADD
  LOAD4
  CONST 56
  MULI
  ADD
  ARG 12
  call G_BotTakes
  POP
  CONST 0
  CONST 0
  EQ ti_next
ti_nextclient:
  LOCAL 72
  LOCAL 72
  LOAD4
  CONST 1
  ADD
  STORE4
  LOCAL 72
  LOAD4
  CONST 64
  LTI ti_client
ti_next:
  LOCAL 64
  LOCAL 64
  LOAD4
  CONST 1
  ADD
  STORE4
  CONST 0
  CONST 0
  EQ ti_item
ti_done:
endproc


; G_LinkMarker(levelTime): the marker goes back and forth across the first room.
; Local 64: x as a float.
proc G_LinkMarker 72
  CONST ents+33024
  CONST 64
  STORE4
  CONST ents+33460
  CONST -8.0f
  STORE4
  CONST ents+33464
  CONST -8.0f
  STORE4
  CONST ents+33468
  CONST -8.0f
  STORE4
  CONST ents+33472
  CONST 8.0f
  STORE4
  CONST ents+33476
  CONST 8.0f
  STORE4
  CONST ents+33480
  CONST 8.0f
  STORE4
  LOCAL 64
  LOCAL 80
  LOAD4
  CONST 50
  DIVI
  CONST 64
  MODI
  CONST 2
  MULI
  CONST 32
  ADD
  CVIF
  STORE4
  CONST ents+33512
  LOCAL 64
  LOAD4
  STORE4
  CONST ents+33516
  CONST 200.0f
  STORE4
  CONST ents+33520
  CONST 64.0f
  STORE4
  CONST ents+33048
  LOCAL 64
  LOAD4
  STORE4
  CONST ents+33052
  CONST 200.0f
  STORE4
  CONST ents+33056
  CONST 64.0f
  STORE4
  CONST ents+33024
  ARG 8
  syscall 30
  POP
endproc

; G_Init(levelTime, restart)
proc G_Init 64
  CONST levelTime
  LOCAL 72
  LOAD4
  STORE4
  CONST s_init
  ARG 8
  call pstr
  POP
  LOCAL 72
  LOAD4
  ARG 8
  call pint
  POP
  CONST s_restart
  ARG 8
  call pstr
  POP
  LOCAL 76
  LOAD4
  ARG 8
  call pint
  POP
  CONST s_nl
  ARG 8
  call pstr
  POP
  ; a fresh game: every record zero
  CONST ents
  ARG 8
  CONST 0
  ARG 12
  CONST 42312
  ARG 16
  syscall 100
  POP
  CONST clients
  ARG 8
  CONST 0
  ARG 12
  CONST 29952
  ARG 16
  syscall 100
  POP
  CONST isBot
  ARG 8
  CONST 0
  ARG 12
  CONST 256
  ARG 16
  syscall 100
  POP
  CONST botAI
  ARG 8
  CONST 0
  ARG 12
  CONST 256
  ARG 16
  syscall 100
  POP
  CONST botChat
  ARG 8
  CONST 0
  ARG 12
  CONST 256
  ARG 16
  syscall 100
  POP
  CONST botMove
  ARG 8
  CONST 0
  ARG 12
  CONST 256
  ARG 16
  syscall 100
  POP
  CONST samplebots
  ARG 8
  CONST s_samplebots
  ARG 12
  CONST s_zero
  ARG 16
  CONST 0
  ARG 20
  syscall 3
  POP
  CONST sampleroam
  ARG 8
  CONST s_sampleroam
  ARG 12
  CONST s_one
  ARG 16
  CONST 0
  ARG 20
  syscall 3
  POP
  CONST samplebotskill
  ARG 8
  CONST s_samplebotskill
  ARG 12
  CONST s_two
  ARG 16
  CONST 0
  ARG 20
  syscall 3
  POP
  CONST ents
  ARG 8
  CONST 82
  ARG 12
  CONST 516
  ARG 16
  CONST clients
  ARG 20
  CONST 468
  ARG 24
  syscall 15
  POP
  call G_ReadEntities
  POP
  CONST s_spawn
  ARG 8
  call pstr
  POP
  CONST spawn
  LOAD4
  ARG 8
  call pint
  POP
  CONST s_sp
  ARG 8
  call pstr
  POP
  CONST spawn+4
  LOAD4
  ARG 8
  call pint
  POP
  CONST s_sp
  ARG 8
  call pstr
  POP
  CONST spawn+8
  LOAD4
  ARG 8
  call pint
  POP
  CONST s_nl
  ARG 8
  call pstr
  POP
  LOCAL 72
  LOAD4
  ARG 8
  call G_LinkMarker
  POP
  call G_LinkItems
  POP
  ; the door: inline model 1, whose link spans both areas
  CONST ents+33540
  CONST 65
  STORE4
  CONST ents+33540
  ARG 8
  CONST s_door
  ARG 12
  syscall 23
  POP
  CONST s_areas
  ARG 8
  call pstr
  POP
  CONST 0
  ARG 8
  CONST 1
  ARG 12
  syscall 29
  ARG 8
  call pint
  POP
  CONST s_nl
  ARG 8
  call pstr
  POP
  CONST ents+33540
  ARG 8
  CONST 1
  ARG 12
  syscall 28
  POP
  ; open, it stands out of the way: nothing collides with it (its owner number, 0 from the
  ; cleared record, would otherwise let only client 0 through)
  CONST ents+34000
  CONST 0
  STORE4
  CONST ents+33540
  ARG 8
  syscall 30
  POP
  CONST s_dooropen
  ARG 8
  call pstr
  POP
  CONST 0
  ARG 8
  CONST 1
  ARG 12
  syscall 29
  ARG 8
  call pint
  POP
  CONST s_nl
  ARG 8
  call pstr
  POP
; the library lives from map to map: a restart keeps it, and keeps the bots; the bots are
; added once the spawn is complete, as if the operator had typed addbot
  LOCAL 76
  LOAD4
  CONST 0
  NE init_done
  call G_BotLibStart
  POP
  CONST addi
  CONST 1
  STORE4
init_addloop:
  CONST addi
  LOAD4
  CONST samplebots+12
  LOAD4
  GTI init_done
  CONST cmdline
  ARG 8
  CONST s_addbotcmd
  ARG 12
  CONST 32
  ARG 16
  syscall 102
  POP
  CONST cmdline+10
  ARG 8
  CONST addi
  LOAD4
  ARG 12
  syscall 112
  CONST cmdline+10
  ADD
  CONST 10
  STORE1
  CONST 2
  ARG 8
  CONST cmdline
  ARG 12
  syscall 14
  POP
  CONST addi
  CONST addi
  LOAD4
  CONST 1
  ADD
  STORE4
  CONST 0
  CONST 0
  EQ init_addloop
init_done:
endproc

; G_ClientConnect(clientNum, firstTime, isBot): 0, or the address of a refusal text.
proc G_ClientConnect 64
  LOCAL 72
  LOAD4
  ARG 8
  CONST userinfo
  ARG 12
  CONST 1024
  ARG 16
  syscall 20
  POP
  CONST s_refusecvar
  ARG 8
  CONST refuse
  ARG 12
  CONST 256
  ARG 16
  syscall 7
  POP
  CONST refuse
  LOAD1
  CONST 0
  EQ accept
  CONST wanted
  ARG 8
  CONST s_nameprefix
  ARG 12
  CONST 7
  ARG 16
  syscall 102
  POP
  CONST wanted+6
  ARG 8
  CONST refuse
  ARG 12
  CONST 256
  ARG 16
  syscall 102
  POP
  CONST userinfo
  ARG 8
  CONST wanted
  ARG 12
  call streq
  CONST 0
  EQ accept
  CONST s_refused
  ret
accept:
  CONST isBot
  LOCAL 72
  LOAD4
  CONST 4
  MULI
  ADD
  LOCAL 80
  LOAD4
  STORE4
  CONST userinfo
  ARG 8
  CONST names
  LOCAL 72
  LOAD4
  CONST 32
  MULI
  ADD
  ARG 12
  call infoname
  POP
  CONST s_client
  ARG 8
  call pstr
  POP
  LOCAL 72
  LOAD4
  ARG 8
  call pint
  POP
  CONST s_connects
  ARG 8
  call pstr
  POP
  LOCAL 80
  LOAD4
  ARG 8
  call pint
  POP
  CONST s_nl
  ARG 8
  call pstr
  POP
  CONST 0
  ret
endproc

; G_ClientBegin(clientNum): a player box at the spawn point. Locals: 64 entity, 68 player
; state, 72 axis.
proc G_ClientBegin 80
  LOCAL 64
  CONST ents
  LOCAL 88
  LOAD4
  CONST 516
  MULI
  ADD
  STORE4
  LOCAL 68
  CONST clients
  LOCAL 88
  LOAD4
  CONST 468
  MULI
  ADD
  STORE4
  LOCAL 64
  LOAD4
  LOCAL 88
  LOAD4
  STORE4
  LOCAL 64
  LOAD4
  CONST 436
  ADD
  CONST -15.0f
  STORE4
  LOCAL 64
  LOAD4
  CONST 440
  ADD
  CONST -15.0f
  STORE4
  LOCAL 64
  LOAD4
  CONST 444
  ADD
  CONST -24.0f
  STORE4
  LOCAL 64
  LOAD4
  CONST 448
  ADD
  CONST 15.0f
  STORE4
  LOCAL 64
  LOAD4
  CONST 452
  ADD
  CONST 15.0f
  STORE4
  LOCAL 64
  LOAD4
  CONST 456
  ADD
  CONST 32.0f
  STORE4
  LOCAL 64
  LOAD4
  CONST 460
  ADD
  CONST 0x2000000
  STORE4
  ; svFlags: the bot flag (8) for a bot, else none; isBot is 0 or 1
  LOCAL 64
  LOAD4
  CONST 424
  ADD
  CONST isBot
  LOCAL 88
  LOAD4
  CONST 4
  MULI
  ADD
  LOAD4
  CONST 8
  MULI
  STORE4
  LOCAL 64
  LOAD4
  CONST 512
  ADD
  CONST 1023
  STORE4
  LOCAL 72
  CONST 0
  STORE4
axis:
  LOCAL 64
  LOAD4
  CONST 488
  ADD
  LOCAL 72
  LOAD4
  CONST 4
  MULI
  ADD
  CONST spawn
  LOCAL 72
  LOAD4
  CONST 4
  MULI
  ADD
  LOAD4
  CVIF
  STORE4
  LOCAL 68
  LOAD4
  CONST 20
  ADD
  LOCAL 72
  LOAD4
  CONST 4
  MULI
  ADD
  CONST spawn
  LOCAL 72
  LOAD4
  CONST 4
  MULI
  ADD
  LOAD4
  CVIF
  STORE4
  LOCAL 72
  LOCAL 72
  LOAD4
  CONST 1
  ADD
  STORE4
  LOCAL 72
  LOAD4
  CONST 3
  LTI axis
  LOCAL 68
  LOAD4
  CONST 140
  ADD
  LOCAL 88
  LOAD4
  STORE4
  ; the eyes 26 above the origin
  LOCAL 68
  LOAD4
  CONST 164
  ADD
  CONST 26
  STORE4
  LOCAL 64
  LOAD4
  ARG 8
  syscall 30
  POP
  CONST s_client
  ARG 8
  call pstr
  POP
  LOCAL 88
  LOAD4
  ARG 8
  call pint
  POP
  CONST s_begins
  ARG 8
  call pstr
  POP
  CONST spawn
  LOAD4
  ARG 8
  call pint
  POP
  CONST s_sp
  ARG 8
  call pstr
  POP
  CONST spawn+4
  LOAD4
  ARG 8
  call pint
  POP
  CONST s_sp
  ARG 8
  call pstr
  POP
  CONST spawn+8
  LOAD4
  ARG 8
  call pint
  POP
  CONST s_nl
  ARG 8
  call pstr
  POP
endproc

; G_ClientThink(clientNum): moves by the command's forward and right moves, as far as a
; world trace lets it. Locals: 64 entity, 68 player state, 72 axis.
proc G_ClientThink 80
  LOCAL 64
  CONST ents
  LOCAL 88
  LOAD4
  CONST 516
  MULI
  ADD
  STORE4
  LOCAL 68
  CONST clients
  LOCAL 88
  LOAD4
  CONST 468
  MULI
  ADD
  STORE4
  LOCAL 88
  LOAD4
  ARG 8
  CONST ucmd
  ARG 12
  syscall 36
  POP
  CONST endpt
  LOCAL 68
  LOAD4
  CONST 20
  ADD
  LOAD4
  CONST ucmd+21
  LOAD1
  SEX8
  CVIF
  ADDF
  STORE4
  CONST endpt+4
  LOCAL 68
  LOAD4
  CONST 24
  ADD
  LOAD4
  CONST ucmd+22
  LOAD1
  SEX8
  CVIF
  ADDF
  STORE4
  CONST endpt+8
  LOCAL 68
  LOAD4
  CONST 28
  ADD
  LOAD4
  STORE4
  CONST trace
  ARG 8
  LOCAL 68
  LOAD4
  CONST 20
  ADD
  ARG 12
  LOCAL 64
  LOAD4
  CONST 436
  ADD
  ARG 16
  LOCAL 64
  LOAD4
  CONST 448
  ADD
  ARG 20
  CONST endpt
  ARG 24
  LOCAL 88
  LOAD4
  ARG 28
  CONST 1
  ARG 32
  syscall 24
  POP
  LOCAL 72
  CONST 0
  STORE4
move:
  LOCAL 68
  LOAD4
  CONST 20
  ADD
  LOCAL 72
  LOAD4
  CONST 4
  MULI
  ADD
  CONST trace+12
  LOCAL 72
  LOAD4
  CONST 4
  MULI
  ADD
  LOAD4
  STORE4
  LOCAL 64
  LOAD4
  CONST 488
  ADD
  LOCAL 72
  LOAD4
  CONST 4
  MULI
  ADD
  CONST trace+12
  LOCAL 72
  LOAD4
  CONST 4
  MULI
  ADD
  LOAD4
  STORE4
  LOCAL 72
  LOCAL 72
  LOAD4
  CONST 1
  ADD
  STORE4
  LOCAL 72
  LOAD4
  CONST 3
  LTI move
  LOCAL 64
  LOAD4
  ARG 8
  syscall 30
  POP
endproc

; G_ClientCommand(clientNum): "hello" is answered with a print.
proc G_ClientCommand 64
  CONST 0
  ARG 8
  CONST cmdbuf
  ARG 12
  CONST 64
  ARG 16
  syscall 9
  POP
  CONST cmdbuf
  ARG 8
  CONST s_say
  ARG 12
  call streq
  CONST 0
  EQ notsay
  LOCAL 72
  LOAD4
  ARG 8
  call G_Say
  POP
  CONST 0
  CONST 0
  EQ nothello
notsay:
  CONST cmdbuf
  ARG 8
  CONST s_hello
  ARG 12
  call streq
  CONST 0
  EQ nothello
  LOCAL 72
  LOAD4
  ARG 8
  CONST s_hellocmd
  ARG 12
  syscall 17
  POP
  CONST s_client
  ARG 8
  call pstr
  POP
  LOCAL 72
  LOAD4
  ARG 8
  call pint
  POP
  CONST s_sayshello
  ARG 8
  call pstr
  POP
nothello:
endproc

; pcoords(player state): prints " x y z\n" of its origin, truncated.
proc pcoords 64
  LOCAL 72
  LOAD4
  CONST 20
  ADD
  LOAD4
  CVFI
  ARG 8
  call pint
  POP
  CONST s_sp
  ARG 8
  call pstr
  POP
  LOCAL 72
  LOAD4
  CONST 24
  ADD
  LOAD4
  CVFI
  ARG 8
  call pint
  POP
  CONST s_sp
  ARG 8
  call pstr
  POP
  LOCAL 72
  LOAD4
  CONST 28
  ADD
  LOAD4
  CVFI
  ARG 8
  call pint
  POP
  CONST s_nl
  ARG 8
  call pstr
  POP
endproc

; G_ConsoleCommand(): sample_status, addbot <name>, botwalk <client>. Local 64: client.
proc G_ConsoleCommand 72
  CONST 0
  ARG 8
  CONST cmdbuf
  ARG 12
  CONST 64
  ARG 16
  syscall 9
  POP
  CONST 1
  ARG 8
  CONST argbuf
  ARG 12
  CONST 64
  ARG 16
  syscall 9
  POP
  CONST cmdbuf
  ARG 8
  CONST s_status
  ARG 12
  call streq
  CONST 0
  EQ notstatus
  CONST s_time
  ARG 8
  call pstr
  POP
  CONST levelTime
  LOAD4
  ARG 8
  call pint
  POP
  CONST s_marker
  ARG 8
  call pstr
  POP
  CONST ents+33512
  LOAD4
  CVFI
  ARG 8
  call pint
  POP
  CONST s_nl
  ARG 8
  call pstr
  POP
  CONST 1
  ret
notstatus:
  CONST cmdbuf
  ARG 8
  CONST s_addbot
  ARG 12
  call streq
  CONST 0
  EQ notaddbot
  LOCAL 64
  syscall 34
  STORE4
  LOCAL 64
  LOAD4
  CONST 0
  GEI gotslot
  CONST s_noslot
  ARG 8
  call pstr
  POP
  CONST 1
  ret
gotslot:
  CONST ubuf
  ARG 8
  CONST s_nameprefix
  ARG 12
  CONST 7
  ARG 16
  syscall 102
  POP
  CONST ubuf+6
  ARG 8
  CONST argbuf
  ARG 12
  CONST 64
  ARG 16
  syscall 102
  POP
  LOCAL 64
  LOAD4
  ARG 8
  CONST ubuf
  ARG 12
  syscall 21
  POP
  LOCAL 64
  LOAD4
  ARG 8
  CONST 1
  ARG 12
  CONST 1
  ARG 16
  call G_ClientConnect
  CONST 0
  EQ botok
  CONST s_botrefused
  ARG 8
  call pstr
  POP
  LOCAL 64
  LOAD4
  ARG 8
  syscall 35
  POP
  CONST 1
  ret
botok:
  LOCAL 64
  LOAD4
  ARG 8
  call G_ClientBegin
  POP
  LOCAL 64
  LOAD4
  ARG 8
  call G_BotChatStart
  POP
  LOCAL 64
  LOAD4
  ARG 8
  call G_BotStates
  POP
  ; a move state, and a first direction that differs from bot to bot
  CONST botMove
  LOCAL 64
  LOAD4
  CONST 4
  MULI
  ADD
  CONST 0
  STORE4
  CONST botlib
  LOAD4
  CONST 0
  EQ ab_nomove
  CONST botMove
  LOCAL 64
  LOAD4
  CONST 4
  MULI
  ADD
  syscall 555
  STORE4
ab_nomove:
  CONST botDir
  LOCAL 64
  LOAD4
  CONST 4
  MULI
  ADD
  LOCAL 64
  LOAD4
  CONST 3
  MULI
  CONST 7
  BAND
  STORE4
  CONST botRoamAt
  LOCAL 64
  LOAD4
  CONST 4
  MULI
  ADD
  CONST levelTime
  LOAD4
  STORE4
  CONST botGoalLast
  LOCAL 64
  LOAD4
  CONST 4
  MULI
  ADD
  CONST -1
  STORE4
  CONST botView
  LOCAL 64
  LOAD4
  CONST 12
  MULI
  ADD
  ARG 8
  CONST 0
  ARG 12
  CONST 12
  ARG 16
  syscall 100
  POP
  CONST botAI
  LOCAL 64
  LOAD4
  CONST 4
  MULI
  ADD
  CONST 1
  STORE4
  CONST botSeen
  LOCAL 64
  LOAD4
  CONST 4
  MULI
  ADD
  CONST -1
  STORE4
  CONST botThought
  LOCAL 64
  LOAD4
  CONST 4
  MULI
  ADD
  CONST 0
  STORE4
  CONST botRouted
  LOCAL 64
  LOAD4
  CONST 4
  MULI
  ADD
  CONST 0
  STORE4
  CONST botArea
  LOCAL 64
  LOAD4
  CONST 4
  MULI
  ADD
  CONST -1
  STORE4
  CONST 1
  ret
notaddbot:
  CONST cmdbuf
  ARG 8
  CONST s_botwalk
  ARG 12
  call streq
  CONST 0
  EQ notbotwalk
  CONST parsep
  CONST argbuf
  STORE4
  LOCAL 64
  call parseint
  STORE4
  CONST ucmd
  ARG 8
  CONST 0
  ARG 12
  CONST 24
  ARG 16
  syscall 100
  POP
  CONST ucmd
  CONST levelTime
  LOAD4
  STORE4
  CONST ucmd+21
  CONST 100
  STORE1
  LOCAL 64
  LOAD4
  ARG 8
  CONST ucmd
  ARG 12
  syscall 211
  POP
  CONST s_client
  ARG 8
  call pstr
  POP
  LOCAL 64
  LOAD4
  ARG 8
  call pint
  POP
  CONST s_at
  ARG 8
  call pstr
  POP
  CONST clients
  LOCAL 64
  LOAD4
  CONST 63
  BAND
  CONST 468
  MULI
  ADD
  ARG 8
  call pcoords
  POP
  CONST 1
  ret
notbotwalk:
  ; sample_botsay N TEXT: bot N says the text through the library's say action
  CONST cmdbuf
  ARG 8
  CONST s_botsay
  ARG 12
  call streq
  CONST 0
  EQ notbotsay
  CONST parsep
  CONST argbuf
  STORE4
  ; bots are numbered from 1 (client number + 1), as in their names
  LOCAL 64
  call parseint
  CONST 1
  SUB
  STORE4
  CONST 2
  ARG 8
  call G_JoinArgs
  POP
  LOCAL 64
  LOAD4
  ARG 8
  CONST saytext
  ARG 12
  syscall 400
  POP
  CONST 1
  ret
notbotsay:
  CONST cmdbuf
  ARG 8
  CONST s_sampleprint
  ARG 12
  call streq
  CONST 0
  EQ notsampleprint
  CONST -1
  ARG 8
  CONST s_hellobots
  ARG 12
  syscall 17
  POP
  CONST 1
  ret
notsampleprint:
  CONST 0
  ret
endproc

; startswith(text, prefix): 1 when the text begins with the prefix, else 0.
proc startswith 64
sw_loop:
  LOCAL 76
  LOAD4
  LOAD1
  CONST 0
  EQ sw_yes
  LOCAL 72
  LOAD4
  LOAD1
  LOCAL 76
  LOAD4
  LOAD1
  NE sw_no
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
  EQ sw_loop
sw_no:
  CONST 0
  ret
sw_yes:
  CONST 1
  ret
endproc
; G_BotLibStart(): hands the library the settings it reads and asks for set-up and the
; map's navigation data; with bot_enable 0 the set-up answers 0 and nothing is set up.
proc G_BotLibStart 64
  CONST s_botdev
  ARG 8
  CONST value
  ARG 12
  CONST 256
  ARG 16
  syscall 7
  POP
  CONST s_botdev
  ARG 8
  CONST value
  ARG 12
  syscall 202
  POP
  CONST s_logfile
  ARG 8
  CONST value
  ARG 12
  CONST 256
  ARG 16
  syscall 7
  POP
  CONST s_log
  ARG 8
  CONST value
  ARG 12
  syscall 202
  POP
  CONST s_maxclients
  ARG 8
  CONST s_64
  ARG 12
  syscall 202
  POP
  CONST s_maxentities
  ARG 8
  CONST s_1024
  ARG 12
  syscall 202
  POP
  CONST s_forcereachcvar
  ARG 8
  CONST s_forcereach
  ARG 12
  call G_PassCvar
  POP
  CONST s_forceclustercvar
  ARG 8
  CONST s_forcecluster
  ARG 12
  call G_PassCvar
  POP
  CONST s_forcewritecvar
  ARG 8
  CONST s_forcewrite
  ARG 12
  call G_PassCvar
  POP
  CONST s_optimizecvar
  ARG 8
  CONST s_optimize
  ARG 12
  call G_PassCvar
  POP
  CONST s_routecachecvar
  ARG 8
  CONST s_routecache
  ARG 12
  call G_PassCvar
  POP
  CONST botsetup
  syscall 200
  STORE4
  CONST samplebots+12
  LOAD4
  CONST 0
  LEI bls_quiet
  CONST s_blsetup
  ARG 8
  call pstr
  POP
  CONST botsetup
  LOAD4
  ARG 8
  call pint
  POP
  CONST s_nl
  ARG 8
  call pstr
  POP
bls_quiet:
  CONST botlib
  CONST 0
  STORE4
  CONST botsetup
  LOAD4
  CONST 0
  NE bls_done
  CONST s_botenable
  ARG 8
  syscall 6
  CONST 0
  EQ bls_done
  CONST botlib
  CONST 1
  STORE4
  CONST s_mapchecksum
  ARG 8
  CONST s_mapchecksum
  ARG 12
  call G_PassCvar
  POP
  CONST s_mapname
  ARG 8
  CONST value
  ARG 12
  CONST 256
  ARG 16
  syscall 7
  POP
  CONST botsetup
  CONST value
  ARG 8
  syscall 206
  STORE4
  CONST botsetup
  LOAD4
  CONST 0
  NE bls_nomap
  CONST botmap
  CONST 1
  STORE4
bls_nomap:
  CONST samplebots+12
  LOAD4
  CONST 0
  LEI bls_done
  CONST s_blmap
  ARG 8
  call pstr
  POP
  CONST botsetup
  LOAD4
  ARG 8
  call pint
  POP
  CONST s_nl
  ARG 8
  call pstr
  POP
  ; the worldspawn (the first entity) read back through the library's entity keys
  CONST 0
  ARG 8
  syscall 310
  ARG 8
  CONST s_message
  ARG 12
  CONST value
  ARG 16
  CONST 256
  ARG 20
  syscall 311
  CONST 0
  EQ bls_done
  CONST s_mapmessage
  ARG 8
  call pstr
  POP
  CONST value
  ARG 8
  call pstr
  POP
  CONST s_nl
  ARG 8
  call pstr
  POP
bls_done:
endproc
; G_PassCvar(cvar, libvar): hands the cvar's value to the library under the library's name.
proc G_PassCvar 64
  LOCAL 72
  LOAD4
  ARG 8
  CONST value
  ARG 12
  CONST 256
  ARG 16
  syscall 7
  POP
  LOCAL 76
  LOAD4
  ARG 8
  CONST value
  ARG 12
  syscall 202
  POP
endproc
; G_BotLibStop(): shuts the library down at every map change (a restart reloads this
; module, which then no longer knows that the library lives on); prints when it set it up.
proc G_BotLibStop 64
  CONST botsetup
  syscall 201
  STORE4
  CONST botlib
  LOAD4
  CONST 0
  EQ blx_quiet
  CONST samplebots+12
  LOAD4
  CONST 0
  LEI blx_quiet
  CONST s_blshutdown
  ARG 8
  call pstr
  POP
  CONST botsetup
  LOAD4
  ARG 8
  call pint
  POP
  CONST s_nl
  ARG 8
  call pstr
  POP
blx_quiet:
  CONST botlib
  CONST 0
  STORE4
  CONST botmap
  CONST 0
  STORE4
endproc
; G_BotUpdateEntities(): passes the library every linked entity: its box (or inline model)
; where it stands now. Local 64: entity number; 68: its record.
proc G_BotUpdateEntities 72
  LOCAL 64
  CONST 0
  STORE4
bue_next:
  LOCAL 68
  CONST ents
  LOCAL 64
  LOAD4
  CONST 516
  MULI
  ADD
  STORE4
  LOCAL 68
  LOAD4
  CONST 416
  ADD
  LOAD4
  CONST 0
  EQ bue_skip
  CONST bstate
  ARG 8
  CONST 0
  ARG 12
  CONST 112
  ARG 16
  syscall 100
  POP
  ; type: a player below 64, a mover for the door, an item from 66, else general (0)
  LOCAL 64
  LOAD4
  CONST 64
  GEI bue_notplayer
  CONST bstate
  CONST 1
  STORE4
  CONST 0
  CONST 0
  EQ bue_typed
bue_notplayer:
  LOCAL 64
  LOAD4
  CONST 66
  LTI bue_notitem
  CONST bstate
  CONST 2
  STORE4
  CONST 0
  CONST 0
  EQ bue_typed
bue_notitem:
  LOCAL 64
  LOAD4
  CONST 65
  NE bue_typed
  CONST bstate
  CONST 4
  STORE4
bue_typed:
  CONST bstate+8
  ARG 8
  LOCAL 68
  LOAD4
  CONST 488
  ADD
  ARG 12
  CONST 12
  ARG 16
  syscall 101
  POP
  CONST bstate+20
  ARG 8
  LOCAL 68
  LOAD4
  CONST 500
  ADD
  ARG 12
  CONST 12
  ARG 16
  syscall 101
  POP
  CONST bstate+32
  ARG 8
  LOCAL 68
  LOAD4
  CONST 488
  ADD
  ARG 12
  CONST 12
  ARG 16
  syscall 101
  POP
  ; mins and maxs together
  CONST bstate+44
  ARG 8
  LOCAL 68
  LOAD4
  CONST 436
  ADD
  ARG 12
  CONST 24
  ARG 16
  syscall 101
  POP
  ; solid: 3 for a brush model, else 2 (a box)
  CONST bstate+72
  CONST 2
  STORE4
  LOCAL 68
  LOAD4
  CONST 432
  ADD
  LOAD4
  CONST 0
  EQ bue_box
  CONST bstate+72
  CONST 3
  STORE4
bue_box:
  CONST bstate+76
  LOCAL 68
  LOAD4
  CONST 160
  ADD
  LOAD4
  STORE4
  LOCAL 64
  LOAD4
  ARG 8
  CONST bstate
  ARG 12
  syscall 207
  POP
bue_skip:
  LOCAL 64
  LOCAL 64
  LOAD4
  CONST 1
  ADD
  STORE4
  LOCAL 64
  LOAD4
  CONST 82
  LTI bue_next
  ; the library's level items follow the item entities: taken away, back again
  syscall 542
  POP
endproc

; G_BotAIFrame(time): a request to save the routing caches (bot_saveRoutingCache) passed
; on once, the library's frame and the entities, then each bot added by addbot
; reports its navigation area when that changed, reads its console messages and its
; snapshot, and thinks; at its first think in a complete world it reports its route to the
; second room's centre. Local 64: client; 68: its area, then the entities seen; 72: 1 when
; binfo holds this frame's origin of the bot.
proc G_BotAIFrame 80
  CONST botlib
  LOAD4
  CONST 0
  EQ baf_done
  CONST s_routecachecvar
  ARG 8
  syscall 6
  CONST 0
  EQ baf_nosave
  CONST s_routecache
  ARG 8
  CONST s_one
  ARG 12
  syscall 202
  POP
  CONST s_routecachecvar
  ARG 8
  CONST s_zero
  ARG 12
  syscall 5
  POP
baf_nosave:
  LOCAL 88
  LOAD4
  CVIF
  CONST 1000.0f
  DIVF
  ARG 8
  syscall 205
  POP
  CONST botmap
  LOAD4
  CONST 0
  EQ baf_noents
  call G_BotUpdateEntities
  POP
baf_noents:
  LOCAL 64
  CONST 0
  STORE4
baf_next:
  CONST botAI
  LOCAL 64
  LOAD4
  CONST 4
  MULI
  ADD
  LOAD4
  CONST 0
  EQ baf_skip
  LOCAL 72
  CONST 0
  STORE4
  ; the area of the origin the library holds for the bot, as this frame's update gave it
  CONST botmap
  LOAD4
  CONST 0
  EQ baf_msg
  syscall 304
  CONST 0
  EQ baf_msg
  LOCAL 64
  LOAD4
  ARG 8
  CONST binfo
  ARG 12
  syscall 303
  POP
  CONST binfo
  LOAD4
  CONST 0
  EQ baf_msg
  LOCAL 72
  CONST 1
  STORE4
  LOCAL 68
  CONST binfo+24
  ARG 8
  syscall 307
  STORE4
  CONST samplebots+12
  LOAD4
  CONST 0
  LEI baf_areastore
  CONST botArea
  LOCAL 64
  LOAD4
  CONST 4
  MULI
  ADD
  LOAD4
  LOCAL 68
  LOAD4
  EQ baf_areastore
  CONST s_bot
  ARG 8
  call pstr
  POP
  LOCAL 64
  LOAD4
  CONST 1
  ADD
  ARG 8
  call pint
  POP
  CONST s_inarea
  ARG 8
  call pstr
  POP
  LOCAL 68
  LOAD4
  ARG 8
  call pint
  POP
  CONST s_nl
  ARG 8
  call pstr
  POP
baf_areastore:
  CONST botArea
  LOCAL 64
  LOAD4
  CONST 4
  MULI
  ADD
  LOCAL 68
  LOAD4
  STORE4
baf_msg:
  LOCAL 64
  LOAD4
  ARG 8
  CONST msgbuf
  ARG 12
  CONST 256
  ARG 16
  syscall 210
  CONST 0
  EQ baf_msgdone
  LOCAL 64
  LOAD4
  ARG 8
  call G_QueueHeard
  POP
  CONST samplebots+12
  LOAD4
  CONST 0
  LEI baf_msg
  CONST msgbuf
  ARG 8
  CONST s_printsp
  ARG 12
  call startswith
  CONST 0
  EQ baf_msg
  CONST s_bot
  ARG 8
  call pstr
  POP
  LOCAL 64
  LOAD4
  CONST 1
  ADD
  ARG 8
  call pint
  POP
  CONST s_hears
  ARG 8
  call pstr
  POP
  CONST msgbuf
  ARG 8
  call pstr
  POP
  CONST s_nl
  ARG 8
  call pstr
  POP
  CONST 0
  CONST 0
  EQ baf_msg
baf_msgdone:
  LOCAL 64
  LOAD4
  ARG 8
  call G_ReplyQueued
  POP
  LOCAL 68
  CONST 0
  STORE4
baf_snap:
  LOCAL 68
  LOAD4
  CONST 256
  GEI baf_snapdone
  LOCAL 64
  LOAD4
  ARG 8
  LOCAL 68
  LOAD4
  ARG 12
  syscall 209
  CONST 0
  LTI baf_snapdone
  LOCAL 68
  LOCAL 68
  LOAD4
  CONST 1
  ADD
  STORE4
  CONST 0
  CONST 0
  EQ baf_snap
baf_snapdone:
  CONST samplebots+12
  LOAD4
  CONST 0
  LEI baf_seenstore
  CONST botSeen
  LOCAL 64
  LOAD4
  CONST 4
  MULI
  ADD
  LOAD4
  LOCAL 68
  LOAD4
  EQ baf_seenstore
  CONST s_bot
  ARG 8
  call pstr
  POP
  LOCAL 64
  LOAD4
  CONST 1
  ADD
  ARG 8
  call pint
  POP
  CONST s_sees
  ARG 8
  call pstr
  POP
  LOCAL 68
  LOAD4
  ARG 8
  call pint
  POP
  CONST s_entities
  ARG 8
  call pstr
  POP
baf_seenstore:
  CONST botSeen
  LOCAL 64
  LOAD4
  CONST 4
  MULI
  ADD
  LOCAL 68
  LOAD4
  STORE4
  CONST samplebots+12
  LOAD4
  CONST 0
  LEI baf_thought
  CONST botThought
  LOCAL 64
  LOAD4
  CONST 4
  MULI
  ADD
  LOAD4
  CONST 0
  NE baf_thought
  CONST s_bot
  ARG 8
  call pstr
  POP
  LOCAL 64
  LOAD4
  CONST 1
  ADD
  ARG 8
  call pint
  POP
  CONST s_thinks
  ARG 8
  call pstr
  POP
baf_thought:
  CONST botThought
  LOCAL 64
  LOAD4
  CONST 4
  MULI
  ADD
  CONST 1
  STORE4
  ; the route to the second room's centre, and the first reachability's destination from
  ; a prediction of one step
  CONST samplebots+12
  LOAD4
  CONST 0
  LEI baf_routed
  CONST botRouted
  LOCAL 64
  LOAD4
  CONST 4
  MULI
  ADD
  LOAD4
  CONST 0
  NE baf_routed
  LOCAL 72
  LOAD4
  CONST 0
  EQ baf_routed
  CONST botArea
  LOCAL 64
  LOAD4
  CONST 4
  MULI
  ADD
  LOAD4
  CONST 0
  LEI baf_routed
  CONST rcentre
  CONST 400.0f
  STORE4
  CONST rcentre+4
  CONST 128.0f
  STORE4
  CONST rcentre+8
  CONST 32.0f
  STORE4
  CONST rgoal
  CONST rcentre
  ARG 8
  syscall 307
  STORE4
  CONST rtime
  CONST botArea
  LOCAL 64
  LOAD4
  CONST 4
  MULI
  ADD
  LOAD4
  ARG 8
  CONST binfo+24
  ARG 12
  CONST rgoal
  LOAD4
  ARG 16
  CONST 18616254
  ARG 20
  syscall 316
  STORE4
  CONST proute
  ARG 8
  CONST botArea
  LOCAL 64
  LOAD4
  CONST 4
  MULI
  ADD
  LOAD4
  ARG 12
  CONST binfo+24
  ARG 16
  CONST rgoal
  LOAD4
  ARG 20
  CONST 18616254
  ARG 24
  CONST 1
  ARG 28
  CONST 0
  ARG 32
  CONST 0
  ARG 36
  CONST 0
  ARG 40
  CONST 0
  ARG 44
  CONST 0
  ARG 48
  syscall 576
  POP
  CONST s_bot
  ARG 8
  call pstr
  POP
  LOCAL 64
  LOAD4
  CONST 1
  ADD
  ARG 8
  call pint
  POP
  CONST s_routeto
  ARG 8
  call pstr
  POP
  CONST rgoal
  LOAD4
  ARG 8
  call pint
  POP
  CONST s_rtime
  ARG 8
  call pstr
  POP
  CONST rtime
  LOAD4
  ARG 8
  call pint
  POP
  CONST s_rfirst
  ARG 8
  call pstr
  POP
  CONST proute+12
  LOAD4
  ARG 8
  call pint
  POP
  CONST s_nl
  ARG 8
  call pstr
  POP
  CONST botRouted
  LOCAL 64
  LOAD4
  CONST 4
  MULI
  ADD
  CONST 1
  STORE4
baf_routed:
  ; the think: roaming when the library holds the bot this frame and sample_roam is on
  LOCAL 76
  CONST 0
  STORE4
  LOCAL 72
  LOAD4
  CONST 0
  EQ baf_think
  CONST sampleroam+12
  LOAD4
  CONST 0
  EQ baf_think
  LOCAL 76
  CONST 1
  STORE4
baf_think:
  LOCAL 64
  LOAD4
  ARG 8
  LOCAL 88
  LOAD4
  ARG 12
  LOCAL 76
  LOAD4
  ARG 16
  call G_BotThink
  POP
baf_skip:
  LOCAL 64
  LOCAL 64
  LOAD4
  CONST 1
  ADD
  STORE4
  LOCAL 64
  LOAD4
  CONST 64
  LTI baf_next
baf_done:
endproc

; G_BotStates(clientNum): a goal state with the character's item weights and a weapon state
; with its weapon weights (for a bot with a character), and what a bot holds at the start.
; Locals: 64 the character, 68 a state.
proc G_BotStates 72
  CONST goalState
  LOCAL 80
  LOAD4
  CONST 4
  MULI
  ADD
  CONST 0
  STORE4
  CONST weaponState
  LOCAL 80
  LOAD4
  CONST 4
  MULI
  ADD
  CONST 0
  STORE4
  LOCAL 64
  CONST botChar
  LOCAL 80
  LOAD4
  CONST 4
  MULI
  ADD
  LOAD4
  STORE4
  LOCAL 64
  LOAD4
  CONST 0
  EQ bs_held
  CONST itemw
  CONST 0
  STORE1
  CONST weapw
  CONST 0
  STORE1
  LOCAL 64
  LOAD4
  ARG 8
  CONST 6
  ARG 12
  CONST itemw
  ARG 16
  CONST 64
  ARG 20
  syscall 506
  POP
  LOCAL 64
  LOAD4
  ARG 8
  CONST 5
  ARG 12
  CONST weapw
  ARG 16
  CONST 64
  ARG 20
  syscall 506
  POP
  LOCAL 68
  LOCAL 80
  LOAD4
  ARG 8
  syscall 546
  STORE4
  CONST goalState
  LOCAL 80
  LOAD4
  CONST 4
  MULI
  ADD
  LOCAL 68
  LOAD4
  STORE4
  LOCAL 68
  LOAD4
  CONST 0
  EQ bs_nogoal
  LOCAL 68
  LOAD4
  ARG 8
  CONST itemw
  ARG 12
  syscall 543
  POP
bs_nogoal:
  LOCAL 68
  syscall 561
  STORE4
  CONST weaponState
  LOCAL 80
  LOAD4
  CONST 4
  MULI
  ADD
  LOCAL 68
  LOAD4
  STORE4
  LOCAL 68
  LOAD4
  CONST 0
  EQ bs_held
  LOCAL 68
  LOAD4
  ARG 8
  CONST weapw
  ARG 12
  syscall 560
  POP
bs_held:
  CONST inventory
  LOCAL 80
  LOAD4
  CONST 1024
  MULI
  ADD
  ARG 8
  CONST 0
  ARG 12
  CONST 1024
  ARG 16
  syscall 100
  POP
  ; health 100 (inventory 1)
  CONST inventory+4
  LOCAL 80
  LOAD4
  CONST 1024
  MULI
  ADD
  CONST 100
  STORE4
  CONST botWeapon
  LOCAL 80
  LOAD4
  CONST 4
  MULI
  ADD
  CONST 0
  STORE4
  CONST botNearby
  LOCAL 80
  LOAD4
  CONST 4
  MULI
  ADD
  CONST 0
  STORE4
endproc

; G_BotTakes(clientNum, kind record): the bot took an item: what it holds grows by the
; kind's two amounts, and it chooses its best fight weapon again; with sample_bots above 0
; it reports a new choice. Locals: 64 its inventory, 68 the weapon.
proc G_BotTakes 72
  LOCAL 64
  CONST inventory
  LOCAL 80
  LOAD4
  CONST 1024
  MULI
  ADD
  STORE4
  LOCAL 64
  LOAD4
  LOCAL 84
  LOAD4
  CONST 40
  ADD
  LOAD4
  CONST 4
  MULI
  ADD
  LOCAL 64
  LOAD4
  LOCAL 84
  LOAD4
  CONST 40
  ADD
  LOAD4
  CONST 4
  MULI
  ADD
  LOAD4
  LOCAL 84
  LOAD4
  CONST 44
  ADD
  LOAD4
  ADD
  STORE4
  LOCAL 64
  LOAD4
  LOCAL 84
  LOAD4
  CONST 48
  ADD
  LOAD4
  CONST 4
  MULI
  ADD
  LOCAL 64
  LOAD4
  LOCAL 84
  LOAD4
  CONST 48
  ADD
  LOAD4
  CONST 4
  MULI
  ADD
  LOAD4
  LOCAL 84
  LOAD4
  CONST 52
  ADD
  LOAD4
  ADD
  STORE4
  CONST weaponState
  LOCAL 80
  LOAD4
  CONST 4
  MULI
  ADD
  LOAD4
  CONST 0
  EQ tk_done
  LOCAL 68
  CONST weaponState
  LOCAL 80
  LOAD4
  CONST 4
  MULI
  ADD
  LOAD4
  ARG 8
  LOCAL 64
  LOAD4
  ARG 12
  syscall 558
  STORE4
  LOCAL 68
  LOAD4
  CONST botWeapon
  LOCAL 80
  LOAD4
  CONST 4
  MULI
  ADD
  LOAD4
  EQ tk_same
  CONST samplebots+12
  LOAD4
  CONST 0
  LEI tk_same
  CONST s_bot
  ARG 8
  call pstr
  POP
  LOCAL 80
  LOAD4
  CONST 1
  ADD
  ARG 8
  call pint
  POP
  CONST s_weapon
  ARG 8
  call pstr
  POP
  LOCAL 68
  LOAD4
  ARG 8
  call pint
  POP
  CONST s_nl
  ARG 8
  call pstr
  POP
tk_same:
  CONST botWeapon
  LOCAL 80
  LOAD4
  CONST 4
  MULI
  ADD
  LOCAL 68
  LOAD4
  STORE4
tk_done:
endproc

; G_RoomOf(origin): the room a point lies in: the name of the nearest named place, or
; "nowhere". Locals: 64 nearest place, 68 its distance squared, 72 place, 76 distance
; squared, 80 axis.
proc G_RoomOf 88
  LOCAL 64
  CONST -1
  STORE4
  LOCAL 68
  CONST 0.0f
  STORE4
  LOCAL 72
  CONST 0
  STORE4
ro_place:
  LOCAL 72
  LOAD4
  CONST numLocs
  LOAD4
  GEI ro_done
  LOCAL 76
  CONST 0.0f
  STORE4
  LOCAL 80
  CONST 0
  STORE4
ro_axis:
  LOCAL 76
  LOCAL 76
  LOAD4
  LOCAL 96
  LOAD4
  LOCAL 80
  LOAD4
  CONST 4
  MULI
  ADD
  LOAD4
  CONST locOrigin
  LOCAL 72
  LOAD4
  CONST 12
  MULI
  ADD
  LOCAL 80
  LOAD4
  CONST 4
  MULI
  ADD
  LOAD4
  CVIF
  SUBF
  LOCAL 96
  LOAD4
  LOCAL 80
  LOAD4
  CONST 4
  MULI
  ADD
  LOAD4
  CONST locOrigin
  LOCAL 72
  LOAD4
  CONST 12
  MULI
  ADD
  LOCAL 80
  LOAD4
  CONST 4
  MULI
  ADD
  LOAD4
  CVIF
  SUBF
  MULF
  ADDF
  STORE4
  LOCAL 80
  LOCAL 80
  LOAD4
  CONST 1
  ADD
  STORE4
  LOCAL 80
  LOAD4
  CONST 3
  LTI ro_axis
  ; the first place, or one nearer than the nearest so far
  LOCAL 64
  LOAD4
  CONST 0
  LTI ro_nearer
  LOCAL 76
  LOAD4
  LOCAL 68
  LOAD4
  GEF ro_next
ro_nearer:
  LOCAL 64
  LOCAL 72
  LOAD4
  STORE4
  LOCAL 68
  LOCAL 76
  LOAD4
  STORE4
ro_next:
  LOCAL 72
  LOCAL 72
  LOAD4
  CONST 1
  ADD
  STORE4
  CONST 0
  CONST 0
  EQ ro_place
ro_done:
  LOCAL 64
  LOAD4
  CONST 0
  GEI ro_named
  CONST s_nowhere
  ret
ro_named:
  CONST locName
  LOCAL 64
  LOAD4
  CONST 64
  MULI
  ADD
  ret
endproc

; G_BotChooseGoal(clientNum): the bot's goal through the library's choice: with none, a
; long-term goal (the level item its weights and the travel time favour); with a long-term
; one, a nearby goal on the way if one is worth it. 1 when it has a goal, in its botGoal
; record. With sample_bots above 0 it reports each choice and each new goal with the room
; it lies in. Locals: 64 goal state, 68 picked, 72 goal record, 76 inventory.
proc G_BotChooseGoal 80
  LOCAL 64
  CONST goalState
  LOCAL 88
  LOAD4
  CONST 4
  MULI
  ADD
  LOAD4
  STORE4
  LOCAL 64
  LOAD4
  CONST 0
  EQ cg_none
  LOCAL 72
  CONST botGoal
  LOCAL 88
  LOAD4
  CONST 56
  MULI
  ADD
  STORE4
  LOCAL 76
  CONST inventory
  LOCAL 88
  LOAD4
  CONST 1024
  MULI
  ADD
  STORE4
  LOCAL 68
  CONST 0
  STORE4
  LOCAL 64
  LOAD4
  ARG 8
  LOCAL 72
  LOAD4
  ARG 12
  syscall 533
  CONST 0
  NE cg_has
  CONST botNearby
  LOCAL 88
  LOAD4
  CONST 4
  MULI
  ADD
  CONST 0
  STORE4
  LOCAL 64
  LOAD4
  ARG 8
  CONST clients+20
  LOCAL 88
  LOAD4
  CONST 468
  MULI
  ADD
  ARG 12
  LOCAL 76
  LOAD4
  ARG 16
  CONST 0x11C0FBE
  ARG 20
  syscall 535
  CONST 0
  EQ cg_none
  LOCAL 68
  CONST 1
  STORE4
  CONST 0
  CONST 0
  EQ cg_top
cg_has:
  CONST botNearby
  LOCAL 88
  LOAD4
  CONST 4
  MULI
  ADD
  LOAD4
  CONST 0
  NE cg_top
  LOCAL 64
  LOAD4
  ARG 8
  CONST clients+20
  LOCAL 88
  LOAD4
  CONST 468
  MULI
  ADD
  ARG 12
  LOCAL 76
  LOAD4
  ARG 16
  CONST 0x11C0FBE
  ARG 20
  LOCAL 72
  LOAD4
  ARG 24
  CONST 150.0f
  ARG 28
  syscall 536
  CONST 0
  EQ cg_top
  CONST botNearby
  LOCAL 88
  LOAD4
  CONST 4
  MULI
  ADD
  CONST 1
  STORE4
  LOCAL 68
  CONST 1
  STORE4
cg_top:
  LOCAL 64
  LOAD4
  ARG 8
  LOCAL 72
  LOAD4
  ARG 12
  syscall 533
  CONST 0
  EQ cg_none
  CONST samplebots+12
  LOAD4
  CONST 0
  LEI cg_quiet
  LOCAL 68
  LOAD4
  CONST 0
  EQ cg_notpicked
  CONST s_bot
  ARG 8
  call pstr
  POP
  LOCAL 88
  LOAD4
  CONST 1
  ADD
  ARG 8
  call pint
  POP
  CONST s_picks
  ARG 8
  call pstr
  POP
  LOCAL 72
  LOAD4
  CONST 44
  ADD
  LOAD4
  ARG 8
  call pint
  POP
  CONST s_nl
  ARG 8
  call pstr
  POP
cg_notpicked:
  LOCAL 72
  LOAD4
  CONST 44
  ADD
  LOAD4
  CONST botGoalLast
  LOCAL 88
  LOAD4
  CONST 4
  MULI
  ADD
  LOAD4
  EQ cg_quiet
  CONST s_bot
  ARG 8
  call pstr
  POP
  LOCAL 88
  LOAD4
  CONST 1
  ADD
  ARG 8
  call pint
  POP
  CONST s_goal
  ARG 8
  call pstr
  POP
  LOCAL 72
  LOAD4
  CONST 44
  ADD
  LOAD4
  ARG 8
  call pint
  POP
  CONST s_in
  ARG 8
  call pstr
  POP
  LOCAL 72
  LOAD4
  ARG 8
  call G_RoomOf
  ARG 8
  call pstr
  POP
  CONST s_nl
  ARG 8
  call pstr
  POP
cg_quiet:
  CONST botGoalLast
  LOCAL 88
  LOAD4
  CONST 4
  MULI
  ADD
  LOCAL 72
  LOAD4
  CONST 44
  ADD
  LOAD4
  STORE4
  CONST 1
  ret
cg_none:
  CONST 0
  ret
endproc

; G_BotDropGoal(clientNum): the bot is done with its goal (reached, or no way there): the
; goal below it comes next.
proc G_BotDropGoal 64
  CONST goalState
  LOCAL 72
  LOAD4
  CONST 4
  MULI
  ADD
  LOAD4
  ARG 8
  syscall 528
  POP
  CONST botNearby
  LOCAL 72
  LOAD4
  CONST 4
  MULI
  ADD
  CONST 0
  STORE4
endproc

; G_BotViewTarget(clientNum): the view towards the library's view target (vtarget): the
; eyes' angles to it, handed to the library's view action. Locals: 64 player state, 68 to
; 76 the way from the eyes, 80 its length along the floor.
proc G_BotViewTarget 88
  LOCAL 64
  CONST clients
  LOCAL 96
  LOAD4
  CONST 468
  MULI
  ADD
  STORE4
  LOCAL 68
  CONST vtarget
  LOAD4
  LOCAL 64
  LOAD4
  CONST 20
  ADD
  LOAD4
  SUBF
  STORE4
  LOCAL 72
  CONST vtarget+4
  LOAD4
  LOCAL 64
  LOAD4
  CONST 24
  ADD
  LOAD4
  SUBF
  STORE4
  LOCAL 76
  CONST vtarget+8
  LOAD4
  LOCAL 64
  LOAD4
  CONST 28
  ADD
  LOAD4
  CONST 26.0f
  ADDF
  SUBF
  STORE4
  LOCAL 80
  LOCAL 68
  LOAD4
  LOCAL 68
  LOAD4
  MULF
  LOCAL 72
  LOAD4
  LOCAL 72
  LOAD4
  MULF
  ADDF
  ARG 8
  syscall 106
  STORE4
  ; pitch, then yaw, in degrees
  CONST vangles
  LOCAL 76
  LOAD4
  ARG 8
  LOCAL 80
  LOAD4
  ARG 12
  syscall 105
  NEGF
  CONST 57.2957795f
  MULF
  STORE4
  CONST vangles+4
  LOCAL 72
  LOAD4
  ARG 8
  LOCAL 68
  LOAD4
  ARG 12
  syscall 105
  CONST 57.2957795f
  MULF
  STORE4
  CONST vangles+8
  CONST 0.0f
  STORE4
  LOCAL 96
  LOAD4
  ARG 8
  CONST vangles
  ARG 12
  syscall 420
  POP
endproc

; G_BotThink(clientNum, time, roam): the bot's user command. With roam on, every 100 ms a
; think: a bot with a goal (the level items in turn) moves towards it through the library
; and looks where the library's view target lies; one without moves in its direction. Its
; input is read back as the move's x and y (the direction times the speed and the think
; time, as the client think reads them) and its view. A bot that touches its goal reports
; it reached and takes the next; a roaming one turns three directions when the library
; finds the way blocked or the game's trace stops it short of half the move. Locals: 64
; player state, 68 blocked, 72 and 76 the x and y before the move, 80 and 84 the way moved,
; 88 it went for a goal, 92 its goal record.
proc G_BotThink 96
  CONST bcmd
  ARG 8
  CONST 0
  ARG 12
  CONST 24
  ARG 16
  syscall 100
  POP
  CONST bcmd
  LOCAL 108
  LOAD4
  STORE4
  LOCAL 64
  CONST clients
  LOCAL 104
  LOAD4
  CONST 468
  MULI
  ADD
  STORE4
  LOCAL 68
  CONST 0
  STORE4
  LOCAL 88
  CONST 0
  STORE4
  LOCAL 92
  CONST botGoal
  LOCAL 104
  LOAD4
  CONST 56
  MULI
  ADD
  STORE4
  LOCAL 72
  LOCAL 64
  LOAD4
  CONST 20
  ADD
  LOAD4
  STORE4
  LOCAL 76
  LOCAL 64
  LOAD4
  CONST 24
  ADD
  LOAD4
  STORE4
  ; roaming: asked for, with a move state, and its time come
  LOCAL 112
  LOAD4
  CONST 0
  EQ bt_noroam
  CONST botMove
  LOCAL 104
  LOAD4
  CONST 4
  MULI
  ADD
  LOAD4
  CONST 0
  EQ bt_noroam
  LOCAL 108
  LOAD4
  CONST botRoamAt
  LOCAL 104
  LOAD4
  CONST 4
  MULI
  ADD
  LOAD4
  GEI bt_roam
bt_noroam:
  LOCAL 112
  CONST 0
  STORE4
  CONST 0
  CONST 0
  EQ bt_send
bt_roam:
  CONST botRoamAt
  LOCAL 104
  LOAD4
  CONST 4
  MULI
  ADD
  LOCAL 108
  LOAD4
  CONST 100
  ADD
  STORE4
  ; the move state from the origin, velocity and view: standing, at the eyes' height
  CONST initmv
  ARG 8
  CONST 0
  ARG 12
  CONST 68
  ARG 16
  syscall 100
  POP
  CONST initmv
  ARG 8
  LOCAL 64
  LOAD4
  CONST 20
  ADD
  ARG 12
  CONST 24
  ARG 16
  syscall 101
  POP
  CONST initmv+32
  CONST 26.0f
  STORE4
  CONST initmv+36
  LOCAL 104
  LOAD4
  STORE4
  CONST initmv+40
  LOCAL 104
  LOAD4
  STORE4
  CONST initmv+44
  CONST 0.1f
  STORE4
  CONST initmv+48
  CONST 2
  STORE4
  CONST initmv+52
  ARG 8
  CONST botView
  LOCAL 104
  LOAD4
  CONST 12
  MULI
  ADD
  ARG 12
  CONST 12
  ARG 16
  syscall 101
  POP
  ; this game's players always stand
  CONST initmv+64
  CONST 2
  STORE4
  CONST botMove
  LOCAL 104
  LOAD4
  CONST 4
  MULI
  ADD
  LOAD4
  ARG 8
  CONST initmv
  ARG 12
  syscall 557
  POP
  ; a goal through the library's choice
  LOCAL 88
  LOCAL 104
  LOAD4
  ARG 8
  call G_BotChooseGoal
  STORE4
  LOCAL 88
  LOAD4
  CONST 0
  EQ bt_dir
bt_goal:
  CONST mresult
  ARG 8
  CONST 0
  ARG 12
  CONST 52
  ARG 16
  syscall 100
  POP
  CONST mresult
  ARG 8
  CONST botMove
  LOCAL 104
  LOAD4
  CONST 4
  MULI
  ADD
  LOAD4
  ARG 12
  LOCAL 92
  LOAD4
  ARG 16
  CONST 0x11C0FBE
  ARG 20
  syscall 549
  POP
  CONST botMove
  LOCAL 104
  LOAD4
  CONST 4
  MULI
  ADD
  LOAD4
  ARG 8
  LOCAL 92
  LOAD4
  ARG 12
  CONST 0x11C0FBE
  ARG 16
  CONST 300.0f
  ARG 20
  CONST vtarget
  ARG 24
  syscall 554
  CONST 0
  EQ bt_noview
  LOCAL 104
  LOAD4
  ARG 8
  call G_BotViewTarget
  POP
bt_noview:
  ; no way there from here: another goal at the next think
  CONST mresult
  LOAD4
  CONST 0
  EQ bt_moved
  LOCAL 104
  LOAD4
  ARG 8
  call G_BotDropGoal
  POP
  CONST 0
  CONST 0
  EQ bt_moved
bt_dir:
  CONST botMove
  LOCAL 104
  LOAD4
  CONST 4
  MULI
  ADD
  LOAD4
  ARG 8
  CONST roamdirs
  CONST botDir
  LOCAL 104
  LOAD4
  CONST 4
  MULI
  ADD
  LOAD4
  CONST 12
  MULI
  ADD
  ARG 12
  CONST 400.0f
  ARG 16
  CONST 1
  ARG 20
  syscall 550
  CONST 0
  NE bt_moved
  LOCAL 68
  CONST 1
  STORE4
bt_moved:
  LOCAL 104
  LOAD4
  ARG 8
  CONST 0.1f
  ARG 12
  CONST binput
  ARG 16
  syscall 422
  POP
  CONST bcmd+21
  CONST binput+4
  LOAD4
  CONST binput+16
  LOAD4
  MULF
  CONST 0.1f
  MULF
  CVFI
  STORE1
  CONST bcmd+22
  CONST binput+8
  LOAD4
  CONST binput+16
  LOAD4
  MULF
  CONST 0.1f
  MULF
  CVFI
  STORE1
  CONST botView
  LOCAL 104
  LOAD4
  CONST 12
  MULI
  ADD
  ARG 8
  CONST binput+20
  ARG 12
  CONST 12
  ARG 16
  syscall 101
  POP
  LOCAL 104
  LOAD4
  ARG 8
  syscall 423
  POP
bt_send:
  LOCAL 104
  LOAD4
  ARG 8
  CONST bcmd
  ARG 12
  syscall 211
  POP
  LOCAL 88
  LOAD4
  CONST 0
  EQ bt_roamed
  ; a failed move's goal is gone already
  CONST mresult
  LOAD4
  CONST 0
  NE bt_done
  LOCAL 64
  LOAD4
  CONST 20
  ADD
  ARG 8
  LOCAL 92
  LOAD4
  ARG 12
  syscall 537
  CONST 0
  EQ bt_done
  CONST samplebots+12
  LOAD4
  CONST 0
  LEI bt_reachquiet
  CONST s_bot
  ARG 8
  call pstr
  POP
  LOCAL 104
  LOAD4
  CONST 1
  ADD
  ARG 8
  call pint
  POP
  CONST s_reached
  ARG 8
  call pstr
  POP
  LOCAL 92
  LOAD4
  CONST 44
  ADD
  LOAD4
  ARG 8
  call pint
  POP
  CONST s_nl
  ARG 8
  call pstr
  POP
bt_reachquiet:
  LOCAL 104
  LOAD4
  ARG 8
  call G_BotDropGoal
  POP
  CONST botGoalLast
  LOCAL 104
  LOAD4
  CONST 4
  MULI
  ADD
  CONST -1
  STORE4
  CONST 0
  CONST 0
  EQ bt_done
bt_roamed:
  ; stopped short by the game's own trace: less than half the move made
  LOCAL 112
  LOAD4
  CONST 0
  EQ bt_turn
  LOCAL 68
  LOAD4
  CONST 0
  NE bt_turn
  LOCAL 80
  LOCAL 64
  LOAD4
  CONST 20
  ADD
  LOAD4
  LOCAL 72
  LOAD4
  SUBF
  STORE4
  LOCAL 84
  LOCAL 64
  LOAD4
  CONST 24
  ADD
  LOAD4
  LOCAL 76
  LOAD4
  SUBF
  STORE4
  LOCAL 80
  LOAD4
  LOCAL 80
  LOAD4
  MULF
  LOCAL 84
  LOAD4
  LOCAL 84
  LOAD4
  MULF
  ADDF
  CONST 4.0f
  MULF
  CONST bcmd+21
  LOAD1
  SEX8
  CONST bcmd+21
  LOAD1
  SEX8
  MULI
  CONST bcmd+22
  LOAD1
  SEX8
  CONST bcmd+22
  LOAD1
  SEX8
  MULI
  ADD
  CVIF
  GEF bt_turn
  LOCAL 68
  CONST 1
  STORE4
bt_turn:
  LOCAL 68
  LOAD4
  CONST 0
  EQ bt_done
  CONST samplebots+12
  LOAD4
  CONST 0
  LEI bt_quiet
  CONST s_bot
  ARG 8
  call pstr
  POP
  LOCAL 104
  LOAD4
  CONST 1
  ADD
  ARG 8
  call pint
  POP
  CONST s_blocked
  ARG 8
  call pstr
  POP
bt_quiet:
  CONST botDir
  LOCAL 104
  LOAD4
  CONST 4
  MULI
  ADD
  CONST botDir
  LOCAL 104
  LOAD4
  CONST 4
  MULI
  ADD
  LOAD4
  CONST 3
  ADD
  CONST 7
  BAND
  STORE4
bt_done:
endproc

; slen(text): its length. Local 64: count.
proc slen 72
  LOCAL 64
  CONST 0
  STORE4
sl_loop:
  LOCAL 80
  LOAD4
  LOCAL 64
  LOAD4
  ADD
  LOAD1
  CONST 0
  EQ sl_done
  LOCAL 64
  LOCAL 64
  LOAD4
  CONST 1
  ADD
  STORE4
  CONST 0
  CONST 0
  EQ sl_loop
sl_done:
  LOCAL 64
  LOAD4
  ret
endproc

; scat(dest, src, size): appends src to the text in dest, which holds size bytes with its
; terminator. Locals: 64 dest's length, 68 the room left.
proc scat 72
  LOCAL 64
  LOCAL 80
  LOAD4
  ARG 8
  call slen
  STORE4
  LOCAL 68
  LOCAL 88
  LOAD4
  CONST 1
  SUB
  LOCAL 64
  LOAD4
  SUB
  STORE4
  LOCAL 68
  LOAD4
  CONST 0
  LEI sc_done
  LOCAL 80
  LOAD4
  LOCAL 64
  LOAD4
  ADD
  ARG 8
  LOCAL 84
  LOAD4
  ARG 12
  LOCAL 68
  LOAD4
  ARG 16
  syscall 102
  POP
  LOCAL 80
  LOAD4
  LOCAL 88
  LOAD4
  ADD
  CONST 1
  SUB
  CONST 0
  STORE1
sc_done:
endproc

; infoname(userinfo, out): the value of "name" in the userinfo, up to the next backslash,
; at most 31 characters; empty when there is none. Locals: 64 count, 68 character.
proc infoname 72
  LOCAL 84
  LOAD4
  CONST 0
  STORE1
in_find:
  LOCAL 80
  LOAD4
  LOAD1
  CONST 0
  EQ in_done
  LOCAL 80
  LOAD4
  ARG 8
  CONST s_nameprefix
  ARG 12
  call startswith
  CONST 0
  NE in_found
  LOCAL 80
  LOCAL 80
  LOAD4
  CONST 1
  ADD
  STORE4
  CONST 0
  CONST 0
  EQ in_find
in_found:
  LOCAL 80
  LOCAL 80
  LOAD4
  CONST 6
  ADD
  STORE4
  LOCAL 64
  CONST 0
  STORE4
in_copy:
  LOCAL 64
  LOAD4
  CONST 31
  GEI in_end
  LOCAL 68
  LOCAL 80
  LOAD4
  LOCAL 64
  LOAD4
  ADD
  LOAD1
  STORE4
  LOCAL 68
  LOAD4
  CONST 0
  EQ in_end
  LOCAL 68
  LOAD4
  CONST 92
  EQ in_end
  LOCAL 84
  LOAD4
  LOCAL 64
  LOAD4
  ADD
  LOCAL 68
  LOAD4
  STORE1
  LOCAL 64
  LOCAL 64
  LOAD4
  CONST 1
  ADD
  STORE4
  CONST 0
  CONST 0
  EQ in_copy
in_end:
  LOCAL 84
  LOAD4
  LOCAL 64
  LOAD4
  ADD
  CONST 0
  STORE1
in_done:
endproc

; G_JoinArgs(first): the command's arguments from the first one given, joined by blanks
; into saytext. Locals: 64 argument number, 68 argument count.
proc G_JoinArgs 72
  CONST saytext
  CONST 0
  STORE1
  LOCAL 68
  syscall 8
  STORE4
  LOCAL 64
  LOCAL 80
  LOAD4
  STORE4
say_loop:
  LOCAL 64
  LOAD4
  LOCAL 68
  LOAD4
  GEI say_done
  LOCAL 64
  LOAD4
  ARG 8
  CONST sayarg
  ARG 12
  CONST 256
  ARG 16
  syscall 9
  POP
  LOCAL 64
  LOAD4
  LOCAL 80
  LOAD4
  EQ say_first
  CONST saytext
  ARG 8
  CONST s_sp
  ARG 12
  CONST 256
  ARG 16
  call scat
  POP
say_first:
  CONST saytext
  ARG 8
  CONST sayarg
  ARG 12
  CONST 256
  ARG 16
  call scat
  POP
  LOCAL 64
  LOCAL 64
  LOAD4
  CONST 1
  ADD
  STORE4
  CONST 0
  CONST 0
  EQ say_loop
say_done:
endproc

; G_Say(clientNum): the arguments joined by blanks, printed here and sent to every client
; as a print "name: text". Local 64: the name.
proc G_Say 72
  CONST 1
  ARG 8
  call G_JoinArgs
  POP
  LOCAL 64
  CONST names
  LOCAL 80
  LOAD4
  CONST 63
  BAND
  CONST 32
  MULI
  ADD
  STORE4
  LOCAL 64
  LOAD4
  ARG 8
  call pstr
  POP
  CONST s_colon
  ARG 8
  call pstr
  POP
  CONST saytext
  ARG 8
  call pstr
  POP
  CONST s_nl
  ARG 8
  call pstr
  POP
  CONST sayline
  ARG 8
  CONST s_printq
  ARG 12
  CONST 320
  ARG 16
  syscall 102
  POP
  CONST sayline
  ARG 8
  LOCAL 64
  LOAD4
  ARG 12
  CONST 320
  ARG 16
  call scat
  POP
  CONST sayline
  ARG 8
  CONST s_colon
  ARG 12
  CONST 320
  ARG 16
  call scat
  POP
  CONST sayline
  ARG 8
  CONST saytext
  ARG 12
  CONST 320
  ARG 16
  call scat
  POP
  CONST sayline
  ARG 8
  CONST s_nlquote
  ARG 12
  CONST 320
  ARG 16
  call scat
  POP
  CONST -1
  ARG 8
  CONST sayline
  ARG 12
  syscall 17
  POP
endproc

; G_BotChatStart(clientNum): a chat state named after the bot, with the gender, chat file and
; chat section of its character (loaded at the skill sample_botskill says); the greeting goes
; out as the bot's say. Local 64: the chat state; local 68: the character.
proc G_BotChatStart 72
  LOCAL 64
  CONST 0
  STORE4
  CONST botlib
  LOAD4
  CONST 0
  EQ cst_store
  LOCAL 64
  syscall 507
  STORE4
cst_store:
  CONST botChat
  LOCAL 80
  LOAD4
  CONST 4
  MULI
  ADD
  LOCAL 64
  LOAD4
  STORE4
  LOCAL 64
  LOAD4
  CONST 0
  EQ cst_done
  LOCAL 68
  CONST s_character
  ARG 8
  CONST samplebotskill+8
  LOAD4
  ARG 12
  syscall 500
  STORE4
  CONST botChar
  LOCAL 80
  LOAD4
  CONST 4
  MULI
  ADD
  LOCAL 68
  LOAD4
  STORE4
  CONST charchatfile
  ARG 8
  CONST 0
  ARG 12
  CONST 64
  ARG 16
  syscall 100
  POP
  CONST charchatname
  ARG 8
  CONST 0
  ARG 12
  CONST 64
  ARG 16
  syscall 100
  POP
  LOCAL 68
  LOAD4
  ARG 8
  CONST 7
  ARG 12
  CONST charchatfile
  ARG 16
  CONST 64
  ARG 20
  syscall 506
  POP
  LOCAL 68
  LOAD4
  ARG 8
  CONST 8
  ARG 12
  CONST charchatname
  ARG 16
  CONST 64
  ARG 20
  syscall 506
  POP
  CONST chargender
  LOCAL 68
  LOAD4
  ARG 8
  CONST 1
  ARG 12
  syscall 504
  STORE4
  LOCAL 64
  LOAD4
  ARG 8
  CONST names
  LOCAL 80
  LOAD4
  CONST 32
  MULI
  ADD
  ARG 12
  LOCAL 80
  LOAD4
  ARG 16
  syscall 524
  POP
  LOCAL 64
  LOAD4
  ARG 8
  CONST chargender
  LOAD4
  ARG 12
  syscall 523
  POP
  LOCAL 64
  LOAD4
  ARG 8
  CONST charchatfile
  ARG 12
  CONST charchatname
  ARG 16
  syscall 522
  CONST 0
  NE cst_done
  LOCAL 64
  LOAD4
  ARG 8
  CONST s_entergame
  ARG 12
  CONST 1
  ARG 16
  CONST names
  LOCAL 80
  LOAD4
  CONST 32
  MULI
  ADD
  ARG 20
  CONST 0
  ARG 24
  CONST 0
  ARG 28
  CONST 0
  ARG 32
  CONST 0
  ARG 36
  CONST 0
  ARG 40
  CONST 0
  ARG 44
  CONST 0
  ARG 48
  syscall 513
  POP
  LOCAL 64
  LOAD4
  ARG 8
  CONST 0
  ARG 12
  CONST 0
  ARG 16
  syscall 516
  POP
cst_done:
endproc

; G_QueueHeard(clientNum): the text of the print or chat in msgbuf, without its closing
; quote, queued in the bot's chat state. Locals: 64 chat state, 68 text, then its length.
proc G_QueueHeard 72
  LOCAL 64
  CONST botChat
  LOCAL 80
  LOAD4
  CONST 4
  MULI
  ADD
  LOAD4
  STORE4
  LOCAL 64
  LOAD4
  CONST 0
  EQ qh_done
  LOCAL 68
  CONST msgbuf+7
  STORE4
  CONST msgbuf
  ARG 8
  CONST s_printq
  ARG 12
  call startswith
  CONST 0
  NE qh_text
  LOCAL 68
  CONST msgbuf+6
  STORE4
  CONST msgbuf
  ARG 8
  CONST s_chatq
  ARG 12
  call startswith
  CONST 0
  EQ qh_done
qh_text:
  CONST heard
  ARG 8
  LOCAL 68
  LOAD4
  ARG 12
  CONST 256
  ARG 16
  syscall 102
  POP
  CONST heard+255
  CONST 0
  STORE1
  LOCAL 68
  CONST heard
  ARG 8
  call slen
  STORE4
  LOCAL 68
  LOAD4
  CONST 0
  EQ qh_queue
  CONST heard
  LOCAL 68
  LOAD4
  ADD
  CONST 1
  SUB
  LOAD1
  CONST 34
  NE qh_queue
  CONST heard
  LOCAL 68
  LOAD4
  ADD
  CONST 1
  SUB
  CONST 0
  STORE1
  LOCAL 68
  LOCAL 68
  LOAD4
  CONST 1
  SUB
  STORE4
  LOCAL 68
  LOAD4
  CONST 0
  EQ qh_queue
  CONST heard
  LOCAL 68
  LOAD4
  ADD
  CONST 1
  SUB
  LOAD1
  CONST 10
  NE qh_queue
  CONST heard
  LOCAL 68
  LOAD4
  ADD
  CONST 1
  SUB
  CONST 0
  STORE1
qh_queue:
  LOCAL 64
  LOAD4
  ARG 8
  CONST 1
  ARG 12
  CONST heard
  ARG 16
  syscall 509
  POP
qh_done:
endproc

; G_ReplyQueued(clientNum): each queued line once; a line someone else said ("name: text")
; gets the reply the library builds, said at once. Locals: 64 chat state, 68 message handle.
proc G_ReplyQueued 72
  LOCAL 64
  CONST botChat
  LOCAL 80
  LOAD4
  CONST 4
  MULI
  ADD
  LOAD4
  STORE4
  LOCAL 64
  LOAD4
  CONST 0
  EQ rq_done
rq_next:
  LOCAL 68
  LOCAL 64
  LOAD4
  ARG 8
  CONST cmsg
  ARG 12
  syscall 511
  STORE4
  LOCAL 68
  LOAD4
  CONST 0
  EQ rq_done
  CONST cmsg+12
  ARG 8
  CONST bmatch
  ARG 12
  CONST 1
  ARG 16
  syscall 518
  CONST 0
  EQ rq_remove
  CONST bmatch+256
  LOAD4
  CONST 1
  NE rq_remove
  CONST bmatch
  ARG 8
  CONST 0
  ARG 12
  CONST speaker
  ARG 16
  CONST 32
  ARG 20
  syscall 519
  POP
  CONST bmatch
  ARG 8
  CONST 1
  ARG 12
  CONST heard
  ARG 16
  CONST 256
  ARG 20
  syscall 519
  POP
  CONST speaker
  ARG 8
  CONST names
  LOCAL 80
  LOAD4
  CONST 32
  MULI
  ADD
  ARG 12
  call streq
  CONST 0
  NE rq_remove
  LOCAL 64
  LOAD4
  ARG 8
  CONST heard
  ARG 12
  CONST 1
  ARG 16
  CONST 2
  ARG 20
  CONST speaker
  ARG 24
  CONST 0
  ARG 28
  CONST 0
  ARG 32
  CONST 0
  ARG 36
  CONST 0
  ARG 40
  CONST 0
  ARG 44
  CONST 0
  ARG 48
  CONST 0
  ARG 52
  syscall 514
  CONST 0
  EQ rq_remove
  LOCAL 64
  LOAD4
  ARG 8
  CONST 0
  ARG 12
  CONST 0
  ARG 16
  syscall 516
  POP
rq_remove:
  LOCAL 64
  LOAD4
  ARG 8
  LOCAL 68
  LOAD4
  ARG 12
  syscall 510
  POP
  CONST 0
  CONST 0
  EQ rq_next
rq_done:
endproc

.data
; address 0 is the null pointer: nothing the engine is handed may live there
nullguard: .word 0
; the eight roaming directions, 45 degrees apart
roamdirs: .float 1.0, 0.0, 0.0, 0.70710678, 0.70710678, 0.0, 0.0, 1.0, 0.0, -0.70710678, 0.70710678, 0.0
          .float -1.0, 0.0, 0.0, -0.70710678, -0.70710678, 0.0, 0.0, -1.0, 0.0, 0.70710678, -0.70710678, 0.0
; the item kinds (those of botfiles/items.c): class, the library's name for it, model
; index, respawn time in seconds, box, and what a bot that takes one gains: two inventory
; numbers (botfiles/inv.h) with their amounts (56 bytes each)
kinds: .word s_kvial, s_nvial, 20, 20
       .float -12.0, -12.0, -12.0, 12.0, 12.0, 12.0
       .word 1, 25, 0, 0
       .word s_kplate, s_nplate, 21, 25
       .float -12.0, -12.0, -12.0, 12.0, 12.0, 12.0
       .word 2, 50, 0, 0
       .word s_kbolter, s_nbolter, 22, 5
       .float -16.0, -16.0, -12.0, 16.0, 16.0, 12.0
       .word 11, 1, 21, 5
       .word s_karc, s_narc, 23, 5
       .float -16.0, -16.0, -12.0, 16.0, 16.0, 12.0
       .word 10, 1, 20, 20
       .word s_kbolts, s_nbolts, 24, 20
       .float -12.0, -12.0, -12.0, 12.0, 12.0, 12.0
       .word 21, 10, 0, 0
       .word s_kcells, s_ncells, 25, 20
       .float -12.0, -12.0, -12.0, 12.0, 12.0, 12.0
       .word 20, 50, 0, 0

.lit
s_init: .string "Game: init at "
s_restart: .string ", restart "
s_nl: .string "\n"
s_sp: .string " "
s_shutdown: .string "Game: shutdown, restart "
s_spawn: .string "Game: spawn point "
s_origin: .string "origin"
s_door: .string "*1"
s_areas: .string "Game: areas connected "
s_dooropen: .string "Game: door open, areas connected "
s_refusecvar: .string "g_refuseName"
s_nameprefix: .string "\\name\\"
s_refused: .string "Refused by the sample game"
s_client: .string "Game: client "
s_connects: .string " connects, bot "
s_begins: .string " begins at "
s_disconnects: .string " disconnects\n"
s_hello: .string "hello"
s_hellocmd: .string "print \"Hello from the sample game\n\""
s_sayshello: .string " says hello\n"
s_status: .string "sample_status"
s_time: .string "Game: time "
s_marker: .string ", marker at "
s_addbot: .string "addbot"
s_noslot: .string "Game: no free client slot\n"
s_botrefused: .string "Game: bot refused\n"
s_botwalk: .string "botwalk"
s_at: .string " at "
s_samplebots: .string "sample_bots"
s_zero: .string "0"
s_one: .string "1"
s_botdev: .string "bot_developer"
s_logfile: .string "logfile"
s_log: .string "log"
s_maxclients: .string "maxclients"
s_64: .string "64"
s_maxentities: .string "maxentities"
s_1024: .string "1024"
s_botenable: .string "bot_enable"
s_mapname: .string "mapname"
s_blsetup: .string "Game: bot library setup "
s_blmap: .string "Game: bot library map "
s_blshutdown: .string "Game: bot library shutdown "
s_forcereachcvar: .string "bot_forceReachability"
s_forcereach: .string "forcereachability"
s_forceclustercvar: .string "bot_forceClustering"
s_forcecluster: .string "forceclustering"
s_forcewritecvar: .string "bot_forceWrite"
s_forcewrite: .string "forcewrite"
s_optimizecvar: .string "bot_aasOptimize"
s_optimize: .string "aasoptimize"
s_routecachecvar: .string "bot_saveRoutingCache"
s_routecache: .string "saveroutingcache"
s_mapchecksum: .string "sv_mapChecksum"
s_message: .string "message"
s_mapmessage: .string "Game: map message "
s_addbotcmd: .string "addbot Bot"
s_printsp: .string "print "
s_bot: .string "Game: bot "
s_hears: .string " hears "
s_sees: .string " sees "
s_entities: .string " entities\n"
s_thinks: .string " thinks\n"
s_routeto: .string " route to area "
s_rtime: .string " time "
s_rfirst: .string " first "
s_inarea: .string " in area "
s_sampleprint: .string "sample_print"
s_hellobots: .string "print \"Hello, bots\n\""
s_say: .string "say"
s_colon: .string ": "
s_chatq: .string "chat \""
s_printq: .string "print \""
s_nlquote: .string "\n\""
s_botsay: .string "sample_botsay"
s_sampleroam: .string "sample_roam"
s_blocked: .string " blocked, turns\n"
s_character: .string "bots/sample_c.c"
s_samplebotskill: .string "sample_botskill"
s_two: .string "2"
s_entergame: .string "enter_game"
s_open: .string "{"
s_close: .string "}"
s_classname: .string "classname"
s_playerstart: .string "info_player_start"
s_targetloc: .string "target_location"
s_kvial: .string "item_sample_vial"
s_nvial: .string "Vial"
s_kplate: .string "item_sample_plate"
s_nplate: .string "Plate"
s_kbolter: .string "weapon_sample_bolter"
s_nbolter: .string "Bolter"
s_karc: .string "weapon_sample_arc"
s_narc: .string "Arc"
s_kbolts: .string "ammo_sample_bolts"
s_nbolts: .string "Bolts"
s_kcells: .string "ammo_sample_cells"
s_ncells: .string "Cells"
s_item: .string "Game: item "
s_back: .string " back\n"
s_takesitem: .string " takes item "
s_goal: .string " goal "
s_in: .string " in "
s_nowhere: .string "nowhere"
s_reached: .string " reached "
s_picks: .string " picks "
s_weapon: .string " weapon "
.align 4

.bss
ents: .space 42312
clients: .space 29952
isBot: .space 256
spawn: .space 12
levelTime: .space 4
parsep: .space 4
token: .space 256
numbuf: .space 16
userinfo: .space 1024
refuse: .space 256
wanted: .space 300
cmdbuf: .space 64
argbuf: .space 64
trace: .space 56
ucmd: .space 24
endpt: .space 12
ubuf: .space 128
msgbuf: .space 256
samplebots: .space 272
botlib: .space 4
botsetup: .space 4
addi: .space 4
botAI: .space 256
botSeen: .space 256
botThought: .space 256
botmap: .space 4
botArea: .space 256
botRouted: .space 256
rcentre: .space 12
rgoal: .space 4
rtime: .space 4
proute: .space 36
bstate: .space 112
binfo: .space 140
value: .space 256
cmdline: .space 32
cmsg: .space 300
bmatch: .space 328
botChat: .space 256
names: .space 2048
speaker: .space 32
heard: .space 256
saytext: .space 256
sayarg: .space 256
sayline: .space 320
sampleroam: .space 272
samplebotskill: .space 272
botChar: .space 256
charchatfile: .space 64
charchatname: .space 64
chargender: .space 4
botMove: .space 256
botDir: .space 256
botRoamAt: .space 256
initmv: .space 68
binput: .space 40
bcmd: .space 24
numItems: .space 4
itemKind: .space 64
itemOrigin: .space 192
itemBack: .space 64
numLocs: .space 4
locOrigin: .space 48
locName: .space 256
ekey: .space 64
eclass: .space 64
emsg: .space 64
eorigin: .space 12
botGoal: .space 3584
botGoalLast: .space 256
botView: .space 768
mresult: .space 52
vtarget: .space 12
vangles: .space 12
goalState: .space 256
weaponState: .space 256
botNearby: .space 256
botWeapon: .space 256
inventory: .space 65536
itemw: .space 64
weapw: .space 64
