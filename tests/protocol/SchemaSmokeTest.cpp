/*
 * Checks that a driver list with one hardware ID survives a partial encode and decode.
 */
#include "drivers.pb.h"

#include <gtest/gtest.h>

TEST(SchemaSmoke, DriversMessageRoundTrips)
{
    halvane::Drivers drivers;
    drivers.add_driver()->set_hardware_id("PCI\\VEN_8086");
    halvane::Drivers back;
    ASSERT_TRUE(back.ParsePartialFromString(drivers.SerializePartialAsString()));
    EXPECT_EQ(back.driver(0).hardware_id(), "PCI\\VEN_8086");
}
