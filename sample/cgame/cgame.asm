; cgame.asm: the sample client game in YVM assembly, assembled at build time into
; vm/cgame.yvm. The same module as cgame_main.cpp, in behaviour and in what it prints: at
; init the game state and the server info's map name, the map's clip model and world, one
; model for every entity, the sample sounds, the display description and the sample music;
; each frame the sensitivity scale, the newest snapshot, its server commands, one entity per
; snapshot entity, the view from the player state, then the sound: every entity's position,
; the hum looping on the marker (entity 64), the hit on it each time it turns back, and the
; listener at the view (cg_sampleSound 0, read at init, leaves music and sounds out).
; cg_sampleMarks 1 (read at init) marks the first room's floor: one mark-fragment request
; for a 32-unit square at (128, 200) projected down, "sample cgame: marks N", and each
; fragment drawn every frame as a polygon of the decal shader. With cg_sampleLog 1 it
; prints each new snapshot, the player's origin when it changed and each server command's
; first word.
;
; Frames: every procedure keeps offsets 8..63 of its frame for the arguments of the calls it
; makes and its own locals from 64; its arguments lie at FRAME + 8, + 12, ... Jumps are
; conditional ones on a true compare ("CONST 0, CONST 0, EQ label"), so that no computed
; jump is needed. Record offsets: vmCvar_t integer 12; game state text 4096; display
; vidWidth 11304, vidHeight 11308; snapshot area mask 12, player state 44 (origin 64,
; client number 184, viewangles 196, viewheight 208), entity count 512, entities 516 (208
; bytes each, number at 0, position base at 24), server command sequence 53768;
; refEntity_t hModel 8, axis 28, origin 68; refdef_t width 8, height 12, fov 16 and 20,
; vieworg 24, viewaxis 36, time 72, area mask 80.

; vmMain(command, arg0, arg1, arg2): init (0), draw (3), -1 for the player under the
; crosshair (4) and the last attacker (5), 0 for everything else.
proc vmMain 64
  LOCAL 72
  LOAD4
  CONST 0
  NE not_init
  LOCAL 80
  LOAD4
  ARG 8
  call CG_Init
  POP
  CONST 0
  ret
not_init:
  LOCAL 72
  LOAD4
  CONST 3
  NE not_draw
  LOCAL 76
  LOAD4
  ARG 8
  call CG_DrawActiveFrame
  POP
  CONST 0
  ret
not_draw:
  LOCAL 72
  LOAD4
  CONST 6
  NE not_key
  LOCAL 76
  LOAD4
  ARG 8
  LOCAL 80
  LOAD4
  ARG 12
  call CG_KeyLog
  POP
  CONST 0
  ret
not_key:
  LOCAL 72
  LOAD4
  CONST 4
  EQ no_client
  LOCAL 72
  LOAD4
  CONST 5
  EQ no_client
  CONST 0
  ret
no_client:
  CONST -1
  ret
endproc

; CG_KeyLog(key, down): with cg_sampleLog, "sample cgame: key <key> <down>"
proc CG_KeyLog 64
  CONST sampleLog+12
  LOAD4
  CONST 0
  EQ kl_done
  CONST s_key
  ARG 8
  call pstr
  POP
  LOCAL 72
  LOAD4
  ARG 8
  call pint
  POP
  CONST s_sp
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
kl_done:
endproc

; CG_Init(serverCommandSequence)
proc CG_Init 64
  CONST sampleLog
  ARG 8
  CONST s_cvar
  ARG 12
  CONST s_zero
  ARG 16
  CONST 0
  ARG 20
  syscall 3
  POP
  CONST soundOn
  ARG 8
  CONST s_soundcvar
  ARG 12
  CONST s_one
  ARG 16
  CONST 0
  ARG 20
  syscall 3
  POP
  CONST marksOn
  ARG 8
  CONST s_markscvar
  ARG 12
  CONST s_zero
  ARG 16
  CONST 0
  ARG 20
  syscall 3
  POP
  CONST lastCommand
  LOCAL 72
  LOAD4
  STORE4
  CONST markerSeen
  CONST 0
  STORE4
  CONST lastLogged
  CONST -1
  STORE4
  CONST loggedOrigin
  CONST 0
  STORE4
  CONST loggedOrigin+4
  CONST 0
  STORE4
  CONST loggedOrigin+8
  CONST 0
  STORE4
  CONST gameState
  ARG 8
  syscall 50
  POP
  ; the map's name in the server info, config string 0
  CONST gameState+4096
  CONST gameState
  LOAD4
  ADD
  ARG 8
  CONST s_mapname
  ARG 12
  CONST mapname
  ARG 16
  call InfoValue
  POP
  CONST mappath
  ARG 8
  CONST s_maps
  ARG 12
  call strcpy
  POP
  CONST mappath
  ARG 8
  CONST mapname
  ARG 12
  call strcat
  POP
  CONST mappath
  ARG 8
  CONST s_bsp
  ARG 12
  call strcat
  POP
  CONST mappath
  ARG 8
  syscall 18
  POP
  CONST mappath
  ARG 8
  syscall 36
  POP
  CONST model
  CONST s_model
  ARG 8
  syscall 37
  STORE4
  CONST boneModel
  CONST s_boneModel
  ARG 8
  syscall 37
  STORE4
  CONST iqmModel
  CONST s_iqmModel
  ARG 8
  syscall 37
  STORE4
  CONST hitSound
  CONST s_hit
  ARG 8
  CONST 0
  ARG 12
  syscall 34
  STORE4
  CONST humSound
  CONST s_hum
  ARG 8
  CONST 0
  ARG 12
  syscall 34
  STORE4
  CONST s_click
  ARG 8
  CONST 0
  ARG 12
  syscall 34
  POP
  CONST glconfig
  ARG 8
  syscall 49
  POP
  CONST soundOn+12
  LOAD4
  CONST 0
  EQ in_done
  CONST s_intro
  ARG 8
  CONST s_loop
  ARG 12
  syscall 35
  POP
in_done:
  call CG_MarkFloor
  POP
endproc

; CG_MarkFloor(): with cg_sampleMarks, the mark's fragments and their polygon vertexes
; (the points, white, texture coordinates 0: 24 bytes each, colour at 20). Local 64: i.
proc CG_MarkFloor 72
  CONST numMarks
  CONST 0
  STORE4
  CONST marksOn+12
  LOAD4
  CONST 0
  EQ mf_done
  CONST markShader
  CONST s_decal
  ARG 8
  syscall 39
  STORE4
  CONST numMarks
  CONST 4
  ARG 8
  CONST markCorners
  ARG 12
  CONST markProjection
  ARG 16
  CONST 64
  ARG 20
  CONST markPoints
  ARG 24
  CONST 8
  ARG 28
  CONST markFragments
  ARG 32
  syscall 27
  STORE4
  LOCAL 64
  CONST 0
  STORE4
mf_loop:
  LOCAL 64
  LOAD4
  CONST 64
  GEI mf_print
  ; local 68: the vertex, the point at i * 12
  LOCAL 68
  CONST markVerts
  LOCAL 64
  LOAD4
  CONST 24
  MULI
  ADD
  STORE4
  LOCAL 68
  LOAD4
  CONST markPoints
  LOCAL 64
  LOAD4
  CONST 12
  MULI
  ADD
  LOAD4
  STORE4
  LOCAL 68
  LOAD4
  CONST 4
  ADD
  CONST markPoints+4
  LOCAL 64
  LOAD4
  CONST 12
  MULI
  ADD
  LOAD4
  STORE4
  LOCAL 68
  LOAD4
  CONST 8
  ADD
  CONST markPoints+8
  LOCAL 64
  LOAD4
  CONST 12
  MULI
  ADD
  LOAD4
  STORE4
  LOCAL 68
  LOAD4
  CONST 20
  ADD
  CONST -1
  STORE4
  LOCAL 64
  LOCAL 64
  LOAD4
  CONST 1
  ADD
  STORE4
  CONST 0
  CONST 0
  EQ mf_loop
mf_print:
  CONST s_marks
  ARG 8
  call pstr
  POP
  CONST numMarks
  LOAD4
  ARG 8
  call pint
  POP
  CONST s_nl
  ARG 8
  call pstr
  POP
mf_done:
endproc

; CG_AddMarks(): each fragment of the marked floor as a polygon. Local 64: i, 68: the
; fragment record (first point, point count).
proc CG_AddMarks 72
  LOCAL 64
  CONST 0
  STORE4
am_loop:
  LOCAL 64
  LOAD4
  CONST numMarks
  LOAD4
  GEI am_done
  LOCAL 68
  CONST markFragments
  LOCAL 64
  LOAD4
  CONST 8
  MULI
  ADD
  STORE4
  CONST markShader
  LOAD4
  ARG 8
  LOCAL 68
  LOAD4
  CONST 4
  ADD
  LOAD4
  ARG 12
  CONST markVerts
  LOCAL 68
  LOAD4
  LOAD4
  CONST 24
  MULI
  ADD
  ARG 16
  syscall 42
  POP
  LOCAL 64
  LOCAL 64
  LOAD4
  CONST 1
  ADD
  STORE4
  CONST 0
  CONST 0
  EQ am_loop
am_done:
endproc

; readfield(out): one field of an info string at parsep, at most 63 characters of it, up to
; the next backslash or the end; parsep moves to that delimiter. Local 64: count.
proc readfield 72
  LOCAL 64
  CONST 0
  STORE4
rf_loop:
  CONST parsep
  LOAD4
  LOAD1
  CONST 0
  EQ rf_done
  CONST parsep
  LOAD4
  LOAD1
  CONST 92
  EQ rf_done
  LOCAL 64
  LOAD4
  CONST 63
  GEI rf_skip
  LOCAL 80
  LOAD4
  LOCAL 64
  LOAD4
  ADD
  CONST parsep
  LOAD4
  LOAD1
  STORE1
  LOCAL 64
  LOCAL 64
  LOAD4
  CONST 1
  ADD
  STORE4
rf_skip:
  CONST parsep
  CONST parsep
  LOAD4
  CONST 1
  ADD
  STORE4
  CONST 0
  CONST 0
  EQ rf_loop
rf_done:
  LOCAL 80
  LOAD4
  LOCAL 64
  LOAD4
  ADD
  CONST 0
  STORE1
endproc

; InfoValue(info, key, out): the value of key in an info string, "" when it has none.
proc InfoValue 64
  CONST parsep
  LOCAL 72
  LOAD4
  STORE4
iv_loop:
  CONST parsep
  LOAD4
  LOAD1
  CONST 92
  NE iv_nolead
  CONST parsep
  CONST parsep
  LOAD4
  CONST 1
  ADD
  STORE4
iv_nolead:
  CONST parsep
  LOAD4
  LOAD1
  CONST 0
  EQ iv_none
  CONST keybuf
  ARG 8
  call readfield
  POP
  CONST parsep
  LOAD4
  LOAD1
  CONST 92
  NE iv_noval
  CONST parsep
  CONST parsep
  LOAD4
  CONST 1
  ADD
  STORE4
iv_noval:
  CONST valbuf
  ARG 8
  call readfield
  POP
  CONST keybuf
  ARG 8
  LOCAL 76
  LOAD4
  ARG 12
  call streq
  CONST 0
  EQ iv_loop
  LOCAL 80
  LOAD4
  ARG 8
  CONST valbuf
  ARG 12
  call strcpy
  POP
  CONST 0
  ret
iv_none:
  LOCAL 80
  LOAD4
  CONST 0
  STORE1
endproc

; streq(a, b): 1 when the two texts are equal, else 0.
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

; strcpy(dest, src)
proc strcpy 64
sc_loop:
  LOCAL 72
  LOAD4
  LOCAL 76
  LOAD4
  LOAD1
  STORE1
  LOCAL 76
  LOAD4
  LOAD1
  CONST 0
  EQ sc_done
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
  EQ sc_loop
sc_done:
endproc

; strcat(dest, src)
proc strcat 64
ct_loop:
  LOCAL 72
  LOAD4
  LOAD1
  CONST 0
  EQ ct_end
  LOCAL 72
  LOCAL 72
  LOAD4
  CONST 1
  ADD
  STORE4
  CONST 0
  CONST 0
  EQ ct_loop
ct_end:
  LOCAL 72
  LOAD4
  ARG 8
  LOCAL 76
  LOAD4
  ARG 12
  call strcpy
  POP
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
  syscall 109
  POP
  CONST numbuf
  ARG 8
  syscall 0
  POP
endproc

; fsin(degrees), fcos(degrees): through the engine's sine and cosine.
proc fsin 64
  LOCAL 72
  LOAD4
  CONST 0.017453292f
  MULF
  ARG 8
  syscall 103
  ret
endproc

proc fcos 64
  LOCAL 72
  LOAD4
  CONST 0.017453292f
  MULF
  ARG 8
  syscall 104
  ret
endproc

; AnglesToAxis(angles, axis): forward, left and up of pitch, yaw and roll. Locals: 64 sp,
; 68 cp, 72 sy, 76 cy, 80 sr, 84 cr.
proc AnglesToAxis 96
  LOCAL 64
  LOCAL 104
  LOAD4
  LOAD4
  ARG 8
  call fsin
  STORE4
  LOCAL 68
  LOCAL 104
  LOAD4
  LOAD4
  ARG 8
  call fcos
  STORE4
  LOCAL 72
  LOCAL 104
  LOAD4
  CONST 4
  ADD
  LOAD4
  ARG 8
  call fsin
  STORE4
  LOCAL 76
  LOCAL 104
  LOAD4
  CONST 4
  ADD
  LOAD4
  ARG 8
  call fcos
  STORE4
  LOCAL 80
  LOCAL 104
  LOAD4
  CONST 8
  ADD
  LOAD4
  ARG 8
  call fsin
  STORE4
  LOCAL 84
  LOCAL 104
  LOAD4
  CONST 8
  ADD
  LOAD4
  ARG 8
  call fcos
  STORE4
  ; forward: cp*cy, cp*sy, -sp
  LOCAL 108
  LOAD4
  LOCAL 68
  LOAD4
  LOCAL 76
  LOAD4
  MULF
  STORE4
  LOCAL 108
  LOAD4
  CONST 4
  ADD
  LOCAL 68
  LOAD4
  LOCAL 72
  LOAD4
  MULF
  STORE4
  LOCAL 108
  LOAD4
  CONST 8
  ADD
  LOCAL 64
  LOAD4
  NEGF
  STORE4
  ; left: sr*sp*cy - cr*sy, sr*sp*sy + cr*cy, sr*cp
  LOCAL 108
  LOAD4
  CONST 12
  ADD
  LOCAL 80
  LOAD4
  LOCAL 64
  LOAD4
  MULF
  LOCAL 76
  LOAD4
  MULF
  LOCAL 84
  LOAD4
  LOCAL 72
  LOAD4
  MULF
  SUBF
  STORE4
  LOCAL 108
  LOAD4
  CONST 16
  ADD
  LOCAL 80
  LOAD4
  LOCAL 64
  LOAD4
  MULF
  LOCAL 72
  LOAD4
  MULF
  LOCAL 84
  LOAD4
  LOCAL 76
  LOAD4
  MULF
  ADDF
  STORE4
  LOCAL 108
  LOAD4
  CONST 20
  ADD
  LOCAL 80
  LOAD4
  LOCAL 68
  LOAD4
  MULF
  STORE4
  ; up: cr*sp*cy + sr*sy, cr*sp*sy - sr*cy, cr*cp
  LOCAL 108
  LOAD4
  CONST 24
  ADD
  LOCAL 84
  LOAD4
  LOCAL 64
  LOAD4
  MULF
  LOCAL 76
  LOAD4
  MULF
  LOCAL 80
  LOAD4
  LOCAL 72
  LOAD4
  MULF
  ADDF
  STORE4
  LOCAL 108
  LOAD4
  CONST 28
  ADD
  LOCAL 84
  LOAD4
  LOCAL 64
  LOAD4
  MULF
  LOCAL 72
  LOAD4
  MULF
  LOCAL 80
  LOAD4
  LOCAL 76
  LOAD4
  MULF
  SUBF
  STORE4
  LOCAL 108
  LOAD4
  CONST 32
  ADD
  LOCAL 84
  LOAD4
  LOCAL 68
  LOAD4
  MULF
  STORE4
endproc

; CG_DrawActiveFrame(serverTime)
proc CG_DrawActiveFrame 64
  CONST 0
  ARG 8
  CONST 1.0f
  ARG 12
  syscall 56
  POP
  CONST snapNum
  ARG 8
  CONST snapTime
  ARG 12
  syscall 51
  POP
  CONST snapNum
  LOAD4
  ARG 8
  CONST snap
  ARG 12
  syscall 52
  CONST 0
  EQ df_none
  call CG_RunServerCommands
  POP
  syscall 40
  POP
  call CG_AddEntities
  POP
  call CG_AddMarks
  POP
  LOCAL 72
  LOAD4
  ARG 8
  call CG_RenderView
  POP
  call CG_Sound
  POP
  CONST snapNum
  LOAD4
  ARG 8
  call CG_Log
  POP
df_none:
endproc

; CG_RunServerCommands(): every command up to the snapshot's sequence.
proc CG_RunServerCommands 64
rc_loop:
  CONST lastCommand
  LOAD4
  CONST snap+53768
  LOAD4
  GEI rc_done
  CONST lastCommand
  CONST lastCommand
  LOAD4
  CONST 1
  ADD
  STORE4
  CONST lastCommand
  LOAD4
  ARG 8
  syscall 53
  CONST 0
  EQ rc_loop
  CONST sampleLog+12
  LOAD4
  CONST 0
  EQ rc_loop
  CONST 0
  ARG 8
  CONST word
  ARG 12
  CONST 64
  ARG 16
  syscall 8
  POP
  CONST s_command
  ARG 8
  call pstr
  POP
  CONST word
  ARG 8
  call pstr
  POP
  CONST s_nl
  ARG 8
  call pstr
  POP
  CONST 0
  CONST 0
  EQ rc_loop
rc_done:
endproc

; CG_AddEntities(): one entity per snapshot entity. Locals: 64 index, 68 entity state.
proc CG_AddEntities 72
  LOCAL 64
  CONST 0
  STORE4
ae_loop:
  LOCAL 64
  LOAD4
  CONST snap+512
  LOAD4
  GEI ae_done
  LOCAL 68
  CONST snap+516
  LOCAL 64
  LOAD4
  CONST 208
  MULI
  ADD
  STORE4
  CONST refent
  ARG 8
  CONST 0
  ARG 12
  CONST 140
  ARG 16
  syscall 100
  POP
  CONST refent+8
  CONST model
  LOAD4
  STORE4
  CONST refent+28
  CONST 1.0f
  STORE4
  CONST refent+44
  CONST 1.0f
  STORE4
  CONST refent+60
  CONST 1.0f
  STORE4
  CONST refent+68
  LOCAL 68
  LOAD4
  CONST 24
  ADD
  LOAD4
  STORE4
  CONST refent+72
  LOCAL 68
  LOAD4
  CONST 28
  ADD
  LOAD4
  STORE4
  CONST refent+76
  LOCAL 68
  LOAD4
  CONST 32
  ADD
  LOAD4
  STORE4
  CONST refent
  ARG 8
  syscall 41
  POP
  ; the bone model 32 units to its left, the IQM model 32 to its right
  CONST refent+8
  CONST boneModel
  LOAD4
  STORE4
  CONST refent+72
  CONST refent+72
  LOAD4
  CONST 32.0f
  ADDF
  STORE4
  CONST refent
  ARG 8
  syscall 41
  POP
  CONST refent+8
  CONST iqmModel
  LOAD4
  STORE4
  CONST refent+72
  CONST refent+72
  LOAD4
  CONST 64.0f
  SUBF
  STORE4
  CONST refent
  ARG 8
  syscall 41
  POP
  LOCAL 64
  LOCAL 64
  LOAD4
  CONST 1
  ADD
  STORE4
  CONST 0
  CONST 0
  EQ ae_loop
ae_done:
endproc

; CG_RenderView(serverTime): the view from the player state.
proc CG_RenderView 64
  CONST refdef
  ARG 8
  CONST 0
  ARG 12
  CONST 368
  ARG 16
  syscall 100
  POP
  CONST refdef+8
  CONST glconfig+11304
  LOAD4
  STORE4
  CONST refdef+12
  CONST glconfig+11308
  LOAD4
  STORE4
  CONST refdef+16
  CONST 90.0f
  STORE4
  ; fov_y: twice the angle of the height over the width, in degrees
  CONST refdef+20
  CONST refdef+12
  LOAD4
  CVIF
  ARG 8
  CONST refdef+8
  LOAD4
  CVIF
  ARG 12
  syscall 105
  CONST 114.59156f
  MULF
  STORE4
  CONST refdef+24
  CONST snap+64
  LOAD4
  STORE4
  CONST refdef+28
  CONST snap+68
  LOAD4
  STORE4
  CONST refdef+32
  CONST snap+72
  LOAD4
  CONST snap+208
  LOAD4
  CVIF
  ADDF
  STORE4
  CONST snap+196
  ARG 8
  CONST refdef+36
  ARG 12
  call AnglesToAxis
  POP
  CONST refdef+72
  LOCAL 72
  LOAD4
  STORE4
  CONST refdef+80
  ARG 8
  CONST snap+12
  ARG 12
  CONST 32
  ARG 16
  syscall 101
  POP
  CONST refdef
  ARG 8
  syscall 44
  POP
endproc

; CG_Sound(): the frame's loops are added again each frame; the marker moves forward along
; x and jumps back to its start, and that jump is its turn. Locals: 64 index, 68 entity
; state.
proc CG_Sound 72
  CONST soundOn+12
  LOAD4
  CONST 0
  EQ sd_done
  CONST 0
  ARG 8
  syscall 30
  POP
  LOCAL 64
  CONST 0
  STORE4
sd_loop:
  LOCAL 64
  LOAD4
  CONST snap+512
  LOAD4
  GEI sd_listener
  LOCAL 68
  CONST snap+516
  LOCAL 64
  LOAD4
  CONST 208
  MULI
  ADD
  STORE4
  LOCAL 68
  LOAD4
  LOAD4
  ARG 8
  LOCAL 68
  LOAD4
  CONST 24
  ADD
  ARG 12
  syscall 32
  POP
  LOCAL 68
  LOAD4
  LOAD4
  CONST 64
  NE sd_next
  CONST 64
  ARG 8
  LOCAL 68
  LOAD4
  CONST 24
  ADD
  ARG 12
  CONST still
  ARG 16
  CONST humSound
  LOAD4
  ARG 20
  syscall 31
  POP
  ; the turn: seen before, and now further back along x
  CONST markerSeen
  LOAD4
  CONST 0
  EQ sd_seen
  LOCAL 68
  LOAD4
  CONST 24
  ADD
  LOAD4
  CONST markerX
  LOAD4
  GEF sd_seen
  CONST 0
  ARG 8
  CONST 64
  ARG 12
  CONST 0
  ARG 16
  CONST hitSound
  LOAD4
  ARG 20
  syscall 28
  POP
sd_seen:
  CONST markerX
  LOCAL 68
  LOAD4
  CONST 24
  ADD
  LOAD4
  STORE4
  CONST markerSeen
  CONST 1
  STORE4
sd_next:
  LOCAL 64
  LOCAL 64
  LOAD4
  CONST 1
  ADD
  STORE4
  CONST 0
  CONST 0
  EQ sd_loop
sd_listener:
  CONST snap+184
  LOAD4
  ARG 8
  CONST refdef+24
  ARG 12
  syscall 32
  POP
  CONST snap+184
  LOAD4
  ARG 8
  CONST refdef+24
  ARG 12
  CONST refdef+36
  ARG 16
  CONST 0
  ARG 20
  syscall 33
  POP
sd_done:
endproc

; CG_Log(snapNum): a new snapshot, and the origin when it changed. Locals: 64 moved, 68 axis.
proc CG_Log 72
  CONST sampleLog+12
  LOAD4
  CONST 0
  EQ lg_done
  LOCAL 80
  LOAD4
  CONST lastLogged
  LOAD4
  EQ lg_done
  CONST lastLogged
  LOCAL 80
  LOAD4
  STORE4
  CONST s_snapshot
  ARG 8
  call pstr
  POP
  LOCAL 80
  LOAD4
  ARG 8
  call pint
  POP
  CONST s_comma
  ARG 8
  call pstr
  POP
  CONST snap+512
  LOAD4
  ARG 8
  call pint
  POP
  CONST s_entities
  ARG 8
  call pstr
  POP
  LOCAL 64
  CONST 0
  STORE4
  LOCAL 68
  CONST 0
  STORE4
lg_axes:
  CONST snap+64
  LOCAL 68
  LOAD4
  CONST 4
  MULI
  ADD
  LOAD4
  CVFI
  CONST loggedOrigin
  LOCAL 68
  LOAD4
  CONST 4
  MULI
  ADD
  LOAD4
  EQ lg_same
  LOCAL 64
  CONST 1
  STORE4
lg_same:
  CONST loggedOrigin
  LOCAL 68
  LOAD4
  CONST 4
  MULI
  ADD
  CONST snap+64
  LOCAL 68
  LOAD4
  CONST 4
  MULI
  ADD
  LOAD4
  CVFI
  STORE4
  LOCAL 68
  LOCAL 68
  LOAD4
  CONST 1
  ADD
  STORE4
  LOCAL 68
  LOAD4
  CONST 3
  LTI lg_axes
  LOCAL 64
  LOAD4
  CONST 0
  EQ lg_done
  CONST s_origin
  ARG 8
  call pstr
  POP
  CONST loggedOrigin
  LOAD4
  ARG 8
  call pint
  POP
  CONST s_sp
  ARG 8
  call pstr
  POP
  CONST loggedOrigin+4
  LOAD4
  ARG 8
  call pint
  POP
  CONST s_sp
  ARG 8
  call pstr
  POP
  CONST loggedOrigin+8
  LOAD4
  ARG 8
  call pint
  POP
  CONST s_nl
  ARG 8
  call pstr
  POP
lg_done:
endproc

.data
  .word 0              ; address 0 is the null pointer
lastCommand: .word 0
lastLogged: .word -1
model: .word 0
boneModel: .word 0
iqmModel: .word 0
snapNum: .word 0
snapTime: .word 0
parsep: .word 0
loggedOrigin: .word 0, 0, 0
hitSound: .word 0
humSound: .word 0
markerSeen: .word 0
markerX: .word 0
still: .word 0, 0, 0
numMarks: .word 0
markShader: .word 0
markCorners: .float 112, 184, 8, 112, 216, 8, 144, 216, 8, 144, 184, 8
markProjection: .float 0, 0, -32

.lit
s_cvar: .string "cg_sampleLog"
s_zero: .string "0"
s_mapname: .string "mapname"
s_maps: .string "maps/"
s_bsp: .string ".bsp"
s_model: .string "models/sample/entity.md3"
s_boneModel: .string "models/lf/bones.mdr"
s_iqmModel: .string "models/lf/joints.iqm"
s_hit: .string "sound/feedback/hit.wav"
s_hum: .string "sound/world/marker_hum.wav"
s_click: .string "sound/misc/menu_click.wav"
s_soundcvar: .string "cg_sampleSound"
s_one: .string "1"
s_intro: .string "music/intro.ogg"
s_loop: .string "music/loop.ogg"
s_snapshot: .string "sample cgame: snapshot "
s_comma: .string ", "
s_entities: .string " entities\n"
s_origin: .string "sample cgame: origin "
s_command: .string "sample cgame: server command "
s_sp: .string " "
s_key: .string "sample cgame: key "
s_nl: .string "\n"
s_markscvar: .string "cg_sampleMarks"
s_decal: .string "textures/lf/decal"
s_marks: .string "sample cgame: marks "
  .align 4             ; the records below lie on word boundaries

.bss
sampleLog: .space 272
soundOn: .space 272
gameState: .space 20100
glconfig: .space 11332
snap: .space 53772
refent: .space 140
refdef: .space 368
keybuf: .space 64
valbuf: .space 64
mapname: .space 64
mappath: .space 80
numbuf: .space 16
word: .space 64
marksOn: .space 272
markPoints: .space 768
markFragments: .space 64
markVerts: .space 1536
