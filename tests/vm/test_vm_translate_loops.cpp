// Differential images of the translator's loop forms beyond an innermost loop's words in
// registers: a loop around an inner loop keeping its own words, stores at a loop word
// plus a constant, a loop word updated with another frame word, byte arrays filled by a
// loop, and loads at a loop word plus a constant in such loops; each against the
// interpreter, and their data errors against the plain translation.
#include "programs/program_runner.h"
#include "vm_differential.h"

using namespace vmtest;

namespace {

// Constants stored through a loop word plus a constant (to the module's data, and through
// a word pointing below another loop word, onto it: a word, a byte and a half), and a loop
// word updated with another frame word (kept in a register, from the frame, itself), in a
// write-back loop and then in a write-through one (its constant-address load). When the
// second argument's low byte is 0xF0, the stores onto the word go to that address instead,
// which ends in the data error when it lies outside the data.
const char kIndexedStores[] = R"(
proc vmMain 32
  LOCAL 8
  CONST 0
  STORE4
  LOCAL 12
  LOCAL 44
  LOAD4
  STORE4
  LOCAL 16
  LOCAL 12
  CONST 4
  SUB
  STORE4
  LOCAL 48
  LOAD4
  CONST 255
  BAND
  CONST 240
  NE near
  LOCAL 16
  LOCAL 48
  LOAD4
  CONST 4
  SUB
  STORE4
near:
  LOCAL 20
  LOCAL 48
  LOAD4
  STORE4
  LOCAL 24
  CONST 3
  STORE4
  goto cond
body:
  LOCAL 8
  LOAD4
  CONST buf
  ADD
  CONST 85
  STORE1
  LOCAL 8
  LOAD4
  CONST buf+2
  ADD
  CONST -3
  STORE2
  LOCAL 8
  LOAD4
  CONST buf+4
  ADD
  CONST 305419896
  STORE4
  LOCAL 12
  LOCAL 12
  LOAD4
  LOCAL 8
  LOAD4
  ADD
  STORE4
  LOCAL 12
  LOCAL 12
  LOAD4
  LOCAL 20
  LOAD4
  SUB
  STORE4
  LOCAL 12
  LOCAL 12
  LOAD4
  LOCAL 24
  LOAD4
  MULI
  STORE4
  LOCAL 12
  LOCAL 12
  LOAD4
  LOCAL 8
  LOAD4
  BOR
  STORE4
  LOCAL 12
  LOCAL 12
  LOAD4
  LOCAL 20
  LOAD4
  BXOR
  STORE4
  LOCAL 12
  LOCAL 12
  LOAD4
  LOCAL 12
  LOAD4
  ADD
  STORE4
  LOCAL 8
  LOAD4
  CONST 7
  BAND
  CONST 5
  NE skip
  LOCAL 16
  LOAD4
  CONST 4
  ADD
  CONST 7
  STORE4
  LOCAL 16
  LOAD4
  CONST 5
  ADD
  CONST 9
  STORE1
  LOCAL 16
  LOAD4
  CONST 6
  ADD
  CONST 4660
  STORE2
skip:
  LOCAL 8
  LOCAL 8
  LOAD4
  CONST 1
  ADD
  STORE4
cond:
  LOCAL 8
  LOAD4
  CONST 24
  LTI body
  LOCAL 8
  CONST 0
  STORE4
  goto cond2
body2:
  LOCAL 16
  LOAD4
  CONST 4
  ADD
  CONST 7
  STORE4
  LOCAL 16
  LOAD4
  CONST 5
  ADD
  CONST 9
  STORE1
  LOCAL 16
  LOAD4
  CONST 6
  ADD
  CONST 4660
  STORE2
  LOCAL 28
  CONST buf+8
  LOAD4
  STORE4
  LOCAL 8
  LOAD4
  CONST buf+1
  ADD
  CONST 85
  STORE1
  LOCAL 8
  LOAD4
  CONST buf+3
  ADD
  CONST -3
  STORE2
  LOCAL 8
  LOAD4
  CONST buf+5
  ADD
  CONST 305419896
  STORE4
  LOCAL 12
  LOCAL 12
  LOAD4
  LOCAL 8
  LOAD4
  ADD
  STORE4
  LOCAL 12
  LOCAL 12
  LOAD4
  LOCAL 20
  LOAD4
  SUB
  STORE4
  LOCAL 12
  LOCAL 12
  LOAD4
  LOCAL 24
  LOAD4
  MULI
  STORE4
  LOCAL 12
  LOCAL 12
  LOAD4
  LOCAL 8
  LOAD4
  BOR
  STORE4
  LOCAL 12
  LOCAL 12
  LOAD4
  LOCAL 20
  LOAD4
  BXOR
  STORE4
  LOCAL 12
  LOCAL 12
  LOAD4
  LOCAL 12
  LOAD4
  ADD
  STORE4
  LOCAL 8
  LOCAL 8
  LOAD4
  CONST 1
  ADD
  STORE4
cond2:
  LOCAL 8
  LOAD4
  CONST 16
  LTI body2
  LOCAL 12
  LOAD4
  LOCAL 20
  LOAD4
  BXOR
  LOCAL 24
  LOAD4
  ADD
  CONST buf
  LOAD4
  ADD
  CONST buf+20
  LOAD4
  ADD
  LOCAL 28
  LOAD4
  ADD
  ret
endproc
.bss
buf: .space 32
)";

// A loop around one inner loop, both keeping words in registers (the outer one's counter
// and the word both use in one register, its count in another): the inner loop writes its
// words back on the way out, stores through computed addresses to the data, into the frame
// beside its words and onto the outer loop's count, and writes a byte of that count
// directly, so the outer loop must find the count in the frame again. The first argument
// (masked small) bounds the outer loop.
const char kNestedWriteBack[] = R"(
proc vmMain 40
  LOCAL 16
  CONST 0
  STORE4
  LOCAL 28
  CONST 0
  STORE4
  LOCAL 8
  CONST 1
  STORE4
  goto condO
outer:
  LOCAL 8
  LOAD4
  CONST 31
  BAND
  CONST buf
  ADD
  LOAD1
  CONST 0
  EQ nz
  LOCAL 16
  LOCAL 16
  LOAD4
  CONST 3
  ADD
  STORE4
nz:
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
  CONST 31
  BAND
  CONST buf
  ADD
  LOCAL 8
  LOAD4
  STORE1
  LOCAL 28
  CONST 0
  ADD
  LOCAL 12
  LOAD4
  STORE4
  LOCAL 12
  LOAD4
  CONST 7
  BAND
  CONST 3
  NE noc
  LOCAL 16
  CONST 0
  ADD
  LOCAL 12
  LOAD4
  STORE4
  LOCAL 17
  CONST 85
  STORE1
noc:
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
  CONST 40
  LTI inner
  LOCAL 8
  LOCAL 8
  LOAD4
  CONST 1
  ADD
  STORE4
condO:
  LOCAL 8
  LOAD4
  LOCAL 52
  LOAD4
  CONST 15
  BAND
  LTI outer
  LOCAL 16
  LOAD4
  LOCAL 28
  LOAD4
  BXOR
  CONST buf
  LOAD4
  ADD
  CONST buf+8
  LOAD4
  ADD
  ret
endproc
.bss
buf: .space 32
)";

// A loop around one inner loop that writes through: entered first from before both loops
// straight into the inner loop's test, left by a jump out of the inner loop into the outer
// one, with a byte of the outer loop's counter written through a computed address inside
// the inner loop; and, when the second argument's low byte is 0xF0, a store at that address
// inside the inner loop, which ends in the data error when it lies outside the data.
const char kNestedWriteThrough[] = R"(
proc vmMain 40
  LOCAL 16
  CONST 0
  STORE4
  LOCAL 8
  CONST 0
  STORE4
  LOCAL 12
  CONST 30
  STORE4
  goto condJ
outer:
  LOCAL 16
  LOCAL 16
  LOAD4
  LOCAL 8
  LOAD4
  ADD
  STORE4
  LOCAL 12
  LOCAL 8
  LOAD4
  STORE4
  goto condJ
inner:
  LOCAL 12
  LOAD4
  CONST 31
  BAND
  CONST buf
  ADD
  LOCAL 16
  LOAD4
  STORE1
  LOCAL 12
  LOAD4
  CONST 33
  EQ brk
  LOCAL 12
  LOAD4
  CONST 32
  NE nolow
  LOCAL 8
  CONST 0
  ADD
  CONST 13
  STORE1
nolow:
  LOCAL 56
  LOAD4
  CONST 255
  BAND
  CONST 240
  NE nobad
  LOCAL 12
  LOAD4
  CONST 20
  LTI nobad
  LOCAL 56
  LOAD4
  LOCAL 12
  LOAD4
  STORE4
nobad:
  LOCAL 12
  LOCAL 12
  LOAD4
  CONST 5
  ADD
  STORE4
condJ:
  LOCAL 12
  LOAD4
  CONST 40
  LTI inner
brk:
  LOCAL 8
  LOCAL 8
  LOAD4
  CONST 1
  ADD
  STORE4
  LOCAL 8
  LOAD4
  LOCAL 52
  LOAD4
  CONST 15
  BAND
  LTI outer
  LOCAL 16
  LOAD4
  LOCAL 12
  LOAD4
  BXOR
  LOCAL 8
  LOAD4
  ADD
  CONST buf
  LOAD4
  ADD
  CONST buf+8
  LOAD4
  ADD
  ret
endproc
.bss
buf: .space 32
)";

// A loop around one inner loop where the outer loop keeps a word that overlaps one of the
// inner loop's words, which the inner loop updates: the inner loop reads the outer loop's
// word from the frame, not from the outer loop's register, even as an operation's operand.
const char kNestedOverlap[] = R"(
proc vmMain 40
  LOCAL 12
  CONST 0
  STORE4
  LOCAL 16
  CONST 0
  STORE4
  LOCAL 20
  CONST 0
  STORE4
  goto condO
outer:
  LOCAL 14
  LOCAL 14
  LOAD4
  CONST 257
  ADD
  STORE4
  LOCAL 14
  LOAD4
  CONST 0
  EQ skip
  LOCAL 14
  LOCAL 14
  LOAD4
  CONST 3
  BOR
  STORE4
skip:
  LOCAL 28
  CONST 0
  STORE4
  goto condK
inner:
  LOCAL 12
  LOCAL 12
  LOAD4
  LOCAL 28
  LOAD4
  CONST 16
  LSH
  ADD
  STORE4
  LOCAL 28
  LOAD4
  CONST 7
  BAND
  CONST 2
  LSH
  CONST buf
  ADD
  LOCAL 14
  LOAD4
  LOCAL 28
  LOAD4
  CONST 3
  BAND
  ADD
  STORE4
  LOCAL 28
  LOCAL 28
  LOAD4
  CONST 1
  ADD
  STORE4
condK:
  LOCAL 28
  LOAD4
  CONST 5
  LTI inner
  LOCAL 20
  LOCAL 20
  LOAD4
  CONST 1
  ADD
  STORE4
condO:
  LOCAL 20
  LOAD4
  CONST 4
  LTI outer
  LOCAL 12
  LOAD4
  CONST buf
  LOAD4
  ADD
  CONST buf+4
  LOAD4
  ADD
  CONST buf+8
  LOAD4
  ADD
  LOCAL 16
  LOAD4
  ADD
  ret
endproc
.bss
buf: .space 32
)";

// Loads at a loop word plus a constant, of each width, sign-extended or not, taken by a
// comparison, by an operation as its second operand and stored to a frame word; in a loop
// around an inner one and in the inner one.
const char kIndexedLoads[] = R"(
proc vmMain 32
  LOCAL 8
  CONST 0
  STORE4
  LOCAL 16
  CONST 0
  STORE4
outer:
  LOCAL 8
  LOAD4
  CONST buf
  ADD
  LOAD1
  CONST 0
  EQ zero
  LOCAL 16
  LOCAL 16
  LOAD4
  LOCAL 8
  LOAD4
  CONST buf+1
  ADD
  LOAD1
  SEX8
  ADD
  STORE4
zero:
  LOCAL 24
  LOCAL 8
  LOAD4
  CONST buf+2
  ADD
  LOAD2
  SEX16
  STORE4
  LOCAL 16
  LOCAL 16
  LOAD4
  LOCAL 24
  LOAD4
  BXOR
  STORE4
  LOCAL 12
  CONST 0
  STORE4
  goto condJ
inner:
  LOCAL 16
  LOCAL 16
  LOAD4
  LOCAL 12
  LOAD4
  CONST buf+4
  ADD
  LOAD4
  ADD
  STORE4
  LOCAL 16
  LOCAL 16
  LOAD4
  LOCAL 12
  LOAD4
  CONST buf+6
  ADD
  LOAD2
  SUB
  STORE4
  LOCAL 12
  LOCAL 12
  LOAD4
  CONST 3
  ADD
  STORE4
condJ:
  LOCAL 12
  LOAD4
  CONST 12
  LTI inner
  LOCAL 8
  LOCAL 8
  LOAD4
  CONST 1
  ADD
  STORE4
  LOCAL 8
  LOAD4
  LOCAL 44
  LOAD4
  CONST 15
  BAND
  LTI outer
  LOCAL 16
  LOAD4
  ret
endproc
.data
buf:
  .byte 0, 200, 3, 128, 0, 7, 255, 1, 9, 0, 130, 44, 5, 250, 0, 66
  .byte 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16
)";

// A load at a loop word plus a constant that goes outside the data when the loop word
// starts at the third argument (when its low byte is 0xF0): the data error.
const char kIndexedLoadOutside[] = R"(
proc vmMain 32
  LOCAL 8
  CONST 0
  STORE4
  LOCAL 12
  CONST 0
  STORE4
  LOCAL 48
  LOAD4
  CONST 255
  BAND
  CONST 240
  NE sum
  LOCAL 8
  LOCAL 48
  LOAD4
  STORE4
sum:
  LOCAL 12
  LOCAL 12
  LOAD4
  LOCAL 8
  LOAD4
  CONST buf
  ADD
  LOAD4
  ADD
  STORE4
  LOCAL 8
  LOCAL 8
  LOAD4
  CONST 4
  ADD
  STORE4
  LOCAL 8
  LOAD4
  CONST 16
  LTI sum
  LOCAL 12
  LOAD4
  ret
endproc
.data
buf:
  .word 1, 20, 300, 4000
)";

// Byte arrays filled by a loop with a constant: run once from a start at or past the end
// (the loop is entered by falling into its body), from a start the second argument sets,
// and one that reaches into the program stack's lowest part (below every frame), which goes
// one store at a time. When the third argument's low byte is 0xF0 the second fill starts
// there, which ends in the data error (below the data's start, or past its end).
const char kFillLoops[] = R"(
proc vmMain 32
  LOCAL 8
  LOCAL 44
  LOAD4
  CONST 63
  BAND
  STORE4
fillA:
  LOCAL 8
  LOAD4
  CONST buf
  ADD
  CONST 90
  STORE1
  LOCAL 8
  LOCAL 8
  LOAD4
  CONST 1
  ADD
  STORE4
  LOCAL 8
  LOAD4
  CONST 8
  LTI fillA
  LOCAL 12
  LOCAL 44
  LOAD4
  CONST 15
  BAND
  STORE4
  LOCAL 48
  LOAD4
  CONST 255
  BAND
  CONST 240
  NE fillB
  LOCAL 12
  LOCAL 48
  LOAD4
  STORE4
fillB:
  LOCAL 12
  LOAD4
  CONST 4
  ADD
  CONST 7
  STORE1
  LOCAL 12
  LOCAL 12
  LOAD4
  CONST 1
  ADD
  STORE4
  LOCAL 12
  LOAD4
  CONST 30
  LTI fillB
  LOCAL 16
  CONST 0
  STORE4
  goto condC
fillC:
  LOCAL 16
  LOAD4
  CONST 32752
  ADD
  CONST 3
  STORE1
  LOCAL 16
  LOCAL 16
  LOAD4
  CONST 1
  ADD
  STORE4
condC:
  LOCAL 16
  LOAD4
  CONST 64
  LTI fillC
  LOCAL 8
  LOAD4
  LOCAL 12
  LOAD4
  ADD
  LOCAL 16
  LOAD4
  ADD
  CONST buf
  LOAD4
  ADD
  CONST buf+8
  LOAD4
  ADD
  ret
endproc
.bss
buf: .space 16
)";

// A fill loop that runs past the data's end (so small an image has 128 KB of data): it goes
// one store at a time, into the data error.
const char kFillPastTheEnd[] = R"(
proc vmMain 32
  LOCAL 8
  CONST 0
  STORE4
  goto cond
fill:
  LOCAL 8
  LOAD4
  CONST 131068
  ADD
  CONST 3
  STORE1
  LOCAL 8
  LOCAL 8
  LOAD4
  CONST 1
  ADD
  STORE4
cond:
  LOCAL 8
  LOAD4
  CONST 64
  LTI fill
  LOCAL 8
  LOAD4
  ret
endproc
)";

// The matrix kernel's nest with every form of both kinds in it: a loop around a
// write-back inner loop whose records multiply two loads through computed addresses into
// its sum, and read and store through an address the second argument moves (with 0 onto
// the loops' own words: the loads read all four, the store hits the sum and the outer
// loop's total; or out of the data); the outer loop adds a product of its own to the sum
// (in the register both loops share) and stores it through a computed address. The first
// argument (masked small) bounds the outer loop.
const char kNestedProducts[] = R"(
proc vmMain 32
  LOCAL 20
  CONST 0
  STORE4
  LOCAL 24
  LOCAL 8
  LOCAL 48
  LOAD4
  ADD
  STORE4
  LOCAL 8
  CONST 0
  STORE4
  goto condJ
loopJ:
  LOCAL 16
  CONST 0
  STORE4
  LOCAL 12
  CONST 0
  STORE4
  goto condK
loopK:
  LOCAL 16
  LOCAL 16
  LOAD4
  LOCAL 8
  LOAD4
  CONST 2
  LSH
  LOCAL 12
  LOAD4
  ADD
  CONST 15
  BAND
  CONST 2
  LSH
  CONST matA
  ADD
  LOAD4
  LOCAL 12
  LOAD4
  CONST 2
  LSH
  LOCAL 8
  LOAD4
  ADD
  CONST 15
  BAND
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
  LOCAL 24
  LOAD4
  LOCAL 12
  LOAD4
  CONST 2
  LSH
  ADD
  LOAD4
  LOCAL 12
  LOAD4
  CONST 2
  LSH
  CONST matA
  ADD
  LOAD4
  MULI
  SUB
  STORE4
  LOCAL 24
  LOAD4
  LOCAL 12
  LOAD4
  CONST 1
  BAND
  CONST 2
  LSH
  ADD
  CONST 8
  ADD
  LOCAL 16
  LOAD4
  STORE4
  LOCAL 12
  LOCAL 12
  LOAD4
  CONST 1
  ADD
  STORE4
condK:
  LOCAL 12
  LOAD4
  CONST 4
  LTI loopK
  LOCAL 20
  LOCAL 20
  LOAD4
  LOCAL 16
  LOAD4
  ADD
  STORE4
  LOCAL 16
  LOCAL 16
  LOAD4
  LOCAL 8
  LOAD4
  CONST 15
  BAND
  CONST 2
  LSH
  CONST matA
  ADD
  LOAD4
  LOCAL 8
  LOAD4
  CONST 15
  BAND
  CONST 2
  LSH
  CONST matB
  ADD
  LOAD4
  MULI
  ADD
  STORE4
  LOCAL 8
  LOAD4
  CONST 15
  BAND
  CONST 2
  LSH
  CONST out
  ADD
  LOCAL 16
  LOAD4
  STORE4
  LOCAL 8
  LOCAL 8
  LOAD4
  CONST 1
  ADD
  STORE4
condJ:
  LOCAL 8
  LOAD4
  LOCAL 44
  LOAD4
  CONST 7
  BAND
  LTI loopJ
  LOCAL 20
  LOAD4
  CONST out
  LOAD4
  BXOR
  CONST out
  CONST 12
  ADD
  LOAD4
  BXOR
  ret
endproc

.data
matA: .word 3, -9, 27, -81, 243, -729, 2187, -6561, 19683, -59049, 177147, -531441, 1594323, -4782969, 14348907, -43046721
matB: .word 7, 1, -2, 5, 11, -13, 17, 19, -23, 29, 31, -37, 41, 43, -47, 53
out: .word 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0
)";

// A loop around an inner loop placed where the inner loop's padding decides the outer
// loop's length: the translation's last pass must emit the sizes the passes before it
// measured, or the jumps after the loop land amiss.
const char kOuterPlacement[] = R"(
proc vmMain 16
  LOCAL 8
  CONST 0
  STORE4
outer:
  LOCAL 12
  LOCAL 8
  LOAD4
  STORE4
  goto cj
inner:
  LOCAL 12
  LOCAL 12
  LOAD4
  CONST 1
  ADD
  STORE4
cj:
  LOCAL 12
  LOAD4
  CONST 10
  LTI inner
  LOCAL 8
  LOCAL 8
  LOAD4
  CONST 1
  ADD
  STORE4
  LOCAL 8
  LOAD4
  CONST 10
  LTI outer
  LOCAL 8
  LOAD4
  LOCAL 12
  LOAD4
  ADD
  ret
endproc
)";

// Loops whose computed loads the translation proves inside the data on entry, and which it
// then runs without the loads' tests (the command picks one; a1 bounds loop 0, a2 is its
// base address, a3 the counter's start):
// 0: for (k = a3; k < a1; k++) loads at a2 + 4k, tab + 32 + 3k (a byte) and, after k's
//    update, tab + 31 + k (a half), entered by a jump to its test;
// 1: do { s += [a2 - 8k] } while (++k < 24), entered by falling into its first record;
// 2: for (; k < 513; k++) s += [a2 + k * 2^23]: its addresses wrap in 32 bits, back to a2
//    on the last turn;
// 3: for (; k < 16; k++) s += [a2 + 4k] * [tab + 8k], entered by a jump to its test;
// 4: do { k++; s ^= [a2 + 4k] * [tab + 2k] } while (k < a1), entered by falling into it;
// 5: for (; k < a1; k++) { s += (short)[a2 + 2k]; s ^= (byte)[tab + 31 + k + 1] }.
const char kProvenLoads[] = R"(
proc vmMain 32
  LOCAL 12
  CONST 0
  STORE4
  LOCAL 16
  LOCAL 48
  LOAD4
  STORE4
  LOCAL 20
  LOCAL 44
  LOAD4
  STORE4
  LOCAL 8
  LOCAL 52
  LOAD4
  STORE4
  LOCAL 40
  LOAD4
  CONST 1
  EQ downward
  LOCAL 40
  LOAD4
  CONST 2
  EQ wrapping
  LOCAL 40
  LOAD4
  CONST 3
  EQ productSum
  LOCAL 40
  LOAD4
  CONST 4
  EQ bumpedProduct
  LOCAL 40
  LOAD4
  CONST 5
  EQ extended
  goto condA
loopA:
  LOCAL 12
  LOCAL 12
  LOAD4
  LOCAL 8
  LOAD4
  CONST 2
  LSH
  LOCAL 16
  LOAD4
  ADD
  LOAD4
  LOCAL 8
  LOAD4
  CONST 3
  MULI
  CONST tab+32
  ADD
  LOAD1
  MULI
  ADD
  STORE4
  LOCAL 8
  LOCAL 8
  LOAD4
  CONST 1
  ADD
  STORE4
  LOCAL 12
  LOCAL 12
  LOAD4
  LOCAL 8
  LOAD4
  CONST tab+32
  ADD
  CONST 1
  SUB
  LOAD2
  BXOR
  STORE4
condA:
  LOCAL 8
  LOAD4
  LOCAL 20
  LOAD4
  LTI loopA
  goto done
downward:
  LOCAL 8
  LOCAL 52
  LOAD4
  STORE4
loopB:
  LOCAL 12
  LOCAL 12
  LOAD4
  LOCAL 16
  LOAD4
  LOCAL 8
  LOAD4
  CONST 3
  LSH
  SUB
  LOAD4
  ADD
  STORE4
  LOCAL 8
  LOCAL 8
  LOAD4
  CONST 1
  ADD
  STORE4
  LOCAL 8
  LOAD4
  CONST 24
  LTI loopB
  goto done
wrapping:
  goto condC
loopC:
  LOCAL 12
  LOCAL 12
  LOAD4
  LOCAL 8
  LOAD4
  CONST 23
  LSH
  LOCAL 16
  LOAD4
  ADD
  LOAD4
  ADD
  STORE4
  LOCAL 8
  LOCAL 8
  LOAD4
  CONST 1
  ADD
  STORE4
condC:
  LOCAL 8
  LOAD4
  CONST 513
  LTI loopC
  goto done
productSum:
  goto condD
loopD:
  LOCAL 12
  LOCAL 12
  LOAD4
  LOCAL 8
  LOAD4
  CONST 2
  LSH
  LOCAL 16
  LOAD4
  ADD
  LOAD4
  LOCAL 8
  LOAD4
  CONST 3
  LSH
  CONST tab
  ADD
  LOAD4
  MULI
  ADD
  STORE4
  LOCAL 8
  LOCAL 8
  LOAD4
  CONST 1
  ADD
  STORE4
condD:
  LOCAL 8
  LOAD4
  CONST 16
  LTI loopD
  goto done
bumpedProduct:
  LOCAL 8
  LOCAL 52
  LOAD4
  STORE4
loopE:
  LOCAL 8
  LOCAL 8
  LOAD4
  CONST 1
  ADD
  STORE4
  LOCAL 12
  LOCAL 12
  LOAD4
  LOCAL 8
  LOAD4
  CONST 2
  LSH
  LOCAL 16
  LOAD4
  ADD
  LOAD4
  LOCAL 8
  LOAD4
  CONST 1
  LSH
  CONST tab
  ADD
  LOAD4
  MULI
  BXOR
  STORE4
  LOCAL 8
  LOAD4
  LOCAL 20
  LOAD4
  LTI loopE
  goto done
extended:
  goto condF
loopF:
  LOCAL 12
  LOCAL 12
  LOAD4
  LOCAL 8
  LOAD4
  CONST 1
  LSH
  LOCAL 16
  LOAD4
  ADD
  LOAD2
  SEX16
  ADD
  STORE4
  LOCAL 8
  LOCAL 8
  LOAD4
  CONST 1
  ADD
  STORE4
  LOCAL 12
  LOCAL 12
  LOAD4
  LOCAL 8
  LOAD4
  CONST tab+31
  ADD
  LOAD1
  BXOR
  STORE4
condF:
  LOCAL 8
  LOAD4
  LOCAL 20
  LOAD4
  LTI loopF
done:
  LOCAL 12
  LOAD4
  CONST 31
  MULI
  LOCAL 8
  LOAD4
  ADD
  ret
endproc

.data
tab: .word 3, -9, 27, -81, 243, -729, 2187, -6561, 19683, -59049, 177147, -531441, 1594323, -4782969, 14348907, -43046721
  .word 7, 1, -2, 5, 11, -13, 17, 19, -23, 29, 31, -37, 41, 43, -47, 53
)";

// The first argument (masked small) bounds the loops, the second sets a start or an address.
TEST_F(Differential, NestedAndIndexedLoopFormsGiveTheInterpretersResults) {
	ExpectSameOnEveryCall({kIndexedStores, kNestedWriteBack, kNestedWriteThrough, kNestedOverlap, kFillLoops,
	                       kIndexedLoads, kIndexedLoadOutside},
	                      {{0, 0, 0, 0}, {0, 5, 9, 0}, {0, 12, -1, 0}, {0, -7, 0x3f800000, 0}, {0, 3, 0x40490fdb, 0}},
	                      "vmloopforms");
	ExpectSameOnEveryCall({kNestedProducts, kOuterPlacement}, {{0, 0, 0, 0}, {0, 6, 0, 0}, {0, 5, 32, 0}, {0, 7, -32, 0}, {0, 3, -64, 0}},
	                      "vmloopproducts");
}

// The loops proven on entry and those whose proof fails (a counter starting below 0 or past
// the bound, a bound of 0 or below, addresses reaching the lowest program stack and the
// frame at the top of the data, wrapping addresses): the interpreter's results, with the
// data test and with the mask; out of the data, the plain translation's data error.
TEST_F(Differential, LoopsProvenOnEntryGiveTheInterpretersResults) {
	const std::string image = AssembleBatch({{kProvenLoads, {}}}, lftest::MakeTempDir("vmproven"))[0];
	const std::vector<CallValues> inside = {
	    {0, 16, 0, 0},      {0, 16, 64, 5},      {0, 16, 64, -2},    {0, 0, 0, 0},        {0, -5, 64, -9},
	    {0, 20, 0x7fc0, 0}, {0, 64, 0x1ff00, 0}, {0, 16, 0, 40},     {1, 0, 0x1000, 0},   {1, 0, 0x1000, 30},
	    {1, 0, 0x1000, -3}, {1, 0, 0x80b8, 0},   {1, 0, 0x1ffa0, 1}, {2, 0, 64, 512},     {2, 0, 0, 513},
	    {3, 0, 0, 0},       {3, 0, 0x7fe0, 0},   {3, 0, 0x1ffc0, 0}, {3, 0, 64, 7},       {4, 10, 0, 0},
	    {4, 10, 0, 20},     {4, 31, 0x7f80, 0},  {4, 32, 0x7f80, 0}, {4, 8, 0x1ff80, 0},  {5, 20, 0, 0},
	    {5, 20, 0x100, 3},  {5, -1, 0, 0},       {5, 20, 0x7ff0, 0}, {5, 16, 0x1ffc0, 0}};
	for (const CallValues &c : inside) {
		const std::string what = "arguments " + std::to_string(c[0]) + " " + std::to_string(c[1]) + " " +
		                         std::to_string(c[2]) + " " + std::to_string(c[3]);
		for (int bits : {15, 0}) {
			SetRtChecks(bits);
			const Outcome interp = RunImage(image, 1, {c});
			for (bool optimised : {false, true}) {
				SetRtChecks(bits);
				ExpectSame(Expected(interp, optimised), RunTranslated(image, optimised, {c}),
				           what + (optimised ? " optimised" : " plain") + " checks " + std::to_string(bits));
			}
		}
	}
	ExpectTheSameDataError({image}, {{0, 16, 0x1fff0, 0}, {0, 16, -64, 0}, {0, 16, 0x7ffffff0, 3}, {1, 0, 0x1000, 1000},
	                                 {1, 0, 64, 0}, {2, 0, 0, 0}, {2, 0, 64, 511}, {3, 0, 0x1fff0, 0}, {3, 0, -4, 0},
	                                 {4, 16, 0x1ffc0, 0}, {4, 10, 0, 0x10000}, {5, 20, 0x1fff0, 0}, {5, 20, -2, 0}});
}

// Their data errors: the words of a loop that keeps them in registers alone reach the frame
// before the error.
TEST_F(Differential, NestedAndIndexedLoopFormsRaiseThePlainDataErrors) {
	ExpectTheSameDataError(AssembleBatch({{kIndexedStores, {}}, {kNestedWriteThrough, {}}, {kFillLoops, {}},
	                                      {kFillPastTheEnd, {}}, {kIndexedLoadOutside, {}}},
	                                     lftest::MakeTempDir("vmloopformdrop")),
	                       {{0, 12, -16, 0}, {0, 9, 0x7ffffff0, 0}});
	ExpectTheSameDataError(AssembleBatch({{kNestedProducts, {}}}, lftest::MakeTempDir("vmloopproductdrop")),
	                       {{0, 6, 0x7ffffff0, 0}, {0, 6, -0x7ffffff0, 0}});
}

}  // namespace
