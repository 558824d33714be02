// Every test of this program runs with the core up.
#include <gtest/gtest.h>

#include "engine_fixture.h"

namespace {

class CoreEnvironment : public ::testing::Environment {
public:
	void SetUp() override { lftest::InitCore(); }
};

::testing::Environment *const g_coreEnvironment = ::testing::AddGlobalTestEnvironment(new CoreEnvironment);

}  // namespace
