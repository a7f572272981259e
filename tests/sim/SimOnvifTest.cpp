#include <gtest/gtest.h>
#include "SimOnvifDevice.h"
TEST(SimOnvif, Starts) {
    xlsim::SimOnvifDevice d({.address = "127.0.0.1", .port = 0, .user = "admin", .password = "pw"});
    ASSERT_TRUE(d.start());
}
