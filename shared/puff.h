// puff.h: decoder of raw deflate data (RFC 1951: stored, fixed and dynamic Huffman
// blocks, no zlib or gzip wrapper) into a caller's buffer, without allocation (puff.cpp).
#pragma once

// On entry *destlen is the capacity of dest and *sourcelen the number of bytes at source.
// A null dest writes nothing and only counts (without limit), so a first call measures
// the inflated size for the second. On a result of 0 or below, *destlen becomes the
// number of bytes written (or counted) and *sourcelen the number of input bytes used; on
// a positive result both are left unchanged. Never writes past *destlen bytes of dest nor
// reads past *sourcelen bytes of source.
//
//    0  success: the last block ended
//    1  dest is full before the data ends
//    2  the input ends before the last block ends
//   -1  a block of the reserved type 3
//   -2  a stored block whose length does not match its complement
//   -3  a dynamic block with more than 286 literal/length or 30 distance codes
//   -4  an incomplete code-length code
//   -5  a repeat of the previous length with no previous length
//   -6  a repeat that runs past the number of lengths declared
//   -7  invalid literal/length code lengths (over-subscribed, or incomplete other than
//       a single code of length 1)
//   -8  invalid distance code lengths (the same rule)
//   -9  a code that does not decode within 15 bits, or a length symbol above 285
//  -10  a distance that reaches back before the start of the output
int puff(unsigned char *dest, unsigned long *destlen, const unsigned char *source, unsigned long *sourcelen);
