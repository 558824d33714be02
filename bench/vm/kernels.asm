; kernels.asm: the interpreter's benchmark kernels. vmMain(kernel, n) runs one kernel n
; times (or to size n); kernels_native.cpp holds the same kernels in C.
;   0 init (fills the buffers)   1 loop   2 recursion (fib n)   3 calls with arguments
;   4 block copy   5 float arithmetic   6 checksum   7 sieve   8 matrix product

proc vmMain 16
  LOCAL 28
  LOAD4
  ARG 8
  LOCAL 24
  LOAD4
  CONST 0
  NE m1
  call k_init
  ret
m1:
  LOCAL 24
  LOAD4
  CONST 1
  NE m2
  call k_loop
  ret
m2:
  LOCAL 24
  LOAD4
  CONST 2
  NE m3
  call k_fib
  ret
m3:
  LOCAL 24
  LOAD4
  CONST 3
  NE m4
  call k_calls
  ret
m4:
  LOCAL 24
  LOAD4
  CONST 4
  NE m5
  call k_copy
  ret
m5:
  LOCAL 24
  LOAD4
  CONST 5
  NE m6
  call k_float
  ret
m6:
  LOCAL 24
  LOAD4
  CONST 6
  NE m7
  call k_sum
  ret
m7:
  LOCAL 24
  LOAD4
  CONST 7
  NE m8
  call k_sieve
  ret
m8:
  call k_matrix
  ret
endproc

; bufC[i] = i * 7; matA[i] = i % 7; matB[i] = i % 5
proc k_init 12
  LOCAL 8
  CONST 0
  STORE4
  goto condF
fill:
  LOCAL 8
  LOAD4
  CONST bufC
  ADD
  LOCAL 8
  LOAD4
  CONST 7
  MULI
  STORE1
  LOCAL 8
  LOCAL 8
  LOAD4
  CONST 1
  ADD
  STORE4
condF:
  LOCAL 8
  LOAD4
  CONST 4096
  LTI fill
  LOCAL 8
  CONST 0
  STORE4
  goto condM
fillM:
  LOCAL 8
  LOAD4
  CONST 2
  LSH
  CONST matA
  ADD
  LOCAL 8
  LOAD4
  CONST 7
  MODI
  STORE4
  LOCAL 8
  LOAD4
  CONST 2
  LSH
  CONST matB
  ADD
  LOCAL 8
  LOAD4
  CONST 5
  MODI
  STORE4
  LOCAL 8
  LOCAL 8
  LOAD4
  CONST 1
  ADD
  STORE4
condM:
  LOCAL 8
  LOAD4
  CONST 256
  LTI fillM
  CONST 0
  ret
endproc

; s += i ^ (i >> 3) for i < n
proc k_loop 16
  LOCAL 8
  CONST 0
  STORE4
  LOCAL 12
  CONST 0
  STORE4
  goto cond1
body1:
  LOCAL 12
  LOCAL 12
  LOAD4
  LOCAL 8
  LOAD4
  LOCAL 8
  LOAD4
  CONST 3
  RSHI
  BXOR
  ADD
  STORE4
  LOCAL 8
  LOCAL 8
  LOAD4
  CONST 1
  ADD
  STORE4
cond1:
  LOCAL 8
  LOAD4
  LOCAL 24
  LOAD4
  LTI body1
  LOCAL 12
  LOAD4
  ret
endproc

proc k_fib 16
  LOCAL 24
  LOAD4
  CONST 2
  GEI recurse
  LOCAL 24
  LOAD4
  ret
recurse:
  LOCAL 12
  LOCAL 24
  LOAD4
  CONST 1
  SUB
  ARG 8
  call k_fib
  STORE4
  LOCAL 24
  LOAD4
  CONST 2
  SUB
  ARG 8
  call k_fib
  LOCAL 12
  LOAD4
  ADD
  ret
endproc

proc add3 8
  LOCAL 16
  LOAD4
  LOCAL 20
  LOAD4
  ADD
  LOCAL 24
  LOAD4
  ADD
  ret
endproc

; s = add3(s, i, 7) for i < n
proc k_calls 28
  LOCAL 20
  CONST 0
  STORE4
  LOCAL 24
  CONST 0
  STORE4
  goto cond3
body3:
  LOCAL 24
  LOCAL 24
  LOAD4
  ARG 8
  LOCAL 20
  LOAD4
  ARG 12
  CONST 7
  ARG 16
  call add3
  STORE4
  LOCAL 20
  LOCAL 20
  LOAD4
  CONST 1
  ADD
  STORE4
cond3:
  LOCAL 20
  LOAD4
  LOCAL 36
  LOAD4
  LTI body3
  LOCAL 24
  LOAD4
  ret
endproc

; n round trips of 1024 bytes between two buffers
proc k_copy 16
  LOCAL 8
  CONST 0
  STORE4
  goto cond4
body4:
  CONST bufA
  CONST bufC
  BLOCK_COPY 1024
  CONST bufB
  CONST bufA
  BLOCK_COPY 1024
  LOCAL 8
  LOCAL 8
  LOAD4
  CONST 1
  ADD
  STORE4
cond4:
  LOCAL 8
  LOAD4
  LOCAL 24
  LOAD4
  LTI body4
  CONST bufB+100
  LOAD4
  ret
endproc

; x = x * 0.999 + 1, n times; returns (int)(x * 1000)
proc k_float 16
  LOCAL 8
  CONST 0
  STORE4
  LOCAL 12
  CONST 0.0f
  STORE4
  goto cond5
body5:
  LOCAL 12
  LOCAL 12
  LOAD4
  CONST 0.999f
  MULF
  CONST 1.0f
  ADDF
  STORE4
  LOCAL 8
  LOCAL 8
  LOAD4
  CONST 1
  ADD
  STORE4
cond5:
  LOCAL 8
  LOAD4
  LOCAL 24
  LOAD4
  LTI body5
  LOCAL 12
  LOAD4
  CONST 1000.0f
  MULF
  CVFI
  ret
endproc

; h = h * 33 + byte over the 4096 bytes of bufC, n passes
proc k_sum 20
  LOCAL 12
  CONST 5381
  STORE4
  LOCAL 16
  CONST 0
  STORE4
  goto condP
passLoop:
  LOCAL 8
  CONST 0
  STORE4
  goto condI
byteLoop:
  LOCAL 12
  LOCAL 12
  LOAD4
  CONST 5
  LSH
  LOCAL 12
  LOAD4
  ADD
  LOCAL 8
  LOAD4
  CONST bufC
  ADD
  LOAD1
  ADD
  STORE4
  LOCAL 8
  LOCAL 8
  LOAD4
  CONST 1
  ADD
  STORE4
condI:
  LOCAL 8
  LOAD4
  CONST 4096
  LTI byteLoop
  LOCAL 16
  LOCAL 16
  LOAD4
  CONST 1
  ADD
  STORE4
condP:
  LOCAL 16
  LOAD4
  LOCAL 28
  LOAD4
  LTI passLoop
  LOCAL 12
  LOAD4
  ret
endproc

; the primes below 8192, n times; returns their count
proc k_sieve 24
  LOCAL 20
  CONST 0
  STORE4
  goto condR
repS:
  LOCAL 8
  CONST 0
  STORE4
  goto condC
clr:
  LOCAL 8
  LOAD4
  CONST sieve
  ADD
  CONST 1
  STORE1
  LOCAL 8
  LOCAL 8
  LOAD4
  CONST 1
  ADD
  STORE4
condC:
  LOCAL 8
  LOAD4
  CONST 8192
  LTI clr
  LOCAL 16
  CONST 0
  STORE4
  LOCAL 8
  CONST 2
  STORE4
  goto condO
outer:
  LOCAL 8
  LOAD4
  CONST sieve
  ADD
  LOAD1
  CONST 0
  EQ nextO
  LOCAL 16
  LOCAL 16
  LOAD4
  CONST 1
  ADD
  STORE4
  LOCAL 12
  LOCAL 8
  LOAD4
  LOCAL 8
  LOAD4
  ADD
  STORE4
  goto condJ
inner:
  LOCAL 12
  LOAD4
  CONST sieve
  ADD
  CONST 0
  STORE1
  LOCAL 12
  LOCAL 12
  LOAD4
  LOCAL 8
  LOAD4
  ADD
  STORE4
condJ:
  LOCAL 12
  LOAD4
  CONST 8192
  LTI inner
nextO:
  LOCAL 8
  LOCAL 8
  LOAD4
  CONST 1
  ADD
  STORE4
condO:
  LOCAL 8
  LOAD4
  CONST 8192
  LTI outer
  LOCAL 20
  LOCAL 20
  LOAD4
  CONST 1
  ADD
  STORE4
condR:
  LOCAL 20
  LOAD4
  LOCAL 32
  LOAD4
  LTI repS
  LOCAL 16
  LOAD4
  ret
endproc

; matC = matA x matB (16 x 16 integers), n times; returns three elements of matC summed
proc k_matrix 28
  LOCAL 24
  CONST 0
  STORE4
  goto condRep
repM:
  LOCAL 8
  CONST 0
  STORE4
  goto condI2
loopI:
  LOCAL 12
  CONST 0
  STORE4
  goto condJ2
loopJ:
  LOCAL 20
  CONST 0
  STORE4
  LOCAL 16
  CONST 0
  STORE4
  goto condK
loopK:
  LOCAL 20
  LOCAL 20
  LOAD4
  LOCAL 8
  LOAD4
  CONST 4
  LSH
  LOCAL 16
  LOAD4
  ADD
  CONST 2
  LSH
  CONST matA
  ADD
  LOAD4
  LOCAL 16
  LOAD4
  CONST 4
  LSH
  LOCAL 12
  LOAD4
  ADD
  CONST 2
  LSH
  CONST matB
  ADD
  LOAD4
  MULI
  ADD
  STORE4
  LOCAL 16
  LOCAL 16
  LOAD4
  CONST 1
  ADD
  STORE4
condK:
  LOCAL 16
  LOAD4
  CONST 16
  LTI loopK
  LOCAL 8
  LOAD4
  CONST 4
  LSH
  LOCAL 12
  LOAD4
  ADD
  CONST 2
  LSH
  CONST matC
  ADD
  LOCAL 20
  LOAD4
  STORE4
  LOCAL 12
  LOCAL 12
  LOAD4
  CONST 1
  ADD
  STORE4
condJ2:
  LOCAL 12
  LOAD4
  CONST 16
  LTI loopJ
  LOCAL 8
  LOCAL 8
  LOAD4
  CONST 1
  ADD
  STORE4
condI2:
  LOCAL 8
  LOAD4
  CONST 16
  LTI loopI
  LOCAL 24
  LOCAL 24
  LOAD4
  CONST 1
  ADD
  STORE4
condRep:
  LOCAL 24
  LOAD4
  LOCAL 36
  LOAD4
  LTI repM
  CONST matC
  LOAD4
  CONST matC+68
  LOAD4
  ADD
  CONST matC+1020
  LOAD4
  ADD
  ret
endproc

.bss
bufA: .space 1024
bufB: .space 1024
bufC: .space 4096
sieve: .space 8192
matA: .space 1024
matB: .space 1024
matC: .space 1024
