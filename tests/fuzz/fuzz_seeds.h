// The seed inputs of the fuzz targets, shared by the corpus test and the
// libFuzzer build (which starts from them when its corpus folder is empty).
#ifndef KV_TESTS_FUZZ_FUZZ_SEEDS_H
#define KV_TESTS_FUZZ_FUZZ_SEEDS_H

#include <cstdint>
#include <string>
#include <vector>

std::vector<std::vector<uint8_t>> kv_fuzz_seeds(const std::string &target);

#endif
