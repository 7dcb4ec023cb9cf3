/*
 * Invokes the component macro for TestHealth, inside the namespace playertest.
 */
#include "PlayerFixture.h"

namespace playertest {
FIELDOPS_COMPONENT(TestHealth);
}
