; ui.asm: the sample user interface in YVM assembly, assembled at build time into
; vm/ui.yvm. The same module as ui_main.cpp: entry 0 reports interface version 6, every
; other entry answers 0. The command lies at FRAME + 8 (LOCAL 72 with a frame of 64).

proc vmMain 64
  LOCAL 72
  LOAD4
  CONST 0
  EQ version
  CONST 0
  ret
version:
  CONST 6
  ret
endproc
