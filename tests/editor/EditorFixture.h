#pragma once

#include "EditorTestAccess.h"
#include "GlutwerkProcessor.h"

#include <gtest/gtest.h>

#include <memory>

// A processor with its editor open, and shortcuts to set and read parameters in
// their real units as a host would.
class EditorFixture : public ::testing::Test
{
protected:
    using Access = EditorTestAccess;

    void openEditor() { editor = std::make_unique<GlutwerkEditor> (processor); }

    void setParameter (const char* id, float value)
    {
        auto* parameter = processor.apvts.getParameter (id);
        parameter->setValueNotifyingHost (parameter->convertTo0to1 (value));
    }

    float parameter (const char* id) { return processor.apvts.getRawParameterValue (id)->load(); }

    GlutwerkProcessor processor;
    std::unique_ptr<GlutwerkEditor> editor;
};
