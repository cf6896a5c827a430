// The sample data's own number writer: the models' numbers must come out
// exactly as printf would have put them, or the set's bytes change.
#include <gtest/gtest.h>

#include <float.h>
#include <math.h>
#include <stdio.h>
#include <string.h>

#include <string>

#include "tools/sample_data/sample_data_local.h"

namespace {

std::string put_fixed4_text(float v) {
    char text[sample::FIXED4_SIZE];
    char* end = sample::put_fixed4(text, v);
    return std::string(text, end);
}

std::string printf_fixed4(float v) {
    char text[sample::FIXED4_SIZE];
    snprintf(text, sizeof text, "%.4f", v);
    return text;
}

TEST(sample_files, four_decimals_are_printfs) {
    struct fixed_case {
        const char* name;
        float       v;
    };
    const fixed_case CASES[] = {
        {"zero", 0.0f},
        {"negative zero keeps its sign", -0.0f},
        {"a negative that rounds to zero keeps its sign", -0.00004f},
        {"a half up to even", 0.03125f},      // 312.5 ten-thousandths: printf gives 0.0312
        {"a half down to even", 0.09375f},    // 937.5: 0.0938
        {"a negative half", -0.03125f},
        {"just under a whole number", 0.99996f},
        {"a whole number", 7.0f},
        {"a large value", 123456.789f},
        {"the largest long long range", 1e14f},
        {"beyond it", 1e15f},
        {"the largest float", FLT_MAX},
        {"the smallest float", -FLT_MAX},
        {"a denormal", 1e-40f},
        {"infinity", INFINITY},
        {"minus infinity", -INFINITY},
        {"not a number", NAN},
    };
    for (const fixed_case& c : CASES) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(put_fixed4_text(c.v), printf_fixed4(c.v));
    }
}

// Every half-way value of four decimals that a float holds near the
// models' sizes, and a sweep of bit patterns across the float range.
TEST(sample_files, four_decimals_match_printf_across_the_floats) {
    int mismatches = 0;
    for (int k = -20000; k <= 20000; k++) {
        const float v = (float)(k * 0.03125);
        mismatches += put_fixed4_text(v) != printf_fixed4(v);
    }
    unsigned bits = 12345u;
    for (int i = 0; i < 200000; i++) {
        bits = bits * 1664525u + 1013904223u;
        float v;
        memcpy(&v, &bits, sizeof v);
        float small = v;
        if (isfinite(v)) small = (float)fmod(v, 1000.0f);
        mismatches += put_fixed4_text(v) != printf_fixed4(v);
        mismatches += put_fixed4_text(small) != printf_fixed4(small);
    }
    EXPECT_EQ(mismatches, 0);
}

}   // namespace
