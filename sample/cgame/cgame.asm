; cgame.asm: the sample client game in YVM assembly, assembled at build time into
; vm/cgame.yvm. The same module as cg_main.cpp: every entry gives its least answer, -1 for
; the player under the crosshair (4) and the last attacker (5), 0 for everything else.
; The command lies at FRAME + 8 (LOCAL 72 with a frame of 64).

proc vmMain 64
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
