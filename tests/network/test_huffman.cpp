// The adaptive Huffman coder: exact output of small cases worked out by hand from the
// update rules, the tree invariants under long inputs, round trips, and the bounds of
// both directions on short or hostile input.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "network/huffman.h"

namespace {

std::vector<byte> Compress(const std::vector<byte> &in, int offset = 0, int maxsize = 16384) {
	std::vector<byte> storage(maxsize, 0xEE);
	memcpy(storage.data() + offset, in.data(), in.size());
	msg_t msg;
	MSG_Init(&msg, storage.data(), maxsize);
	msg.cursize = offset + (int)in.size();
	Huff_Compress(&msg, offset);
	EXPECT_FALSE(msg.overflowed);
	return std::vector<byte>(storage.begin() + offset, storage.begin() + msg.cursize);
}

std::vector<byte> Bytes(const std::string &s) {
	return std::vector<byte>(s.begin(), s.end());
}

TEST(AdaptiveHuffman, SmallCasesByHand) {
	struct Case {
		const char *text;
		std::vector<byte> out;
	} cases[] = {
	    // The tree is only the NYT leaf: the byte goes out as 8 bits, high bit first.
	    {"A", {0x00, 0x01, 0x82, 0x00}},
	    // The second A is the right child of the root: one bit 1.
	    {"AA", {0x00, 0x02, 0x82, 0x01}},
	    // B: the path to NYT (0) and 8 bits.
	    {"AB", {0x00, 0x02, 0x82, 0x84, 0x00}},
	    // After AB the leaves of A and B trade places when B is incremented: B is then
	    // sent as 0 1, and once heavier than its neighbour as the single bit 1.
	    {"ABB", {0x00, 0x03, 0x82, 0x84, 0x04}},
	    {"ABBB", {0x00, 0x04, 0x82, 0x84, 0x0C}},
	    // After AB the root's children are the internal node over NYT and B (left) and A
	    // (right), all three of weight 1 with A leading their block. C splits NYT (path 0 0,
	    // then its 8 bits), and the increment of the internal node exchanges it with A,
	    // its right-hand sibling: the two trade sides, so A is then the root's left child
	    // and is sent as the single bit 0 (it would be 1 had they stayed in place).
	    {"ABC", {0x00, 0x03, 0x82, 0x84, 0x10, 0x06}},
	    {"ABCA", {0x00, 0x04, 0x82, 0x84, 0x10, 0x06}},
	    // C is then right, left, right: 1 0 1.
	    {"ABCAC", {0x00, 0x05, 0x82, 0x84, 0x10, 0x56}},
	};
	for (const Case &c : cases)
		EXPECT_EQ(Compress(Bytes(c.text)), c.out) << c.text;
}

// Walks a coder's tree and rank list and checks what every update must keep.
void CheckInvariants(const huff_t &h) {
	int listed = 0;
	ASSERT_EQ(h.lhead->symbol, HUFF_NYT);
	ASSERT_EQ(h.lhead->weight, 0);
	ASSERT_EQ(h.lhead->prev, nullptr);
	for (const huffNode_t *n = h.lhead; n; n = n->next) {
		listed++;
		if (n->next) {
			ASSERT_EQ(n->next->prev, n);
			ASSERT_LE(n->weight, n->next->weight) << "weights grow along the list";
		}
		if (n != h.lhead) {
			// The cell names the member furthest along next with the same weight.
			const huffNode_t *leader = n;
			while (leader->next && leader->next->weight == n->weight)
				leader = leader->next;
			ASSERT_EQ(n->head->leader, leader);
		}
		if (n->symbol == HUFF_INTERNAL) {
			ASSERT_NE(n->left, nullptr);
			ASSERT_NE(n->right, nullptr);
			ASSERT_EQ(n->left->parent, n);
			ASSERT_EQ(n->right->parent, n);
			ASSERT_EQ(n->weight, n->left->weight + n->right->weight);
		} else {
			ASSERT_EQ(h.loc[n->symbol], n);
		}
		if (n->parent) {
			ASSERT_TRUE(n->parent->left == n || n->parent->right == n);
		} else {
			ASSERT_EQ(h.tree, n);
		}
	}
	ASSERT_EQ(listed, h.blocNode);
}

TEST(AdaptiveHuffman, TreeInvariantsHold) {
	std::mt19937 rng(11);
	for (int round = 0; round < 20; round++) {
		auto h = std::make_unique<huff_t>();
		Huff_InitTree(h.get());
		// Skewed inputs make deep trees and many block moves.
		const int alphabet = 2 + round * 13;
		for (int i = 0; i < 3000; i++) {
			int ch = (int)(rng() % alphabet);
			if (round % 2)
				ch = std::min(ch, (int)(rng() % alphabet));
			Huff_addRef(h.get(), (byte)ch);
			if (i % 97 == 0 || i < 64)
				CheckInvariants(*h);
		}
		CheckInvariants(*h);
	}
}

TEST(AdaptiveHuffman, RoundTripsAtTheConnectOffset) {
	std::mt19937 rng(2);
	for (int round = 0; round < 300; round++) {
		const int len = round < 20 ? round : (int)(rng() % 1024);
		std::vector<byte> in(len);
		const int alphabet = 1 + (int)(rng() % 256);
		for (byte &b : in)
			b = (byte)(round % 3 == 0 ? 32 + rng() % 95 : rng() % alphabet);
		const int offset = 12;
		// The connect request's buffer: 2056 bytes, compressed from byte 12 on.
		std::vector<byte> storage(2056, 0);
		if (len > 0)
			memcpy(storage.data() + offset, in.data(), in.size());
		msg_t msg;
		MSG_Init(&msg, storage.data(), (int)storage.size());
		msg.cursize = offset + len;
		Huff_Compress(&msg, offset);
		ASSERT_FALSE(msg.overflowed);
		if (len > 0) {
			EXPECT_EQ((storage[offset] << 8) | storage[offset + 1], len);
		}
		Huff_Decompress(&msg, offset);
		ASSERT_EQ(msg.cursize, offset + len);
		ASSERT_TRUE(std::equal(in.begin(), in.end(), storage.begin() + offset)) << "round " << round;
	}
}

// The longest output a 1023-byte input can be pushed to by always sending the byte whose
// code is longest right now: it must fit the 2044 bytes the connect request has room for.
TEST(AdaptiveHuffman, GreedyWorstCaseFitsTheConnectBuffer) {
	auto h = std::make_unique<huff_t>();
	Huff_InitTree(h.get());
	std::vector<byte> in;
	for (int i = 0; i < 1023; i++) {
		int best = 0, bestCost = -1;
		for (int ch = 0; ch < 256; ch++) {
			const huffNode_t *n = h->loc[ch] ? h->loc[ch] : h->loc[HUFF_NYT];
			int cost = h->loc[ch] ? 0 : 8;
			for (; n->parent; n = n->parent)
				cost++;
			if (cost > bestCost) {
				bestCost = cost;
				best = ch;
			}
		}
		in.push_back((byte)best);
		Huff_addRef(h.get(), (byte)best);
	}
	const std::vector<byte> out = Compress(in, 12, 2056);
	EXPECT_LE(out.size(), 2044u);
	RecordProperty("greedy_worst_case_bytes", (int)out.size());
	std::printf("greedy worst case: 1023 bytes -> %zu bytes\n", out.size());
}

TEST(AdaptiveHuffman, ShortAndHostileInputs) {
	// A tail of one byte: the declared length is read with a 0 low byte, and decoding
	// stops at once with a single 0 byte.
	{
		std::vector<byte> storage(64, 0x77);
		storage[10] = 0x00;
		msg_t msg;
		MSG_Init(&msg, storage.data(), 64);
		msg.cursize = 11;
		storage[10] = 0x00;
		Huff_Decompress(&msg, 10);
		EXPECT_EQ(msg.cursize, 10);
		storage[10] = 0x01;  // declares 256 bytes, holds none of them
		msg.cursize = 11;
		Huff_Decompress(&msg, 10);
		EXPECT_EQ(msg.cursize, 10 + 54);  // cut to maxsize - offset
		for (int i = 10; i < 64; i++)
			EXPECT_EQ(storage[i], 0) << i;
	}
	// A declared length of 65535 is cut to the buffer.
	{
		std::vector<byte> storage(16384, 0);
		storage[12] = 0xFF;
		storage[13] = 0xFF;
		msg_t msg;
		MSG_Init(&msg, storage.data(), 16384);
		msg.cursize = 20;
		Huff_Decompress(&msg, 12);
		EXPECT_EQ(msg.cursize, 16384);
	}
	// Random input in storage of exactly its own size on the heap: the sanitizer sees any
	// read beyond it, and every outcome must stay inside maxsize.
	std::mt19937 rng(8);
	for (int round = 0; round < 2000; round++) {
		const int size = 1 + (int)(rng() % 64);
		std::unique_ptr<byte[]> storage(new byte[size]);
		for (int i = 0; i < size; i++)
			storage[i] = (byte)rng();
		msg_t msg;
		MSG_Init(&msg, storage.get(), size);
		msg.cursize = size;
		const int offset = (int)(rng() % size);
		Huff_Decompress(&msg, offset);
		ASSERT_LE(msg.cursize, size);
	}
}

// The output is bit position / 8 + 1 bytes: it may fill the buffer to its last byte when
// that byte holds a bit, and one byte more than the buffer is refused.
TEST(AdaptiveHuffman, OutputThatExactlyFillsTheBuffer) {
	struct Case {
		const char *text;
		int offset, maxsize;
		bool fits;
	} cases[] = {
	    {"AA", 0, 4, true},   // 25 bits: the fourth byte holds one
	    {"AA", 0, 3, false},
	    {"AA", 5, 9, true},
	    {"A", 0, 4, true},    // 24 bits: the fourth byte is counted but holds none
	    {"A", 0, 3, false},
	    {"AB", 0, 5, true},   // 33 bits
	    {"AB", 0, 4, false},
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(std::string(c.text) + " in " + std::to_string(c.maxsize));
		const std::vector<byte> whole = Compress(Bytes(c.text), c.offset);
		std::vector<byte> storage(c.maxsize, 0xEE);
		memcpy(storage.data() + c.offset, c.text, strlen(c.text));
		msg_t msg;
		MSG_Init(&msg, storage.data(), c.maxsize);
		msg.cursize = c.offset + (int)strlen(c.text);
		Huff_Compress(&msg, c.offset);
		EXPECT_EQ(!msg.overflowed, c.fits);
		if (c.fits)
			EXPECT_EQ(std::vector<byte>(storage.begin() + c.offset, storage.begin() + msg.cursize), whole);
	}
}

TEST(AdaptiveHuffman, OutputThatDoesNotFitIsRefused) {
	// Random bytes grow when coded; with no room to grow the message is left alone.
	std::mt19937 rng(4);
	std::vector<byte> storage(200);
	for (byte &b : storage)
		b = (byte)rng();
	const std::vector<byte> before = storage;
	msg_t msg;
	MSG_Init(&msg, storage.data(), 200);
	msg.cursize = 200;
	Huff_Compress(&msg, 0);
	EXPECT_TRUE(msg.overflowed);
	EXPECT_EQ(msg.cursize, 200);
	EXPECT_EQ(storage, before);
}

}  // namespace
