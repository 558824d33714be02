// Fuzz target of the raw deflate decoder: arbitrary input, inflated into exact-size heap
// buffers (so AddressSanitizer sees any read or write past them), with three checks:
// the reported lengths stay within the buffers, a measuring call (no output buffer)
// agrees with a real one, and whatever puff accepts, zlib's raw inflate accepts with the
// same bytes.
#include <zlib.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "shared/puff.h"

static void Check(bool ok) {
	if (!ok)
		abort();
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
	if (size < 2)
		return 0;
	// The first two bytes choose an output capacity (0 to 65535); the rest is the stream.
	const unsigned long capacity = (unsigned long)data[0] | (unsigned long)data[1] << 8;
	const size_t inSize = size - 2;
	std::unique_ptr<unsigned char[]> in(new unsigned char[inSize ? inSize : 1]);
	memcpy(in.get(), data + 2, inSize);

	std::unique_ptr<unsigned char[]> out(new unsigned char[capacity ? capacity : 1]);
	unsigned long destlen = capacity, sourcelen = inSize;
	int r = puff(out.get(), &destlen, in.get(), &sourcelen);
	if (r <= 0) {
		Check(destlen <= capacity);
		Check(sourcelen <= inSize);
	} else {
		Check(destlen == capacity && sourcelen == inSize);  // untouched
	}

	unsigned long measured = 0, measuredIn = inSize;
	int m = puff(nullptr, &measured, in.get(), &measuredIn);
	if (r == 0) {
		Check(m == 0 && measured == destlen && measuredIn == sourcelen);
	}
	if (m != 0 || measured > (1ul << 24))
		return 0;

	// The measured size is exactly enough.
	std::unique_ptr<unsigned char[]> exact(new unsigned char[measured ? measured : 1]);
	unsigned long exactLen = measured, exactIn = inSize;
	Check(puff(exact.get(), &exactLen, in.get(), &exactIn) == 0);
	Check(exactLen == measured && exactIn == measuredIn);

	// zlib agrees on every stream puff completes.
	std::unique_ptr<unsigned char[]> ref(new unsigned char[measured + 1]);
	z_stream z{};
	Check(inflateInit2(&z, -15) == Z_OK);
	z.next_in = in.get();
	z.avail_in = (uInt)inSize;
	z.next_out = ref.get();
	z.avail_out = (uInt)(measured + 1);
	int zr = inflate(&z, Z_FINISH);
	Check(zr == Z_STREAM_END);
	Check(z.total_out == measured && z.total_in == measuredIn);
	Check(memcmp(ref.get(), exact.get(), measured) == 0);
	inflateEnd(&z);
	return 0;
}
