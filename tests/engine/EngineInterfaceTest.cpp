#include "Engine.h"

#include <gtest/gtest.h>

#include <vector>

TEST (EngineInterface, ZeroSamplesLeavesOutputUntouched)
{
    fb::Engine engine;
    engine.prepare (48000.0);
    std::vector<float> in (4, 0.5f), out (4, 7.0f);
    engine.process (in.data(), out.data(), 0, fb::Settings {});
    for (float v : out)
        EXPECT_EQ (v, 7.0f);
}
