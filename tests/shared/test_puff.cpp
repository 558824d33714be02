// Tests of the raw deflate decoder: every stream zlib writes (levels, strategies, data
// kinds) inflates byte for byte, the size-only call measures exactly, and hand-made
// streams reach each result code; random and damaged input stays inside its buffers.
#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdint>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "shared/puff.h"

namespace {

using Bytes = std::vector<unsigned char>;

Bytes RawDeflate(const Bytes &data, int level, int strategy) {
	z_stream z{};
	EXPECT_EQ(deflateInit2(&z, level, Z_DEFLATED, -15, 9, strategy), Z_OK);
	Bytes out(deflateBound(&z, data.size()) + 16);
	z.next_in = const_cast<unsigned char *>(data.data());
	z.avail_in = (uInt)data.size();
	z.next_out = out.data();
	z.avail_out = (uInt)out.size();
	EXPECT_EQ(deflate(&z, Z_FINISH), Z_STREAM_END);
	out.resize(z.total_out);
	deflateEnd(&z);
	return out;
}

// zlib's own verdict on a raw stream: the inflated bytes, or nothing when it fails.
bool ZlibInflate(const Bytes &in, Bytes *out) {
	z_stream z{};
	if (inflateInit2(&z, -15) != Z_OK)
		return false;
	out->assign(1 << 20, 0);
	z.next_in = const_cast<unsigned char *>(in.data());
	z.avail_in = (uInt)in.size();
	z.next_out = out->data();
	z.avail_out = (uInt)out->size();
	int r = inflate(&z, Z_FINISH);
	out->resize(z.total_out);
	inflateEnd(&z);
	return r == Z_STREAM_END;
}

struct PuffResult {
	int code;
	unsigned long destlen, sourcelen;
	Bytes out;
};

// Inflates into an exact-size heap buffer (so that ASan sees any overrun), or with no
// buffer at all when capacity is negative.
PuffResult Puff(const Bytes &in, long capacity) {
	PuffResult r;
	Bytes src(in);  // exact size
	r.sourcelen = (unsigned long)src.size();
	if (capacity < 0) {
		r.destlen = 12345;  // must be ignored
		r.code = puff(nullptr, &r.destlen, src.empty() ? nullptr : src.data(), &r.sourcelen);
		return r;
	}
	std::unique_ptr<unsigned char[]> dest(new unsigned char[capacity ? capacity : 1]);
	r.destlen = (unsigned long)capacity;
	r.code = puff(dest.get(), &r.destlen, src.empty() ? nullptr : src.data(), &r.sourcelen);
	if (r.code <= 0)
		r.out.assign(dest.get(), dest.get() + r.destlen);
	return r;
}

// Sample data of different character: text, noise, long runs, and an image-like mix of
// smooth rows with repeats far back.
Bytes SampleData(int kind, size_t size) {
	std::mt19937 rng(1234 + kind);
	Bytes d(size);
	for (size_t i = 0; i < size; i++) {
		switch (kind) {
		case 0: d[i] = (unsigned char)("the quick brown fox jumps over the lazy dog "[(i * 7 + i / 13) % 44]); break;
		case 1: d[i] = (unsigned char)rng(); break;
		case 2: d[i] = (unsigned char)(i / 1000 % 3 ? 'a' : 'b'); break;
		default: {
			size_t x = i % 768, y = i / 768;
			d[i] = (unsigned char)((x * 3 + y * 2 + (rng() % 4)) & 0xff);
			if (y % 7 == 3)
				d[i] = d[i - 768];  // a repeated row: a match exactly one row back
		}
		}
	}
	return d;
}

// Writes bits least significant first; Huffman codes go first bit first.
struct BitWriter {
	Bytes bytes;
	int used = 0;  // bits used in the last byte
	void Put(unsigned value, int n) {
		for (int i = 0; i < n; i++) {
			if (used == 0)
				bytes.push_back(0);
			bytes.back() |= (unsigned char)(((value >> i) & 1) << used);
			used = (used + 1) & 7;
		}
	}
	void PutCode(unsigned code, int len) {
		for (int i = len - 1; i >= 0; i--)
			Put((code >> i) & 1, 1);
	}
};

// Canonical codes for a list of code lengths (RFC 1951, 3.2.2).
std::vector<unsigned> CanonicalCodes(const std::vector<int> &lengths) {
	int count[16] = {};
	for (int l : lengths)
		count[l]++;
	count[0] = 0;
	unsigned next[16] = {};
	unsigned code = 0;
	for (int b = 1; b < 16; b++) {
		code = (code + count[b - 1]) << 1;
		next[b] = code;
	}
	std::vector<unsigned> codes(lengths.size());
	for (size_t i = 0; i < lengths.size(); i++)
		if (lengths[i])
			codes[i] = next[lengths[i]]++;
	return codes;
}

// The fixed literal/length code: lengths 8, 9, 7, 8 over 0-143, 144-255, 256-279, 280-287.
void PutFixedSymbol(BitWriter &w, int symbol) {
	static const std::vector<unsigned> codes = [] {
		std::vector<int> l(288);
		for (int s = 0; s < 288; s++)
			l[s] = s < 144 ? 8 : s < 256 ? 9 : s < 280 ? 7 : 8;
		return CanonicalCodes(l);
	}();
	int len = symbol < 144 ? 8 : symbol < 256 ? 9 : symbol < 280 ? 7 : 8;
	w.PutCode(codes[symbol], len);
}

// A dynamic block header. The code-length code gives its 19 symbols the lengths in clen
// (in symbol order); ops are the code-length symbols to write, each with its extra bits.
struct ClOp {
	int symbol;
	unsigned extra = 0;
};

void PutDynamicHeader(BitWriter &w, bool last, int nlen, int ndist, const std::vector<int> &clen,
                      const std::vector<ClOp> &ops) {
	static const int order[19] = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15};
	w.Put(last, 1);
	w.Put(2, 2);
	w.Put((unsigned)(nlen - 257), 5);
	w.Put((unsigned)(ndist - 1), 5);
	w.Put(19 - 4, 4);
	for (int i = 0; i < 19; i++)
		w.Put((unsigned)clen[order[i]], 3);
	std::vector<unsigned> codes = CanonicalCodes(clen);
	for (const ClOp &op : ops) {
		w.PutCode(codes[op.symbol], clen[op.symbol]);
		if (op.symbol == 16)
			w.Put(op.extra, 2);
		else if (op.symbol == 17)
			w.Put(op.extra, 3);
		else if (op.symbol == 18)
			w.Put(op.extra, 7);
	}
}

// A code-length code in which 0-15 all have 4 bits (complete), so every length can be
// written directly.
std::vector<int> FlatClen() {
	std::vector<int> c(19, 0);
	for (int i = 0; i < 16; i++)
		c[i] = 4;
	return c;
}

std::vector<ClOp> LengthsOps(const std::vector<int> &lengths) {
	std::vector<ClOp> ops;
	for (int l : lengths)
		ops.push_back({l});
	return ops;
}

// A complete literal/length code: 0-253 of 8 bits and 254-257 of 9 bits
// (254/256 + 4/512 = 1).
std::vector<int> CompleteLitLen(int nlen) {
	std::vector<int> l(nlen, 0);
	// symbols 0-253: 8 bits; 254, 255, 256, 257: 9 bits
	for (int s = 0; s < 254; s++)
		l[s] = 8;
	l[254] = l[255] = l[256] = l[257] = 9;
	return l;
}

TEST(Puff, InflatesEveryZlibStream) {
	const int levels[] = {0, 1, 9};
	const int strategies[] = {Z_DEFAULT_STRATEGY, Z_FILTERED, Z_HUFFMAN_ONLY, Z_RLE, Z_FIXED};
	const size_t sizes[] = {0, 1, 100, 70000, 300000};
	for (int kind = 0; kind < 4; kind++) {
		for (size_t size : sizes) {
			Bytes data = SampleData(kind, size);
			for (int level : levels) {
				for (int strategy : strategies) {
					SCOPED_TRACE(testing::Message() << "kind " << kind << " size " << size << " level " << level
					                                << " strategy " << strategy);
					Bytes z = RawDeflate(data, level, strategy);

					PuffResult measured = Puff(z, -1);
					ASSERT_EQ(measured.code, 0);
					EXPECT_EQ(measured.destlen, data.size());
					EXPECT_EQ(measured.sourcelen, z.size());

					PuffResult r = Puff(z, (long)data.size());
					ASSERT_EQ(r.code, 0);
					EXPECT_EQ(r.sourcelen, z.size());
					EXPECT_TRUE(r.out == data);

					if (!data.empty()) {
						// One byte short of room, and one byte short of input.
						PuffResult small = Puff(z, (long)data.size() - 1);
						EXPECT_EQ(small.code, 1);
						EXPECT_EQ(small.destlen, data.size() - 1);  // untouched on a positive result
						Bytes cut(z.begin(), z.end() - 1);
						PuffResult truncated = Puff(cut, (long)data.size());
						EXPECT_EQ(truncated.code, 2);
						EXPECT_EQ(truncated.sourcelen, cut.size());
					}
				}
			}
		}
	}
}

TEST(Puff, ReportsInputUsedWhenDataFollows) {
	// The decoder reads ahead 8 bytes at a time; what it reports must still be the exact
	// end of the stream.
	for (size_t size : {0u, 5u, 4000u}) {
		Bytes data = SampleData(0, size);
		for (int strategy : {Z_DEFAULT_STRATEGY, Z_FIXED}) {
			Bytes z = RawDeflate(data, 6, strategy);
			Bytes padded(z);
			padded.insert(padded.end(), 37, 0xA5);
			PuffResult r = Puff(padded, (long)size);
			ASSERT_EQ(r.code, 0);
			EXPECT_EQ(r.sourcelen, z.size());
			EXPECT_TRUE(r.out == data);
		}
	}
}

TEST(Puff, StoredBlocks) {
	PuffResult empty = Puff({0x01, 0x00, 0x00, 0xFF, 0xFF}, 16);
	EXPECT_EQ(empty.code, 0);
	EXPECT_EQ(empty.destlen, 0u);
	EXPECT_EQ(empty.sourcelen, 5u);

	EXPECT_EQ(Puff({0x01, 0x00, 0x00, 0xFF, 0xFE}, 16).code, -2);
	EXPECT_EQ(Puff({0x01, 0x00, 0x00, 0xFF}, 16).code, 2);           // header cut
	EXPECT_EQ(Puff({0x01, 0x03, 0x00, 0xFC, 0xFF, 'a', 'b'}, 16).code, 2);  // data cut

	Bytes three = {0x01, 0x03, 0x00, 0xFC, 0xFF, 'a', 'b', 'c'};
	EXPECT_EQ(Puff(three, 2).code, 1);
	PuffResult r = Puff(three, 3);
	EXPECT_EQ(r.code, 0);
	EXPECT_EQ(std::string(r.out.begin(), r.out.end()), "abc");

	// A stored block after a fixed one starts at the next byte boundary.
	BitWriter w;
	w.Put(0, 1);
	w.Put(1, 2);
	PutFixedSymbol(w, 'x');
	PutFixedSymbol(w, 256);
	w.Put(1, 1);
	w.Put(0, 2);
	w.used = 0;  // pad to the byte
	for (unsigned char c : {0x01, 0x00, 0xFE, 0xFF, (int)'y'})
		w.bytes.push_back(c);
	r = Puff(w.bytes, 8);
	EXPECT_EQ(r.code, 0);
	EXPECT_EQ(std::string(r.out.begin(), r.out.end()), "xy");
	EXPECT_EQ(r.sourcelen, w.bytes.size());
}

TEST(Puff, FixedBlockErrors) {
	// Reserved block type.
	EXPECT_EQ(Puff({0x07}, 16).code, -1);
	// No input at all.
	EXPECT_EQ(Puff({}, 16).code, 2);

	// A fixed block that stops before its end-of-block symbol: 2, lengths unchanged.
	BitWriter w;
	w.Put(1, 1);
	w.Put(1, 2);
	PutFixedSymbol(w, 'h');
	PutFixedSymbol(w, 'i');
	PuffResult r = Puff(w.bytes, 16);
	EXPECT_EQ(r.code, 2);
	EXPECT_EQ(r.destlen, 16u);
	EXPECT_EQ(r.sourcelen, w.bytes.size());

	// Length symbols 286 and 287 exist in the fixed code but mean nothing.
	for (int symbol : {286, 287}) {
		BitWriter b;
		b.Put(1, 1);
		b.Put(1, 2);
		PutFixedSymbol(b, 'a');
		PutFixedSymbol(b, symbol);
		b.Put(0, 16);
		EXPECT_EQ(Puff(b.bytes, 16).code, -9) << symbol;
	}

	// Distance codes 30 and 31 of the fixed distance code do not decode.
	{
		BitWriter b;
		b.Put(1, 1);
		b.Put(1, 2);
		PutFixedSymbol(b, 'a');
		PutFixedSymbol(b, 257);
		b.PutCode(30, 5);
		b.Put(0, 16);
		EXPECT_EQ(Puff(b.bytes, 16).code, -9);
	}

	// Distances: exactly back to the first byte is fine, one more is -10.
	for (int dist : {1, 2}) {
		BitWriter b;
		b.Put(1, 1);
		b.Put(1, 2);
		PutFixedSymbol(b, 'a');
		PutFixedSymbol(b, 258);  // length 4
		b.PutCode((unsigned)(dist - 1), 5);  // distance codes 0 and 1 are distances 1 and 2
		PutFixedSymbol(b, 256);
		PuffResult pr = Puff(b.bytes, 16);
		if (dist == 1) {
			EXPECT_EQ(pr.code, 0);
			EXPECT_EQ(std::string(pr.out.begin(), pr.out.end()), "aaaaa");  // overlap repeats
		} else {
			EXPECT_EQ(pr.code, -10);
		}
		EXPECT_EQ(Puff(b.bytes, -1).code, dist == 1 ? 0 : -10);  // counting checks too
		if (dist == 1) {
			EXPECT_EQ(Puff(b.bytes, 4).code, 1);  // the match does not fit
		}
	}
}

TEST(Puff, DynamicHeaderErrors) {
	const std::vector<int> flat = FlatClen();

	// More than 286 literal/length codes or 30 distance codes.
	for (auto [nlen, ndist] : {std::pair{287, 30}, std::pair{288, 1}, std::pair{257, 31}, std::pair{257, 32}}) {
		BitWriter w;
		PutDynamicHeader(w, true, nlen, ndist, flat, {});
		EXPECT_EQ(Puff(w.bytes, 16).code, -3) << nlen << " " << ndist;
	}

	// An incomplete code-length code (two codes of 2 bits).
	{
		std::vector<int> clen(19, 0);
		clen[0] = clen[8] = 2;
		BitWriter w;
		PutDynamicHeader(w, true, 257, 1, clen, {});
		EXPECT_EQ(Puff(w.bytes, 16).code, -4);
	}

	// Repeat-previous (16) first; repeats past the declared count.
	// A complete code-length code with the repeat symbols: 0-15 of 5 bits (1/2), 16 of
	// 2 bits (1/4), 17 and 18 of 3 bits (1/8 each).
	std::vector<int> rep(19, 5);
	rep[16] = 2;
	rep[17] = rep[18] = 3;
	{
		BitWriter w;
		PutDynamicHeader(w, true, 257, 1, rep, {{16, 0}});
		w.Put(0, 16);
		EXPECT_EQ(Puff(w.bytes, 16).code, -5);
	}
	{
		BitWriter w;
		std::vector<ClOp> ops = {{18, 127}, {18, 127}, {18, 127}};  // 3 x 138 > 258
		PutDynamicHeader(w, true, 257, 1, rep, ops);
		w.Put(0, 16);
		EXPECT_EQ(Puff(w.bytes, 16).code, -6);
	}
	{
		BitWriter w;
		std::vector<ClOp> ops = {{8}, {18, 127}, {18, 107}, {16, 0}};  // 1 + 138 + 118 = 257, then 3
		PutDynamicHeader(w, true, 257, 1, rep, ops);
		w.Put(0, 16);
		EXPECT_EQ(Puff(w.bytes, 16).code, -6);
	}

	// Literal/length code lengths: over-subscribed, and incomplete with two codes.
	{
		std::vector<int> l = CompleteLitLen(258);
		l[0] = 7;  // one more half-slot: over-subscribed
		std::vector<int> all = l;
		all.push_back(1);
		BitWriter w;
		PutDynamicHeader(w, true, 258, 1, flat, LengthsOps(all));
		w.Put(0, 16);
		EXPECT_EQ(Puff(w.bytes, 16).code, -7);
	}
	{
		std::vector<int> l(257, 0);
		l['a'] = 2;
		l[256] = 2;  // two codes of 2 bits: incomplete, not a single code
		l.push_back(1);
		BitWriter w;
		PutDynamicHeader(w, true, 257, 1, flat, LengthsOps(l));
		w.Put(0, 16);
		EXPECT_EQ(Puff(w.bytes, 16).code, -7);
	}
	// Distance code lengths: over-subscribed, and incomplete with two codes.
	for (const std::vector<int> &dist : {std::vector<int>{1, 1, 1}, std::vector<int>{2, 2}}) {
		std::vector<int> l = CompleteLitLen(258);
		l.insert(l.end(), dist.begin(), dist.end());
		BitWriter w;
		PutDynamicHeader(w, true, 258, (int)dist.size(), flat, LengthsOps(l));
		w.Put(0, 16);
		EXPECT_EQ(Puff(w.bytes, 16).code, -8);
	}
}

TEST(Puff, DynamicSingleCodesOfLengthOne) {
	// A literal/length code of one code (end-of-block only) and a distance code of one
	// code are allowed; the unused code then does not decode.
	std::vector<int> l(257, 0);
	l[256] = 1;
	l.push_back(1);  // one distance code of length 1
	const std::vector<int> flat = FlatClen();
	{
		BitWriter w;
		PutDynamicHeader(w, true, 257, 1, flat, LengthsOps(l));
		w.PutCode(0, 1);  // end of block
		PuffResult r = Puff(w.bytes, 16);
		EXPECT_EQ(r.code, 0);
		EXPECT_EQ(r.destlen, 0u);
	}
	{
		BitWriter w;
		PutDynamicHeader(w, true, 257, 1, flat, LengthsOps(l));
		w.PutCode(1, 1);  // the unused code
		w.Put(0, 16);
		EXPECT_EQ(Puff(w.bytes, 16).code, -9);
	}
	{
		// Literals, then a match with the single distance code (distance 1).
		std::vector<int> lens = CompleteLitLen(258);
		lens.push_back(1);
		std::vector<unsigned> codes = CanonicalCodes(std::vector<int>(lens.begin(), lens.end() - 1));
		BitWriter w;
		PutDynamicHeader(w, true, 258, 1, flat, LengthsOps(lens));
		w.PutCode(codes['z'], lens['z']);
		w.PutCode(codes[257], lens[257]);  // length 3
		w.PutCode(0, 1);                    // distance 1
		w.PutCode(codes[256], lens[256]);
		PuffResult r = Puff(w.bytes, 16);
		EXPECT_EQ(r.code, 0);
		EXPECT_EQ(std::string(r.out.begin(), r.out.end()), "zzzz");
	}
}

TEST(Puff, RandomAndDamagedInputStaysInBounds) {
	// Exact-size buffers under ASan catch any read or write past them; where zlib also
	// accepts a damaged stream, both must agree on the bytes.
	std::mt19937 rng(99);
	Bytes data = SampleData(3, 20000);
	std::vector<Bytes> streams = {RawDeflate(data, 9, Z_DEFAULT_STRATEGY), RawDeflate(data, 1, Z_FIXED),
	                              RawDeflate(data, 0, Z_DEFAULT_STRATEGY)};
	int agreed = 0;
	for (int round = 0; round < 3000; round++) {
		Bytes in;
		if (round % 3 == 0) {
			in.resize(rng() % 200);
			for (auto &b : in)
				b = (unsigned char)rng();
		} else {
			in = streams[round % streams.size()];
			int flips = 1 + (int)(rng() % 4);
			for (int f = 0; f < flips; f++)
				in[rng() % in.size()] ^= (unsigned char)(1u << (rng() % 8));
			if (rng() % 4 == 0)
				in.resize(rng() % in.size());
		}
		long cap = (long)(rng() % 30000);
		PuffResult r = Puff(in, cap);
		if (r.code <= 0) {
			ASSERT_LE(r.destlen, (unsigned long)cap);
			ASSERT_LE(r.sourcelen, in.size());
		}
		Bytes expect;
		if (r.code == 0 && ZlibInflate(in, &expect) && expect.size() <= (size_t)cap) {
			EXPECT_TRUE(r.out == expect);
			agreed++;
		}
	}
	EXPECT_GT(agreed, 0);
}

}  // namespace
