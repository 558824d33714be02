// kernels_native.cpp: the benchmark kernels of kernels.asm in C, compiled at -O2, the
// reference the interpreter is measured against. Same buffers, same results.
#include <cstdint>
#include <cstring>

#include "vm/kernels_native.h"

// Small integer, float and memory kernels work on static buffers and return a value the caller can
// check against the bytecode's. Native_Init must run first, since it fills bufC and the two input
// matrices, which the kernels only read.
static uint8_t bufA[1024], bufB[1024], bufC[4096], sieve[8192];
static int32_t matA[256], matB[256], matC[256];

// Keeps the compiler from folding repeated work away: memory may change here.
static inline void Clobber() {
	asm volatile("" ::: "memory");
}

int32_t Native_Init(int32_t) {
	for (int i = 0; i < 4096; i++)
		bufC[i] = (uint8_t)(i * 7);
	for (int i = 0; i < 256; i++) {
		matA[i] = i % 7;
		matB[i] = i % 5;
	}
	return 0;
}

int32_t Native_Loop(int32_t n) {
	// Unsigned, so the sum may wrap: at n = 100000 it passes 2^32.
	uint32_t s = 0;
	for (int32_t i = 0; i < n; i++)
		s += (uint32_t)(i ^ (i >> 3));
	return (int32_t)s;
}

__attribute__((noinline)) int32_t Native_Fib(int32_t n) {
	return n < 2 ? n : Native_Fib(n - 1) + Native_Fib(n - 2);
}

__attribute__((noinline)) static int32_t Add3(int32_t a, int32_t b, int32_t c) {
	// With noinline, this keeps the calls from being folded into a formula. For n = 3 the caller
	// gets 7, 15, then 24.
	Clobber();
	return (int32_t)((uint32_t)a + (uint32_t)b + (uint32_t)c);
}

int32_t Native_Calls(int32_t n) {
	int32_t s = 0;
	for (int32_t i = 0; i < n; i++)
		s = Add3(s, i, 7);
	return s;
}

int32_t Native_Copy(int32_t n) {
	for (int32_t i = 0; i < n; i++) {
		memmove(bufA, bufC, 1024);
		Clobber();
		memmove(bufB, bufA, 1024);
		Clobber();
	}
	int32_t v;
	memcpy(&v, bufB + 100, 4);
	return v;
}

int32_t Native_Float(int32_t n) {
	float x = 0.0f;
	// x climbs towards 1000, so the scaled result stays near one million and fits.
	for (int32_t i = 0; i < n; i++)
		x = x * 0.999f + 1.0f;
	return (int32_t)(x * 1000.0f);
}

int32_t Native_Sum(int32_t n) {
	// The hash carries over from pass to pass, so no pass can be skipped.
	uint32_t h = 5381;
	for (int32_t p = 0; p < n; p++) {
		for (int i = 0; i < 4096; i++)
			h = (h << 5) + h + bufC[i];
		Clobber();
	}
	return (int32_t)h;
}

int32_t Native_Sieve(int32_t n) {
	int32_t count = 0;
	for (int32_t r = 0; r < n; r++) {
		// Each round refills the flags the last one cleared; the count is 1028 for any positive n.
		for (int i = 0; i < 8192; i++)
			sieve[i] = 1;
		count = 0;
		for (int i = 2; i < 8192; i++) {
			if (!sieve[i])
				continue;
			count++;
			for (int j = i + i; j < 8192; j += i)
				sieve[j] = 0;
		}
		Clobber();
	}
	return count;
}

int32_t Native_Matrix(int32_t n) {
	for (int32_t r = 0; r < n; r++) {
		for (int i = 0; i < 16; i++) {
			for (int j = 0; j < 16; j++) {
				uint32_t sum = 0;
				for (int k = 0; k < 16; k++)
					sum += (uint32_t)(matA[i * 16 + k] * matB[k * 16 + j]);
				matC[i * 16 + j] = (int32_t)sum;
			}
		}
		Clobber();
	}
	return (int32_t)((uint32_t)matC[0] + (uint32_t)matC[17] + (uint32_t)matC[255]);
}
