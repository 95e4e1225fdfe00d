// customer_generator.h - the suite's four customer files (master, name,
// contact-person and postcode index) for benchmarks: any number of customers,
// sorted areas in key order, a few customers in the overflow areas in no
// order, a few deleted.
#pragma once

#include <cstdint>
#include <filesystem>

#include "customer/customerfiles.h"

namespace bench {

// Plain letters; name, contact person and town at most as long as their
// fields.
struct GeneratedCustomer {
  CustomerValues values;
  bool deleted = false;
};

// Customer n (from 1) of the sequence for a seed.  The customer number has
// five digits: beyond 99,999 customers the numbers repeat.
GeneratedCustomer MakeCustomer(std::uint64_t seed, long n);

// Writes dir/A10110 .. dir/A10113 for customers 1..count; the last overflow
// customers stand in the overflow areas.
void GenerateCustomerFiles(const std::filesystem::path& dir, long count, long overflow, std::uint64_t seed = 1994);

}  // namespace bench
