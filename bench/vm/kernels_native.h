// kernels_native.h: the native twins of the bytecode benchmark kernels.
#pragma once

#include <cstdint>

int32_t Native_Init(int32_t n);
int32_t Native_Loop(int32_t n);
int32_t Native_Fib(int32_t n);
int32_t Native_Calls(int32_t n);
int32_t Native_Copy(int32_t n);
int32_t Native_Float(int32_t n);
int32_t Native_Sum(int32_t n);
int32_t Native_Sieve(int32_t n);
int32_t Native_Matrix(int32_t n);
