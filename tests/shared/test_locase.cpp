// The case table: only A to Z change, whatever the byte.
#include <gtest/gtest.h>

#include "shared/y_shared.h"

TEST(Locase, FoldsOnlyTheAsciiCapitals) {
	for (int c = 0; c < 256; c++) {
		const int want = c >= 'A' && c <= 'Z' ? c + 32 : c;
		EXPECT_EQ(locase[c], want) << c;
	}
}
